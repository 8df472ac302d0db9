// diagstream: entries built from the values streamed into them, their level words, the console
// lines of every process and the XML diagnostics file with its escaping of text that is not XML.
#include "core/diagstream.h"

#include "core/procexchange.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>

namespace {

constexpr const char* kDefaultFile = "Torrix_Diag.xml";
constexpr const char* kPiNamespace = "http://www.wldelft.nl/fews/PI";
constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kSchemaLocation =
    "http://www.wldelft.nl/fews/PI "
    "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd";
constexpr std::size_t kMarkerLength = 11; // strlen("[end-entry]")

struct LevelWord {
  const char* word;
  int level;
};
constexpr LevelWord kLevelWords[] = {{"FATAL: ", 0}, {"ERROR: ", 1}, {"WARNING: ", 2},
                                     {"INFO: ", 3},  {"DEBUG: ", 4}, {"SKIP: ", 5}};
constexpr int kSkipLevel = 5;

std::string TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool EndsWithMarker(const std::string& text) {
  return text.size() >= kMarkerLength &&
         text.compare(text.size() - kMarkerLength, kMarkerLength, diagstream::kEndEntry) == 0;
}

// Length of the valid UTF-8 sequence at text[i] that is also an XML character, or 0.
std::size_t ValidXmlSequence(const std::string& text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
  std::size_t length = 0;
  unsigned long code = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr unsigned long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF) return 0; // overlong or too large
  if (code >= 0xD800 && code <= 0xDFFF) return 0;            // surrogate
  if (code == 0xFFFE || code == 0xFFFF) return 0;            // not an XML character
  return length;
}

} // namespace

std::string diagstream::ConsolePrefix(int process) {
  std::ostringstream prefix;
  prefix << "(mpi-rank " << std::setw(2) << process << ") ";
  return prefix.str();
}

std::string diagstream::ProcessFileName(const std::string& name, bool distributed, int process) {
  if (!distributed) return name;
  // Only a '.' of the last path component starts the extension.
  std::size_t slash = name.find_last_of('/');
  std::size_t dot = name.find_last_of('.');
  std::string stem = name;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    stem = name.substr(0, dot);
  return stem + "_" + std::to_string(process) + ".xml";
}

std::string diagstream::EscapeForFile(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t dashes = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = ValidXmlSequence(text, i);
    if (length == 0) {
      dashes = 0;
      out += "\xEF\xBF\xBD"; // U+FFFD for a byte that XML cannot carry
      ++i;
      continue;
    }
    char c = text[i];
    if (c == '-') {
      // A run of three or more dashes is written as two.
      if (++dashes <= 2) out += '-';
      ++i;
      continue;
    }
    dashes = 0;
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '\n':
      out += ';';
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '\'':
      out += "&apos;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

diagstream::diagstream(std::string fileName, int levelLimit)
    : console_(&std::cout), levelLimit_(levelLimit) {
  if (fileName.empty()) fileName = kDefaultFile;
  process_ = torrix::px::Rank();
  processCount_ = torrix::px::Size();
  fileName_ = ProcessFileName(fileName, torrix::px::IsDistributedBuild(), process_);
  if (process_ != 0) return;

  file_.open(fileName_, std::ios::out | std::ios::trunc);
  if (!file_.is_open()) {
    *console_ << ConsolePrefix(process_)
              << "\n ----- Warning -----\n error opening diagnostics output file " << fileName_
              << "\n"
              << ConsolePrefix(process_)
              << "\nusing default name Torrix_Diag.xml in actual working directory\n "
                 "-------------------\n\n"
              << "\n";
    file_.clear();
    fileName_ = kDefaultFile;
    file_.open(fileName_, std::ios::out | std::ios::trunc);
    if (!file_.is_open()) {
      *console_ << ConsolePrefix(process_) << "Error opening diagnostics output file " << fileName_
                << "\n";
      console_->flush();
      throw 320;
    }
  }
  WriteFileHeader();
  // A file that takes no bytes (a full disk, /dev/full) is as useless as one that cannot be
  // opened, and a run without its messages is worth less than no run.
  if (fileFailed_) {
    console_->flush();
    throw 320;
  }
}

void diagstream::CheckFile() {
  if (process_ != 0 || fileFailed_ || !file_.is_open() || !file_.fail()) return;
  const int error = errno;
  fileFailed_ = true;
  // A line of its own, also in the middle of an entry.
  if (!entryClosed_ && !prefixPending_) {
    *console_ << "\n";
    prefixPending_ = true;
  }
  Console() << "Error writing diagnostics output file " << fileName_
            << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
  prefixPending_ = true;
}

void diagstream::WriteErrorLine() const {
  // One write for the whole line: with several processes on one terminal, a prefix written
  // apart from its text lets another process's line fall between them.
  const std::string line = ConsolePrefix(process_) + errorText_ + "\n";
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

std::ostream& diagstream::Console() {
  if (prefixPending_) {
    *console_ << ConsolePrefix(process_);
    prefixPending_ = false;
  }
  return *console_;
}

void diagstream::WriteFileHeader() {
  file_ << "<?xml version='1.0' encoding='UTF-8'?>\n"
        << "<Diag version=\"1.2\" xmlns=\"" << kPiNamespace << "\" \n"
        << "xmlns:xsi=\"" << kXsiNamespace << "\" \n"
        << "xsi:schemaLocation=\"" << kSchemaLocation << "\">\n"
        << "\t<line level=\"3\" description= \"Torrix start at " << TimeStamp() << "\"/>\n";
  errno = 0;
  file_.flush();
  CheckFile();
}

diagstream::~diagstream() {
  Close();
}

void diagstream::Close() {
  const bool open = !entryClosed_;
  if (open && process_ != 0 && entryLevel_ <= 1 && !errorText_.empty()) WriteErrorLine();
  errorText_.clear();
  entryClosed_ = true;
  if (process_ == 0) {
    // An entry left open ends its console line too.
    if (open) {
      *console_ << "\n";
      prefixPending_ = true;
    }
    console_->flush();
  }
  if (!FileGood()) return;
  if (open && !entrySkipped_) file_ << "\"/>\n";
  entrySkipped_ = false;
  file_ << "\t<line level=\"3\" description= \"Torrix finished at " << TimeStamp() << "\"/>\n"
        << "</Diag>\n";
  errno = 0;
  file_.close();
  CheckFile();
  console_->flush();
}

void diagstream::Flush() {
  if (process_ != 0) return;
  console_->flush();
  if (FileGood()) {
    errno = 0;
    file_.flush();
    CheckFile();
  }
}

void diagstream::BeginPiece(std::string& text, bool isText, bool& closes) {
  closes = false;
  int wordLevel = -1;
  if (isText) {
    for (const LevelWord& w : kLevelWords) {
      std::size_t n = std::strlen(w.word);
      if (text.compare(0, n, w.word) == 0) {
        wordLevel = w.level;
        text.erase(0, n);
        break;
      }
    }
    if (EndsWithMarker(text)) {
      closes = true;
      text.erase(text.size() - kMarkerLength);
    }
  }
  if (wordLevel >= 0) {
    if (!entryClosed_) {
      // A level word ends the entry that is still open.
      if (!entrySkipped_ && FileGood()) file_ << "\"/>\n";
      if (process_ != 0 && entryLevel_ <= 1 && !errorText_.empty()) WriteErrorLine();
    }
    entryLevel_ = wordLevel;
    entryClosed_ = true;
  } else if (entryClosed_) {
    entryLevel_ = 4;
  }
  if (entryClosed_) {
    entrySkipped_ = entryLevel_ > levelLimit_ || entryLevel_ == kSkipLevel;
    if (!entrySkipped_ && FileGood())
      file_ << "\t<line level=\"" << entryLevel_ << "\" description= \"";
    entryClosed_ = false;
    errorText_.clear();
  }
}

void diagstream::ClosePieceEntry() {
  if (process_ == 0) {
    // The prefix of the next line waits for its text, so that the console's last line ends.
    Console() << "\n";
    prefixPending_ = true;
    console_->flush();
    if (!entrySkipped_ && FileGood()) {
      file_ << "\n";
      errno = 0;
      file_.flush();
      CheckFile();
    }
  } else if (entryLevel_ <= 1) {
    WriteErrorLine();
  }
  errorText_.clear();
  entryClosed_ = true;
  entrySkipped_ = false;
}

diagstream& diagstream::operator<<(const char* piece) {
  std::string text = piece ? piece : "";
  bool closes = false;
  // The console shows the piece without its level word and marker, so strip them first;
  // the bookkeeping order (console, entry, file) is otherwise that of every piece.
  BeginPiece(text, true, closes);
  if (process_ == 0) {
    if (!text.empty()) Console() << text;
  } else {
    errorText_ += text;
  }
  if (!entrySkipped_ && FileGood()) {
    file_ << EscapeForFile(text);
    if (closes) file_ << "\"/>";
  }
  if (closes) ClosePieceEntry();
  return *this;
}

diagstream& diagstream::operator<<(const std::string& piece) {
  // A message composed as one string (the glacier list's, for one) begins its entry with its
  // level word: it is read as a text, so that a FATAL stands in the file at the FATAL level.
  // Within an entry a string is a middle piece: no level word, no marker.
  if (entryClosed_)
    for (const LevelWord& w : kLevelWords)
      if (piece.compare(0, std::strlen(w.word), w.word) == 0 && piece.find('\0') == piece.npos)
        return *this << piece.c_str();
  if (process_ == 0)
    Console() << piece;
  else
    errorText_ += piece;
  std::string none;
  bool closes = false;
  BeginPiece(none, false, closes);
  if (!entrySkipped_ && FileGood()) file_ << EscapeForFile(piece);
  return *this;
}

diagstream& diagstream::operator<<(decltype(std::setw(0)) width) {
  // The width belongs to the value that follows, not to a prefix written in front of it.
  if (process_ == 0) Console() << width;
  std::string none;
  bool closes = false;
  BeginPiece(none, false, closes);
  if (FileGood()) file_ << width;
  return *this;
}

template <class T> diagstream& diagstream::WriteValue(const T& value) {
  if (process_ == 0) {
    Console() << value;
  } else {
    std::ostringstream text;
    text << value;
    errorText_ += text.str();
  }
  std::string none;
  bool closes = false;
  BeginPiece(none, false, closes);
  if (!entrySkipped_ && FileGood()) {
    std::ostringstream text;
    text.width(file_.width());
    file_.width(0);
    text << value;
    file_ << EscapeForFile(text.str());
  }
  return *this;
}

diagstream& diagstream::operator<<(int value) {
  return WriteValue(value);
}
diagstream& diagstream::operator<<(long value) {
  return WriteValue(value);
}
diagstream& diagstream::operator<<(long long value) {
  return WriteValue(value);
}
diagstream& diagstream::operator<<(unsigned int value) {
  return WriteValue(value);
}
diagstream& diagstream::operator<<(unsigned long value) {
  return WriteValue(value);
}
diagstream& diagstream::operator<<(char value) {
  return WriteValue(value);
}
diagstream& diagstream::operator<<(double value) {
  return WriteValue(value);
}
diagstream& diagstream::operator<<(const void* pointer) {
  return WriteValue(pointer);
}
