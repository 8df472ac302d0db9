// The multilayer land-use table read from [multilayer_landuse]: each entry's layers and canopy
// values.
#include "tables/multilayerlanduse.h"

#include "core/diagstream.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"
#include "tables/keyedblock.h"

namespace {

// Reads the multilayer land-use entries in order into a table indexed from 1, stopping at the
// first failure with a message on the diagnostics stream and a thrown int. The table reader
// gathers the text of an entry up to its closing brace, and the parser takes code and name from it
// before the values in the block. Each entry is then compared with the one before it, so a
// returned table has one layer count throughout.
constexpr const char* kSection = "[multilayer_landuse]";
constexpr const char* kLayersKey = "Landuse_Layers";
constexpr int kUnreadable = 110;
constexpr int kUnequalLayers = 111;
constexpr int kNoLayers = 112;

[[noreturn]] void EntryUnreadable(diagstream* log, int code, const std::string& text) {
  *log << "FATAL: multilayer_landuse_table code " << code << ": some parameters could not be read\n"
       << text << "[end-entry]";
  throw kUnreadable;
}

void ReadMultilayerValues(multilayer_landuse_entry& entry, diagstream* log,
                          const std::string& text) {
  const std::size_t open = text.find('{');
  if (open == std::string::npos) {
    *log << "FATAL: " << kSection << " code " << entry.code << ": the entry has no block \"{ "
         << kLayersKey << " = <codes>; k_extinct = <value>; LAI_scale = <value>; }\""
         << "[end-entry]";
    throw kUnreadable;
  }
  torrix::KeyedBlock block(log, kSection, entry.code, kUnreadable, text.substr(open));
  const std::optional<std::vector<int>> codes = block.IntList(kLayersKey);
  // The parser's earlier check only searches the text for the word, so an entry can pass it and
  // still have no such key inside the block.
  if (!codes) block.Fail(kLayersKey, "not found; the entry needs it");
  entry.count = static_cast<int>(codes->size());
  // Element 0 holds the count and the codes follow from index 1: codes 4, 7 and 9 give count 3 and
  // the list 3, 4, 7, 9.
  entry.landuseCodes.assign(1, entry.count);
  entry.landuseCodes.insert(entry.landuseCodes.end(), codes->begin(), codes->end());
  entry.landuseCodesAsRead = entry.landuseCodes;
  entry.k_extinct = block.Double("k_extinct").value_or(0.3);
  entry.LAI_scale = block.Double("LAI_scale").value_or(10.0);
}

} // namespace

namespace torrix {

void ParseMultilayerLanduseEntry(multilayer_landuse_entry& entry, diagstream* log,
                                 const std::string& text, int flag) {
  // Tested outside the try block so that 112 reaches the caller; thrown inside, it would become
  // 110.
  if (text.find(kLayersKey) == std::string::npos) {
    *log << "FATAL: multiple landuse table: parameter Landuse_Layers not found " << text
         << "[end-entry]";
    throw kNoLayers;
  }
  try {
    if (!ReadCodeAndName(text, entry.code, entry.name)) {
      *log << "FATAL: " << kSection << " code " << entry.code
           << ": the entry does not begin with its code and name"
           << "[end-entry]";
      throw kUnreadable;
    }
    entry.codeAsRead = entry.code;
    ReadMultilayerValues(entry, log, text);
  } catch (int) {
    // Whatever int was thrown, the caller sees 110, and the full entry text follows the more
    // specific message in the log.
    EntryUnreadable(log, entry.code, text);
  }
}

std::unique_ptr<std::vector<multilayer_landuse_entry>>
ReadMultilayerLanduseTable(const torrix::SectionReader& reader, int modelVersion) {
  int n = 0;
  // The caller must expect a null table here.
  if (!ReadTableCount(reader, kSection, false, n)) return nullptr;
  auto table = NumberedEntries<multilayer_landuse_entry>(n);
  diagstream* log = reader.log;
  for (int i = 1; i <= n; ++i) {
    multilayer_landuse_entry& entry = (*table)[i];
    std::string text;
    ReadEntryLine(reader, kSection, i, n, kUnreadable, text);
    // A line that opens a block takes the lines up to its "}"; any other line is an entry
    // without Landuse_Layers, which the parser refuses.
    if (text.find(kLayersKey) != std::string::npos || text.find('{') != std::string::npos) {
      if (!ReadToClosingBrace(reader.controlFile, text)) {
        *log << "FATAL: " << kSection << " code " << i
             << ": the entry's block is not closed by \"}\" before the end of the control file"
             << "[end-entry]";
        // The position i stands in for the code, which has not been parsed from the text yet.
        EntryUnreadable(log, i, text);
      }
    }
    ParseMultilayerLanduseEntry(entry, log, text, 1);
    // Comparing neighbours is enough for equality across the table: counts 3, 3, 2 stop at i = 3
    // with 111. Entry 1 has no predecessor, as element 0 is not read from the file.
    if (i > 1 && entry.count != (*table)[i - 1].count) {
      const multilayer_landuse_entry& previous = (*table)[i - 1];
      *log << "FATAL: \nThe numbers of landuse layers has to be equal for all multilayer-landuse "
              "types\n(here: multilayer-landuse type "
           << entry.code << ": " << entry.count << " layers, but multilayer-landuse type "
           << previous.code << ": " << previous.count << " layers)\n\n"
           << "[end-entry]";
      throw kUnequalLayers;
    }
  }
  return table;
}

} // namespace torrix
