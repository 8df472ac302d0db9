// Binary grid and stack files of a step written side by side.
//
// A module that writes several grids and stacks as they stand at the end of its step (the
// state grids of write code 1, every step) spends most of that time in the copies into the
// page cache, one file after the other, while the other threads wait for the next cell loop.
// WriteGridFile and WriteStackFile, given a batch, open the file and leave the rest here: the
// header's statistics and the copy. Finish writes the files at once, one per thread, and
// closes them in the order they came, so that a failure is reported and thrown as the writer
// would have: 18 write, 27 close.
//
// The rows must stay as they are until Finish: the caller hands only rows that nothing changes
// in between, and asks Holds before it changes a grid. Only the main thread calls a batch.
#pragma once

#include "core/gridfile.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <vector>

class diagstream;

namespace torrix {

// A file whose bytes wait: open, written over from its first byte.
struct PendingFile {
  FilePointer file;
  std::string name; // the expanded name, as messages give it
  diagstream* log = nullptr;
  // Writes the header and the rows at the file's position; false when a write fails. Runs in
  // a thread of its own: it writes no message, and what it throws is raised by Finish.
  std::function<bool(std::FILE*)> write;
  const void* source = nullptr; // the grid or stack the rows belong to
};

class WriteBatch {
public:
  WriteBatch() = default;
  // Writes what still waits (an exception left the caller before Finish), without messages:
  // the run is ending with the caller's failure, and a file is better whole than half new.
  ~WriteBatch();
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  // Whether the open file can wait here: only a regular file (a pipe or a device takes its
  // bytes in order, through the writer at once).
  static bool Takes(std::FILE* file);
  // Takes a file that Takes accepted. When the same file already waits (another name for
  // it, or the same name twice), what waits is written first, so that the last write wins.
  void Add(PendingFile file);
  // Whether the rows of a waiting file belong to one of these grids or stacks (null: none).
  bool Holds(std::initializer_list<const void*> sources) const;
  // Writes every waiting file, one per thread (a Ctrl-C meanwhile is held), then closes them
  // in the order they came. Throws the first failure as its writer would.
  void Finish();

private:
  struct Waiting {
    PendingFile file;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::vector<Waiting> waiting_;
};

} // namespace torrix
