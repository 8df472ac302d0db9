#include "core/threads.h"

#include "core/procexchange.h"

#include <alloca.h>
#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The OpenMP runtime reads its wait policy once, when it is loaded, before any code of the
// program runs, and the loader gives the libraries the environment the process was started with.
// So a program started without a policy starts itself again, the policy added, before the
// libraries are initialised: this runs from the program's pre-initialisation array, which the
// loader calls first. The new image keeps the process, its arguments and its environment. Under
// valgrind the new image would run outside the tool, so a run there keeps the runtime's default;
// so does a process that cannot start itself again.
void WaitPassively(int, char** argv, char** envp) {
  // The process's own environment is not in place yet: the loader hands it over.
  auto value = [envp](const char* name) -> const char* {
    const std::size_t length = std::strlen(name);
    for (char** entry = envp; entry && *entry; ++entry)
      if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
        return *entry + length + 1;
    return nullptr;
  };
  auto set = [&value](const char* name) {
    const char* text = value(name);
    return text && *text;
  };
  if (set("OMP_WAIT_POLICY") || set("GOMP_SPINCOUNT")) return;
  const char* preload = value("LD_PRELOAD");
  if (preload && std::strstr(preload, "vgpreload")) return;
  std::size_t count = 0;
  while (envp && envp[count])
    ++count;
  auto** environment = static_cast<char**>(alloca((count + 2) * sizeof(char*)));
  for (std::size_t k = 0; k < count; ++k)
    environment[k] = envp[k];
  environment[count] = const_cast<char*>("OMP_WAIT_POLICY=passive");
  environment[count + 1] = nullptr;
  execve("/proc/self/exe", argv, environment);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const kWaitPassively)(int, char**,
                                                                           char**) = WaitPassively;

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

} // namespace torrix
