// Reading the keyed block entries of the parameter tables and their values.
//
// A block entry is written as
//   <code> <name> { key = value; key = value; ... }
// over any number of lines. A key counts only as a whole key: the list key "ksat" never reads
// the value of "ksat_topmodel", "LAI" never that of "LAI_scale". Its value text is what lies
// between the "=" that follows the key and the next ";". A key that stands in the block
// without "=" after it, or whose value is not closed by ";" before the "}", makes the block
// malformed.
//
// Values are read in full or refused: a number is one decimal number (blanks and line ends
// around it allowed), a list holds numbers separated by blanks, tabs, line ends or commas and
// nothing else. A refused value writes
//   FATAL: <table> code <code>, key "<key>": <what is wrong>
// on the diagnostics stream and throws the table's failure code; the entry parsers catch it
// to add their table's own closing message.
#pragma once

#include "core/stringtools.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cstdio>

class diagstream;
namespace torrix {
struct SectionReader;
}

namespace torrix {

// Finds the section of a table in the reader's control file and reads the count of entries
// on the next line (the rest of that line is skipped). An absent section returns false (with
// required set it is a control-file error, code 17); an unreadable count, or one larger than
// the words left in the file, is code 17.
bool ReadTableCount(const torrix::SectionReader& reader, const char* section, bool required,
                    int& count);
// A table of count entries: element 0 made from the count (it holds it in its code), elements
// 1..count from their position.
template <class Entry> std::unique_ptr<std::vector<Entry>> NumberedEntries(int count) {
  auto table = std::make_unique<std::vector<Entry>>();
  table->reserve(count > 0 ? static_cast<std::size_t>(count) + 1 : 1);
  table->emplace_back(count);
  for (int i = 1; i <= count; ++i)
    table->emplace_back(i);
  return table;
}
// Reads the first line of entry `entry` of the `count` that the section announces into text. A
// control file that ends before it writes a FATAL message naming the section and the entry and
// throws failureCode.
void ReadEntryLine(const torrix::SectionReader& reader, const char* section, int entry, int count,
                   int failureCode, std::string& text);
// Reads the code and the one-word name at the start of an entry's text; a name runs at most
// to a "{". False when either is missing.
bool ReadCodeAndName(const std::string& text, int& code, std::string& name);

// ReadToClosingBrace, ParseDoubleList, ParseIntList and Trimmed: core/stringtools.h.

class KeyedBlock {
public:
  // block: the entry text from its "{" on; the items end at the first "}" after it (or at the
  // end of the text). table names the section ("[soil_table]"), code the entry.
  KeyedBlock(diagstream* log, std::string table, int code, int failureCode,
             const std::string& block);

  enum class Occurrence { First, Last };

  // Where the key stands (as a whole key), counted in the block text given to the constructor;
  // nothing when it is not in the block. Messages on a value name its line from it.
  std::optional<std::size_t> KeyAt(const std::string& key,
                                   Occurrence which = Occurrence::First) const;
  // The value text of the key, or nothing when the key is not in the block.
  std::optional<std::string> Value(const std::string& key,
                                   Occurrence which = Occurrence::First) const;
  std::optional<double> Double(const std::string& key) const;
  std::optional<int> Int(const std::string& key) const;
  std::optional<std::vector<double>> DoubleList(const std::string& key,
                                                Occurrence which = Occurrence::First) const;
  std::optional<std::vector<int>> IntList(const std::string& key,
                                          Occurrence which = Occurrence::First) const;

  // The same for a key the entry must hold: absent is a failure ("not found").
  std::string RequiredValue(const std::string& key) const;
  double RequiredDouble(const std::string& key) const;
  int RequiredInt(const std::string& key) const;

  // Writes the message on the key (Report) and throws the failure code (Fail).
  void Report(const std::string& key, const std::string& problem) const;
  [[noreturn]] void Fail(const std::string& key, const std::string& problem) const;

  int Code() const { return code_; }

private:
  diagstream* log_;
  std::string table_;
  int code_;
  int failureCode_;
  std::string items_;       // the text between "{" and "}"
  std::size_t itemsAt_ = 0; // where items_ begins in the block text
};

} // namespace torrix
