// The state file: the storages a run leaves behind, carried into the next run. One plain text
// file per process ("<name>_<process>"), one block per module, each block beginning with a line
// that holds the module's section name in brackets ("[routing_model]", "[unsatzon_model]"); a
// value line holds one value or a row of values followed by a comment in parentheses.
//
// The module blocks are in soil/statefilesoil.h, soil/statefilesurface.h (the two share their
// flow-time lines, soil/statefilezones.h) and routing/statefilerouting.h; this file holds what
// every block shares:
//
// Writing (StateFileText, WriteStateFileBlock). Every value that is read back is written with
// 17 significant digits ("%.17g"), so that it reads back as the same double and a run continued
// from a state equals the run that did not stop. A block is written under a temporary name (the
// name with ".tmp" appended) in one go, then renamed over the real name; a block that is
// appended first copies what the file held. A crash or a full disk thus never leaves a half
// file under the real name: the name holds the file as it was before, or the file with the new
// block complete. Ctrl-C is held while the file is written. A file that cannot be written,
// completed or renamed is an "ERROR: ..." naming the file and the cause; the caller ends the
// run with a non-zero code (kStateFileWriteCode).
//
// Reading (StateFileReader). The file is read whole; a block is found as the first line that
// holds the module's name, and the values are taken in order as formatted input would take
// them (white space, line ends included, skipped before a number), the rest of a line dropped
// where the format says so. Every value is checked: a number that is missing (end of the file,
// text where a number belongs), that does not fit its type or is not finite stops the run with
// "FATAL: error in storage file content reading <what>: ..." naming the file and the line, code
// kStateFileContentCode. Checks against the configuration are the blocks' own.
#pragma once

#include <cstddef>
#include <string>

class diagstream;

namespace torrix {

constexpr int kStateFileMissingCode = 64; // a state file that cannot be opened for reading
constexpr int kStateFileContentCode = 71; // content that is short, corrupt or does not match
constexpr int kStateFileWriteCode = 64;   // a state file that cannot be written

// The text of one block as it is built.
class StateFileText {
public:
  // Appends printf-formatted text.
  StateFileText& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends a value that is read back: 17 significant digits, then the separator.
  StateFileText& Value(double value, const char* separator = " ");
  StateFileText& Text(const std::string& text);
  const std::string& Str() const { return text_; }

private:
  std::string text_;
};

// Writes block under path: after the file's present contents when append is true (a file that
// does not exist yet then starts empty), else as the whole file; through path + ".tmp" and a
// rename, Ctrl-C held. On failure writes "ERROR: <what> could not write the state file <path>:
// <cause>" and throws kStateFileWriteCode; the real name then still holds what it held.
void WriteStateFileBlock(diagstream& log, const std::string& path, const std::string& block,
                         bool append, const std::string& what);

// Sequential, checked reading of one state file.
class StateFileReader {
public:
  // module: the name messages give the reader ("soil model", "routing").
  StateFileReader(diagstream& log, std::string module);

  // Reads path whole; false when it cannot be opened or read (the caller reports it).
  bool Open(const std::string& path);
  // Moves to the line after the first line that holds name; false when there is none, or when
  // that line is the file's last and has no line end (nothing can follow it).
  bool FindBlock(const std::string& name);

  // The next number as "%d" / "%lf" would take it; what names the value in the message.
  int Int(const std::string& what);
  double Double(const std::string& what);
  // The next number as "%lf" would take it, or false (and nothing taken) when there is none.
  bool TryDouble(double& value);
  // Drops the rest of the current line with its line end.
  void DiscardLine();
  // The next word (a run of characters other than white space); Fail with what at the end.
  std::string Word(const std::string& what);
  // The rest of the current line, without its line end and the white space around it; the
  // position moves behind the line end.
  std::string RestOfLine();

  int Line() const; // line of the position, from 1
  const std::string& Path() const { return path_; }
  // Writes "FATAL: error in storage file content reading <what>: <detail> (line <n> of <path>)"
  // and throws kStateFileContentCode.
  [[noreturn]] void Fail(const std::string& what, const std::string& detail) const;
  // The mismatch of a value against the configuration, in the message form of the blocks:
  // "FATAL: error in storage file content reading <label>:\nvalue in actual control is:   <c>
  // \nbut value in storage file is: <f>\nTorrix throws... (line <n> of <path>)" then code.
  [[noreturn]] void Mismatch(const std::string& label, double controlValue, double fileValue,
                             int code = kStateFileContentCode) const;
  diagstream& Log() const { return log_; }

private:
  // Skips white space; Fail with what when the end of the file is reached.
  void SkipSpace(const std::string& what);
  // The text at the position, for messages.
  std::string Found() const;
  // After a number: the next character must end it (white space, '(' or the end).
  void CheckEnd(const std::string& what, std::size_t end, std::size_t start);

  diagstream& log_;
  std::string module_;
  std::string path_;
  std::string text_;
  std::size_t pos_ = 0;
};

// Compares a stored control value f with the configuration's c: agree when f is 0 and c is 0,
// or when f is not 0 and |(f - c) / f| <= 1e-5.
bool StateControlValueAgrees(double fileValue, double controlValue);

} // namespace torrix
