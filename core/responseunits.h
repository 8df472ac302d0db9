// The member cells of hydrologic response units, which take the values of their master cell.
//
// In response-unit mode (the [SpinUp] switch set) a module computes only the master cell of each
// unit; after its cell loop every other own cell of the unit, a member (its
// "MasterHydrologicResponseUnits" value is nodata), takes the master's values. The member's
// "HydrologicResponseUnits" value, truncated, indexes the response-unit table, whose record
// gives the master's row and column.
//
// The master of a unit is the same cell on every process and may lie on another process than
// its members: the processes exchange the masters' values, so that a member takes the same
// values with any number of processes.
//
// One rule for every module: a member whose unit is not in the table, or whose master cell no
// process computes, ends the step on every process with kResponseUnitCode and one FATAL message
// naming the first such cell in row-major order. Its grids hold the master's values of an
// earlier step at best, so the member would keep stale values without a word.
#pragma once

#include <vector>

class modelobject;

namespace torrix {

constexpr int kResponseUnitCode = 1051;

// Every member cell among module's own cells whose zones value is not nodata takes its master's
// value of each grid (null entries are left out) and values 0 .. levels of each stack; units and
// masters are "HydrologicResponseUnits" and "MasterHydrologicResponseUnits". Nothing happens
// outside response-unit mode or without either grid. Collective: every process calls it in the
// same step, and all throw alike.
void CopyMemberCells(const modelobject& module, double** zones, double** units, double** masters,
                     const std::vector<double**>& grids, const std::vector<double***>& stacks = {},
                     int levels = 0);

} // namespace torrix
