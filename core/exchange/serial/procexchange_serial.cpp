// The process-exchange layer of the shared-memory build: one process, number 0 of 1.
// Reductions copy send to receive; collectives return at once. A point-to-point message would
// go to the process itself, which no exchange does: it ends the process as a fault. Files
// opened "together" are plain POSIX files.
#include "core/procexchange.h"

#include "core/zonerecord.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace torrix::px {

namespace {
[[noreturn]] void NoMessages(const char* operation, int peer, int tag) {
  std::fprintf(stderr,
               "FATAL: %s with process %d (tag %d) in a run of one process: the exchange "
               "operations send nothing with one process; please report to the author\n",
               operation, peer, tag);
  std::abort();
}
} // namespace

bool IsDistributedBuild() {
  return false;
}
void Init(int*, char***) {}
void Finalize() {}
void Abort(int code) {
  std::exit(code);
}
int Rank() {
  return 0;
}
int Size() {
  return 1;
}

double WaitedSeconds() {
  return 0.0;
}

double WallTime() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

std::vector<std::string> AllGatherOnMachine(const std::string& bytes) {
  return {bytes};
}

void Barrier() {}
void Broadcast(void*, std::size_t, Type, int) {}
void Broadcast(std::string&, int) {}

void Reduce(const void* send, void* recv, std::size_t count, Type type, Op, int) {
  if (send != recv && count > 0) std::memcpy(recv, send, count * SizeOf(type));
}

void AllReduce(const void* send, void* recv, std::size_t count, Type type, Op op) {
  Reduce(send, recv, count, type, op, 0);
}

void Send(const void*, std::size_t, Type, int destination, int tag) {
  NoMessages("Send", destination, tag);
}
void Receive(void*, std::size_t, Type, int source, int tag) {
  NoMessages("Receive", source, tag);
}
Request StartSend(const void*, std::size_t, Type, int destination, int tag) {
  NoMessages("StartSend", destination, tag);
}
Request StartReceive(void*, std::size_t, Type, int source, int tag) {
  NoMessages("StartReceive", source, tag);
}
// No request can be pending here.
void WaitAll(std::vector<Request>& requests) {
  requests.clear();
}

// The file descriptor in the layer's File.
struct FileAccess {
  static void Set(File& file, int descriptor) {
    file.handle_ = static_cast<std::uint64_t>(descriptor);
    file.open_ = true;
  }
  static int Descriptor(const File& file) {
    return file.open_ ? static_cast<int>(file.handle_) : -1;
  }
  static void Forget(File& file) {
    file.handle_ = 0;
    file.open_ = false;
  }
};

namespace {

// Moves count values of size bytes at a byte offset; returns the whole values moved up to the
// end of the file or the first failure.
std::size_t Transfer(const File& file, std::int64_t offset, void* values, std::size_t count,
                     std::size_t size, bool write) {
  const int descriptor = FileAccess::Descriptor(file);
  if (descriptor < 0) return 0;
  auto* bytes = static_cast<char*>(values);
  const std::size_t total = count * size;
  std::size_t done = 0;
  while (done < total) {
    const std::size_t piece = std::min<std::size_t>(total - done, std::size_t{1} << 30);
    const off_t where = static_cast<off_t>(offset) + static_cast<off_t>(done);
    const ssize_t moved = write ? ::pwrite(descriptor, bytes + done, piece, where)
                                : ::pread(descriptor, bytes + done, piece, where);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) break;
    done += static_cast<std::size_t>(moved);
  }
  return done / size;
}

} // namespace

bool OpenFile(const std::string& name, FileMode mode, File& file) {
  FileAccess::Forget(file);
  const int flags = mode == FileMode::Read ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return false;
  FileAccess::Set(file, descriptor);
  return true;
}

bool CloseFile(File& file) {
  const int descriptor = FileAccess::Descriptor(file);
  FileAccess::Forget(file);
  // A close interrupted by a signal has released the descriptor all the same on Linux.
  return descriptor >= 0 && (::close(descriptor) == 0 || errno == EINTR);
}

std::size_t ReadAtAll(File& file, std::int64_t offset, double* values, std::size_t count) {
  return Transfer(file, offset, values, count, sizeof(double), false);
}
std::size_t ReadAtAll(File& file, std::int64_t offset, float* values, std::size_t count) {
  return Transfer(file, offset, values, count, sizeof(float), false);
}
bool WriteAt(File& file, std::int64_t offset, const double* values, std::size_t count) {
  return Transfer(file, offset, const_cast<double*>(values), count, sizeof(double), true) == count;
}
bool WriteAt(File& file, std::int64_t offset, const float* values, std::size_t count) {
  return Transfer(file, offset, const_cast<float*>(values), count, sizeof(float), true) == count;
}
bool WriteAtAll(File& file, std::int64_t offset, const double* values, std::size_t count) {
  return WriteAt(file, offset, values, count);
}
bool WriteAtAll(File& file, std::int64_t offset, const float* values, std::size_t count) {
  return WriteAt(file, offset, values, count);
}

void Gather(const std::vector<double>& send, std::vector<double>& recv,
            std::vector<std::size_t>& counts, int) {
  recv = send;
  counts.assign(1, send.size());
}

void ReduceZoneSums(const zonerecord* send, zonerecord* recv, std::size_t count, int) {
  if (send != recv && count > 0) std::memcpy(recv, send, count * sizeof(zonerecord));
}

} // namespace torrix::px
