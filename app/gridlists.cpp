// Grid lists of the defaults: the standard and variable grids named in the control file, their
// output by write code, and the time-variant grids read again during the run.
#include "app/defltuzr.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Sub-steps of the soil model, surface routing and groundwater per model step, at most.
constexpr int kMaxSubSteps = 1440;

// The next line holding more than blanks, without its line end; false at the end of the file.
bool NextFilledLine(FILE* file, std::string& line) {
  while (torrix::ReadLine(file, line)) {
    // The '\r' goes as well, so that an empty line with Windows line ends still counts as blank in
    // the test below, which looks past spaces and tabs alone.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) return true;
  }
  line.clear();
  return false;
}

// What follows the first '=' behind the key in text; false when the key is absent. A key
// without '=' behind it gives an empty value.
bool KeyValue(const std::string& text, const char* key, std::string& value) {
  // The key is sought as plain, case-sensitive text anywhere in the line, so no key may be part of
  // another. The value runs to the end of the line: in " fillcode = 1 writecode = 8" the key
  // fillcode gives " 1 writecode = 8", of which the caller's stream read takes the 1.
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return false;
  const std::size_t equals = text.find('=', at);
  value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
  return true;
}

std::string Formatted(const char* format, int number) {
  char text[256];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

} // namespace

// Fills table entries 1 and 2 from their own sections, then entries 3 to count + 2 from the lines
// of [standard_grids]. It stores names and settings; the grids themselves are not read here.
void defaultini::ReadGridDefinitions() {
  std::string line;
  std::string zoneFile, elevationFile;
  FindSection("[zone_grid]", true);
  ReadParameter(controlFile, "%s", &zoneFile, " Name for ", line);
  gridTable[1].fileName = zoneFile;
  gridTable[1].registryName = "[zone_grid]";
  FindSection("[elevation_model]", true);
  ReadParameter(controlFile, "%s", &elevationFile, " Name for ", line);
  gridTable[2].fileName = elevationFile;
  gridTable[2].registryName = "[elevation_model]";

  FindSection("[standard_grids]", true);
  int count = 0;
  ReadParameter(controlFile, "%d", &count, "couner/number of grids ", line);
  // listedGrids starts afresh here and ReadVariableGrids appends to it without clearing, so this
  // method has to run first.
  lists.standardGridCount = 0;
  lists.listedGrids.clear();
  lists.listedGridCount = 0;
  if (count < 0) {
    *log << "FATAL: error in control file, [standard_grids] counts " << count
         << " grids: the count must be 0 or above (in " << controlFileName << ")[end-entry]";
    throw 17;
  }
  // Entries 1 and 2 are taken above and the last grid goes to entry count + 2, which is
  // kGridTableLimit - 1 at the largest count allowed.
  if (count > kGridTableLimit - 3) {
    *log << "FATAL: error in control file, [standard_grids] lists " << count
         << " grids, but the grid table takes at most " << kGridTableLimit - 3 << " of them (in "
         << controlFileName << ")[end-entry]";
    throw 12;
  }

  // A count that disagrees with the lines below it would take the next section's header as a
  // grid, or leave the last grids unread and unknown to every module that looks for them.
  auto countMismatch = [&](long at, const std::string& what) {
    *log << "FATAL: error in control file, [standard_grids] counts " << count << " grids, but "
         << what << " at " << ControlFilePlace(controlFile, at) << ": the count must equal "
         << "the number of grid lines[end-entry]";
    throw 17;
  };
  for (int i = 1; i <= count; ++i) {
    const std::string where = controlFileName + "\n";
    const long lineAt = std::ftell(controlFile);
    if (!NextFilledLine(controlFile, line))
      ControlFileError(Formatted("\nerror reading a grid name or identifier %d in\n", i).c_str(),
                       where.c_str());
    if (line[line.find_first_not_of(" \t")] == '[')
      countMismatch(lineAt, "lists " + std::to_string(i - 1) + " before the section " +
                                line.substr(line.find_first_not_of(" \t")));
    const std::string lineWhere = controlFileName + " ([standard_grids]: \"" + line + "\")\n";
    std::istringstream in(line);
    std::string fileName, registryName;
    if (!(in >> fileName >> registryName))
      ControlFileError(Formatted("\nerror reading a grid name or identifier %d in\n", i).c_str(),
                       lineWhere.c_str());
    // The old form has the fill code as third word; the keyed form names it.
    const std::streampos afterNames = in.tellg();
    // The third word is tried as a number: "a.grd slope 1 writecode = 8" gives fill code 1 and
    // leaves " writecode = 8" as rest.
    int fillCode = 0;
    bool fillCodeRead = static_cast<bool>(in >> fillCode);
    if (!fillCodeRead) {
      // seekg does nothing on a failed stream, so clear comes first. Going back behind the two
      // names puts the whole keyed part into rest; if nothing follows the names, rest stays empty
      // and the missing fill code is reported below.
      in.clear();
      in.seekg(afterNames);
    }
    std::string rest;
    std::getline(in, rest);

    gridentry& entry = gridTable[i + 2];
    // Made anew for each line, so that a key left out keeps the default of gridlistsettings and
    // not the value of the grid before.
    gridlistsettings settings;
    auto bad = [&](const char* key) {
      ControlFileError(("\nerror reading the value of \"" + std::string(key) +
                        "\" for standard grid " + std::to_string(i) + " in\n")
                           .c_str(),
                       lineWhere.c_str());
    };
    // False means that the key is absent and target is unchanged. A key with an unreadable value
    // is an error, so that it does not pass for the default.
    auto intValue = [&](const char* key, int& target) {
      std::string value;
      if (!KeyValue(rest, key, value)) return false;
      std::istringstream v(value);
      if (!(v >> target)) bad(key);
      return true;
    };
    auto wordValue = [&](const char* key, std::string& target) {
      std::string value;
      if (!KeyValue(rest, key, value)) return false;
      std::istringstream v(value);
      if (!(v >> target)) bad(key);
      return true;
    };
    if (intValue("fillcode", fillCode)) fillCodeRead = true;
    if (!fillCodeRead)
      ControlFileError(Formatted("\nerror reading the fillcode for standard grid %d (found neither "
                                 "in old nor in new style standard grid definition) in\n",
                                 i)
                           .c_str(),
                       lineWhere.c_str());
    settings.fillCode = fillCode;
    intValue("readcode", settings.readCode);
    {
      std::string value;
      if (KeyValue(rest, "defaultValue", value)) {
        std::istringstream v(value);
        if (!(v >> settings.defaultValue)) bad("defaultValue");
      }
    }
    intValue("writecode", settings.writeCode);
    std::string outputName;
    const bool outputNamed = wordValue("outname", outputName);
    wordValue("statfile", settings.statisticsFileName);
    intValue("statcode", settings.statisticsCode);
    std::string value;
    // The three values are the number of units between reads, the unit, and the step within the
    // unit at which the grid is read. The key persistent is looked up just when periodicity is
    // given.
    if (KeyValue(rest, "periodicity", value)) {
      std::istringstream v(value);
      if (!(v >> settings.periodCount >> settings.periodUnit >> settings.periodStep))
        bad("periodicity");
      if (KeyValue(rest, "persistent", value)) {
        std::istringstream p(value);
        int persistent = 1;
        if (!(p >> persistent >> settings.holdCount)) bad("persistent");
        settings.persistent = persistent != 0;
      }
    }
    settings.unitsPassed = 0;
    settings.stepsInUnit = 0;
    // 9999 is above any hour, day or month, so the first call of ReadTimeVariantGrids sees a fall
    // and counts a unit as begun.
    settings.lastDateValue = 9999;

    entry.fileName = fileName;
    entry.registryName = registryName;
    if (outputNamed) {
      entry.baseFileName = outputName;
      entry.baseFileNameOwned = 0;
    }
    entry.list = settings;
    ++lists.standardGridCount;
    lists.listedGrids.push_back(i + 2);
    ++lists.listedGridCount;
  }
  const long afterAt = std::ftell(controlFile);
  // What follows the last grid must be a section header or the end of the file, for a count of 0
  // too.
  if (NextFilledLine(controlFile, line) && line[line.find_first_not_of(" \t")] != '[')
    countMismatch(afterAt, "lists more: the grid line \"" + line + "\"");
  // Undoes the look-ahead, so that the file stands behind the last grid line again.
  std::fseek(controlFile, afterAt, SEEK_SET);
}

int defaultini::ReadRadiationCorrectionSwitch() {
  std::string line;
  int value = 0;
  FindSection("[radiation_correction]", true);
  ReadParameter(controlFile, "%d", &value, "radiation correction switch ", line);
  return value;
}

int defaultini::ReadSubSteps() {
  WithControlFile("Error opening ", [&] {
    // 1 stands when the section is absent: the return below leaves the lambda, not the method.
    sections.subStepCount = 1;
    if (!FindSection("[soil_surface_groundwater_substeps]", false)) return;
    std::string line;
    const long at = std::ftell(controlFile);
    ReadParameter(controlFile, "%d", &sections.subStepCount,
                  "sub step counter from [soil_surface_groundwater_substeps] not found", line);
    // With no sub-step the soil model never runs; a count beyond the bound makes a run that
    // never ends (one sub-step a minute of a daily step is the finest a basin needs).
    if (sections.subStepCount < 1 || sections.subStepCount > kMaxSubSteps) {
      const std::string header = "[soil_surface_groundwater_substeps]";
      const torrix::SectionReader reader{log, controlFile, controlFileName, name, header};
      reader.RefuseValue(controlFile, at, "sub step counter", sections.subStepCount,
                         "the soil model, surface routing and groundwater run 1 to " +
                             std::to_string(kMaxSubSteps) +
                             " sub-steps per model step; with none they never run",
                         17);
    }
  });
  return sections.subStepCount;
}

// Writes entry 2 and the listed grids that are not variable grids. The date goes into currentDate
// first because WriteGridOutput is not passed one.
void defaultini::WriteAllVariableGrids(long hour, long day, long month, long year) {
  currentDate = {hour, day, month, year};
  // The variable grids are written by WriteVariableGrids: passing them here as well would
  // count their period sums twice per step.
  WriteGridOutput(2, 1, 0);
  for (int index : lists.listedGrids)
    if (std::find(lists.variableGrids.begin(), lists.variableGrids.end(), index) ==
        lists.variableGrids.end())
      WriteGridOutput(index, 1, 0);
}

void defaultini::WriteVariableGrids(long hour, long day, long month, long year) {
  currentDate = {hour, day, month, year};
  for (int index : lists.variableGrids)
    WriteGridOutput(index, 1, 0);
}

// Each grid takes one line with two names, fill code and default value, then a write code and a
// read flag. It joins both listedGrids and variableGrids; the second list is how
// WriteAllVariableGrids knows to leave it out.
void defaultini::ReadVariableGrids() {
  WithControlFile("error opening ", [&] {
    std::string line;
    FindSection("[variable_grids]", true);
    int count = 0;
    ReadParameter(controlFile, "%d", &count, " number of variable grids ", line);
    lists.variableGridCount = 0;
    lists.variableGrids.clear();
    // One unused element makes the flags count from 1 while variableGrids counts from 0: the flag
    // of variableGrids[0] is variableReadFlags[1].
    lists.variableReadFlags.assign(1, 0);
    if (count < 1) return;
    const std::string fullTable = FullTable("no free grid found in memory (an Position ", ")\n");
    // A full table stops the run before the first grid is read.
    if (FreeGridEntry() >= kGridTableLimit) {
      *log << "FATAL: " << fullTable << "[end-entry]";
      throw 12;
    }
    for (int i = 1; i <= count; ++i) {
      const std::string text = Formatted(
          "\nfile for vargrid %d or the identifier or the fillcode or the defaultvalue in ", i);
      std::string fileName, registryName;
      int fillCode = 0;
      double defaultValue = 0.0;
      if (!NextFilledLine(controlFile, line))
        ControlFileError(text.c_str(), (controlFileName + " ").c_str());
      std::istringstream in(line);
      if (!(in >> fileName >> registryName >> fillCode >> defaultValue))
        ControlFileError(text.c_str(),
                         (controlFileName + " ([variable_grids]: \"" + line + "\") ").c_str());
      int writeCode = 0, readFlag = 0;
      ReadParameter(controlFile, "%d", &writeCode, "Writegrid for a variable grid ", line);
      ReadParameter(controlFile, "%d", &readFlag, "Readgrid for a variable grid ", line);

      double** grid = nullptr;
      if (readFlag == 1) {
        ReadSetupGrid(fileName, &grid, fillCode, true, 0.0);
      } else {
        // With no file to read, the grid gets defaultValue where the zone grid is above nodata and
        // keeps nodata elsewhere. The comparison relies on zone codes being greater than nodata.
        grid = NewHeldGrid(nodata);
        for (long row = HeldFirst(); row <= HeldLast(); ++row)
          for (int column = 1; column <= ncols; ++column)
            if (sharedGrids.zoneGrid[row][column] > nodata) grid[row][column] = defaultValue;
      }
      int index = 0;
      try {
        index = RegisterAtFreeEntry(fileName.c_str(), grid, nullptr, 1, registryName.c_str(),
                                    writeCode, HeldFirst(), HeldLast(), fullTable);
      } catch (int code) {
        // On code 12 the matrix still belongs to this method and is freed here. On any other code
        // it is left alone, as freeing it could take away a matrix the table holds.
        if (code == 12) FreeMatrix(grid, HeldFirst(), HeldLast(), 1, ncols); // not registered
        throw;
      }
      gridTable[index].list.fillCode = fillCode;
      gridTable[index].list.defaultValue = defaultValue;
      gridTable[index].list.writeCode = writeCode;
      ownedGrids.push_back(index);
      lists.listedGrids.push_back(index);
      ++lists.listedGridCount;
      ++lists.variableGridCount;
      lists.variableGrids.push_back(index);
      lists.variableReadFlags.push_back(readFlag);
    }
  });
}

// Has to be called once per model step in time order, since the place in the period is worked out
// from changes of the date value. A grid that is due is read from its dated file; a grid that is
// not persistent goes back to its initial values when its hold runs out.
void defaultini::ReadTimeVariantGrids(long hour, long day, long month, long year) {
  for (int index : lists.listedGrids) {
    gridentry& entry = gridTable[index];
    gridlistsettings& settings = entry.list;
    if (settings.periodCount < 1 || !entry.data) continue;

    // 'H' and 'D' both count days of hourly steps: a new day begins when the hour falls.
    const std::string& unit = settings.periodUnit;
    // The value followed is one size below the unit: days for M, months for Y. H or D is tested
    // before M, and a unit with none of these letters leads to no reading.
    long value = 0;
    bool counts = true;
    if (unit.find('H') != std::string::npos || unit.find('D') != std::string::npos)
      value = hour;
    else if (unit.find('M') != std::string::npos)
      value = day;
    else if (unit.find('Y') != std::string::npos)
      value = month;
    else
      counts = false;
    if (counts) {
      // A rise is one more step, a fall begins a new unit at step 1, and an equal value counts
      // nothing, so with unit M several steps on one day count once. With periodicity "2 D 12" and
      // hours 1 to 24, hour 1 of the first day gives unit 1 and hour 1 of the second day unit 2.
      // The grid is read at hour 12 of the second day, then on the fourth day.
      if (value > settings.lastDateValue) {
        ++settings.stepsInUnit;
      } else if (value < settings.lastDateValue) {
        ++settings.unitsPassed;
        settings.stepsInUnit = 1;
      }
      settings.lastDateValue = static_cast<int>(value);
    }

    if (counts && settings.unitsPassed == settings.periodCount &&
        settings.stepsInUnit == settings.periodStep) {
      char dated[64];
      // The date goes behind the whole file name, extension included: landuse.grd for 5 March
      // 2001, hour 7, becomes landuse.grd_2001030507.
      std::snprintf(dated, sizeof dated, "_%04ld%02ld%02ld%02ld", year, month, day, hour);
      settings.datedFileName = entry.fileName + dated;
      // A local copy of the pointer that is not stored back in entry.data, so the read has to fill
      // the existing matrix.
      double** grid = entry.data;
      ReadSetupGrid(settings.datedFileName, &grid, settings.fillCode, false, settings.defaultValue);
      // New codes are checked and renumbered as at the start, and the land-use layers follow.
      if (index == sharedGrids.landuseGridIndex) {
        CheckLanduseGrid(index);
        if (parameterTables.multilayerLanduseTable && landuse.landuseGrids.size() > 1) {
          FillLanduseLayers();
          for (std::size_t k = 1; k < landuse.landuseLayerIndices.size(); ++k)
            MPIExchangeHalo(landuse.landuseLayerIndices[k], nullptr);
        }
      } else if (index == sharedGrids.soilGridIndex) {
        check_SOIL_Codes(index);
      } else if (index == sharedGrids.irrigationGridIndex) {
        check_irrig_Codes(index);
      } else if (IsRainConcentration(entry.registryName)) {
        CheckRainConcentration(index, {hour, day, month, year}, settings.datedFileName);
      }
      // periodCount is at least 1 here, so with the count back at 0 further steps with the same
      // date value do not read the file again.
      settings.unitsPassed = 0;
      settings.stepsInUnit = 0;
      if (!settings.persistent) {
        settings.holdCounter = 0;
        settings.holding = true;
      }
    } else if (settings.holding) {
      // The reading step itself is not counted. With a hold count of 3 the new values stand for
      // that step and the next two calls, and the third call restores the initial values.
      if (++settings.holdCounter >= settings.holdCount) {
        double** grid = entry.data;
        for (long row = entry.firstRow; row <= entry.lastRow; ++row) {
          const torrix::ColumnRange range = zoneTable.columnRanges[row];
          // A row whose range does not start above 0 is left as it is. Without initialValues
          // nothing is copied, yet the hold still ends.
          if (range.first <= 0 || !settings.initialValues) continue;
          // The range includes its last column, hence the + 1: columns 3 to 7 are five values.
          std::copy(settings.initialValues[row] + range.first,
                    settings.initialValues[row] + range.last + 1, grid[row] + range.first);
        }
        MPIExchangeHalo(index, nullptr);
        settings.holding = false;
      }
    }
  }
}
