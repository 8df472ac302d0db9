// The control-file readers of a component (see core/sectionreader.h).
#include "core/sectionreader.h"

#include "core/diagstream.h"
#include "core/stringtools.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace torrix {

namespace {

// One conversion of a scanf format that stores a value.
struct Conversion {
  // Unsupported is the starting value, so whatever StoringConversions does not recognise, "%c" for
  // example, fits no target and is refused.
  enum Kind { Int, Long, Double, Text, Unsupported } kind = Unsupported;
  std::size_t end = 0; // one past the conversion in the format
  bool hasWidth = false;
  // For "%s" this is 1, the index right behind the '%', where Scan inserts a width.
  std::size_t widthAt = 0; // where a width would go (after the '%')
};

// The storing conversions of a format, in order; suppressed ones (%*...) and %% are skipped.
std::vector<Conversion> StoringConversions(const std::string& format) {
  // Walks the format as scanf would: after a '%' come an optional '*', width digits, length
  // letters and the type. The number and order of the results must match the targets, since fscanf
  // itself cannot check its arguments.
  std::vector<Conversion> conversions;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    // "%%" matches a literal percent sign and stores nothing; i now stands on the second '%', so
    // that one does not start a conversion.
    if (i < format.size() && format[i] == '%') continue;
    Conversion c;
    c.widthAt = i;
    const bool suppressed = i < format.size() && format[i] == '*';
    if (suppressed) ++i;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
      c.hasWidth = true;
      ++i;
    }
    std::string length;
    // Length letters are collected because they decide the type stored through: "%d" writes an
    // int, "%ld" a long.
    while (i < format.size() && std::strchr("hlLjztq", format[i]))
      length += format[i++];
    if (i >= format.size()) {
      conversions.push_back(c); // an unfinished conversion is a fault of the caller
      break;
    }
    const char type = format[i];
    if (type == '[') {
      // A ']' directly behind '[' or "[^" belongs to the set and does not close it: in "%[^]x]"
      // the set ends at the last bracket, not at the first.
      ++i;
      if (i < format.size() && format[i] == '^') ++i;
      if (i < format.size() && format[i] == ']') ++i;
      while (i < format.size() && format[i] != ']')
        ++i;
    }
    c.end = i + 1;
    // Skipped only after the type has been passed, so the characters of a suppressed set such as
    // "%*[^%]" are not taken for a new conversion.
    if (suppressed) continue;
    if (std::strchr("diuxXo", type))
      c.kind = length.empty()  ? Conversion::Int
               : length == "l" ? Conversion::Long
                               : Conversion::Unsupported;
    else if (std::strchr("feEgGaAF", type))
      c.kind = length == "l" ? Conversion::Double : Conversion::Unsupported;
    else if (type == 's' || type == '[')
      c.kind = length.empty() ? Conversion::Text : Conversion::Unsupported;
    conversions.push_back(c);
  }
  return conversions;
}

// The types must agree exactly. fscanf writes through the bare pointer, so a "%ld" into an int
// would write past the variable where long is wider.
bool Fits(Conversion::Kind kind, const ParameterTarget& target) {
  switch (kind) {
  case Conversion::Int:
    return std::holds_alternative<int*>(target);
  case Conversion::Long:
    return std::holds_alternative<long*>(target);
  case Conversion::Double:
    return std::holds_alternative<double*>(target);
  case Conversion::Text:
    return std::holds_alternative<std::string*>(target);
  case Conversion::Unsupported:
    break;
  }
  return false;
}

// A target as fscanf wants it: text goes to a buffer one longer than any accepted word, so
// that a word of more than kMaxWordLength characters shows up as too long.
struct ScanSlot {
  ParameterTarget target;
  std::vector<char> text;
  // Gives the pointer to hand to fscanf. Numbers go straight into the caller's variable; text goes
  // into this slot's buffer, which must stay alive and unchanged until the word has been copied
  // out.
  std::variant<int*, long*, double*, char*> Raw() {
    if (std::holds_alternative<std::string*>(target)) {
      // Room for kMaxWordLength + 1 characters, the width Scan sets, and the closing zero.
      text.assign(SectionReader::kMaxWordLength + 2, '\0');
      return text.data();
    }
    return std::visit(
        [](auto* p) -> std::variant<int*, long*, double*, char*> {
          // Strings were dealt with above, so this branch is not reached at run time; std::visit
          // still needs it to compile for every type of target.
          if constexpr (std::is_same_v<decltype(p), std::string*>)
            return static_cast<char*>(nullptr);
          else
            return p;
        },
        target);
  }
};

} // namespace

void SectionReader::ControlFileError(const char* key, const char* where) const {
  *log << "FATAL: error in control file, " << std::string(key ? key : "") << "; "
       << std::string(where ? where : "") << "not found!"
       << "[end-entry]";
  throw kControlFileErrorCode;
}

// At most the first 60 characters of the word go into the message, so an overlong value does not
// flood the log.
void SectionReader::WordTooLong(const char* key, const std::string& word) const {
  *log << "FATAL: error in control file, " << std::string(key ? key : "") << "; " << name
       << ": the value is longer than " << static_cast<long>(kMaxWordLength)
       << " characters: " << word.substr(0, 60) << "..."
       << "[end-entry]";
  throw kControlFileErrorCode;
}

namespace {

// Scans the storing conversions of format into the slots; returns the fscanf result, or -2
// when the format does not fit the targets (a fault of the calling code).
int Scan(FILE* file, const char* format, std::vector<ScanSlot>& slots) {
  std::string fmt = format ? format : "";
  std::vector<Conversion> conversions = StoringConversions(fmt);
  // Both -2 returns come before fscanf is called, so a format that does not fit leaves the file
  // and the targets untouched.
  if (conversions.size() != slots.size()) return -2;
  // Widths go in from the back, so the positions in front stay valid.
  for (std::size_t k = conversions.size(); k-- > 0;) {
    if (!Fits(conversions[k].kind, slots[k].target)) return -2;
    // The width is one above the longest accepted word: an overlong word arrives with
    // kMaxWordLength + 1 characters and can be told from one of exactly the permitted length.
    if (conversions[k].kind == Conversion::Text && !conversions[k].hasWidth)
      fmt.insert(conversions[k].widthAt, std::to_string(SectionReader::kMaxWordLength + 1));
  }
  // The visit turns the variant back into a pointer of its real type, which the variadic fscanf
  // needs. The readers below pass one slot or two.
  if (slots.size() == 1) {
    auto a = slots[0].Raw();
    return std::visit([&](auto* p) { return std::fscanf(file, fmt.c_str(), p); }, a);
  }
  auto a = slots[0].Raw();
  auto b = slots[1].Raw();
  return std::visit([&](auto* p, auto* q) { return std::fscanf(file, fmt.c_str(), p, q); }, a, b);
}

} // namespace

// fscanf takes "nan", "inf" and "1e400" as doubles, the last as infinity, so the value is tested
// after the scan. Targets of other types pass at once. The search moves the file position and does
// not restore it, as it ends in the throw.
void SectionReader::CheckFinite(FILE* file, long start, const ParameterTarget& value,
                                const char* key) const {
  const double* number =
      std::holds_alternative<double*>(value) ? std::get<double*>(value) : nullptr;
  if (!number || std::isfinite(*number)) return;
  // The text as written: the first word from where the value was read on that is no finite
  // number ("1e400", "nan", "inf").
  std::string word;
  // start is the offset before the scan. For the second value of a pair this still finds the right
  // word, because the first value has already been checked and is finite.
  long at = start;
  if (start >= 0 && std::fseek(file, start, SEEK_SET) == 0) {
    while (torrix::ReadWord(file, word, kMaxWordLength)) {
      // ftell stands behind the word, so taking off its length gives the offset where it begins.
      at = std::ftell(file) - static_cast<long>(word.size());
      char* end = nullptr;
      const double read = std::strtod(word.c_str(), &end);
      // The first test leaves out words that are no number at all, the second the finite ones:
      // "abc" and "12" are passed over, "1e400" ends the search.
      if (end != word.c_str() && !std::isfinite(read)) break;
    }
  }
  if (word.empty()) word = std::isnan(*number) ? "nan" : "inf";
  // ControlFilePlace names the control file, so a place is given only when the value came from
  // that file.
  const bool controlFileRead = file == controlFile;
  *log << "FATAL: error in control file, " << std::string(key ? key : "") << "; " << name << ": "
       << word << (controlFileRead ? " at " + ControlFilePlace(file, at) : std::string())
       << " is not a finite number"
       << "[end-entry]";
  throw kControlFileErrorCode;
}

// Scans one value, checks it, stores it, then takes the rest of the line into line. It returns 1
// or throws. A number is in the target as soon as it is scanned, whereas a string target changes
// only after the length check.
int SectionReader::ReadParameter(FILE* file, const char* format, ParameterTarget value,
                                 const char* key, std::string& line) const {
  std::vector<ScanSlot> slots{{value, {}}};
  // Taken before the scan, so that CheckFinite can go back and quote the value as it is written in
  // the file.
  const long start = file ? std::ftell(file) : -1;
  // A null file is treated like the end of the file and ends in the same error.
  const int result = file ? Scan(file, format, slots) : EOF;
  if (result == -2) {
    *log << "FATAL: the format \"" << std::string(format ? format : "")
         << "\" does not fit the value read for " << std::string(key ? key : "") << " in " << name
         << "[end-entry]";
    throw kControlFileErrorCode;
  }
  if (result != 1) {
    *log << "--> In ."
         << "\n  Next line in Torrix control file: "
         << "[end-entry]";
    // The word that stopped the scan is logged before the throw, so the user sees what stands
    // where the value was expected.
    std::string next;
    if (!file || !torrix::ReadWord(file, next, kMaxWordLength)) next = "(end of file)";
    *log << next << "[end-entry]";
    ControlFileError(key, name.c_str());
  }
  CheckFinite(file, start, value, key);
  if (auto* text = std::get_if<std::string*>(&value)) {
    const char* word = slots[0].text.data();
    if (std::strlen(word) > kMaxWordLength) WordTooLong(key, word);
    **text = word;
  }
  torrix::ReadLine(file, line);
  return 1;
}

// The quiet counterpart of ReadParameter: a missing, non-finite or overlong value gives false
// instead of an error, and just a format that does not fit throws. On false line is unchanged and
// the file is not set back, so a caller that reads on continues from where the scan stopped.
bool SectionReader::ReadParameterIfThere(FILE* file, const char* format, ParameterTarget value,
                                         std::string& line) const {
  std::vector<ScanSlot> slots{{value, {}}};
  const int result = file ? Scan(file, format, slots) : EOF;
  if (result == -2) {
    *log << "FATAL: the format \"" << std::string(format ? format : "")
         << "\" does not fit the value read in " << name << "[end-entry]";
    throw kControlFileErrorCode;
  }
  if (result != 1) return false;
  if (const auto* number = std::get_if<double*>(&value); number && !std::isfinite(**number))
    return false;
  if (auto* text = std::get_if<std::string*>(&value)) {
    const char* word = slots[0].text.data();
    if (std::strlen(word) > kMaxWordLength) return false;
    **text = word;
  }
  torrix::ReadLine(file, line);
  return true;
}

// Both values are scanned by one fscanf call, so the format must hold exactly two storing
// conversions. If just one value can be read, the pair counts as not found.
int SectionReader::ReadParameterPair(FILE* file, const char* format, ParameterTarget first,
                                     ParameterTarget second, const char* key,
                                     std::string& line) const {
  std::vector<ScanSlot> slots{{first, {}}, {second, {}}};
  const long start = file ? std::ftell(file) : -1;
  const int result = file ? Scan(file, format, slots) : EOF;
  if (result == -2) {
    *log << "FATAL: the format \"" << std::string(format ? format : "")
         << "\" does not fit the values read for " << std::string(key ? key : "") << " in " << name
         << "[end-entry]";
    throw kControlFileErrorCode;
  }
  if (result != 2) ControlFileError(key, name.c_str());
  // The order matters: CheckFinite reports the first non-finite word behind start, which is the
  // second value only once the first has passed.
  CheckFinite(file, start, first, key);
  CheckFinite(file, start, second, key);
  for (ScanSlot& slot : slots) {
    if (auto* text = std::get_if<std::string*>(&slot.target)) {
      const char* word = slot.text.data();
      if (std::strlen(word) > kMaxWordLength) WordTooLong(key, word);
      **text = word;
    }
  }
  torrix::ReadLine(file, line);
  return 2;
}

// Reads the count with ReadParameter, which also finishes its line, and then compares it with the
// words that remain: a count of 12 with 5 words left is refused, a count of 5 passes.
int SectionReader::ReadCount(FILE* file, int& count, const char* key, std::string& line) const {
  // Remembered for the message, since the file has moved past the count by the time it is tested.
  const long start = file ? std::ftell(file) : -1;
  ReadParameter(file, "%d", &count, key, line);
  // Every entry holds a word at least: a count beyond the words left is a typing error, and
  // must not size memory.
  const long left = torrix::WordsLeft(file);
  if (count > left) {
    *log << "FATAL: error in control file, " << std::string(key ? key : "") << "; " << name
         << ": the count " << count << " at " << ControlFilePlace(file, start)
         << " is larger than the " << left
         << " words that follow it in the file, and each entry needs one at least"
         << "[end-entry]";
    throw kControlFileErrorCode;
  }
  return 1;
}

// Searches from the start of the file, so sections may be read in any order. On success the file
// stands behind the header line, ready for the first value. A null controlFile counts as an absent
// section.
bool SectionReader::FindSection(const char* section, bool required) const {
  const std::string wanted = section ? section : "";
  bool absent = true;
  if (controlFile) {
    std::rewind(controlFile);
    std::string word, rest;
    long header = -1; // offset of the header word
    // One word is read per line and the rest of the line dropped, so a name counts as a header
    // only where it is the first word of its line.
    while (torrix::ReadWord(controlFile, word, kMaxWordLength)) {
      header = std::ftell(controlFile) - static_cast<long>(word.size());
      torrix::ReadLine(controlFile, rest);
      if (word == wanted) break;
    }
    // The loop also ends when the words run out, and the end-of-file mark tells this from a match.
    // If the header line itself runs into the end of the file, the section counts as absent too.
    absent = std::feof(controlFile) != 0;
    if (!absent) {
      // A second copy of the section would be read by no one, whatever it says: which of the
      // two the user meant cannot be told. A line that begins with the name and goes on with a
      // number is no header: "[elevation_model]" also names a grid, and lists of grids give
      // each its number ([SpinUp]).
      const long body = std::ftell(controlFile);
      while (torrix::ReadWord(controlFile, word, kMaxWordLength)) {
        const long again = std::ftell(controlFile) - static_cast<long>(word.size());
        torrix::ReadLine(controlFile, rest);
        if (word != wanted) continue;
        // Looks at what follows the repeated name: for "[elevation_model] 1" strtod moves end past
        // the 1, so the line is a list entry and is skipped; with nothing numeric behind the name,
        // end stays at next and the line is a second header.
        const char* next = rest.c_str() + std::strspn(rest.c_str(), " \t");
        char* end = nullptr;
        std::strtod(next, &end);
        if (end != next) continue;
        *log << "FATAL: error in control file, " << wanted << "; the section stands twice, at "
             << ControlFilePlace(controlFile, header) << " and at "
             << ControlFilePlace(controlFile, again) << " (read by " << name
             << "); only one copy of a section may stand in a control "
             << "file"
             << "[end-entry]";
        throw kControlFileErrorCode;
      }
      // The search for a second copy ran to the end of the file. Its marks are cleared and the
      // position set back to the body, or the caller's first read would find nothing.
      std::clearerr(controlFile);
      std::fseek(controlFile, body, SEEK_SET);
    }
  }
  // ControlFileError throws, so false is returned only for a section that is not required.
  if (absent && required) ControlFileError(section, "(EOF)");
  return !absent;
}

std::string SectionReader::ControlFilePlace(FILE* file, long offset) const {
  return torrix::ControlFileLine(controlFileName, file ? torrix::LineOfNextWord(file, offset) : 1);
}

// Turns the offset into a place in the control file and leaves the message and the throw to the
// overload below.
void SectionReader::RefuseValue(FILE* file, long offset, const char* label, double value,
                                const std::string& rule, int code) const {
  RefuseValue(ControlFilePlace(file, offset), label, value, rule, code);
}

// Does not return: it throws the code the caller chose, so a component can keep its own. "%.10g"
// prints 0.25 as "0.25", without trailing zeros.
void SectionReader::RefuseValue(const std::string& place, const char* label, double value,
                                const std::string& rule, int code) const {
  *log << "FATAL: error in control file, section " << sectionHeader << ", \""
       << std::string(label ? label : "") << "\" " << torrix::FormatText("%.10g", value) << " at "
       << place << " is refused: " << rule << "[end-entry]";
  throw code;
}

void CloseControlFile(diagstream* log, const std::string& fileName, FILE*& file) {
  if (!file) return;
  const int result = std::fclose(file);
  // Cleared before the result is looked at: after fclose the stream must not be used again, even
  // when closing failed. A second call then finds null and does nothing.
  file = nullptr;
  if (result != 0) {
    *log << "FATAL: error closing " << fileName << "[end-entry]";
    throw kControlFileCloseCode;
  }
}

ControlSection::ControlSection(diagstream* log, const std::string& fileName,
                               const std::string& name, const ControlFileOpening& opening)
    : log_(log), fileName_(fileName), name_(name) {
  Open(opening);
}

// Lends the opened file to slot, a FILE* of the caller's, and remembers what it held; Release puts
// that back. The slot must outlive this object.
ControlSection::ControlSection(diagstream* log, const std::string& fileName,
                               const std::string& name, FILE*& slot,
                               const ControlFileOpening& opening)
    : log_(log), fileName_(fileName), name_(name), slot_(&slot), previous_(slot) {
  // Opened before the slot is changed: if this throws, the destructor does not run and the slot
  // still holds its earlier file.
  Open(opening);
  slot = file_;
}

void ControlSection::Open(const ControlFileOpening& opening) {
  file_ = std::fopen(fileName_.c_str(), "r");
  // An optional file that cannot be opened leaves file_ null. FindSection then reports the section
  // as absent, or throws if it is required.
  if (file_ || opening.optional) return;
  *log_ << "FATAL: " << std::string(opening.failure) << fileName_ << "[end-entry]";
  throw opening.code;
}

// Closes the file without reporting a failure, because a destructor must not throw; Close is the
// way to learn of one.
ControlSection::~ControlSection() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  Release();
}

void ControlSection::Release() {
  // Objects that share a slot must let go of it in reverse order of their making, or an outer
  // one's file is put back after that one has closed it.
  if (slot_) *slot_ = previous_;
  slot_ = nullptr;
}

// Builds a new reader from the present members. Take it after FindSection, so that its messages
// name the current section.
SectionReader ControlSection::Reader() const {
  return {log_, file_, fileName_, name_, header_};
}

bool ControlSection::FindSection(const std::string& header, bool required) {
  // Set before the search, so Reader names this header even when the section turns out to be
  // absent.
  header_ = header;
  return Reader().FindSection(header.c_str(), required);
}

void ControlSection::Close() {
  // The slot is given back first: a failed close leaves no closed file in it.
  Release();
  CloseControlFile(log_, fileName_, file_);
}

// Leaves the file open and hands it over to whoever owns the slot, who must then close it. With
// both pointers null the destructor neither closes the file nor puts the earlier one back.
void ControlSection::Keep() {
  slot_ = nullptr;
  file_ = nullptr;
}

} // namespace torrix
