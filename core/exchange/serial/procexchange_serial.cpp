// The process-exchange layer of the shared-memory build: one process, number 0 of 1.
// Reductions copy send to receive; everything else returns at once.
#include "core/procexchange.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace torrix::px {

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

} // namespace torrix::px
