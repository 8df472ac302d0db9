// The thread count of a process from its affinity mask and the processes sharing it, and the
// limit and index of the threads of a cell loop.
#include "core/threads.h"

#include "core/procexchange.h"

#include <omp.h>
#include <sched.h>

#include <cstdlib>

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

} // namespace

namespace torrix {

int ThreadsForShare(int processors, int sharing) {
  if (sharing < 1) sharing = 1;
  const int share = processors / sharing;
  return share > 1 ? share : 1;
}

int ProcessesSharing(const std::vector<std::string>& masks, const std::string& mine) {
  int sharing = 0;
  for (const std::string& other : masks) {
    bool overlaps = false;
    for (std::size_t k = 0; k < other.size() && k < mine.size() && !overlaps; ++k)
      overlaps = (other[k] & mine[k]) != 0;
    sharing += overlaps;
  }
  return sharing;
}

int SettleThreadCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int processors = omp_get_num_procs();
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
  const std::string mine(reinterpret_cast<const char*>(&set), sizeof set);
  // Collective whether or not the user chose: every process takes part.
  const int sharing = ProcessesSharing(px::AllGatherOnMachine(mine), mine);
  if (!IsSet("OMP_NUM_THREADS")) omp_set_num_threads(ThreadsForShare(processors, sharing));
  return omp_get_max_threads();
}

int LoopThreadLimit() {
  return omp_get_max_threads();
}

int LoopThreadIndex() {
  return omp_get_thread_num();
}

} // namespace torrix
