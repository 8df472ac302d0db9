// A control file of the given content, open in a section reader, with the messages it writes.
#pragma once

#include "core/sectionreader.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <cstdio>
#include <string>
#include <vector>

namespace torrix::test {

struct ControlFile {
  DiagCapture diag;
  ScratchDir dir{"tables"};
  std::string controlFileName; // none: messages name no line of a file written by the user
  std::string name = "defaults";
  std::string sectionHeader;
  SectionReader reader{diag.Stream(), nullptr, controlFileName, name, sectionHeader};

  explicit ControlFile(const std::string& content) {
    WriteFile(dir.File("control.txt"), content);
    reader.controlFile = std::fopen(dir.File("control.txt").c_str(), "r");
  }
  ~ControlFile() { std::fclose(reader.controlFile); }
  ControlFile(const ControlFile&) = delete;
  ControlFile& operator=(const ControlFile&) = delete;

  std::vector<std::string> Lines() const { return diag.Lines(); }
};

// The file lines of FATAL messages.
inline std::vector<std::string> Fatal(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const std::string& text : texts)
    lines.push_back(DiagCapture::Line(0, text));
  return lines;
}

} // namespace torrix::test
