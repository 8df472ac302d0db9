// Reading the section [RegionalSuperposition] after its two module lines:
//
//   NumberOfEntities = <N>;
//   <entity name> {
//     entityinputgrid = <registry name of an input grid>;
//     regions = <every region code of the region grid, ascending>;
//     weights = <one weight per region, in the order of the codes>;
//     ... further inputs, each as the three keys above ...
//     outputgrid = <file name>; writecode = <int>; outputtable = <file name>; statcode = <int>;
//   }
//
// repeated N times. A block runs over as many lines as needed, up to the first line that holds
// "}". Lists are separated by blanks, tabs, line ends or commas. The keys of an input come in
// the order entityinputgrid, regions, weights; the four output keys follow the last input in any
// order, each once. For every region the weights of all inputs sum to 1 within 0.0001.
//
// Failures write one "FATAL: ..." message naming the section, the entity, the key and the text
// read, and throw: 133 the count line, a block without its closing "}", a key without "=" or a
// value without ";", an unknown, repeated, misplaced or missing key, a value that is not of
// its kind; 134 a region list that is not a list of the region grid's codes in ascending order
// (or an input without a region grid); 135 a weight list that is not a list of numbers, one per
// region, or weights of a region that do not sum to 1.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class diagstream;

namespace torrix {

struct RegionTable;

constexpr int kSuperpositionSectionError = 133;
constexpr int kSuperpositionRegionError = 134;
constexpr int kSuperpositionWeightError = 135;

struct SuperpositionInputSettings {
  std::string gridName;         // registry name of the input grid
  std::vector<int> regionCodes; // the region grid's codes, ascending
  std::vector<double> weights;  // [i]: weight of the region of rank i + 1 [-]
};

struct SuperpositionEntitySettings {
  std::string name; // also the registry name of the output grid
  std::vector<SuperpositionInputSettings> inputs;
  std::string outputGridFile;
  int writeCode = 0;
  std::string outputTableFile;
  int statCode = 0;
};

// Where the section is read, for the messages.
struct SuperpositionSource {
  diagstream* log = nullptr;
  std::string moduleName;  // "RegionalSuperposition"
  std::string controlFile; // the file read
};

// Reads the "NumberOfEntities" line from the file's current position; a value below 1 gives 0.
int ReadEntityCount(std::FILE* file, const SuperpositionSource& source);
// Reads the lines of entity number `entity` (from 1) up to and including the line with "}".
std::string ReadEntityBlock(std::FILE* file, const SuperpositionSource& source, int entity);
// The settings of one block, checked against the region table (regions.regionCount codes).
SuperpositionEntitySettings ParseEntityBlock(const std::string& block, const RegionTable& regions,
                                             const SuperpositionSource& source, int entity);

} // namespace torrix
