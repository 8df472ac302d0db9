// The [RegionalSuperposition] section: the count of entities, each entity's block parsed into
// its settings and the checks of its regions and weights.
#include "meteo/superposblock.h"

#include "core/diagstream.h"
#include "core/regionrecord.h"
#include "core/stringtools.h"

#include <cmath>
#include <cstddef>

namespace torrix {

namespace {

// Turns the text of the section into checked settings, one entity at a time. The count is read
// first, then that many blocks in file order; a block is afterwards parsed from its string alone.
// Region codes and the number of weights are checked as soon as their statement is read, while the
// sums of the weights run across inputs and wait for the end of the block. The first error is
// logged as FATAL and thrown as an integer code, so settings that are returned have passed every
// check here.
[[noreturn]] void Fail(const SuperpositionSource& source, const std::string& where,
                       const std::string& problem, int code) {
  *source.log << "FATAL: [" << source.moduleName << "] in " << source.controlFile << ", " << where
              << ": " << problem << "[end-entry]";
  throw code;
}

// Without a name the label is just the number, as in "entity 2", for errors met before the name is
// known.
std::string EntityLabel(int entity, const std::string& name) {
  std::string label = "entity " + std::to_string(entity);
  if (!name.empty()) label += " (" + name + ")";
  return label;
}

// The code of region rank k (1..R), the inverse of the region index table.
int CodeOfRank(const RegionTable& regions, int k) {
  // Needs an existing index table, which CheckRegions has tested before it asks. The search over
  // all codes serves only an error message, so its cost does not matter.
  for (int code = 0; code <= regions.maxRegionCode; ++code)
    if (regions.regionIndex[code] == k) return code;
  return 0;
}

int RankOfCode(const RegionTable& regions, int code) {
  // The code comes from the control file and may be negative or too large, so the range is tested
  // before the table is read. Rank 0 means that the code is not a region.
  if (!regions.regionIndex || code < 0 || code > regions.maxRegionCode) return 0;
  return regions.regionIndex[code];
}

void CheckRegions(const SuperpositionEntitySettings& e, const SuperpositionInputSettings& input,
                  const RegionTable& regions, const SuperpositionSource& source) {
  const int R = regions.regionCount;
  const std::string head = "\nerror reading regions in " + source.moduleName +
                           " entity: " + e.name + ", inputgrid " + input.gridName;
  // Tested first, because the messages further down read the index table.
  if (R < 1 || !regions.regionIndex) {
    *source.log << "FATAL: " << head
                << "\nthe superposition of an input needs the region grid (regression_regions)"
                   " and its region table, and there is none\n"
                << "[end-entry]";
    throw kSuperpositionRegionError;
  }
  if (static_cast<int>(input.regionCodes.size()) != R) {
    *source.log << "FATAL: " << head << "\nThe number of regions here ("
                << static_cast<int>(input.regionCodes.size()) << ") does not equal the number of"
                << "\nregions in the regiongrid (" << R << ")\n"
                << "[end-entry]";
    throw kSuperpositionRegionError;
  }
  // Position k must hold the code of rank k, so that the weights can later be picked by rank
  // alone. Together with the equal count this rules out gaps and duplicates. With codes 3 and 7 as
  // ranks 1 and 2, the list "7 3" fails at position 1, where 3 is expected, and "3 5" fails at
  // position 2 as an unknown code.
  for (int k = 1; k <= R; ++k) {
    const int c = input.regionCodes[static_cast<std::size_t>(k - 1)];
    const int rank = RankOfCode(regions, c);
    if (rank == k) continue;
    if (rank != 0) {
      *source.log << "FATAL: " << head << "\nregion on position " << k
                  << " in the region list should have value " << CodeOfRank(regions, k)
                  << "\nbut was read as " << c
                  << "\nAll regions must be listet in ascending order here\n"
                  << "regardless of their actual weight for this superposition instance\n"
                  << "[end-entry]";
    } else {
      *source.log
          << "FATAL: " << head << "\nregion on position " << k << " was read as " << c
          << "\nThere is now region with this code in the region grid\n"
          << "\nOnly the region codes from the region grid must be listet in ascending order here\n"
          << "regardless of their actual weight for this superposition instance\n"
          << "[end-entry]";
    }
    throw kSuperpositionRegionError;
  }
}

void CheckWeightCount(const SuperpositionEntitySettings& e, const SuperpositionInputSettings& input,
                      int R, const SuperpositionSource& source) {
  // CheckWeightSums reads R weights of every input without a test of its own and relies on this
  // one.
  if (static_cast<int>(input.weights.size()) == R) return;
  *source.log << "FATAL: \nerror reading weights for regions in " << source.moduleName
              << " entity: " << e.name << ", inputgrid " << input.gridName
              << "\nThe number of regions (" << R << ") does not equal the number of weights ("
              << static_cast<int>(input.weights.size()) << ")\n"
              << "[end-entry]";
  throw kSuperpositionWeightError;
}

void CheckWeightSums(const SuperpositionEntitySettings& e, int R,
                     const SuperpositionSource& source) {
  // The sum runs over the inputs for one region, not over the regions of one input: two inputs
  // with weights 0.3 and 0.7 in region 1 are complete there, whatever they hold in region 2.
  for (int r = 1; r <= R; ++r) {
    double sum = 0.0;
    for (const SuperpositionInputSettings& input : e.inputs)
      sum += input.weights[static_cast<std::size_t>(r - 1)];
    // The tolerance admits rounded decimals: three weights of 0.33333 add up to 0.99999 and pass,
    // three of 0.333 give 0.999 and are refused. An entity without inputs has the sum 0 and fails
    // here too.
    if (std::fabs(sum - 1.0) <= 0.0001) continue;
    *source.log << "FATAL: \nerror reading weights for regions in " << source.moduleName
                << "\nentity: " << e.name << "\nregion " << r
                << ": The sum of all weights is not 1.0 but " << sum << " \n"
                << "[end-entry]";
    throw kSuperpositionWeightError;
  }
}

} // namespace

int ReadEntityCount(std::FILE* file, const SuperpositionSource& source) {
  std::string line;
  const bool read = file && ReadLine(file, line);
  const std::string where = "the line \"NumberOfEntities = <count>;\"";
  if (!read || line.find("NumberOfEntities") == std::string::npos) {
    *source.log << "FATAL: could not read \"NumberOfEntities\" keyword in section ["
                << source.moduleName << "]\n\n"
                << "[end-entry]";
    throw kSuperpositionSectionError;
  }
  const std::size_t equals = line.find('=');
  // The ";" is searched from the "=" on, so the text cut out between them cannot have a negative
  // length. A missing "=" ends in the same error.
  const std::size_t end = equals == std::string::npos ? std::string::npos : line.find(';', equals);
  if (end == std::string::npos)
    Fail(source, where, "\"" + Trimmed(line) + "\" has no \"=\" or no \";\" after it",
         kSuperpositionSectionError);
  int count = 0;
  const std::string value = line.substr(equals + 1, end - equals - 1);
  if (!ParseInt(value, count))
    Fail(source, where, "\"" + Trimmed(value) + "\" is not an integer", kSuperpositionSectionError);
  // A negative count is treated as 0, and no block is read.
  return count < 1 ? 0 : count;
}

std::string ReadEntityBlock(std::FILE* file, const SuperpositionSource& source, int entity) {
  std::string block;
  if (!ReadToClosingBrace(file, block))
    Fail(source, EntityLabel(entity, FirstWord(block.substr(0, block.find('{')))),
         "the file ends before the \"}\" that closes the block", kSuperpositionSectionError);
  return block;
}

SuperpositionEntitySettings ParseEntityBlock(const std::string& block, const RegionTable& regions,
                                             const SuperpositionSource& source, int entity) {
  SuperpositionEntitySettings e;
  const std::size_t open = block.find('{');
  // Searching from the "{" on keeps a "}" in front of it from closing the block.
  const std::size_t close = block.find('}', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos)
    Fail(source, EntityLabel(entity, ""), "the block needs \"<name> { ... }\"",
         kSuperpositionSectionError);
  e.name = FirstWord(block.substr(0, open));
  if (e.name.empty())
    Fail(source, EntityLabel(entity, ""), "the block has no name in front of its \"{\"",
         kSuperpositionSectionError);
  const std::string label = EntityLabel(entity, e.name);
  const std::string items = block.substr(open + 1, close - open - 1);

  // Statements "key = value;"; what follows the last ";" must be empty.
  enum class Expect { InputOrOutput, Regions, Weights, Output };
  // The state names what may come next. An input leads through Regions and Weights back to
  // InputOrOutput, where another input or the first output key may follow. Output is final:
  // further output keys are accepted in any order, but no more inputs.
  Expect expect = Expect::InputOrOutput;
  bool seen[4] = {false, false, false, false}; // outputgrid, writecode, outputtable, statcode
  const char* const outputKeys[4] = {"outputgrid", "writecode", "outputtable", "statcode"};
  std::size_t from = 0;
  for (;;) {
    const std::size_t semicolon = items.find(';', from);
    const std::string statement = Trimmed(
        items.substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from));
    if (semicolon == std::string::npos) {
      if (!statement.empty())
        Fail(source, label, "\"" + statement + "\" is not closed by \";\" before the \"}\"",
             kSuperpositionSectionError);
      // The text after the last ";" is the only way out of the loop, which is why it is tested for
      // leftovers here.
      break;
    }
    from = semicolon + 1;
    // A doubled ";" or an empty block body is not an error at this point.
    if (statement.empty()) continue;
    const std::size_t equals = statement.find('=');
    if (equals == std::string::npos)
      Fail(source, label, "\"" + statement + "\" has no \"=\" (write key = value;)",
           kSuperpositionSectionError);
    const std::string key = Trimmed(statement.substr(0, equals));
    // Only the first "=" separates key and value; any later one stays in the value.
    const std::string value = statement.substr(equals + 1);
    const std::string at = label + ", key \"" + key + "\"";

    if (key == "entityinputgrid") {
      if (expect != Expect::InputOrOutput)
        Fail(source, at,
             expect == Expect::Output ? "an input follows the output keys; the inputs come first"
                                      : "the previous input lacks its \"regions\" and \"weights\"",
             kSuperpositionSectionError);
      SuperpositionInputSettings input;
      input.gridName = FirstWord(value);
      if (input.gridName.empty()) Fail(source, at, "no grid name", kSuperpositionSectionError);
      // The input is stored before its regions and weights are known, and the next two keys
      // complete it through e.inputs.back(). The order enforced by expect guarantees that this
      // element exists.
      e.inputs.push_back(input);
      expect = Expect::Regions;
    } else if (key == "regions") {
      if (expect != Expect::Regions)
        Fail(source, at, "\"regions\" belongs after \"entityinputgrid\"",
             kSuperpositionSectionError);
      SuperpositionInputSettings& input = e.inputs.back();
      // GCC 12 at -O3 warns of an overlapping copy in "literal" + std::string, which cannot
      // overlap (its bug 105329): a false warning that a user's Release build would stop on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      if (!ParseIntList(value, input.regionCodes))
        Fail(source, at, "\"" + Trimmed(value) + "\" is not a list of region codes",
             kSuperpositionRegionError);
#pragma GCC diagnostic pop
      // Must precede the weights: it makes sure that there is a region table and that R is at
      // least 1, which the weight count is then compared with.
      CheckRegions(e, input, regions, source);
      expect = Expect::Weights;
    } else if (key == "weights") {
      if (expect != Expect::Weights)
        Fail(source, at, "\"weights\" belongs after \"regions\"", kSuperpositionSectionError);
      SuperpositionInputSettings& input = e.inputs.back();
      if (!ParseDoubleList(value, input.weights))
        Fail(source, at, "\"" + Trimmed(value) + "\" is not a list of numbers",
             kSuperpositionWeightError);
      CheckWeightCount(e, input, regions.regionCount, source);
      expect = Expect::InputOrOutput;
    } else {
      int which = -1;
      for (int i = 0; i < 4; ++i)
        if (key == outputKeys[i]) which = i;
      if (which < 0)
        Fail(source, at,
             "unknown key; the keys are entityinputgrid, regions, weights, outputgrid, "
             "writecode, outputtable and statcode",
             kSuperpositionSectionError);
      // An output key may not interrupt an input, which would stay without weights.
      if (expect == Expect::Regions || expect == Expect::Weights)
        Fail(source, at, "the last input lacks its \"regions\" or \"weights\"",
             kSuperpositionSectionError);
      // Only the four output keys are limited to one use; the input keys come back with each
      // input.
      if (seen[which]) Fail(source, at, "given twice", kSuperpositionSectionError);
      seen[which] = true;
      expect = Expect::Output;
      // The numbers follow the order of outputKeys: 0 and 2 are file names, 1 and 3 integers. A
      // change of that order has to be made here as well.
      if (which == 0 || which == 2) {
        std::string& target = which == 0 ? e.outputGridFile : e.outputTableFile;
        target = FirstWord(value);
        if (target.empty()) Fail(source, at, "no file name", kSuperpositionSectionError);
      } else {
        int& target = which == 1 ? e.writeCode : e.statCode;
        if (!ParseInt(value, target))
          Fail(source, at, "\"" + Trimmed(value) + "\" is not an integer",
               kSuperpositionSectionError);
      }
    }
  }
  // A block can also end in the middle of an input. This is reported before the missing output
  // keys, as it is the earlier gap.
  if (expect == Expect::Regions || expect == Expect::Weights)
    Fail(source, label, "the last input lacks its \"regions\" or \"weights\"",
         kSuperpositionSectionError);
  // None of the four has a default taken silently; each must be written in the block.
  for (int i = 0; i < 4; ++i)
    if (!seen[i])
      Fail(source, label, std::string("the key \"") + outputKeys[i] + "\" is missing",
           kSuperpositionSectionError);
  // With no regions in the table only an entity without inputs gets this far, because CheckRegions
  // refuses every input then, and there is nothing to sum.
  if (regions.regionCount >= 1) CheckWeightSums(e, regions.regionCount, source);
  return e;
}

} // namespace torrix
