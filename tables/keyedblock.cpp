// The keyed block entries of the parameter tables: the count and entry lines, the code and name,
// and the values of a whole key as numbers and lists, with their messages.
#include "tables/keyedblock.h"

#include "core/diagstream.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"

#include <cctype>
#include <sstream>

namespace torrix {

namespace {

// Used in Value to step over blanks and line ends between a key and its "=", so the "=" may stand
// on a later line than the key.
const char* const kWhiteSpace = " \t\r\n\f\v";

// Characters that can belong to a key ("F*", "n-factor", "SU_PAR03").
bool IsKeyCharacter(char c) {
  // std::isalnum is undefined for negative arguments, which a plain char above 127 can be; hence
  // the cast.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '*' || c == '-';
}

std::string Quoted(const std::string& text) {
  // GCC 12 at -O3 warns of an overlapping copy in "literal" + std::string, which cannot
  // overlap (its bug 105329): a false warning that a user's Release build would stop on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  return "\"" + Trimmed(text) + "\"";
#pragma GCC diagnostic pop
}

} // namespace

bool ReadTableCount(const torrix::SectionReader& reader, const char* section, bool required,
                    int& count) {
  // Finding the section also places the control file for ReadCount below, so the two calls must
  // stay in this order. When the section is absent, count keeps the value the caller gave it.
  if (!reader.FindSection(section, required)) return false;
  std::string rest;
  const std::string key = std::string("number of entries of ") + section;
  reader.ReadCount(reader.controlFile, count, key.c_str(), rest);
  return true;
}

void ReadEntryLine(const torrix::SectionReader& reader, const char* section, int entry, int count,
                   int failureCode, std::string& text) {
  // The normal path ends here; everything below is the end-of-file failure. The text is not parsed
  // here, which is left to ReadCodeAndName.
  if (ReadLine(reader.controlFile, text)) return;
  *reader.log << "FATAL: " << section << " code " << entry
              << ": the control file ends before entry " << entry << " of the " << count
              << " the section announces"
              << "[end-entry]";
  throw failureCode;
}

// Takes the first two blank-separated words of the text. "3 clay{ksat = 1;" gives code 3 and name
// "clay", while "3 { ksat = 1; }" returns false because nothing is left of the word before the
// brace. code is already set when only the name is missing; name changes only on success.
bool ReadCodeAndName(const std::string& text, int& code, std::string& name) {
  std::istringstream in(text);
  std::string word;
  int readCode = 0;
  if (!(in >> word) || !ParseInt(word, readCode)) return false;
  code = readCode;
  if (!(in >> word)) return false;
  // Without a brace, find gives npos and substr keeps the whole word.
  word = word.substr(0, word.find('{'));
  if (word.empty()) return false;
  name = word;
  return true;
}

KeyedBlock::KeyedBlock(diagstream* log, std::string table, int code, int failureCode,
                       const std::string& block)
    : log_(log), table_(std::move(table)), code_(code), failureCode_(failureCode) {
  // A block without "{" is read from its first character, and one without "}" to its end. For "{ a
  // = 1; }" the items are the 8 characters from position 1, and itemsAt_ is 1.
  const std::size_t open = block.find('{');
  const std::size_t first = open == std::string::npos ? 0 : open + 1;
  const std::size_t close = block.find('}', first);
  items_ = block.substr(first, close == std::string::npos ? std::string::npos : close - first);
  // KeyAt adds this offset to turn a position in items_ into one in the block text, and Value
  // subtracts it again.
  itemsAt_ = first;
}

// Only writes; the failure code is thrown by Fail, so a caller can report a problem and go on.
void KeyedBlock::Report(const std::string& key, const std::string& problem) const {
  *log_ << "FATAL: " << table_ << " code " << code_ << ", key \"" << key << "\": " << problem
        << "[end-entry]";
}

void KeyedBlock::Fail(const std::string& key, const std::string& problem) const {
  Report(key, problem);
  throw failureCode_;
}

std::optional<std::size_t> KeyedBlock::KeyAt(const std::string& key, Occurrence which) const {
  std::size_t found = std::string::npos;
  // Each hit of the plain text search is kept only if no key character touches it on either side,
  // so "ksat" skips "ksat_topmodel" and the search goes on one character later. Last runs through
  // all hits and keeps the final one; First stops at the first that counts.
  for (std::size_t at = items_.find(key); at != std::string::npos; at = items_.find(key, at + 1)) {
    const std::size_t after = at + key.size();
    const bool startsWord = at == 0 || !IsKeyCharacter(items_[at - 1]);
    const bool endsWord = after >= items_.size() || !IsKeyCharacter(items_[after]);
    if (!startsWord || !endsWord) continue;
    found = at;
    if (which == Occurrence::First) break;
  }
  if (found == std::string::npos) return std::nullopt;
  return itemsAt_ + found;
}

// An absent key gives nothing, but a key that is present and malformed fails. Callers can
// therefore treat an empty result as "not given" without hiding a writing error.
std::optional<std::string> KeyedBlock::Value(const std::string& key, Occurrence which) const {
  const std::optional<std::size_t> at = KeyAt(key, which);
  if (!at) return std::nullopt;
  const std::size_t found = *at - itemsAt_;
  const std::size_t equals = items_.find_first_not_of(kWhiteSpace, found + key.size());
  if (equals == std::string::npos || items_[equals] != '=')
    Fail(key, "the key is not followed by \"=\" (write key = value;)");
  // items_ ends before the "}", so a ";" that stands only after the brace cannot close the value.
  const std::size_t end = items_.find(';', equals + 1);
  if (end == std::string::npos)
    Fail(key, "the value is not closed by \";\" before the \"}\" of the entry");
  // The text is returned with its surrounding blanks; Quoted trims it for messages only.
  return items_.substr(equals + 1, end - equals - 1);
}

std::optional<double> KeyedBlock::Double(const std::string& key) const {
  const std::optional<std::string> text = Value(key);
  if (!text) return std::nullopt;
  double value = 0.0;
  // Fail does not return, so the value handed back below has been parsed.
  if (!ParseDouble(*text, value)) Fail(key, Quoted(*text) + " is not a number");
  return value;
}

std::optional<int> KeyedBlock::Int(const std::string& key) const {
  const std::optional<std::string> text = Value(key);
  if (!text) return std::nullopt;
  int value = 0;
  if (!ParseInt(*text, value)) Fail(key, Quoted(*text) + " is not an integer");
  return value;
}

std::optional<std::vector<double>> KeyedBlock::DoubleList(const std::string& key,
                                                          Occurrence which) const {
  const std::optional<std::string> text = Value(key, which);
  if (!text) return std::nullopt;
  std::vector<double> values;
  // The list is refused as a whole: one bad element fails the key, and no partial list is
  // returned.
  if (!ParseDoubleList(*text, values))
    Fail(key, Quoted(*text) + " is not a list of numbers separated by blanks or commas");
  return values;
}

std::optional<std::vector<int>> KeyedBlock::IntList(const std::string& key,
                                                    Occurrence which) const {
  const std::optional<std::string> text = Value(key, which);
  if (!text) return std::nullopt;
  std::vector<int> values;
  if (!ParseIntList(*text, values))
    Fail(key, Quoted(*text) + " is not a list of integers separated by blanks or commas");
  return values;
}

// Only the presence of the key is required here: "k = ;" passes and returns a single blank.
std::string KeyedBlock::RequiredValue(const std::string& key) const {
  std::optional<std::string> text = Value(key);
  if (!text) Fail(key, "not found; the entry needs it");
  return *text;
}

double KeyedBlock::RequiredDouble(const std::string& key) const {
  const std::optional<double> value = Double(key);
  // Double has already failed on a malformed value, so an empty result here can only mean that the
  // key is absent.
  if (!value) Fail(key, "not found; the entry needs it");
  return *value;
}

int KeyedBlock::RequiredInt(const std::string& key) const {
  const std::optional<int> value = Int(key);
  if (!value) Fail(key, "not found; the entry needs it");
  return *value;
}

} // namespace torrix
