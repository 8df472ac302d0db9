// The multilayer land-use table: types that stack ordinary land-use types into vegetation
// layers (a tree layer over a grass layer), with two canopy values.
//
// Control file, section [multilayer_landuse] (optional; absent means no table): the count n on
// the line after the header, then n entries, each starting on a new line:
//   code name { Landuse_Layers = 5, 3; k_extinct = 0.3; LAI_scale = 10; }
// over one or more lines up to the "}". Landuse_Layers lists the land-use codes of the layers
// from the top, separated by commas or blanks. Every type must have the same number of layers.
//
// Failures: "FATAL: ..." on the diagnostics stream, then the int code: 112 an entry without
// Landuse_Layers, 110 a value that cannot be read, 111 unequal layer counts.
#pragma once

#include <memory>
#include <string>
#include <vector>

class diagstream;
namespace torrix {
struct SectionReader;
}

struct multilayer_landuse_entry {
  multilayer_landuse_entry() = default;
  explicit multilayer_landuse_entry(int entryCode) : code(entryCode) {}

  std::string name;                    // type name (one word)
  int code = 0;                        // type code; element 0 of a table: the number of entries
  std::vector<int> landuseCodes;       // [0] the layer count, [1..count] land-use code per layer
  int count = 1;                       // number of layers
  std::vector<int> landuseCodesAsRead; // the list as read, [0..count]
  int codeAsRead = 0;                  // the code as read
  double k_extinct = 0.3;              // light extinction coefficient [-]
  double LAI_scale = 10.0;             // leaf-area-index scale [-]
};

namespace torrix {

// Reads [multilayer_landuse] from the reader's control file; null when the section is absent.
// Element 0 holds the count in its code, elements 1..n the entries in file order.
std::unique_ptr<std::vector<multilayer_landuse_entry>>
ReadMultilayerLanduseTable(const torrix::SectionReader& reader, int modelVersion);
// One entry: text from its first line to the line holding "}". flag has no effect.
void ParseMultilayerLanduseEntry(multilayer_landuse_entry& entry, diagstream* log,
                                 const std::string& text, int flag);

} // namespace torrix
