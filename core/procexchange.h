// The process-exchange layer: every message between the processes of a run passes here.
//
// Two libraries implement this header and a program links exactly one of them:
//   torrix_exchange_mpi     over the MPI C interface (torrixmpi64, MPI tests);
//   torrix_exchange_serial  one process, number 0 of 1, every exchange returns at once
//                           (torrixvzo64, unit tests).
// Model code never asks which one it got except through IsDistributedBuild(), Rank() and
// Size(); it has no #ifdef for MPI.
//
// Every operation marked collective must be reached by every process in the same order.
// All operations use the world communicator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct zonerecord; // core/zonerecord.h

namespace torrix::px {

enum class Type { Char, Int, Long, Double };
enum class Op { Sum, Min, Max };

constexpr std::size_t SizeOf(Type type) {
  switch (type) {
  case Type::Char:
    return sizeof(char);
  case Type::Int:
    return sizeof(int);
  case Type::Long:
    return sizeof(long);
  case Type::Double:
    return sizeof(double);
  }
  return 1;
}

// True in the library over MPI, even when it runs with one process: the diagnostics file
// name and the banner follow the build, not the process count.
bool IsDistributedBuild();

// Starts the layer; call once, first thing in main. The arguments may be rewritten by MPI.
void Init(int* argc, char*** argv);
// Ends the layer; call once after the last collective operation.
void Finalize();
// Ends every process of the run with the code as exit status (truncated to 8 bits by the OS).
[[noreturn]] void Abort(int code);

int Rank();        // this process's number, 0 before Init
int Size();        // number of processes, 1 before Init
double WallTime(); // seconds since an arbitrary fixed point [s]
// The time this process has spent so far waiting for the others' messages [s]: its wall time
// less this is the time it was busy.
double WaitedSeconds();

// The bytes of every process of the run on this machine (the processes that share its memory),
// in the order of their numbers, this process's among them. Every process gives as many bytes
// (collective).
std::vector<std::string> AllGatherOnMachine(const std::string& bytes);

void Barrier();                                                       // collective
void Broadcast(void* buffer, std::size_t count, Type type, int root); // collective
// Reduces count values elementwise to root; send and receive may not overlap.
void Reduce(const void* send, void* recv, std::size_t count, Type type, Op op, int root); // coll.
// Reduces count values elementwise; every process receives the result.
void AllReduce(const void* send, void* recv, std::size_t count, Type type, Op op); // collective

// Point-to-point messages of count values between two processes, matched by source and tag
// (a non-negative int); between the same two processes and tag, messages arrive in the order
// they were sent. A message longer than an int can count ends the run. The one-process layer
// has no one to send to: a message there is a fault of the caller and ends the process.
void Send(const void* buffer, std::size_t count, Type type, int destination, int tag);
void Receive(void* buffer, std::size_t count, Type type, int source, int tag);

// A message started by StartSend or StartReceive and not yet completed. It owns nothing: the
// buffer belongs to whoever started the message and must stay alive, and untouched, until
// WaitAll has completed the request. A default-constructed request is already complete.
class Request {
public:
  bool Pending() const { return pending_; }

private:
  friend struct RequestAccess; // the layer's implementation
  std::uint64_t handle_ = 0;   // the message-passing library's handle
  bool pending_ = false;
};

Request StartSend(const void* buffer, std::size_t count, Type type, int destination, int tag);
Request StartReceive(void* buffer, std::size_t count, Type type, int source, int tag);
// Completes every pending request of the list, then empties the list.
void WaitAll(std::vector<Request>& requests);

// Files that every process opens together: MPI-IO in the distributed layer, POSIX in the
// one-process layer. In the distributed layer every process holds a handle of its own and moves
// its own values, so that only the open makes the processes wait for one another: the file
// library's collective operations wait inside it by spinning, which on a busy machine takes the
// processor from the process that the others wait for. Offsets are bytes from the start of the
// file, 64-bit; a transfer longer than an MPI count goes in pieces. Reads and writes report what
// they did instead of ending the run, so that the caller can agree with the other processes on a
// failure (AgreedFailure) after the collective calls that every process must still make. Nothing
// closes a file on its own: a close is collective, so the caller reaches CloseFile on every
// process.
class File {
public:
  bool IsOpen() const { return open_; }

private:
  friend struct FileAccess;  // the layer's implementation
  std::uint64_t handle_ = 0; // the file library's handle
  bool open_ = false;
};

enum class FileMode {
  Read,          // read only; the file must exist
  CreateTruncate // write only; made when absent, emptied when present
};

// Opens name on every process (collective). True when every process has it open; when any
// could not open it, false on all, and the file is open nowhere.
bool OpenFile(const std::string& name, FileMode mode, File& file);
// Closes the file on every process (collective); false when this process's close failed. Every
// write of every process has reached the file when the next collective operation after it
// returns.
bool CloseFile(File& file);
// Reads count values at a byte offset (collective: every process calls it, count may be 0);
// returns the values read, fewer when the file ends or a read fails.
std::size_t ReadAtAll(File& file, std::int64_t offset, double* values, std::size_t count);
std::size_t ReadAtAll(File& file, std::int64_t offset, float* values, std::size_t count);
// Writes count values at a byte offset, this process alone; false when the write failed.
bool WriteAt(File& file, std::int64_t offset, const double* values, std::size_t count);
bool WriteAt(File& file, std::int64_t offset, const float* values, std::size_t count);
// The same, collective: every process calls it, count may be 0.
bool WriteAtAll(File& file, std::int64_t offset, const double* values, std::size_t count);
bool WriteAtAll(File& file, std::int64_t offset, const float* values, std::size_t count);

// Failures that some processes meet and others do not. Each process runs its step through
// Attempt, which returns the int code the step threw (its message written) or 0; all then
// throw the AgreedFailure of their codes, the largest code of any process (collective), or go
// on together when it is 0. So no process is left waiting in a collective that another has
// left.
inline int AgreedFailure(int code) { // collective
  int agreed = 0;
  AllReduce(&code, &agreed, 1, Type::Int, Op::Max);
  return agreed;
}
template <class Step> int Attempt(Step&& step) {
  try {
    step();
  } catch (int code) {
    return code;
  }
  return 0;
}
// Throws the AgreedFailure of the codes unless it is 0 (collective).
inline void ThrowAgreedFailure(int code) {
  code = AgreedFailure(code);
  if (code) throw code;
}

// Gathers every process's values on root, one process after the other in process order:
// there recv holds them all and counts[p] the number that process p sent; elsewhere both are
// left empty. The values travel unchanged, so root can add them up in an order of its own
// choosing (one that does not depend on which process sent which). A message longer than an
// int can count ends the run.
void Gather(const std::vector<double>& send, std::vector<double>& recv,
            std::vector<std::size_t>& counts, int root); // collective

// Sums count zone records to root with ZoneSumOp (n, sx and RelCellSum add up; zonenwert and
// rel are not combined). recv matters on root only; send and receive may not overlap.
void ReduceZoneSums(const zonerecord* send, zonerecord* recv, std::size_t count,
                    int root); // collective

// Sums over the cells of every process whose bits do not depend on the split: the operands are
// added in the order one process holding every cell adds them. The decomposition gives each
// process one run of the valid cells in row-major order, the highest process the first run and
// process 0 the last (app/decomposition.h); so each process continues the running sums of the
// process before it in that order with its own cells, and hands them on. A reduction of partial
// sums, one per process, rounds where the split cuts, and its last digits follow the split.
//
// On process 0 sums holds the values the sums start from (a running total of earlier steps, or
// zeros); addOwnCells adds this process's cells to sums, in row order. It runs on one process
// after the other, from the highest down to process 0, each time with the sums of the processes
// before it in sums. On return process 0 holds the sums over every cell, every other process
// zeros; with everyProcess every process holds the sums. With one process addOwnCells just runs.
// Collective.
void SumInCellOrder(std::vector<double>& sums, const std::function<void()>& addOwnCells,
                    bool everyProcess = false);
// The same for n, sx and RelCellSum of zone records (zonenwert and rel are not touched): on
// return process 0's records hold the sums over every cell, the other processes' zeros.
void SumInCellOrder(const std::vector<zonerecord*>& records,
                    const std::function<void()>& addOwnCells); // collective

// Conveniences over the operations above.
template <class T> constexpr Type TypeOf();
template <> constexpr Type TypeOf<char>() {
  return Type::Char;
}
template <> constexpr Type TypeOf<int>() {
  return Type::Int;
}
template <> constexpr Type TypeOf<long>() {
  return Type::Long;
}
template <> constexpr Type TypeOf<double>() {
  return Type::Double;
}

template <class T> void Broadcast(T& value, int root) {
  Broadcast(&value, 1, TypeOf<T>(), root);
}
template <class T> void Broadcast(std::vector<T>& values, int root) {
  Broadcast(values.data(), values.size(), TypeOf<T>(), root);
}
// Broadcasts a string of any length from root (collective).
void Broadcast(std::string& text, int root);

template <class T> void Send(const T* values, std::size_t count, int destination, int tag) {
  Send(values, count, TypeOf<T>(), destination, tag);
}
template <class T> void Receive(T* values, std::size_t count, int source, int tag) {
  Receive(values, count, TypeOf<T>(), source, tag);
}
template <class T> Request StartSend(const T* values, std::size_t count, int destination, int tag) {
  return StartSend(values, count, TypeOf<T>(), destination, tag);
}
template <class T> Request StartReceive(T* values, std::size_t count, int source, int tag) {
  return StartReceive(values, count, TypeOf<T>(), source, tag);
}

template <class T> T AllReduce(T value, Op op) {
  T result{};
  AllReduce(&value, &result, 1, TypeOf<T>(), op);
  return result;
}

} // namespace torrix::px
