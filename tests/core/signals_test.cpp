// Ctrl-C while a file is read or written: held as a flag, never ending the run, and the
// disposition in force before the file comes back afterwards.
#include "core/signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using Handler = void (*)(int);

Handler CurrentHandler() {
  struct sigaction action;
  sigaction(SIGINT, nullptr, &action);
  return action.sa_handler;
}

TEST(Signals, HoldKeepsACtrlCAndRestoresThePreviousDisposition) {
  struct Case {
    const char* what;
    void (*arm)();
    Handler expected;
  } cases[] = {
      {"default", torrix::ResetCtrlCHandler, SIG_DFL},
      {"handler", torrix::InstallCtrlCHandler, torrix::CtrlCHandler},
  };
  for (const Case& c : cases) {
    c.arm();
    torrix::CtrlCFlag = 0;
    {
      torrix::SigintHold hold;
      std::raise(SIGINT); // would end the test program with the default action
      EXPECT_EQ(torrix::CtrlCFlag, 1) << c.what;
      std::raise(SIGINT); // a second press while one is pending changes nothing
      EXPECT_EQ(torrix::CtrlCFlag, 1) << c.what;
    }
    EXPECT_EQ(CurrentHandler(), c.expected) << c.what;
    EXPECT_TRUE(torrix::TakeCtrlC());
    EXPECT_FALSE(torrix::TakeCtrlC());
  }
  torrix::ResetCtrlCHandler();
}

} // namespace
