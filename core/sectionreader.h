// SectionReader: what the readers of a control-file section need from the component that
// reads it, and no more: the open control file and its name, the diagnostics stream, the
// component's name and section header for messages, and the readers themselves. A component
// hands one out with modelobject::Reader(); the free section readers (tables/, meteo/) take it
// instead of the whole component.
//
// Values are read one per line with scanf-style formats; the rest of each line is a comment.
// A value that cannot be read ends the run with code 17 and a message naming the key and the
// component. Errors: "FATAL: ..." on the stream, then the int code is thrown.
//
// ControlSection is the one way to open the control file: it opens it, positions it on a
// section, hands out the readers and closes it, also when the reading throws.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <variant>

class diagstream;

namespace torrix {

// The codes of the control file's errors: a value or section that cannot be read, a file that
// cannot be opened, one that cannot be closed.
inline constexpr int kControlFileErrorCode = 17;
inline constexpr int kControlFileOpenCode = 28;
inline constexpr int kControlFileCloseCode = 11;

// Where a reader stores a value. The conversion of the format must fit: %d or %i an int, %ld
// a long, %lf (or %le, %lg) a double, %s a string.
using ParameterTarget = std::variant<int*, long*, double*, std::string*>;

// A view of the component: it must outlive the reader, which copies nothing.
struct SectionReader {
  diagstream* log;                    // the component's diagnostics stream
  FILE* controlFile;                  // the open (preprocessed) control file
  const std::string& controlFileName; // its name
  const std::string& name;            // of the reading component, for messages
  const std::string& sectionHeader;   // "[<section>]", for messages

  // Longest word a text conversion (%s) takes; a longer one is a control-file error.
  static constexpr std::size_t kMaxWordLength = 1200;

  // "FATAL: error in control file, <key>; <where>not found!", code 17.
  [[noreturn]] void ControlFileError(const char* key, const char* where) const;
  // Reads one value with the format, then the rest of its line (all of it, line end
  // included) into line; returns 1. An unreadable value echoes the next word of the file and
  // raises ControlFileError(key, name). A number that is not finite ("1e400", "nan") ends the
  // run with its key, text and line (code 17).
  int ReadParameter(FILE* file, const char* format, ParameterTarget value, const char* key,
                    std::string& line) const;
  // As ReadParameter, for a value that may be missing: a value that cannot be read, or a
  // number that is not finite, returns false with no message (the file stands wherever the
  // failed conversion left it). A format that does not fit the target is still code 17.
  bool ReadParameterIfThere(FILE* file, const char* format, ParameterTarget value,
                            std::string& line) const;
  // The same for a format with two values; returns 2. No echo of the next word on failure.
  int ReadParameterPair(FILE* file, const char* format, ParameterTarget first,
                        ParameterTarget second, const char* key, std::string& line) const;
  // Reads a count of entries that follow, a word or more each ("%d", as ReadParameter). A
  // count larger than the words left in the file ends the run with code 17 before the caller
  // sizes anything by it, naming the key, the count and its line. Returns 1.
  int ReadCount(FILE* file, int& count, const char* key, std::string& line) const;
  // Positions the control file on the line after the header section (e.g. "[snow_model]").
  // An absent section returns false, or with required set raises
  // ControlFileError(section, "(EOF)"). A header on a last line without line end is absent.
  // A section that stands twice ends the run (code 17): the second copy would be ignored. (A
  // line that begins with the header and goes on with a number is no copy: a grid name.)
  bool FindSection(const char* section, bool required) const;
  // Where the control file (file, a copy named controlFileName) holds its next word at or
  // after a byte offset, for messages: "line <n> of <control file>", counted in the control
  // file as written, not in its copy (torrix::ControlFileLine). The file position is kept.
  std::string ControlFilePlace(FILE* file, long offset) const;
  // A value that was read and that no basin can have: "FATAL: error in control file, section
  // <sectionHeader>, \"<label>\" <value> at <place> is refused: <rule>", then code is thrown.
  // offset is where the value's line starts in file (taken before it was read); the rule says
  // what is allowed and why.
  [[noreturn]] void RefuseValue(FILE* file, long offset, const char* label, double value,
                                const std::string& rule, int code) const;
  // The same for a value read earlier, whose place (ControlFilePlace) was kept.
  [[noreturn]] void RefuseValue(const std::string& place, const char* label, double value,
                                const std::string& rule, int code) const;

private:
  [[noreturn]] void WordTooLong(const char* key, const std::string& word) const;
  // A number read into value (from offset start of file on) that is not finite ends the run
  // with a message naming the key, the text and its line (code 17).
  void CheckFinite(FILE* file, long start, const ParameterTarget& value, const char* key) const;
};

// Closes file (a null file is left as it is) and sets it to null; a close that fails ends the
// run: "FATAL: error closing <fileName>", kControlFileCloseCode. A component that keeps the
// control file open across its functions closes it with this.
void CloseControlFile(diagstream* log, const std::string& fileName, FILE*& file);

// How a control file that cannot be opened is told: "FATAL: <failure><file name>", code
// thrown. An optional file that cannot be opened is no error; IsOpen tells.
struct ControlFileOpening {
  const char* failure = "error opening ";
  int code = kControlFileOpenCode;
  bool optional = false;
};

// The control file opened for the reading of its sections. The destructor closes a file still
// open without a check (it runs when the reading threw, and that error is the one to tell);
// Close closes with the check. A component whose readers work on its own file slot
// (modelobject::controlFile) binds the slot: while open, the slot holds the file, and it gets
// back what it held before once the file is closed, unless Keep hands the file over to it.
class ControlSection {
public:
  // name is the reading component's, for messages.
  ControlSection(diagstream* log, const std::string& fileName, const std::string& name,
                 const ControlFileOpening& opening = {});
  ControlSection(diagstream* log, const std::string& fileName, const std::string& name, FILE*& slot,
                 const ControlFileOpening& opening = {});
  ~ControlSection();
  ControlSection(const ControlSection&) = delete;
  ControlSection& operator=(const ControlSection&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  FILE* File() const { return file_; }
  // The readers over the file, with the header of the last section found; valid while this
  // object is.
  SectionReader Reader() const;
  // Positions the file on the line after the header, as SectionReader::FindSection.
  bool FindSection(const std::string& header, bool required);
  // Closes the file with the check (CloseControlFile) and gives the slot back its value.
  void Close();
  // Leaves the file open in the bound slot: its component closes it (CloseControlFile).
  void Keep();

private:
  void Open(const ControlFileOpening& opening);
  void Release();

  diagstream* log_;
  std::string fileName_;
  std::string name_;
  std::string header_;
  FILE* file_ = nullptr;
  FILE** slot_ = nullptr;
  FILE* previous_ = nullptr;
};

} // namespace torrix
