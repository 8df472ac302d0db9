// The process exchange of grids and stacks as functions of the layout (core/gridlayout.h):
// the cells that travel between process 0 (which reads and writes whole grids) and the owners
// of the cells, and between neighbouring processes. The modelobject operations MPIScatterGrid
// and the others are thin calls into these, with the grid-table entry resolved.
//
// Every function is collective: all processes call it with the same arguments in the same
// order, outside parallel regions. With fewer than two processes, or before the
// decomposition (no owner grid or strip table), the strip operations return at once. Codes:
// 120 a strip-table row with more strips than it holds, 123 a region-vector count that differs
// from the cells of the mask.
#pragma once

#include "core/gridlayout.h"

class memory_handling;

namespace torrix {

// Whether the strip operations have nothing to do (one process, or not decomposed).
bool Undecomposed(const GridLayout& layout);

// Process 0 sends the other owners their cells of grid (scatter), or receives them (gather).
void ScatterGridStrips(const GridLayout& layout, double** grid);
void GatherGridStrips(const GridLayout& layout, double** grid);
// On process 0 a new whole grid from alloc (rows 1..nrows): its own cells from grid, the other
// processes' cells gathered, nodata elsewhere; null on the other processes.
double** GatherWholeGrid(const GridLayout& layout, double** grid, memory_handling& alloc);
// The same into whole (rows 1..nrows) on process 0, which a caller keeps from step to step;
// whole is not read on the other processes. Nothing happens undecomposed.
void GatherWholeGridInto(const GridLayout& layout, double** grid, double** whole);
// The reverse: process 0 takes its own cells of whole into grid and sends the other owners
// theirs, which they receive into grid. Nothing happens undecomposed.
void ScatterWholeGrid(const GridLayout& layout, double** whole, double** grid);

// The same for stacks of levels + 1 values per cell. The stack gathers name the row of an
// overflowing strip table in brackets.
void ScatterStackStrips(const GridLayout& layout, double*** stack, int levels);
void GatherStackStrips(const GridLayout& layout, double*** stack, int levels);
double*** GatherWholeStack(const GridLayout& layout, double*** stack, int levels,
                           memory_handling& alloc);

// Sends the own cells that neighbours hold as halo and receives the halo cells.
void ExchangeGridHalo(const GridLayout& layout, double** grid);
void ExchangeStackHalo(const GridLayout& layout, double*** stack, int levels);

// The values of the value grid at the cells of the mask (value above nodata), in row order,
// travel between process 0 and their owners; counts[p] is the number of mask cells of process
// p; maskName names the mask in messages. Scatter: from process 0 to the owners. Gather: to
// process 0, into target when given (process 0's own cells copied too), else into values; with
// one process only the copy into target is made.
void ScatterRegionVector(const GridLayout& layout, double** values, double** mask,
                         const long* counts, const std::string& maskName);
void GatherRegionVector(const GridLayout& layout, double** values, double** mask,
                        const long* counts, double** target, const std::string& maskName);

} // namespace torrix
