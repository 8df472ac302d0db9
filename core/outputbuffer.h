// The table output buffer: the one rule by which every table file of the model (statistics
// tables, point tables of special output, the soil model's and groundwater's tables) keeps its
// rows in memory and appends them to its file.
//
// A table holds TableBufferRows(c) rows, c being its count of value slots per row, and appends
// them (mode "a+") when the row that fills the buffer has been stored, when the user chooses
// option 3 of the Ctrl-C menu and at the end of the run. A Ctrl-C while the rows are written
// is held until they are (torrix::SigintHold).
#pragma once

#include <string>

class diagstream;

namespace torrix {

// The nominal size of a table's buffer [bytes].
constexpr long kTableBufferBytes = 2097152;

// Rows a table keeps before it writes them: kTableBufferBytes / (8 c + 32), at least 1.
constexpr long TableBufferRows(long valueSlots) {
  const long perRow = 8 * valueSlots + 32;
  const long rows = perRow > 0 ? kTableBufferBytes / perRow : kTableBufferBytes;
  return rows < 1 ? 1 : rows;
}

// Announces rows written to a table file as one entry:
// "write <file>(<rows x 8 x (valuesPerRow + 4)> of 2097152 buffer-bytes)".
void AnnounceTableWrite(diagstream& log, const std::string& fileName, long rows, long valuesPerRow);

} // namespace torrix
