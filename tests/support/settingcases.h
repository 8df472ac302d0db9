// Settings that a new user can get wrong, each run by the shared-memory program on the example
// basin cut to a few days (ten, 1 to 10 January 2012, unless a case needs fewer). A case either
// ends the set-up with its code and its FATAL message, or runs to the end (code 0) with its
// WARNING in the diagnostics file: never to exit 0 without a word.
#pragma once

#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace torrix::test {

// The example's control text cut to 1 to 10 January 2012.
inline std::string ExampleTenDays(std::string control = ExampleControl()) {
  control = Replaced(control, "$set $endyear = 2015", "$set $endyear = 2012");
  control = Replaced(control, "$set $endmonth = 12", "$set $endmonth = 1");
  return Replaced(control, "$set $endday = 31", "$set $endday = 10");
}

struct SettingCase {
  std::string what;    // the mistake, as a test failure names it
  std::string control; // the whole control file
  int code;            // the exit code: that of the FATAL message, or 0 with a WARNING
  std::string message; // a piece of that message's text
  // Files written into the run folder (name, content) after the example's own: a changed
  // table, a state file, an observed series. A name that ends in '/' makes an (empty) folder.
  std::vector<std::pair<std::string, std::string>> files = {};
  // Messages that the same run gives besides, at the level of message: mistakes that share a
  // run because each is told on its own and none stops the others.
  std::vector<std::string> alsoSaid = {};
};

// Runs one case in a fresh copy of the example and checks its outcome; returns the console
// output so that a caller can check more.
inline std::string RunSettingCase(const SettingCase& c, const std::string& options = "") {
  ScratchDir dir("setting");
  CopyExample(dir.Path());
  WriteFile(dir.File("basin.ctl"), c.control);
  for (const auto& [name, content] : c.files)
    if (name.ends_with('/'))
      std::filesystem::create_directories(dir.File(name));
    else
      WriteFile(dir.File(name), content);
  const CommandResult run =
      RunCommand("cd " + ShellQuote(dir.Path()) + " && OMP_NUM_THREADS=2 " + TORRIX_VZO_BIN +
                 " basin.ctl -diagfile:d.xml " + options + " </dev/null 2>&1");
  EXPECT_EQ(run.status, c.code % 256) << c.what << "\n" << run.output.substr(0, 6000);
  const std::string diagnostics = ReadFile(dir.File("d.xml"));
  if (c.code != 0) {
    EXPECT_NE(run.output.find(c.message), std::string::npos)
        << c.what << ": no \"" << c.message << "\" in\n"
        << run.output.substr(0, 6000);
    EXPECT_NE(run.output.find("Exception " + std::to_string(c.code) + " caught at top level!"),
              std::string::npos)
        << c.what;
    EXPECT_NE(diagnostics.find("<line level=\"0\""), std::string::npos) << c.what;
    for (const std::string& message : c.alsoSaid)
      EXPECT_NE(run.output.find(message), std::string::npos)
          << c.what << ": no \"" << message << "\"";
  } else {
    // Each message as the diagnostics file holds it at level 2 (WARNING).
    std::vector<std::string> messages = {c.message};
    messages.insert(messages.end(), c.alsoSaid.begin(), c.alsoSaid.end());
    for (const std::string& message : messages) {
      bool warned = false;
      for (std::size_t at = diagnostics.find("<line level=\"2\""); at != std::string::npos;
           at = diagnostics.find("<line level=\"2\"", at + 1)) {
        const std::size_t end = diagnostics.find("/>", at);
        if (diagnostics.substr(at, end - at).find(message) != std::string::npos) warned = true;
      }
      EXPECT_TRUE(warned) << c.what << ": no WARNING with \"" << message << "\" in\n"
                          << diagnostics.substr(0, 6000);
    }
  }
  EXPECT_TRUE(XmlWellFormed(dir.File("d.xml"))) << c.what;
  return run.output;
}

inline void RunSettingCases(const std::vector<SettingCase>& cases) {
  for (const SettingCase& c : cases)
    RunSettingCase(c);
}

} // namespace torrix::test
