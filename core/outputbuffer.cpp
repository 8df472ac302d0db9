// The message a table writes when it appends its buffered rows to its file.
#include "core/outputbuffer.h"

#include "core/diagstream.h"

namespace torrix {

void AnnounceTableWrite(diagstream& log, const std::string& fileName, long rows,
                        long valuesPerRow) {
  const long bytes = rows * 8 * (valuesPerRow + 4);
  log << "write " << fileName << "(" << bytes << " of " << kTableBufferBytes << " buffer-bytes)"
      << "[end-entry]";
}

} // namespace torrix
