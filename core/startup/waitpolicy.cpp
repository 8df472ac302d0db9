// Idle OpenMP threads sleep: the wait policy of every program and test of the project.
//
// On a busy machine a spinning thread takes the processor from the thread that the others wait
// for, and every parallel region then costs a time slice of the scheduler: the example's four
// years took minutes instead of seconds with 8 spinning threads, a test seconds instead of
// tenths. A user's OMP_WAIT_POLICY or GOMP_SPINCOUNT stays. This file has no entry point: it is
// linked into every executable as an object (torrix_link), and its entry in the program's
// pre-initialisation array does its work.
#include <alloca.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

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
