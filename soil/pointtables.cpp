// The control-point tables of the soil model; see soil/pointtables.h.
#include "soil/pointtables.h"

#include "core/diagstream.h"
#include "core/signals.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <utility>

namespace torrix {

namespace {
// Thrown as a plain int by both failure paths of FlushPointTable.
constexpr int kPointFileFailure = 65;
} // namespace

// A row is counted as 8 bytes per layer plus 32: with 10 layers that is 112 bytes, so capacity is
// 2097152 / 112 = 18724 rows. The lower bound of 1 keeps Append usable for a very large layer
// count.
PointTableBuffer::PointTableBuffer(std::string file, int layers, int columns)
    : fileName(std::move(file)),
      capacity(std::max(1L, kPointTableBufferBytes / (static_cast<long>(layers) * 8 + 32))) {
  // Allocating every row here means Append allocates nothing, and the references it returns stay
  // valid.
  rows.resize(static_cast<std::size_t>(capacity));
  for (PointTableRow& row : rows)
    row.values.assign(static_cast<std::size_t>(columns) + 1, 0.0);
}

// A reused row still holds the values of its earlier use, so the caller must set every column that
// will be written.
PointTableRow& PointTableBuffer::Append(long year, long month, long day, long hour) {
  PointTableRow& row = rows[static_cast<std::size_t>(rowCount++)];
  row.year = year;
  row.month = month;
  row.day = day;
  row.hour = hour;
  return row;
}

void FlushPointTable(PointTableBuffer& table, int first, int last, int layers, diagstream* log) {
  if (table.rowCount == 0) return;
  std::signal(SIGINT, SIG_IGN);
  *log << "write " << table.fileName << "[end-entry]";
  std::FILE* f = std::fopen(table.fileName.c_str(), "a+");
  if (!f) {
    *log << "FATAL: \nerror opening file " << table.fileName << "[end-entry]";
    throw kPointFileFailure;
  }
  // A last of 0 selects the columns up to layers.
  const int to = last == 0 ? layers : last;
  bool written = true;
  for (long r = 0; r < table.rowCount; ++r) {
    const PointTableRow& row = table.rows[static_cast<std::size_t>(r)];
    // The call stands left of && so that it still runs after an earlier failure.
    written = std::fprintf(f, "%ld\t%ld\t%ld\t%ld", row.year, row.month, row.day, row.hour) > 0 &&
              written;
    for (int k = first; k <= to; ++k)
      written = std::fprintf(f, "\t%g", row.values[static_cast<std::size_t>(k)]) > 0 && written;
    written = std::fputc('\n', f) != EOF && written;
  }
  // fclose comes first in the test: the file is closed even after a failed write, and errors in
  // flushing buffered text show up here.
  if (std::fclose(f) != 0 || !written) {
    *log << "FATAL: \nerror opening file " << table.fileName << "[end-entry]";
    throw kPointFileFailure;
  }
  *log << "(" << (static_cast<long>(layers) * 8 + 32) * table.rowCount << " of "
       << kPointTableBufferBytes << " buffer-bytes)"
       << "[end-entry]";
  // Only the count is reset; the rows stay allocated for reuse.
  table.rowCount = 0;
  InstallCtrlCHandler();
}

} // namespace torrix
