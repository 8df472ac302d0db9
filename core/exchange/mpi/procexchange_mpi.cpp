// The process-exchange layer of the distributed build, over the MPI C interface.
#include "core/procexchange.h"

#include "core/zonerecord.h"

#include <mpi.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  // Cell loops run on OpenMP threads, but only the main thread of a process exchanges.
  int provided = 0;
  if (!Running()) MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
}

void Finalize() {
  if (Running()) MPI_Finalize();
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

double WallTime() {
  return MPI_Wtime();
}

void Barrier() {
  MPI_Barrier(MPI_COMM_WORLD);
}

void Broadcast(void* buffer, std::size_t count, Type type, int root) {
  auto* bytes = static_cast<char*>(buffer);
  for (std::size_t done = 0; done < count; done += kChunk) {
    std::size_t n = count - done < kChunk ? count - done : kChunk;
    MPI_Bcast(bytes + done * SizeOf(type), static_cast<int>(n), ToMpi(type), root, MPI_COMM_WORLD);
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
    MPI_Reduce(in + offset, out ? out + offset : nullptr, static_cast<int>(n), ToMpi(type),
               ToMpi(op), root, MPI_COMM_WORLD);
  }
}

void AllReduce(const void* send, void* recv, std::size_t count, Type type, Op op) {
  const auto* in = static_cast<const char*>(send);
  auto* out = static_cast<char*>(recv);
  for (std::size_t done = 0; done < count; done += kChunk) {
    std::size_t n = count - done < kChunk ? count - done : kChunk;
    std::size_t offset = done * SizeOf(type);
    MPI_Allreduce(in + offset, out + offset, static_cast<int>(n), ToMpi(type), ToMpi(op),
                  MPI_COMM_WORLD);
  }
}

void Send(const void* buffer, std::size_t count, Type type, int destination, int tag) {
  MPI_Send(buffer, MessageCount(count, "Send"), ToMpi(type), destination, tag, MPI_COMM_WORLD);
}

void Receive(void* buffer, std::size_t count, Type type, int source, int tag) {
  MPI_Recv(buffer, MessageCount(count, "Receive"), ToMpi(type), source, tag, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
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
  if (!handles.empty())
    MPI_Waitall(static_cast<int>(handles.size()), handles.data(), MPI_STATUSES_IGNORE);
  requests.clear();
}

void ReduceZoneSums(const zonerecord* send, zonerecord* recv, std::size_t count, int root) {
  MPI_Datatype record;
  MPI_Type_contiguous(5, MPI_DOUBLE, &record);
  MPI_Type_commit(&record);
  MPI_Op sum;
  MPI_Op_create(&ZoneSumMpi, 1, &sum);
  MPI_Reduce(send, Rank() == root ? recv : nullptr, MessageCount(count, "ReduceZoneSums"), record,
             sum, root, MPI_COMM_WORLD);
  MPI_Op_free(&sum);
  MPI_Type_free(&record);
}

} // namespace torrix::px
