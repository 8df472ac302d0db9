// hrurecord: one hydrologic response unit of the [SpinUp] response-unit mode. The list of units
// (std::vector<hrurecord*>) is owned by the application: element 0 is a dummy record, element
// i the unit with id i. Every process holds the same list: the master cell of a unit is its
// first cell in row-major order in the whole grid, whichever process computes it; in
// response-unit mode the cell loops compute master cells only and every member cell takes its
// master's value (torrix::CopyMemberCells).
#pragma once

#include <cstdint>
#include <string>

struct hrurecord {
  std::uint64_t id = 0; // 1 .. number of units (0 for the dummy record)
  std::string classKey; // the class the unit was formed from
  int masterRow = 0;    // grid row of the master cell
  int masterColumn = 0; // grid column of the master cell
  bool flag = false;    // free for the modules that read the list
};
