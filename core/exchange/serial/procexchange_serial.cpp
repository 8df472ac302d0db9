// The process-exchange layer of the shared-memory build: one process, number 0 of 1.
// Reductions copy send to receive; collectives return at once. A point-to-point message would
// go to the process itself, which no exchange does: it ends the process as a fault.
#include "core/procexchange.h"

#include "core/zonerecord.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

double WallTime() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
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

void ReduceZoneSums(const zonerecord* send, zonerecord* recv, std::size_t count, int) {
  if (send != recv && count > 0) std::memcpy(recv, send, count * sizeof(zonerecord));
}

} // namespace torrix::px
