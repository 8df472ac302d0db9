// WriteBatch: the files of a step written at once, one per thread, and closed in the order they
// came.
#include "core/writebatch.h"

#include "core/diagstream.h"
#include "core/gridfileio.h"
#include "core/gridfilesteps.h"
#include "core/gridlayout.h"
#include "core/signals.h"

#include <algorithm>
#include <exception>
#include <sys/stat.h>

namespace torrix {

namespace {

// The bytes of one file; false when a write fails.
bool WriteBytes(PendingFile& file) {
  return file.write(file.file.get()) && std::fflush(file.file.get()) == 0;
}

} // namespace

WriteBatch::~WriteBatch() {
  if (waiting_.empty()) return;
  SigintHold hold;
  for (Waiting& w : waiting_) {
    try {
      WriteBytes(w.file);
    } catch (...) { // the failure on its way is the one to report
    }
  }
}

bool WriteBatch::Takes(std::FILE* file) {
  struct stat status {};
  return file && ::fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

void WriteBatch::Add(PendingFile file) {
  struct stat status {};
  // Takes said the file is regular; a file that cannot be told now waits as its own.
  const bool known = ::fstat(fileno(file.file.get()), &status) == 0;
  if (known && std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
        return w.device == status.st_dev && w.inode == status.st_ino;
      }))
    Finish();
  waiting_.push_back({std::move(file), known ? status.st_dev : 0, known ? status.st_ino : 0});
}

bool WriteBatch::Holds(std::initializer_list<const void*> sources) const {
  return std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
    return w.file.source &&
           std::find(sources.begin(), sources.end(), w.file.source) != sources.end();
  });
}

void WriteBatch::Finish() {
  if (waiting_.empty()) return;
  SigintHold hold;
  std::vector<Waiting> files = std::move(waiting_);
  waiting_.clear();
  const int n = static_cast<int>(files.size());
  // One flag and one exception per file, each set by the one thread that writes the file.
  std::vector<unsigned char> good(files.size(), 0);
  std::vector<std::exception_ptr> thrown(files.size());
  // Only system calls and copies run in the threads: nothing that writes a message, and
  // nothing thrown leaves them. The whole team runs, though most of it has no file to write:
  // the runtime ends the threads that a smaller team leaves out, and the next cell loop then
  // has to start them anew, every step.
#pragma omp parallel for default(none) shared(files, good, thrown, n)                              \
    schedule(dynamic, 1) if (n > 1)
  for (int k = 0; k < n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    try {
      good[i] = WriteBytes(files[i].file);
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  }

  for (std::size_t k = 0; k < files.size(); ++k) {
    PendingFile& file = files[k].file;
    if (thrown[k]) std::rethrow_exception(thrown[k]);
    if (!good[k]) WriteFileError(*file.log, file.name, 18);
    GridLayout layout;
    layout.log = file.log;
    CloseOutput(layout, file.file.release(), file.name);
  }
}

} // namespace torrix
