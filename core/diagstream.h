// diagstream: the single message channel of the program.
//
// A message ("entry") is a chain of << pieces closed by the marker "[end-entry]" at the end of
// a text piece. A first text piece may begin with a level word ("FATAL: ", "ERROR: ",
// "WARNING: ", "INFO: ", "DEBUG: ", "SKIP: "); an entry without one has level 4 (DEBUG).
//
// Process 0 writes every entry to the console (standard output) and the entries at or below
// the level limit to an XML diagnostics file in the Delft-FEWS PI diagnostics format 1.2.
// On the console each entry ends its line, and the next one begins with the prefix
// "(mpi-rank  0) " (written when its first text comes, so the console's last line ends).
// Other processes write neither, except that their FATAL and ERROR entries also go to standard
// error with their "(mpi-rank NN) " prefix, so that no failure is silent.
//
// The file stays well-formed whatever a message holds: XML specials are escaped, control
// characters that XML forbids and bytes that are not UTF-8 become U+FFFD.
//
// Not thread-safe: write from the main thread, or inside the program's one critical section.
#pragma once

#include <fstream>
#include <iomanip>
#include <ostream>
#include <string>

class diagstream {
public:
  // Opens the diagnostics file (process 0 only); an empty name means "Torrix_Diag.xml".
  // The distributed build replaces the name's extension with "_<process>.xml".
  // Throws the int 320 when neither the name nor "Torrix_Diag.xml" can be created, or when
  // the file takes not even its header (a full disk, /dev/full).
  diagstream(std::string fileName, int levelLimit);
  ~diagstream();
  diagstream(const diagstream&) = delete;
  diagstream& operator=(const diagstream&) = delete;

  diagstream& operator<<(const char* text);
  diagstream& operator<<(const std::string& text);
  diagstream& operator<<(decltype(std::setw(0)) width);
  diagstream& operator<<(int value);
  diagstream& operator<<(long value);
  diagstream& operator<<(long long value);
  diagstream& operator<<(unsigned int value);
  diagstream& operator<<(unsigned long value);
  diagstream& operator<<(char value);
  diagstream& operator<<(double value);
  diagstream& operator<<(float value) { return *this << static_cast<double>(value); }
  diagstream& operator<<(const void* pointer);

  // Flushes the console (and the file on process 0).
  void Flush();
  // Ends the file now, as the destructor does: the closing entry written and the file closed
  // (for a process that ends at once). Later entries reach the console only.
  void Close();

  // True once a write to the diagnostics file failed (the console was told; later entries
  // reach the console only). The program then ends with code 320.
  bool WriteFailed() const { return fileFailed_; }
  const std::string& FileName() const { return fileName_; }
  int LevelLimit() const { return levelLimit_; }

  // The console prefix of a process: "(mpi-rank ", the number right-aligned in two places, ") ".
  static std::string ConsolePrefix(int process);
  // The diagnostics file name that a build uses for a given name and process.
  static std::string ProcessFileName(const std::string& name, bool distributed, int process);
  // The text as it is stored in the file: XML-escaped, newlines as ';', dash runs as "--".
  static std::string EscapeForFile(const std::string& text);

  static constexpr const char* kEndEntry = "[end-entry]";

private:
  template <class T> diagstream& WriteValue(const T& value);
  // Entry bookkeeping for one piece; returns the text without level word (and marker).
  void BeginPiece(std::string& text, bool isText, bool& closes);
  void ClosePieceEntry();
  void WriteFileHeader();
  bool FileGood() const { return process_ == 0 && file_.is_open() && file_.good(); }
  // Notes a failed write to the file (once, on the console).
  void CheckFile();
  // The console, the prefix of a new line written first when one is due.
  std::ostream& Console();
  // Standard error gets the error text of a process other than 0 with its prefix.
  void WriteErrorLine() const;

  int process_ = 0;
  int processCount_ = 1;
  std::ofstream file_;
  std::ostream* console_;
  bool entryClosed_ = true;
  bool prefixPending_ = false; // a closed entry's line ended; the next text gets the prefix
  bool fileFailed_ = false;
  bool entrySkipped_ = false;
  int entryLevel_ = 0;
  std::string fileName_;
  int levelLimit_ = 4;
  std::string errorText_; // text of the open entry on processes other than 0
};
