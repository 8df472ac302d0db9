// The Ctrl-C menu as a user meets it: the program runs in a terminal (a tmux pane), the test
// presses Ctrl-C and types the answers, and waits on the program's output, never on time alone.
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using torrix::test::ReadFile;
using torrix::test::RunCommand;
using torrix::test::ScratchDir;
using torrix::test::ShellQuote;

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// The example basin repeated by a long spin-up, so that a Ctrl-C always lands in the middle.
class TerminalRun {
public:
  TerminalRun() : dir_("ctrlc") {
    if (RunCommand("command -v tmux").status != 0)
      ADD_FAILURE() << "tmux is needed for this test (scripts/install-deps installs it)";
    std::string control = torrix::test::CopyExample(dir_.Path());
    control += "[SpinUp]\n1\n0 500\n1\nslope_angle 10 lin\n";
    torrix::test::WriteFile(dir_.File("basin.ctl"), control);
    socket_ = dir_.File("tmux.sock");
    // The wrapper shell ignores Ctrl-C so that it outlives the program and records its status;
    // the program installs its own handler.
    const std::string command = "trap '' INT; " + std::string(TORRIX_VZO_BIN) +
                                " basin.ctl -diagfile:run.xml > run.log 2>&1; echo $? > status";
    started_ = RunCommand("cd " + ShellQuote(dir_.Path()) + " && tmux -S " + ShellQuote(socket_) +
                          " new-session -d -x 200 -y 50 " + ShellQuote(command))
                   .status == 0;
    EXPECT_TRUE(started_) << "tmux did not start";
  }
  ~TerminalRun() { RunCommand("tmux -S " + ShellQuote(socket_) + " kill-server 2>/dev/null"); }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Types keys into the pane (tmux key names, e.g. C-c, Enter).
  void Keys(const std::string& keys) {
    RunCommand("tmux -S " + ShellQuote(socket_) + " send-keys " + keys);
  }
  std::string Log() const { return ReadFile(dir_.File("run.log")); }
  bool Ended() const { return std::filesystem::exists(dir_.File("status")); }
  int Status() const { return std::stoi(ReadFile(dir_.File("status"))); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  bool Started() const { return started_; }

  // Polls the log until the condition holds; false after the timeout (generous for a loaded
  // machine).
  bool WaitFor(const std::function<bool(const std::string&)>& condition,
               std::chrono::seconds timeout = std::chrono::seconds(240)) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (std::filesystem::exists(dir_.File("run.log")) && condition(Log())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitForEnd() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!Ended() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The status file is written in one go, but give the shell a moment to finish it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Ended();
  }

private:
  ScratchDir dir_;
  std::string socket_;
  bool started_ = false;
};

const char* const kMenu = "Ctrl-C: cancel the model? ";
const char* const kStep = "actual parameters ";

// Rows of a statistics table after its three header lines.
int TableRowCount(const std::string& file) {
  std::istringstream in(ReadFile(file));
  std::string line;
  int rows = -3;
  while (std::getline(in, line))
    ++rows;
  return rows;
}

// Answer 3 writes the buffered tables and the run goes on; a second Ctrl-C gets the menu again,
// and answer 1 ends the run after its step with exit code 99 and complete tables.
TEST(CtrlCMenu, FlushAndGoOnThenEndAfterTheStep) {
  TerminalRun run;
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor([](const std::string& log) { return Count(log, kStep) >= 20; }))
      << run.Log();
  run.Keys("C-c");
  ASSERT_TRUE(run.WaitFor([](const std::string& log) { return Count(log, kMenu) == 1; }))
      << run.Log();
  EXPECT_TRUE(run.Log().find("Cntr-C pressed! please wait...") != std::string::npos);
  run.Keys("3 Enter");
  // The flush shows as the tables' write messages after the menu, and the steps go on.
  ASSERT_TRUE(run.WaitFor([](const std::string& log) {
    const std::size_t menu = log.find(kMenu);
    const std::size_t write = log.find("write out/precipitation.tab(", menu);
    return write != std::string::npos && Count(log.substr(write), kStep) >= 10;
  })) << run.Log();
  EXPECT_FALSE(run.Ended());
  const int flushedRows = TableRowCount(run.File("out/precipitation.tab"));
  EXPECT_GE(flushedRows, 20);

  run.Keys("C-c");
  ASSERT_TRUE(run.WaitFor([](const std::string& log) { return Count(log, kMenu) == 2; }))
      << run.Log();
  run.Keys("1 Enter");
  ASSERT_TRUE(run.WaitForEnd()) << run.Log();
  EXPECT_EQ(run.Status(), 99) << run.Log();
  const std::string log = run.Log();
  EXPECT_EQ(Count(log, kMenu), 2);
  EXPECT_TRUE(log.find("exitcode 99") != std::string::npos);
  // Every computed step has its row, once: the flush did not repeat rows at the end.
  EXPECT_EQ(TableRowCount(run.File("out/precipitation.tab")), Count(log, kStep));
  EXPECT_GT(TableRowCount(run.File("out/precipitation.tab")), flushedRows);
  EXPECT_TRUE(torrix::test::XmlWellFormed(run.File("run.xml")));
}

// Answer 2 stops at once with exit code 98, without writing buffers; the diagnostics file is
// finished all the same.
TEST(CtrlCMenu, StopAtOnce) {
  TerminalRun run;
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor([](const std::string& log) { return Count(log, kStep) >= 20; }))
      << run.Log();
  run.Keys("C-c");
  ASSERT_TRUE(run.WaitFor([](const std::string& log) { return Count(log, kMenu) == 1; }))
      << run.Log();
  run.Keys("2 Enter");
  ASSERT_TRUE(run.WaitForEnd()) << run.Log();
  EXPECT_EQ(run.Status(), 98) << run.Log();
  const std::string log = run.Log();
  EXPECT_TRUE(log.find("program manually killed by pressing Ctrl-C and selecting 2!") !=
              std::string::npos);
  EXPECT_EQ(log.find("write out/precipitation.tab("), std::string::npos);
  EXPECT_EQ(log.find("exitcode"), std::string::npos);
  EXPECT_EQ(TableRowCount(run.File("out/precipitation.tab")), 0);
  EXPECT_TRUE(torrix::test::XmlWellFormed(run.File("run.xml")));
  EXPECT_TRUE(ReadFile(run.File("run.xml")).find("selecting 2!") != std::string::npos);
}

} // namespace
