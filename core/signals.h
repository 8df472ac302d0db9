// Signals of a run. The handlers only set flags; the time loop answers them between steps.
//
// SIGINT (Ctrl-C): CtrlCHandler sets CtrlCFlag once and tells the user to wait; further
// Ctrl-C are ignored until the time loop has answered the menu and cleared the flag.
// A Ctrl-C while a file is read or written is held the same way (SigintHold), never lost and
// never ending the run in the middle of a file.
//
// SIGFPE: floating-point results are checked with <cfenv> after the cell loops, not trapped.
// A SIGFPE that still arrives (an integer division by zero) cannot be resumed, since the
// faulting instruction would run again: FloatingPointErrorHandler ends the process with a
// clear message and kFloatingPointExitCode.
#pragma once

#include <csignal>

namespace torrix {

// Non-zero once a Ctrl-C was pressed and not yet answered.
extern volatile std::sig_atomic_t CtrlCFlag;

// Exit status of a run ended by a real SIGFPE (as a shell reports a signal death).
constexpr int kFloatingPointExitCode = 136;

extern "C" void CtrlCHandler(int signal);
extern "C" void FloatingPointErrorHandler(int signal);

// Installs CtrlCHandler for SIGINT (the time loop, after each answered Ctrl-C).
void InstallCtrlCHandler();
// Installs FloatingPointErrorHandler for SIGFPE.
void InstallFloatingPointErrorHandler();
// Gives SIGINT its default action again (a Ctrl-C then ends the process at once).
void ResetCtrlCHandler();
// Reads and clears CtrlCFlag.
bool TakeCtrlC();

// While a file is read or written, a Ctrl-C only sets CtrlCFlag; on leaving, the disposition
// that was in force before is restored, whatever it was.
class SigintHold {
public:
  SigintHold();
  ~SigintHold();
  SigintHold(const SigintHold&) = delete;
  SigintHold& operator=(const SigintHold&) = delete;

private:
  struct sigaction previous_;
  bool saved_ = false;
};

} // namespace torrix
