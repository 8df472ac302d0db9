// The process-exchange layer of the distributed build, over the MPI C interface.
#include "core/procexchange.h"

#include "core/zonerecord.h"

#include <mpi.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace torrix::px {

namespace {
MPI_Datatype ToMpi(Type type) {
  switch (type) {
  case Type::Char:
    return MPI_CHAR;
  case Type::Int:
    return MPI_INT;
  case Type::Long:
    return MPI_LONG;
  case Type::Double:
    return MPI_DOUBLE;
  }
  return MPI_BYTE;
}

MPI_Op ToMpi(Op op) {
  switch (op) {
  case Op::Sum:
    return MPI_SUM;
  case Op::Min:
    return MPI_MIN;
  case Op::Max:
    return MPI_MAX;
  }
  return MPI_SUM;
}

bool Running() {
  int initialised = 0, finalised = 0;
  MPI_Initialized(&initialised);
  MPI_Finalized(&finalised);
  return initialised && !finalised;
}

// MPI counts are int: longer transfers go in pieces.
constexpr std::size_t kChunk = INT_MAX / 8;

// The count of one point-to-point message; a longer one is a fault of the caller.
int MessageCount(std::size_t count, const char* operation) {
  if (count > static_cast<std::size_t>(INT_MAX)) {
    std::fprintf(stderr, "FATAL: %s of %zu values: a message holds at most %d\n", operation, count,
                 INT_MAX);
    Abort(1);
  }
  return static_cast<int>(count);
}

// The MPI form of ZoneSumOp.
void ZoneSumMpi(void* in, void* inout, int* count, MPI_Datatype*) {
  ZoneSumOp(static_cast<const zonerecord*>(in), static_cast<zonerecord*>(inout), *count);
}

// How the waits of this process went: printed to the error stream at Finalize when the
// environment sets TORRIX_WAIT_STATS, to see where a run's processes wait and how long.
struct WaitStatistics {
  long waits = 0;               // Complete calls
  long immediate = 0;           // done at the first test
  long polled = 0;              // done while polling
  long napped = 0;              // done after naps
  long naps = 0;                //
  double seconds = 0.0;         // spent in the waits that were not immediate [s]
  double pollSeconds = 0.0;     // of it polling [s]
  long lengths[8] = {};         // waits by length, up to the bounds of kLengthBounds and longer
  double lengthSeconds[8] = {}; // [s]
};
constexpr double kLengthBounds[7] = {20e-6, 50e-6, 100e-6, 200e-6, 500e-6, 2e-3, 10e-3}; // [s]
WaitStatistics waitStatistics;

// Whether other tasks want this process's processor. The kernel then takes it away from time to
// time, or hands it over at the yield between polls: each is an involuntary switch of the
// process. A processor of its own sees a few a second (the kernel's own work); one shared with
// another busy task some 40 or more. Judged over windows of at least 0.25 s.
class SharedProcessor {
public:
  bool Shared(double now) {
    if (now - windowStart_ < kWindow) return shared_;
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return true;
    if (windowStart_ >= 0.0)
      shared_ = static_cast<double>(usage.ru_nivcsw - windowSwitches_) >=
                kSwitchesPerSecond * (now - windowStart_);
    windowStart_ = now;
    windowSwitches_ = usage.ru_nivcsw;
    return shared_;
  }

private:
  static constexpr double kWindow = 0.25;            // [s]
  static constexpr double kSwitchesPerSecond = 20.0; // [1/s]
  double windowStart_ = -1.0;                        // [s]
  long windowSwitches_ = 0;
  bool shared_ = false;
};
SharedProcessor sharedProcessor;

// Completes the requests without taking the processor from anyone. MPI's own waits poll until
// the message is there. A wait here polls (OpenMPI yields the processor between polls, see
// Init) as long as no other task wants this processor, up to 10 ms; where one does, it polls
// for 50 us only and then sleeps between polls. Most waits of a step end within a few ms (a
// neighbour's halo, a strip of a gather on its way), and a process that sleeps through the end
// of one is late for the next exchange, where its neighbour then waits for it: on the region's
// 41 days 4 processes of one thread took 26.5 s napping after 50 us and 15.0 s polling on a
// quiet machine. A longer wait, or one on a busy machine, sleeps: the naps start at 20 us and
// grow by half up to 1 ms, so that a wait ends at most about half its length (and 1 ms) late,
// and a process that waits long (for a process reading or writing for the others, or one that
// the scheduler of a busy machine has set aside) leaves the processor to the others.
void Complete(int count, MPI_Request* requests) {
  constexpr double kPolling = 50e-6;     // [s] on a processor that another task wants
  constexpr double kLongestPoll = 10e-3; // [s] on one of its own
  constexpr double kFirstNap = 20e-6;    // [s]
  constexpr double kLongestNap = 1e-3;   // [s]
  constexpr double kGrowth = 1.5;
  WaitStatistics& w = waitStatistics;
  ++w.waits;
  int done = 0;
  MPI_Testall(count, requests, &done, MPI_STATUSES_IGNORE);
  if (done) {
    ++w.immediate;
    return;
  }
  const double start = MPI_Wtime();
  double nap = kFirstNap, napStart = 0.0;
  while (!done) {
    const double now = MPI_Wtime();
    const double waited = now - start;
    if (napStart > 0.0 || waited > kLongestPoll ||
        (waited > kPolling && sharedProcessor.Shared(now))) {
      if (napStart == 0.0) napStart = now;
      const timespec pause{0, static_cast<long>(nap * 1e9)};
      nanosleep(&pause, nullptr);
      ++w.naps;
      nap = std::min(kGrowth * nap, kLongestNap);
    }
    MPI_Testall(count, requests, &done, MPI_STATUSES_IGNORE);
  }
  const double took = MPI_Wtime() - start;
  w.seconds += took;
  w.pollSeconds += napStart > 0.0 ? napStart - start : took;
  ++(napStart > 0.0 ? w.napped : w.polled);
  int k = 0;
  while (k < 7 && took >= kLengthBounds[k])
    ++k;
  ++w.lengths[k];
  w.lengthSeconds[k] += took;
}

void PrintWaitStatistics() {
  if (!std::getenv("TORRIX_WAIT_STATS")) return;
  const WaitStatistics& w = waitStatistics;
  std::string line = "waits of process " + std::to_string(Rank()) + ": " + std::to_string(w.waits) +
                     " (immediate " + std::to_string(w.immediate) + ", polled " +
                     std::to_string(w.polled) + ", napped " + std::to_string(w.napped) + ", naps " +
                     std::to_string(w.naps) + "), " + std::to_string(w.seconds) + " s waiting, " +
                     std::to_string(w.pollSeconds) +
                     " s polling; by length (count/seconds) <20us <50us <100us <200us <500us "
                     "<2ms <10ms longer:";
  // GCC 12 at -O3 warns of an overlapping copy in "literal" + std::string, which cannot
  // overlap (its bug 105329): a false warning that a user's Release build would stop on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int k = 0; k < 8; ++k)
    line += " " + std::to_string(w.lengths[k]) + "/" + std::to_string(w.lengthSeconds[k]);
#pragma GCC diagnostic pop
  std::fprintf(stderr, "%s\n", line.c_str());
}

void Complete(MPI_Request request) {
  Complete(1, &request);
}

} // namespace

// Keeps MPI's request handle in the layer's Request.
struct RequestAccess {
  static_assert(sizeof(MPI_Request) <= sizeof(std::uint64_t));
  static Request Make(MPI_Request handle) {
    Request request;
    std::memcpy(&request.handle_, &handle, sizeof handle);
    request.pending_ = true;
    return request;
  }
  static MPI_Request Handle(const Request& request) {
    MPI_Request handle = MPI_REQUEST_NULL;
    if (request.pending_) std::memcpy(&handle, &request.handle_, sizeof handle);
    return handle;
  }
};

bool IsDistributedBuild() {
  return true;
}

void Init(int* argc, char*** argv) {
  // A process waiting for a message polls. OpenMPI polls without pause unless it knows the
  // machine is oversubscribed, and on a busy machine the poll then takes the processor from
  // the process that the others wait for: 4 processes took minutes instead of seconds. Told
  // to yield, it gives the processor up between polls. It reads its parameters from the
  // environment at MPI_Init; a user's own setting stays.
  setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
  // OpenMPI's default file layer makes, at every open, files and a semaphore for a shared file
  // pointer that the program never uses, and unlinks them at the close: a dozen file-system
  // calls for each stack written per step, which made up most of the system time on a busy
  // machine. The other layer makes none.
  setenv("OMPI_MCA_io", "^ompio", 0);
  // A nap of Complete would overshoot by the kernel's default timer slack, 50 us.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // Cell loops run on OpenMP threads, but only the main thread of a process exchanges.
  int provided = 0;
  if (!Running()) MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
}

void Finalize() {
  if (!Running()) return;
  PrintWaitStatistics();
  // MPI_Finalize waits for the other processes by spinning: a process done early (while
  // process 0 writes the last output) waits here instead, napping.
  Barrier();
  MPI_Finalize();
}

void Abort(int code) {
  if (Running()) MPI_Abort(MPI_COMM_WORLD, code);
  std::exit(code);
}

int Rank() {
  if (!Running()) return 0;
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

int Size() {
  if (!Running()) return 1;
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

double WaitedSeconds() {
  return waitStatistics.seconds;
}

double WallTime() {
  return MPI_Wtime();
}

std::vector<std::string> AllGatherOnMachine(const std::string& bytes) {
  MPI_Comm machine = MPI_COMM_NULL;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, Rank(), MPI_INFO_NULL, &machine);
  int size = 1;
  MPI_Comm_size(machine, &size);
  const int length = MessageCount(bytes.size(), "AllGatherOnMachine");
  std::string all(bytes.size() * static_cast<std::size_t>(size), '\0');
  MPI_Request request;
  MPI_Iallgather(bytes.data(), length, MPI_CHAR, all.data(), length, MPI_CHAR, machine, &request);
  Complete(request);
  MPI_Comm_free(&machine);
  std::vector<std::string> each;
  for (int k = 0; k < size; ++k)
    each.push_back(all.substr(static_cast<std::size_t>(k) * bytes.size(), bytes.size()));
  return each;
}

void Barrier() {
  MPI_Request request;
  MPI_Ibarrier(MPI_COMM_WORLD, &request);
  Complete(request);
}

void Broadcast(void* buffer, std::size_t count, Type type, int root) {
  auto* bytes = static_cast<char*>(buffer);
  for (std::size_t done = 0; done < count; done += kChunk) {
    std::size_t n = count - done < kChunk ? count - done : kChunk;
    MPI_Request request;
    MPI_Ibcast(bytes + done * SizeOf(type), static_cast<int>(n), ToMpi(type), root, MPI_COMM_WORLD,
               &request);
    Complete(request);
  }
}

void Broadcast(std::string& text, int root) {
  long length = static_cast<long>(text.size());
  Broadcast(&length, 1, Type::Long, root);
  text.resize(static_cast<std::size_t>(length));
  Broadcast(text.data(), text.size(), Type::Char, root);
}

void Reduce(const void* send, void* recv, std::size_t count, Type type, Op op, int root) {
  const auto* in = static_cast<const char*>(send);
  auto* out = static_cast<char*>(recv);
  for (std::size_t done = 0; done < count; done += kChunk) {
    std::size_t n = count - done < kChunk ? count - done : kChunk;
    std::size_t offset = done * SizeOf(type);
    MPI_Request request;
    MPI_Ireduce(in + offset, out ? out + offset : nullptr, static_cast<int>(n), ToMpi(type),
                ToMpi(op), root, MPI_COMM_WORLD, &request);
    Complete(request);
  }
}

void AllReduce(const void* send, void* recv, std::size_t count, Type type, Op op) {
  const auto* in = static_cast<const char*>(send);
  auto* out = static_cast<char*>(recv);
  for (std::size_t done = 0; done < count; done += kChunk) {
    std::size_t n = count - done < kChunk ? count - done : kChunk;
    std::size_t offset = done * SizeOf(type);
    MPI_Request request;
    MPI_Iallreduce(in + offset, out + offset, static_cast<int>(n), ToMpi(type), ToMpi(op),
                   MPI_COMM_WORLD, &request);
    Complete(request);
  }
}

void Send(const void* buffer, std::size_t count, Type type, int destination, int tag) {
  MPI_Request request;
  MPI_Isend(buffer, MessageCount(count, "Send"), ToMpi(type), destination, tag, MPI_COMM_WORLD,
            &request);
  Complete(request);
}

void Receive(void* buffer, std::size_t count, Type type, int source, int tag) {
  MPI_Request request;
  MPI_Irecv(buffer, MessageCount(count, "Receive"), ToMpi(type), source, tag, MPI_COMM_WORLD,
            &request);
  Complete(request);
}

Request StartSend(const void* buffer, std::size_t count, Type type, int destination, int tag) {
  MPI_Request handle = MPI_REQUEST_NULL;
  MPI_Isend(buffer, MessageCount(count, "StartSend"), ToMpi(type), destination, tag, MPI_COMM_WORLD,
            &handle);
  return RequestAccess::Make(handle);
}

Request StartReceive(void* buffer, std::size_t count, Type type, int source, int tag) {
  MPI_Request handle = MPI_REQUEST_NULL;
  MPI_Irecv(buffer, MessageCount(count, "StartReceive"), ToMpi(type), source, tag, MPI_COMM_WORLD,
            &handle);
  return RequestAccess::Make(handle);
}

void WaitAll(std::vector<Request>& requests) {
  std::vector<MPI_Request> handles;
  handles.reserve(requests.size());
  for (const Request& request : requests)
    handles.push_back(RequestAccess::Handle(request));
  if (!handles.empty()) Complete(static_cast<int>(handles.size()), handles.data());
  requests.clear();
}

// Keeps MPI's file handle in the layer's File.
struct FileAccess {
  static_assert(sizeof(MPI_File) <= sizeof(std::uint64_t));
  static void Set(File& file, MPI_File handle) {
    std::memcpy(&file.handle_, &handle, sizeof handle);
    file.open_ = true;
  }
  static MPI_File Handle(const File& file) {
    MPI_File handle = MPI_FILE_NULL;
    if (file.open_) std::memcpy(&handle, &file.handle_, sizeof handle);
    return handle;
  }
  static void Forget(File& file) {
    file.handle_ = 0;
    file.open_ = false;
  }
};

namespace {

// Values per file transfer: a count is an int, and some file systems take at most 2 GiB at once.
constexpr std::size_t kFileChunk = std::size_t{1} << 27;

template <class T> MPI_Datatype FileType();
template <> MPI_Datatype FileType<double>() {
  return MPI_DOUBLE;
}
template <> MPI_Datatype FileType<float>() {
  return MPI_FLOAT;
}

// Reads or writes count values at a byte offset in pieces. Every process has the file open on
// its own (OpenFile) and moves its own values, so that no process waits for another here.
// Returns the values moved up to the first short or failed piece.
template <class T, class Buffer>
std::size_t Transfer(File& file, std::int64_t offset, Buffer values, std::size_t count,
                     bool write) {
  if (!file.IsOpen()) return 0;
  MPI_File handle = FileAccess::Handle(file);
  if (!write) {
    // Ask only for what the file holds, so that a read past its end never reports values.
    MPI_Offset size = 0;
    if (MPI_File_get_size(handle, &size) != MPI_SUCCESS) size = 0;
    const std::int64_t room =
        size > offset ? (size - offset) / static_cast<std::int64_t>(sizeof(T)) : 0;
    count = std::min(count, static_cast<std::size_t>(room));
  }
  std::size_t moved = 0;
  for (std::size_t at = 0; at < count; at += kFileChunk) {
    const std::size_t n = std::min(kFileChunk, count - at);
    const MPI_Offset where =
        static_cast<MPI_Offset>(offset) + static_cast<MPI_Offset>(at * sizeof(T));
    MPI_Status status;
    const int result = write ? MPI_File_write_at(handle, where, values + at, static_cast<int>(n),
                                                 FileType<T>(), &status)
                             : MPI_File_read_at(handle, where, const_cast<T*>(values + at),
                                                static_cast<int>(n), FileType<T>(), &status);
    int done = 0;
    if (result != MPI_SUCCESS || MPI_Get_count(&status, FileType<T>(), &done) != MPI_SUCCESS ||
        done == MPI_UNDEFINED)
      done = 0;
    moved += static_cast<std::size_t>(done);
    if (static_cast<std::size_t>(done) != n) break;
  }
  return moved;
}

} // namespace

bool OpenFile(const std::string& name, FileMode mode, File& file) {
  FileAccess::Forget(file);
  const int access = mode == FileMode::Read ? MPI_MODE_RDONLY : (MPI_MODE_WRONLY | MPI_MODE_CREATE);
  MPI_File handle = MPI_FILE_NULL;
  bool good =
      MPI_File_open(MPI_COMM_SELF, name.c_str(), access, MPI_INFO_NULL, &handle) == MPI_SUCCESS;
  // An older, longer file must not keep its tail. Process 0 cuts it while the others may be
  // opening it; no one writes before the agreement below, which follows the cut.
  if (good && mode == FileMode::CreateTruncate && Rank() == 0)
    good = MPI_File_set_size(handle, 0) == MPI_SUCCESS;
  if (!AllReduce(good ? 1 : 0, Op::Min)) {
    if (handle != MPI_FILE_NULL) MPI_File_close(&handle);
    return false;
  }
  FileAccess::Set(file, handle);
  return true;
}

bool CloseFile(File& file) {
  if (!file.IsOpen()) return false;
  MPI_File handle = FileAccess::Handle(file);
  FileAccess::Forget(file);
  return MPI_File_close(&handle) == MPI_SUCCESS;
}

std::size_t ReadAtAll(File& file, std::int64_t offset, double* values, std::size_t count) {
  return Transfer<double>(file, offset, values, count, false);
}
std::size_t ReadAtAll(File& file, std::int64_t offset, float* values, std::size_t count) {
  return Transfer<float>(file, offset, values, count, false);
}
bool WriteAt(File& file, std::int64_t offset, const double* values, std::size_t count) {
  return Transfer<double>(file, offset, values, count, true) == count;
}
bool WriteAt(File& file, std::int64_t offset, const float* values, std::size_t count) {
  return Transfer<float>(file, offset, values, count, true) == count;
}
bool WriteAtAll(File& file, std::int64_t offset, const double* values, std::size_t count) {
  return Transfer<double>(file, offset, values, count, true) == count;
}
bool WriteAtAll(File& file, std::int64_t offset, const float* values, std::size_t count) {
  return Transfer<float>(file, offset, values, count, true) == count;
}

void Gather(const std::vector<double>& send, std::vector<double>& recv,
            std::vector<std::size_t>& counts, int root) {
  const bool here = Rank() == root;
  const int count = MessageCount(send.size(), "Gather");
  std::vector<int> sizes(here ? static_cast<std::size_t>(Size()) : 0);
  MPI_Request request;
  MPI_Igather(&count, 1, MPI_INT, here ? sizes.data() : nullptr, 1, MPI_INT, root, MPI_COMM_WORLD,
              &request);
  Complete(request);
  std::vector<int> offsets(sizes.size(), 0);
  std::size_t total = 0;
  for (std::size_t p = 0; p < sizes.size(); ++p) {
    offsets[p] = MessageCount(total, "Gather");
    total += static_cast<std::size_t>(sizes[p]);
  }
  MessageCount(total, "Gather");
  recv.assign(total, 0.0);
  counts.assign(sizes.begin(), sizes.end());
  MPI_Igatherv(send.data(), count, MPI_DOUBLE, here ? recv.data() : nullptr,
               here ? sizes.data() : nullptr, here ? offsets.data() : nullptr, MPI_DOUBLE, root,
               MPI_COMM_WORLD, &request);
  Complete(request);
}

void ReduceZoneSums(const zonerecord* send, zonerecord* recv, std::size_t count, int root) {
  MPI_Datatype record;
  MPI_Type_contiguous(5, MPI_DOUBLE, &record);
  MPI_Type_commit(&record);
  MPI_Op sum;
  MPI_Op_create(&ZoneSumMpi, 1, &sum);
  MPI_Request request;
  MPI_Ireduce(send, Rank() == root ? recv : nullptr, MessageCount(count, "ReduceZoneSums"), record,
              sum, root, MPI_COMM_WORLD, &request);
  Complete(request);
  MPI_Op_free(&sum);
  MPI_Type_free(&record);
}

} // namespace torrix::px
