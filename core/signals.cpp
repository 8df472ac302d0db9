// The handlers of Ctrl-C and of floating-point errors, which only set flags, and the hold that
// defers a Ctrl-C while a file is read or written.
#include "core/signals.h"

#include <unistd.h>

#include <cstring>

namespace torrix {

volatile std::sig_atomic_t CtrlCFlag = 0;

namespace {
void WriteAll(int fd, const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}
} // namespace

extern "C" void CtrlCHandler(int) {
  if (CtrlCFlag) return;
  CtrlCFlag = 1;
  WriteAll(STDOUT_FILENO, "\nCntr-C pressed! please wait...\n\n");
}

extern "C" void FloatingPointErrorHandler(int) {
  static const char kMessage[] =
      "floating point error\n"
      "FATAL: a floating-point exception (SIGFPE) stopped a computation that cannot continue; "
      "run aborted with exit code 136\n";
  WriteAll(STDOUT_FILENO, kMessage);
  WriteAll(STDERR_FILENO, kMessage);
  ::_exit(kFloatingPointExitCode);
}

void InstallCtrlCHandler() {
  Install(SIGINT, CtrlCHandler);
}
void InstallFloatingPointErrorHandler() {
  Install(SIGFPE, FloatingPointErrorHandler);
}
void ResetCtrlCHandler() {
  Install(SIGINT, SIG_DFL);
}

bool TakeCtrlC() {
  bool pressed = CtrlCFlag != 0;
  CtrlCFlag = 0;
  return pressed;
}

SigintHold::SigintHold() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = CtrlCHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  saved_ = sigaction(SIGINT, &action, &previous_) == 0;
}

SigintHold::~SigintHold() {
  if (saved_) sigaction(SIGINT, &previous_, nullptr);
}

} // namespace torrix
