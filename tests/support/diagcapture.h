// A diagnostics stream for one test, with the messages it received and the code a call threw.
#pragma once

#include "core/diagstream.h"
#include "core/procexchange.h"
#include "tests/support/testsupport.h"

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace torrix::test {

class DiagCapture {
public:
  DiagCapture() : dir_("diag"), stream_(std::make_unique<diagstream>(dir_.File("d.xml"), 4)) {}

  diagstream* Stream() { return stream_.get(); }

  // The message lines written so far, without the start entry. Only process 0 writes a file;
  // elsewhere there are none.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    if (torrix::px::Rank() != 0) return lines;
    std::istringstream in(ReadFile(stream_->FileName()));
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("\t<line", 0) == 0 && line.find("Torrix start at") == std::string::npos)
        lines.push_back(line);
    return lines;
  }

  // The message lines of one level (0 FATAL, 1 ERROR, ...).
  std::vector<std::string> Lines(int level) const {
    const std::string mark = "level=\"" + std::to_string(level) + "\"";
    std::vector<std::string> lines;
    for (std::string& line : Lines())
      if (line.find(mark) != std::string::npos) lines.push_back(std::move(line));
    return lines;
  }

  // The file line of a message of the level with the text.
  static std::string Line(int level, const std::string& text) {
    return "\t<line level=\"" + std::to_string(level) + "\" description= \"" +
           diagstream::EscapeForFile(text) + "\"/>";
  }

private:
  ScratchDir dir_;
  std::unique_ptr<diagstream> stream_;
};

// The int that call throws, 0 when it returns.
template <class Call> int ThrownCode(Call&& call) {
  try {
    call();
  } catch (int code) {
    return code;
  }
  return 0;
}

} // namespace torrix::test
