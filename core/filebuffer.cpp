// The large stdio buffers of grid and stack files: handed to a file when it opens, freed or kept
// as a spare when it closes.
#include "core/filebuffer.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace torrix {

namespace {

// The buffers of the open files. A file closed elsewhere leaves its buffer here until a file
// opened later gets its address (and with it a new buffer); the table never hands out memory a
// file still uses.
struct BufferTable {
  std::mutex lock;
  std::map<std::FILE*, std::unique_ptr<char[]>> buffers;
  // Buffers of closed files, for the next files: a grid written every step would otherwise
  // take fresh memory, and fault its pages in, at every step.
  std::vector<std::unique_ptr<char[]>> spare;
};

// Spare buffers kept at most.
constexpr std::size_t kSpareBuffers = 4;

BufferTable& Buffers() {
  static BufferTable table;
  return table;
}

} // namespace

void UseLargeBuffer(std::FILE* file) {
  if (!file) return;
  BufferTable& table = Buffers();
  const std::lock_guard<std::mutex> hold(table.lock);
  // Entered before the file uses it, so that no failure frees a buffer the file holds.
  char* memory = nullptr;
  try {
    std::unique_ptr<char[]>& slot = table.buffers[file];
    if (!table.spare.empty()) {
      slot = std::move(table.spare.back());
      table.spare.pop_back();
    } else {
      slot.reset(new char[kLargeFileBuffer]);
    }
    memory = slot.get();
  } catch (const std::bad_alloc&) {
    table.buffers.erase(file);
    return;
  }
  if (std::setvbuf(file, memory, _IOFBF, kLargeFileBuffer) != 0) table.buffers.erase(file);
}

int CloseFile(std::FILE* file) {
  // Taken out of the table first (a file opened after the close may get the same address),
  // and kept or released only after the close, which still writes from it.
  std::unique_ptr<char[]> buffer;
  BufferTable& table = Buffers();
  {
    const std::lock_guard<std::mutex> hold(table.lock);
    const auto found = table.buffers.find(file);
    if (found != table.buffers.end()) {
      buffer = std::move(found->second);
      table.buffers.erase(found);
    }
  }
  const int result = std::fclose(file);
  if (buffer) {
    const std::lock_guard<std::mutex> hold(table.lock);
    if (table.spare.size() < kSpareBuffers) {
      try {
        table.spare.push_back(std::move(buffer));
      } catch (const std::bad_alloc&) {
        // released below
      }
    }
  }
  return result;
}

} // namespace torrix
