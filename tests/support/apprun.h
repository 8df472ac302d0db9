// The application of one control file built and run in the test process, in a scratch
// directory that is the working directory while it lives.
#pragma once

#include "app/modapuzr.h"
#include "core/diagstream.h"
#include "tests/support/appcontrol.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace torrix::test {

// A scratch directory with the watershed, which is the working directory while it lives.
class AppRun {
public:
  // With example set, the directory holds the example basin with its station files.
  explicit AppRun(const std::string& control, bool example = false)
      : dir_("app"), previous_(std::filesystem::current_path()) {
    if (example)
      torrix::test::CopyExample(dir_.Path());
    else
      torrix::test::CopyWatershed(dir_.Path());
    torrix::test::WriteFile(dir_.File("basin.ctl"), control);
    std::filesystem::current_path(dir_.Path());
  }
  ~AppRun() {
    app.reset();
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  AppRun(const AppRun&) = delete;
  AppRun& operator=(const AppRun&) = delete;

  // Builds the application of basin.ctl with the further arguments in front of it; returns the
  // code thrown (0 when none).
  int Build(std::vector<std::string> options = {}) {
    arguments_ = {"torrixvzo64"};
    arguments_.insert(arguments_.end(), options.begin(), options.end());
    arguments_.push_back("basin.ctl");
    std::vector<char*> argv;
    for (std::string& argument : arguments_)
      argv.push_back(argument.data());
    return torrix::test::ThrownCode([&] {
      app = std::make_unique<ModellApplication>(diag.Stream(), static_cast<int>(argv.size()),
                                                argv.data(), static_cast<int>(argv.size()) - 1);
    });
  }
  // The messages without their level, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const std::string& line : diag.Lines()) {
      const std::size_t start = line.find("description= \"");
      const std::size_t end = line.rfind("\"/>");
      if (start != std::string::npos && end != std::string::npos)
        texts.push_back(line.substr(start + 14, end - start - 14));
    }
    return texts;
  }
  bool Said(const std::string& text) const {
    const std::vector<std::string> texts = Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // Whether a message holds part (as the diagnostics file writes it).
  bool SaidPart(const std::string& part) const {
    const std::string escaped = diagstream::EscapeForFile(part);
    for (const std::string& text : Texts())
      if (text.find(escaped) != std::string::npos) return true;
    return false;
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

  torrix::test::DiagCapture diag;
  std::unique_ptr<ModellApplication> app;

private:
  torrix::test::ScratchDir dir_;
  std::filesystem::path previous_;
  std::vector<std::string> arguments_;
};

// Every message of the run, one a line: a test prints it when the run fails.
inline std::string AllTexts(const AppRun& run) {
  std::string all;
  for (const std::string& text : run.Texts())
    all += text + "\n";
  return all;
}

// Calls body(row, column) for every cell of a module's grids with a zone (on one process: the
// whole basin).
template <class Module, class Body> void ForEachBasinCell(const Module& module, Body&& body) {
  for (int r = 1; r <= module.nrows; ++r)
    for (int c = 1; c <= module.ncols; ++c)
      if (module.zoneGrid[r][c] != module.nodata) body(r, c);
}

} // namespace torrix::test
