// The control-point tables of the soil model: rows of one cell's values buffered in memory and
// appended to their text file when the buffer is full, at Ctrl-C option 3 and at the end of the
// run.
//
// File (appended, tab-separated): per row "%ld\t%ld\t%ld\t%ld" year, month, day, hour, then
// "\t%g" for each column first..last, and a line feed (for reading, not read back).
#pragma once

#include <string>
#include <vector>

class diagstream;

namespace torrix {

// The buffer of a control-point table holds 2 MiB of rows.
constexpr long kPointTableBufferBytes = 2097152;

struct PointTableRow {
  long year = 0, month = 0, day = 0, hour = 0;
  std::vector<double> values; // columns 0..last
};

struct PointTableBuffer {
  std::string fileName;
  long rowCount = 0;               // rows filled
  long capacity = 0;               // rows the buffer holds
  std::vector<PointTableRow> rows; // [0..capacity - 1]

  // capacity 2097152 / (layers 8 + 32) rows of columns + 1 values each.
  PointTableBuffer(std::string file, int layers, int columns);
  // The next row, dated; the buffer must not be full.
  PointTableRow& Append(long year, long month, long day, long hour);
  bool Full() const { return rowCount >= capacity; }
};

// Appends the buffered rows (columns first..last) to the table's file and empties the buffer;
// nothing when it is empty. SIGINT is ignored while the file is written. A file that cannot be
// opened or written: "FATAL: \nerror opening file <name>", code 65.
void FlushPointTable(PointTableBuffer& table, int first, int last, int layers, diagstream* log);

} // namespace torrix
