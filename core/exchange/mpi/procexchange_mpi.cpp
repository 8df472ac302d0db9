// The process-exchange layer of the distributed build, over the MPI C interface.
#include "core/procexchange.h"

#include <mpi.h>

#include <climits>
#include <cstdlib>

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

} // namespace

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

} // namespace torrix::px
