// siltingupclass: construction (the section into the settings, the zone table of the rain
// pauses, the parameters or the expression block, the grids it looks up and registers, the
// statistics tables), the links of the set-up and the release at the end of the run. The step
// is in siltingupstep.cpp.
#include "soil/siltingup/siltingup.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/stringtools.h"
#include "core/tracertools.h"
#include "core/zonalstatistic.h"
#include "soil/soillinks.h"
#include "tables/multilayerlanduse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Builds the module from its section of the control file and ties it to the model's grids, tables
// and tracers. The section is read line by line from one running file position, and the settings
// it yields name the tables and grids that are opened afterwards. The water input and the tracers
// arrive later, through SelectInputGrid and InitTracerGrids; both end in BindTracerInputs, which
// acts once the two have supplied what it needs. ReleaseAll is the common release for
// construction, DeleteModule and the destructor. Errors in the section are logged and thrown as
// integer codes.
constexpr int kGlacierCode = 2;
constexpr int kZoneTableCode = 10;
constexpr int kNoOpeningBraceCode = 400;
constexpr int kNoClosingBraceCode = 401;
constexpr int kNoExpressionsCode = 402;
// Where a line that does not start the expression block ends the search for it.
constexpr std::size_t kSearchLineLength = 1200;
constexpr const char* kBlockKeyword = "SiltingUpExpressions";

const char* const kZoneTableHint =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first "
    "AND the last subbasin code have\nto be specified with all their parameters like this:\n(if "
    "the smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0."
    "01\t0.01\n0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes ranging from 1 to 7 "
    "the \nparameters of subbasin 1 will be assigned!";

// The next line of the file into line, without its line end; whether a line end closed it.
// False with an empty line at the end of the file.
bool NextLine(std::FILE* file, std::string& line, bool& ended) {
  line.clear();
  ended = false;
  int ch = 0;
  while ((ch = std::fgetc(file)) != EOF) {
    if (ch == '\n') {
      ended = true;
      return true;
    }
    line += static_cast<char>(ch);
  }
  // A last line without a line end still counts: "abc" just before the end of the file returns
  // true with ended false, and the next call returns false.
  return !line.empty();
}

bool Blank(const std::string& text) {
  // An empty text is blank too, and so is the lone "\r" that remains of an empty line with Windows
  // line ends.
  return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

} // namespace

siltingupclass::siltingupclass(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true), registry(context.registry),
      registryCapacity(context.registryCapacity) {
  torrix::GuardConstruction(status, *this, &siltingupclass::ReleaseAll, [&] {
    // With flowControl 0 nothing is looked up, read or allocated; the other entry points test the
    // same flag before they touch members that were never set up.
    if (flowControl == 0) return;
    *log << "file siltingup, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    // A local grid set keeps the two glacier grids out of contractGrids. Finding either one of
    // them is enough to refuse the run, and this happens before the section is read.
    torrix::GridSet<torrix::SiltingUpGrid> glaciers(torrix::kSiltingUpGrids);
    glaciers.Need(torrix::SiltingUpGrid::glacierizedCells);
    glaciers.Need(torrix::SiltingUpGrid::glacierCodes);
    glaciers.Resolve(*this);
    if (glaciers.Has(torrix::SiltingUpGrid::glacierizedCells) ||
        glaciers.Has(torrix::SiltingUpGrid::glacierCodes)) {
      *log << "FATAL: error: Silting-Up module cannot be used when glacier model is active. "
              "Remove grids for glacier codes and glaciated cell fractions from the grid list"
           << "[end-entry]";
      throw kGlacierCode;
    }
    // The order matters from here: OpenTables and RegisterGrids use the file names and write codes
    // that ReadControlSection stores, and RegisterGrids adds its grids to the contractGrids that
    // LookUpGrids has resolved.
    LookUpGrids();
    ReadControlSection();
    CloseControlFile();
    OpenTables();
    RegisterGrids();
    initialised = 1;
  });
}

siltingupclass::~siltingupclass() {
  torrix::ReleaseInDestructor([this] { ReleaseAll(); });
}

void siltingupclass::LookUpGrids() {
  using Id = torrix::SiltingUpGrid;
  torrix::GridSet<Id>& grids = contractGrids;
  grids.Need(Id::elevation);
  layerCount = 1;
  // The layer count comes from record 1 of the table, hence the size test. Without a table, or
  // with a count of 0, one layer remains, so layer 1 can be indexed later without a test.
  if (parameterTables.multilayerLanduseTable && parameterTables.multilayerLanduseTable->size() > 1)
    layerCount = std::max(1, (*parameterTables.multilayerLanduseTable)[1].count);
  for (int k = 1; k <= layerCount; ++k) {
    grids.Need(Id::landuse, k);
    grids.Need(Id::cover, k);
  }
  grids.Need(Id::soilTypes);
  grids.Need(Id::surfaceStorage);
  // The response unit grids are asked for only in a run with SpinUp set.
  if (SpinUp != 0) {
    grids.Need(Id::units);
    grids.Need(Id::masters);
  }
  grids.Resolve(*this);
  elevation = grids[Id::elevation];
  // One element more than there are layers, so that layer k sits at index k: three layers give
  // four elements, and element 0 stays null.
  landuseLayers.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
  coverLayers.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
  for (int k = 1; k <= layerCount; ++k) {
    landuseLayers[static_cast<std::size_t>(k)] = grids.At(Id::landuse, k);
    coverLayers[static_cast<std::size_t>(k)] = grids.At(Id::cover, k);
  }
  soilTypes = grids[Id::soilTypes];
  surfaceStorage = grids[Id::surfaceStorage];
  // The two grids are taken as a pair or not at all, because copying to members needs both the
  // unit of a cell and its master.
  if (grids.Has(Id::units) && grids.Has(Id::masters)) {
    hruGrid = grids[Id::units];
    hruMasterGrid = grids[Id::masters];
  }
}

void siltingupclass::ReadControlSection() {
  torrix::SiltingUpSettings& s = settings;
  std::string line;
  // Every label is completed with the section header, which is why the labels end in a space.
  auto key = [&](const char* label) { return std::string(label) + sectionHeader; };
  auto value = [&](const char* format, ParameterTarget target, const char* label) {
    ReadParameter(controlFile, format, target, key(label).c_str(), line);
  };
  auto table = [&](torrix::SiltingUpSettings::Table& t, const char* label) {
    ReadParameterPair(controlFile, "%s%d", &t.file, &t.code, key(label).c_str(), line);
  };
  // Each read starts where the one before it stopped, so the calls below must keep the order of
  // the lines in the section. Moving one would put a value into the wrong setting.
  ReadMethodLine();
  table(s.disposition, "name of the statistics for silting disposition SDISP ");
  table(s.directRunoff, "name of the statistics for direct runoff from silting up model (QDSU) ");
  const char* const labels[5][2] = {
      {"name of the silting-up-disposition-grid, ", "Writegrid for silting-up-disposition-grid, "},
      {"name of the RAINPAUSE-grid, ", "Writegrid for RAINPAUSE-grid, "},
      {"name of the EKIN-grid, ", "Writegrid for EKIN-grid, "},
      {"name of the TSBB-grid, ", "Writegrid for TSBB-grid, "},
      {"name of the QDSU-grid, ", "Writegrid for QDSU-grid, "}};
  // The position g ties a grid to its two labels here and to its identifier in RegisterGrids. A
  // change of order in one list has to be made in the other as well.
  for (std::size_t g = 0; g < s.grids.size(); ++g) {
    value("%s", &s.grids[g].file, labels[g][0]);
    value("%d", &s.grids[g].writeCode, labels[g][1]);
  }
  ReadZoneTable();
  value("%d", &s.storageReadControl, "read control parameter for storage grids for ");
  storageReadControl = s.storageReadControl;
  // These lines are read only for the method that needs them. The expression block comes last
  // because its search runs on through the remaining lines of the section.
  if (s.method == 2) ReadParameters();
  if (s.method == 3) ReadExpressionBlock();
}

// The method line is optional: a line whose first word is a whole integer holds it; any other
// line is the table's line that follows, and the method is 1. (A table whose file name begins
// with digits is no method: the word must be the integer alone.)
void siltingupclass::ReadMethodLine() {
  torrix::SiltingUpSettings& s = settings;
  // The position serves two ends: the error message for a refused number, and the return to the
  // line when it turns out to be the table's.
  const long at = std::ftell(controlFile);
  std::string text;
  bool ended = false;
  NextLine(controlFile, text, ended);
  // Only the first word is tested, so a remark may follow the number: "2 remark" gives the word
  // "2". The "\r" among the separators keeps "3\r" readable as 3.
  const std::size_t begin = text.find_first_not_of(" \t\r");
  const std::size_t end =
      begin == std::string::npos ? std::string::npos : text.find_first_of(" \t\r", begin);
  int number = 0;
  if (begin != std::string::npos &&
      torrix::ParseInt(text.substr(begin, end == std::string::npos ? end : end - begin), number)) {
    s.method = number;
    if (number < 1 || number > 3)
      RefuseValue(controlFile, at, "method", number,
                  "the silting-up methods are 1 (built-in parameters), 2 (parameters A to H "
                  "read) and 3 (SiltingUpExpressions)",
                  17);
  } else {
    s.method = 1;
    // Going back lets the table read that follows see this line again from its start.
    std::fseek(controlFile, at, SEEK_SET);
  }
  method = s.method;
}

void siltingupclass::ZoneTableError(const std::string& text) {
  *log << "FATAL: \n-----------------error------------\n"
       << text << kZoneTableHint << "[end-entry]";
  // The throw means that this method does not return, so the callers use the value they have
  // checked without a further branch.
  throw kZoneTableCode;
}

void siltingupclass::ReadZoneTable() {
  torrix::SiltingUpSettings& s = settings;
  const int largest = zoneTable.maxZoneCode;
  s.listedCodes.clear();
  s.listedPauses.clear();
  // The list carries no count: it ends with the largest zone code of the model. With a largest
  // code of 8, the codes 1, 3 and 8 end the loop at the third. A list without the 8 goes on until
  // a word is no integer or no known code, and stops with an error.
  for (int position = 1;; ++position) {
    int code = 0;
    if (std::fscanf(controlFile, "%d", &code) != 1)
      ZoneTableError("error reading code[" + std::to_string(position) + "] for " + name);
    // The range is tested first so that zoneIndex is not read outside 1 to largest. An index of 0
    // marks a number in that range which is no zone.
    const bool zone = code >= 1 && code <= largest && zoneTable.zoneIndex[code] > 0;
    if (!zone)
      ZoneTableError("error! there is no code " + std::to_string(code) + " (from " +
                     controlFileName + ") for a subbasin in " + name);
    s.listedCodes.push_back(code);
    if (code >= largest) break;
  }
  // Drops what is left of the code line, so that the pauses are read from the next line.
  std::string rest;
  torrix::ReadLine(controlFile, rest);
  // The pauses stand in the order of the codes, so listedPauses[i] belongs to listedCodes[i], the
  // pairing on which AssignRainPauses is called.
  for (int code : s.listedCodes) {
    double pause = 0.0;
    const long at = std::ftell(controlFile);
    // fscanf accepts "nan" and "inf" as numbers, so the finite test is needed besides the count of
    // values read.
    if (std::fscanf(controlFile, "%lf", &pause) != 1 || !std::isfinite(pause))
      ZoneTableError("error reading RainPause[" + std::to_string(code) + "] for " + name +
                     " (minimum rainpause)");
    // A rain pause is a time that has passed: a negative one ends every pause at once.
    if (pause < 0.0)
      RefuseValue(controlFile, at,
                  ("RainPause[" + std::to_string(code) + "] (minimum rainpause)").c_str(), pause,
                  "the minimum rain pause is a number of days, 0 or more", kZoneTableCode);
    s.listedPauses.push_back(pause);
  }
  torrix::ReadLine(controlFile, rest);
  // Zones count from 1, so element 0 is a filler. All zone codes are passed on, not just the
  // listed ones, because the section may name only some of the zones.
  std::vector<int> zoneCodes(static_cast<std::size_t>(zoneTable.zoneCount) + 1, 0);
  for (int i = 1; i <= zoneTable.zoneCount; ++i)
    zoneCodes[static_cast<std::size_t>(i)] = static_cast<int>(zoneTable.zoneRecords[i].zonenwert);
  rainPauses = torrix::silting::AssignRainPauses(zoneCodes, s.listedCodes, s.listedPauses);
}

void siltingupclass::ReadParameters() {
  torrix::silting::Parameters& p = settings.parameters;
  std::string line;
  // The pointers lead into the settings, so each read stores its value directly. They also
  // identify A, B and E for the sign test in the loop. The order is that of the lines in the file.
  const std::pair<double*, const char*> lines[] = {
      {&p.A, "parameter A for method 2 (I_0) "},   {&p.B, "parameter B for method 2 (I_inf) "},
      {&p.C, "parameter C for method 2 (I_inf) "}, {&p.D, "parameter D for method 2 (I_inf) "},
      {&p.E, "parameter E for method 2 (C_v) "},   {&p.F, "parameter F for method 2 (C_v) "},
      {&p.G, "parameter G for method 2 (C_v) "},   {&p.H, "parameter H for method 2 (C_v) "}};
  for (const auto& [target, label] : lines) {
    const long at = std::ftell(controlFile);
    ReadParameter(controlFile, "%lf", target, (std::string(label) + sectionHeader).c_str(), line);
    // The factors of the capacities and of the disposition are 0 or above (the exponents may
    // take either sign): a negative one makes a capacity or a sealing below nothing.
    const bool factor = target == &p.A || target == &p.B || target == &p.E;
    // A value of -1 is refused for B but accepted for C, which is an exponent here.
    if (factor && *target < 0.0)
      RefuseValue(controlFile, at, label, *target,
                  "the infiltration capacities [mm/h] and the factor of the silting disposition "
                  "are 0 or above",
                  17);
  }
}

// The search of the block "SiltingUpExpressions { ...; ...; }" after the section's lines.
void siltingupclass::ReadExpressionBlock() {
  const std::string quotedFile = "\"" + controlFileName + "\"";
  const std::string keyword = kBlockKeyword;
  std::string line;
  bool ended = false;
  for (;;) {
    // The order of the tests matters little, but all three are needed: no line, a last line
    // without a line end, and a line of white space each lead to the error after the loop.
    const bool read = NextLine(controlFile, line, ended);
    // An empty line or the file's last line ends the section, and the search with it.
    if (!read || !ended || Blank(line)) break;
    // The keyword has to begin in the first column; a line with white space before it is passed
    // over like any other.
    if (line.compare(0, keyword.size(), keyword) != 0) {
      if (line.size() > kSearchLineLength) break;
      continue;
    }
    // The opening brace: on this line after the keyword, or after lines of white space.
    std::string text = line.substr(keyword.size());
    std::size_t brace = text.find_first_not_of(" \t\r\f\v");
    // Lets the brace stand on a later line, as in "SiltingUpExpressions" followed by "{" on a line
    // of its own. At the end of the file brace stays npos, which the test below turns into the
    // error.
    while (brace == std::string::npos) {
      if (!NextLine(controlFile, text, ended)) break;
      brace = text.find_first_not_of(" \t\r\f\v");
      if (!ended && brace == std::string::npos) break;
    }
    // The npos test has to come first, since text[brace] is valid only for a position that was
    // found. Any other character before the brace is an error too.
    if (brace == std::string::npos || text[brace] != '{') {
      *log << "FATAL: error looking for opening bracket \"{\" after \"SiltingUpExpressions\" in "
              "control file "
           << quotedFile << "[end-entry]";
      throw kNoOpeningBraceCode;
    }
    // The text between the braces is gathered here; expressions may begin on the line of the
    // opening brace and run over several lines.
    std::string block = text.substr(brace + 1);
    std::size_t close = block.find('}');
    while (close == std::string::npos) {
      std::string next;
      if (!NextLine(controlFile, next, ended)) {
        *log << "FATAL: error looking for closing bracket \"}\" after \"SiltingUpExpressions\" "
                "in control file "
             << quotedFile << "[end-entry]";
        throw kNoClosingBraceCode;
      }
      // The line end that NextLine removed is put back, so that words on two lines do not run
      // together.
      block += "\n" + next;
      close = block.find('}');
    }
    std::vector<std::string> expressions = torrix::silting::CutExpressions(block.substr(0, close));
    // The search then resumes on the line after the closing brace, so a later block can still be
    // found.
    if (expressions.empty()) continue; // no ";": not a block, the search goes on
    settings.expressions = std::move(expressions);
    // The index is taken from the settings, because the local vector has been moved from by now.
    settings.capacityExpression = torrix::silting::FirstCapacityExpression(settings.expressions);
    return;
  }
  *log << "FATAL: no SiltingUpExpressios found (at least X, Y and Z must be initialized) in "
          "control file "
       << quotedFile << "[end-entry]";
  throw kNoExpressionsCode;
}

void siltingupclass::OpenTables() {
  const torrix::SiltingUpSettings& s = settings;
  tables.clear();
  // Position 0 is the disposition and position 1 the direct runoff; RunTimeStep pairs the tables
  // with their grids by these positions. The reserve keeps the first table in place when the
  // second is added.
  tables.reserve(2);
  tables.emplace_back();
  tables.back().Open(*this, registry, registryCapacity, s.disposition.file, s.disposition.code, 4,
                     "Silting_up_disposition_", name);
  tables.emplace_back();
  tables.back().Open(*this, registry, registryCapacity, s.directRunoff.file, s.directRunoff.code, 4,
                     "Direct_Discharge_Silting_Up", name);
}

void siltingupclass::RegisterGrids() {
  const torrix::SiltingUpSettings& s = settings;
  using Id = torrix::SiltingUpGrid;
  // In the order of the settings' grid lines.
  const Id ids[5] = {Id::disposition, Id::rainPause, Id::kineticEnergy, Id::tillageTime,
                     Id::directRunoff};
  double** made[5] = {};
  for (std::size_t g = 0; g < 5; ++g) {
    const torrix::SiltingUpSettings::GridFile& f = s.grids[g];
    const torrix::GridSpec& spec = torrix::SpecOf(torrix::kSiltingUpGrids, ids[g]);
    // The direct runoff is no state: it starts from 0 whatever the read control says.
    const bool read = s.storageReadControl == 1 && g < 4;
    // With read control 1 the first four grids continue from stored files; with any other value
    // they are made new and start from 0.
    made[g] = read ? ownedGrids.Read(spec, f.file, f.writeCode, 0.0).grid
                   : ownedGrids.Make(spec, f.file, f.writeCode, firstRow, lastRow, 0.0).grid;
    // ComputeCells reaches the grids by identifier through contractGrids, so they have to be
    // entered there as well as in the members below.
    contractGrids.Set(ids[g], made[g]);
  }
  disposition = made[0];
  rainPause = made[1];
  kineticEnergy = made[2];
  tillageTime = made[3];
  directRunoff = made[4];
}

// Can follow an earlier release: the tables and rain copies are emptied and the grid pointers set
// to null, so the destructor finds none of these left after DeleteModule. The fresh grid set at
// the end keeps no pointer to a freed grid.
void siltingupclass::ReleaseAll() {
  for (Table& t : tables)
    t.Free();
  tables.clear();
  ownedGrids.Release();
  ReleaseRainCopies();
  disposition = rainPause = kineticEnergy = tillageTime = directRunoff = nullptr;
  contractGrids = torrix::GridSet<torrix::SiltingUpGrid>(torrix::kSiltingUpGrids);
}

void siltingupclass::DeleteModule() {
  if (flowControl != 0) {
    // The module's own memory goes before the base class is taken down, since freeing the rain
    // copies still needs the row range and the column count.
    ReleaseAll();
    settings.expressions.clear();
    landuseLayers.clear();
    coverLayers.clear();
  }
  teilmodellklasse::DeleteModule();
}

void siltingupclass::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                     statisticsregistry* tracerRegistry, int capacity) {
  *status = torrix::ConstructionCode([&] {
    if (flowControl == 0) return;
    int baseStatus = 0;
    teilmodellklasse::InitTracerGrids(&baseStatus, n, definitions, tracerRegistry, capacity);
    // The base class reports through its own status argument; throwing the code hands it to
    // ConstructionCode, which supplies the caller's status.
    if (baseStatus != 0) throw baseStatus;
    BindTracerInputs();
  });
}

void siltingupclass::BindTracerInputs() {
  // Called from two places that may run in either order. The first call returns here while the
  // tracers or the input grid's name are still unknown, and the flag makes any call after a
  // successful one do nothing.
  if (tracerInputsBound || tracerCount <= 0 || inputGridName.empty()) return;
  tracerInputsBound = true;
  rainCopies.assign(static_cast<std::size_t>(tracerCount) + 1, RainCopy{});
  for (int t = 1; t <= tracerCount; ++t) {
    // The irrigation, when it runs, makes its grids first and mixes its water into the rain.
    const bool irrigation =
        FindGrid(("concflux_tracer_" + std::to_string(t) + "_irrigation").c_str(), false) > 0;
    const std::string input = torrix::InputConcentrationName(t, inputGridName, irrigation);
    inputs.Take(input, &moduleTracers[static_cast<std::size_t>(t)].inputGrid);
    // Copies are kept only where the input is the rain's own concentration grid, which the step
    // overwrites and later has to restore. For other inputs the entry stays empty.
    if (input != torrix::InputConcentrationName(t, "precipitation", false)) continue;
    RainCopy& copy = rainCopies[static_cast<std::size_t>(t)];
    // This matrix needs no start value: the NaN in the other one makes the first
    // RestoreRainConcentration fill it from the input.
    copy.found = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
    copy.written = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
    // Nothing written yet: no value compares equal to NaN.
    for (long r = firstRow; r <= lastRow; ++r)
      std::fill(copy.written[r] + 1, copy.written[r] + ncols + 1,
                std::numeric_limits<double>::quiet_NaN());
  }
}

void siltingupclass::ReleaseRainCopies() {
  for (RainCopy& copy : rainCopies) {
    // Entries without matrices are normal, since slot 0 and tracers with another input have none.
    if (copy.found) FreeMatrix(copy.found, firstRow, lastRow, 1, ncols);
    if (copy.written) FreeMatrix(copy.written, firstRow, lastRow, 1, ncols);
  }
  rainCopies.clear();
}

void siltingupclass::ClearTracers() {
  if (flowControl == 0) return;
  // The copies are freed and the flag is reset, so that a later InitTracerGrids can bind the new
  // tracers.
  ReleaseRainCopies();
  tracerInputsBound = false;
  teilmodellklasse::ClearTracers();
}

void siltingupclass::FlushBuffers() {
  if (flowControl == 0) return;
  for (Table& t : tables)
    t.Flush();
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    moduleTracers[t].statistics->FlushBuffers();
}

void siltingupclass::SelectInputGrid(int beforeSnow) {
  if (flowControl == 0) return;
  // The flag is stored on every call, but the grid is chosen just once; a later call does not
  // exchange it.
  interceptionBeforeSnow = beforeSnow;
  if (inputGrid) return;
  const int index = torrix::FindInputGrid(*this, beforeSnow != 0);
  inputGrid = gridTable[index].data;
  inputGridName = gridTable[index].registryName;
  // Catches the case in which the tracers were made before the input was known.
  BindTracerInputs();
}

std::vector<torrix::HandOver> siltingupclass::HandOversTaken() {
  // The function holds this object's pointer, so the returned entry must not be run after the
  // module is gone.
  return {{torrix::HandOverTime::modelMade, 60, "interception first",
           [this](const torrix::HandOvers& given) {
             SelectInputGrid(given.Take<int>("interception first", name));
           }}};
}
