// The initialisation steps of the defaults, the hand-over of the settings and the end of run,
// with the helpers that the set-up operations share.
#include "app/defltuzr.h"

#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridexchange.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/sectionreader.h"
#include "tables/irrigationtable.h"
#include "tables/landusetable.h"
#include "tables/multilayerlanduse.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace px = torrix::px;

namespace {

// InitStep runs the steps 0 to 23 and answers done without any work once the counter stands at 24.
// RunStep uses the constant as the label of its closing case, so a step added before the close
// needs a case of its own and this number raised by one.
constexpr int kLastStep = 23;

} // namespace

// ---------------------------------------------------------------------------------------------
// Helpers.

void defaultini::Agree(int failure) {
  // Takes the largest code over the processes, so that they throw the same one: failures 0, 12 and
  // 33 make each process throw 33. Codes have to be positive, since a negative one would lose
  // against another process's 0. Every process must get here, as the reduction waits for the
  // missing ones.
  const int code = px::AllReduce(failure, px::Op::Max);
  if (code != 0) throw code;
}

// Runs the step where here is true and lets the other processes go straight to the agreement, so
// that a failure on one of them stops them together. The step has to report failure by an int code
// or by running out of memory: the inner handler passes the latter to AllocError within reach of
// the outer one, while another kind of exception would leave before Agree.
void defaultini::Collectively(bool here, const std::function<void()>& step) {
  int failure = 0;
  if (here) {
    try {
      try {
        step();
      } catch (const std::bad_alloc&) {
        AllocError(1);
      }
    } catch (int code) {
      failure = code;
    }
  }
  Agree(failure);
}

// With several processes process 0 holds its band as the others do: a step that needs a grid
// whole takes a copy for the step (WholeCopy, NewWholeGrid), or keeps the grid whole until its
// last use (KeepBandOnly). One process holds every row.
long defaultini::HeldFirst() const {
  // The first held row is the halo row above the band, cut at the top of the grid. A band of rows
  // 11 to 20 out of 50 is held as 10 to 21, and a band of rows 1 to 10 as 1 to 11.
  return processCount < 2 ? 1 : std::max(1, firstRow - 1);
}

long defaultini::HeldLast() const {
  return processCount < 2 ? nrows : std::min(nrows, lastRow + 1);
}

// keepWhole makes a difference on process 0 only; the others hold band and halo either way. A grid
// must be allocated, registered and freed with the same choice, or the row bounds no longer fit
// its memory.
long defaultini::HeldFirst(bool keepWhole) const {
  return keepWhole && processNumber == 0 ? 1 : HeldFirst();
}

long defaultini::HeldLast(bool keepWhole) const {
  return keepWhole && processNumber == 0 ? nrows : HeldLast();
}

double** defaultini::NewHeldGrid(double value) {
  const long first = HeldFirst(), last = HeldLast();
  double** grid = AllocMatrix(first, last, 1, ncols, nrows);
  for (long row = first; row <= last; ++row)
    std::fill(grid[row] + 1, grid[row] + ncols + 1, value);
  return grid;
}

bool defaultini::IsCellSizeGrid(const std::string& registryName) {
  return registryName == "CellSizeX" || registryName == "CellSizeY" ||
         registryName == "RelCellArea";
}

bool defaultini::IsWholeForModules(const std::string& registryName) {
  // The soil model turns the ponding capacities into mm on process 0 and scatters them; the
  // lakes of the routing find their cells on process 0 by the lake codes of the whole grid, and
  // their subbasins by the soil model's zones; the soil and snow models rank those zones over
  // every cell there, as they rank the zone grid that stands in for them when none is listed;
  // the snow slides work on the whole slope, slide fractions and deposition limits there.
  return registryName == "max_ponding_storage" || registryName == "lake_codes" ||
         registryName == "zonegrid_soilmodel" || registryName.rfind("slidefraction", 0) == 0 ||
         registryName == "max_deposition" ||
         (registryName == "slope_angle" && SnowSlidesPossible());
}

bool defaultini::SnowSlidesPossible() {
  // The slides take their fractions from the grid lists: without them no slide runs.
  return Lookup("slidefraction1") > 0;
}

double** defaultini::NewWholeGrid(double value) {
  double** grid = AllocMatrix(1, nrows, 1, ncols, nrows);
  for (long row = 1; row <= nrows; ++row)
    std::fill(grid[row] + 1, grid[row] + ncols + 1, value);
  return grid;
}

// With one process the result is the grid itself, so a change to the copy would change the grid.
// Hand the result back through FreeWholeCopy together with the same grid, which tells the two
// cases apart.
double** defaultini::WholeCopy(double** grid) {
  if (processCount < 2) return grid;
  return torrix::GatherWholeGrid(Layout(), grid, *this);
}

void defaultini::FreeWholeCopy(double**& copy, double** grid) {
  if (copy && copy != grid) FreeMatrix(copy, 1, nrows, 1, ncols);
  copy = nullptr;
}

// Gives up the rows of process 0 outside band and halo and returns the data to use from now on.
// The values move to new memory, so pointers taken from the entry before the call are invalid
// afterwards. Other processes, single-process runs, empty entries, stacks and grids already cut
// get their data back unchanged.
double** defaultini::KeepBandOnly(int index) {
  gridentry& entry = gridTable[index];
  if (processNumber != 0 || processCount < 2 || !entry.data || entry.stack) return entry.data;
  const long first = HeldFirst(), last = HeldLast();
  if (entry.firstRow == first && entry.lastRow == last) return entry.data;
  auto band = [&](double**& grid) {
    if (!grid) return;
    double** kept = AllocMatrix(first, last, 1, ncols, nrows);
    for (long row = first; row <= last; ++row)
      std::copy(grid[row] + 1, grid[row] + ncols + 1, kept[row] + 1);
    FreeMatrix(grid, entry.firstRow, entry.lastRow, 1, ncols);
    grid = kept;
  };
  // Both grids are freed with the bounds in the entry, so those may change only after the second
  // call. The initial values are cut too, because an entry has one pair of bounds for both grids.
  band(entry.list.initialValues);
  band(entry.data);
  entry.firstRow = first;
  entry.lastRow = last;
  return entry.data;
}

void defaultini::ReadSetupGrid(const std::string& fileName, double*** grid, int fillMode,
                               bool allocate, double fillValue, bool keepWhole) {
  // With several processes the reader gives each its band and halo; process 0 keeps the whole
  // grid only where asked. Nobody moves cells before every process knows that the read
  // succeeded.
  const bool shared = processCount > 1 && !keepWhole;
  if (allocate) *grid = nullptr;
  int failure = 0;
  try {
    ReadGrid(fileName.c_str(), grid,
             {.fillMode = fillMode,
              .allocate = allocate,
              .verbose = true,
              .fillFromNeighbours = true,
              .keepWhole = !shared,
              .noDistribution = !shared,
              .haloRows = true,
              .fillValue = fillValue});
  } catch (int code) {
    failure = code;
  }
  // Agree would throw at once, but here the processes whose read succeeded must first free their
  // grids, so the reduction is done by hand and the throw comes last.
  failure = px::AllReduce(failure, px::Op::Max);
  if (failure != 0) {
    if (allocate && *grid) FreeMatrix(*grid, HeldFirst(keepWhole), HeldLast(keepWhole), 1, ncols);
    if (allocate) *grid = nullptr;
    throw failure;
  }
  if (shared) return;
  // Index 0 goes with a grid given by pointer; other callers name a table entry and pass null. The
  // scatter comes first, because the halo rows are taken from the neighbours' bands, which it
  // fills.
  MPIScatterGrid(0, *grid);
  MPIExchangeHalo(0, *grid);
}

std::string defaultini::FullTable(const char* before, const char* after) {
  return before + std::to_string(kGridTableLimit) + after;
}

int defaultini::CreateGrid(const std::string& fileName, const char* registryName, long first,
                           long last, double value, const std::string& fullMessage, bool listed) {
  double** grid = AllocMatrix(first, last, 1, ncols, nrows);
  for (long row = first; row <= last; ++row)
    std::fill(grid[row] + 1, grid[row] + ncols + 1, value);
  int index = 0;
  try {
    index = RegisterAtFreeEntry(fileName.c_str(), grid, nullptr, 1, registryName, 0, first, last,
                                fullMessage);
  } catch (int) {
    FreeMatrix(grid, first, last, 1, ncols);
    throw;
  }
  // From here FreeOwnedGrids releases the grid, so the caller uses it through the table and must
  // not free it. A listed grid is counted as well; list and count have to change together.
  ownedGrids.push_back(index);
  if (listed) {
    lists.listedGrids.push_back(index);
    ++lists.listedGridCount;
  }
  return index;
}

void defaultini::WriteOnce(int index, int distributed) {
  gridentry& entry = gridTable[index];
  // The ones digit is set to 1 for this write and then put back, so that the later output of the
  // grid follows its own setting again.
  const int ones = entry.onesDigit;
  entry.onesDigit = 1;
  WriteGridOutput(index, distributed, 0);
  entry.onesDigit = ones;
}

void defaultini::WriteOnceWhole(int index, double** whole) {
  if (processCount == 1) {
    WriteOnce(index);
    return;
  }
  // Cells that no process owns carry values too (the slope beyond the basin, where the
  // elevation model reaches further than the zones): written by the processes together they
  // would be nodata there.
  gridentry& entry = gridTable[index];
  // Process 0 lends the whole grid to the entry for the write. Attempt holds a failure back until
  // the held grid is in its place again; otherwise the entry would keep a pointer to a copy that
  // the caller may free.
  double** held = entry.data;
  if (processNumber == 0) entry.data = whole;
  const int code = px::Attempt([&] { WriteOnce(index, 0); });
  entry.data = held;
  px::ThrowAgreedFailure(code);
}

// With the suffix .slp, in/dem.grd becomes in/dem.slp, whereas run.v2/dem becomes run.v2/dem.slp:
// its last dot stands before the last slash and belongs to the directory. A name without a dot
// gets the suffix appended as well.
std::string defaultini::DerivedName(const std::string& input, const char* suffix) {
  // Only a '.' of the file's own name starts the extension, not one of its directory.
  const std::size_t slash = input.rfind('/');
  const std::size_t dot = input.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return input + suffix;
  return input.substr(0, dot) + suffix;
}

int defaultini::Lookup(const char* registryName) {
  return FindGrid(registryName, true);
}

void defaultini::FreeEntryGrid(double**& grid, long first, long last) {
  if (grid) FreeMatrix(grid, first, last, 1, ncols);
  grid = nullptr;
}

void defaultini::WithControlFile(const char* openText, const std::function<void()>& read) {
  torrix::ControlSection file(log, controlFileName, name, controlFile, {.failure = openText});
  read();
  file.Close();
}

void defaultini::CloseControlFile() {
  torrix::CloseControlFile(log, controlFileName, controlFile);
}

// ---------------------------------------------------------------------------------------------
// The steps.

int defaultini::InitStep(bool* done) {
  // One call runs one step, and done may be null. The counter moves on only after RunStep has
  // returned, so a failing step leaves it where it was.
  if (done) *done = false;
  if (stepCounter > kLastStep) {
    if (done) *done = true;
    return 0;
  }
  try {
    RunStep(done);
  } catch (...) {
    // The set-up ends here; the copy of the control file is not read any more.
    if (controlFile) std::fclose(controlFile);
    controlFile = nullptr;
    throw;
  }
  ++stepCounter;
  return 0;
}

void defaultini::RunStep(bool* done) {
  auto say = [&](const char* text) { *log << text << "[end-entry]"; };
  // The order of the cases carries dependencies: the zone grid has to be distributed before grids
  // are created against it, and the elevation model and land use have to be set before the
  // parameter grids are made from them.
  switch (stepCounter) {
  case 0:
    nameBuffer = controlFileName;
    CompileSymbols(nameBuffer, controlFileName);
    // Taken again after CompileSymbols, which was given both strings, so that nameBuffer holds the
    // name the control file now goes by. GetDefaults hands this out.
    nameBuffer = controlFileName;
    ReadOutputAndCoordinates(controlFileName, sections.outputIntervalHours, sections.warnings,
                             sections.dischargeUnit, sections.minToIntEndMinutes,
                             sections.meteoCount, sections.latitude, sections.longitude,
                             sections.referenceMeridian, sections.timeShift, sections.meteoNames,
                             sections.outputZoneCount, sections.outputZoneCodes);
    minToIntEnd = sections.minToIntEndMinutes;
    // The land-use update adds these hours to the hour of the step to find the last step of a day:
    // 60 minutes give 1, so that hour 23 closes the day.
    minToIntEndHours = sections.minToIntEndMinutes / torrix::kMinutesPerHour;
    outputList.count = sections.outputZoneCount;
    outputList.codes = sections.outputZoneCodes.empty() ? nullptr : sections.outputZoneCodes.data();
    break;
  case 1:
    // The file stays open for the steps that follow; the closing step closes it.
    torrix::ControlSection(log, controlFileName, name, controlFile).Keep();
    ReadGridDefinitions();
    break;
  case 2:
    ReadModelTime();
    break;
  case 3:
    ReadMultilayerLanduseTable(modelVersion);
    ReadLanduseTable(modelVersion);
    break;
  case 4:
    ReadSoilTable(modelVersion);
    break;
  case 5:
    sections.irrigationSwitch = 0;
    ReadIrrigationTable(modelVersion);
    sections.radiationCorrectionSwitch = ReadRadiationCorrectionSwitch();
    CloseControlFile();
    break;
  case 6:
    ReadHeaderAndZoneGrid();
    break;
  case 7:
    DistributeZoneGrid();
    break;
  case 8:
    CreateStandardGrids();
    break;
  case 9:
    derived.relCellAreaIndex = Lookup("RelCellArea");
    derived.relCellAreaListed = derived.relCellAreaIndex > 0;
    RelCellArea = derived.relCellAreaListed ? gridTable[derived.relCellAreaIndex].data : nullptr;
    break;
  case 10:
    MakeCellSizeGrids();
    break;
  case 11:
    MakeCoordinateGrids();
    KeepBandOnly(derived.cellSizeXIndex);
    KeepBandOnly(derived.cellSizeYIndex);
    break;
  case 12:
    // Entry 1 of the grid table is the zone grid and entry 2 the elevation model; both are
    // addressed by number, so the entries must keep these places.
    sharedGrids.elevationModel = gridTable[2].data;
    sharedGrids.maxElevation = GetGridMaximum(2);
    break;
  case 13:
    sharedGrids.landuseGridIndex = Lookup("landuse");
    CheckLanduseCodes(sharedGrids.landuseGridIndex);
    landuse.landuseLayerIndices.clear();
    if (sharedGrids.landuseGridIndex == 0) {
      landuse.landuseGrids.clear();
      landuse.landuseLayerCount = 0;
    } else if (parameterTables.multilayerLanduseTable) {
      MakeLanduseLayerGrids();
    } else {
      gridentry& entry = gridTable[sharedGrids.landuseGridIndex];
      landuse.landuseGrids = {entry.data, entry.data};
      landuse.landuseLayerIndices = {0, sharedGrids.landuseGridIndex};
      // With one layer the grid landuse is renamed to landuse1, the same numbering that the
      // parameter grids of a layer carry. Use landuseGridIndex from here on, not the old name.
      entry.registryName = entry.registryName + "1";
      landuse.landuseLayerCount = 1;
    }
    break;
  case 14:
    if (sharedGrids.landuseGridIndex > 0) {
      say("generateMultiLayerParameterGrids...");
      generateMultiLayerParameterGrids(landuse.landuseLayerCount);
      say("...ok");
    }
    break;
  case 15:
    if (sections.irrigationSwitch != 0) {
      say("check_irrig_Codes");
      check_irrig_Codes(Lookup("irrigation_codes"));
      say("...ok");
    } else {
      irrigationTableOwned.reset();
      parameterTables.irrigationTable = nullptr;
    }
    break;
  case 16:
    say("check_SOIL_Codes...");
    check_SOIL_Codes(Lookup("soil_types"));
    say("...ok");
    break;
  case 17:
    if (modelVersion == 1) {
      say("make_nFK_kWert_and_Na...");
      make_nFK_kWert_and_Na();
      say("...ok");
    }
    break;
  case 18:
    say("make_Slope_and_Aspect...");
    make_Slope_and_Aspect();
    say("...ok");
    break;
  case 19:
    say("check_ice_firn_grid...");
    check_ice_firn_grid();
    say("...ok");
    break;
  case 20:
    say("MakeRegionWeightGrids...");
    MakeRegionWeightGrids();
    say("...ok");
    break;
  case 21:
    break;
  case 22:
    say("GetCouplingParameters...");
    GetCouplingParameters();
    say("...ok");
    break;
  case kLastStep:
    CloseControlFile();
    SetOutputInterval(1);
    if (done) *done = true;
    break;
  }
}

void defaultini::ReadHeaderAndZoneGrid() {
  sharedGrids.zoneGrid = nullptr;
  RelCellArea = nullptr;
  sharedGrids.elevationModel = nullptr;

  // Only process 0 reads the header. Collectively keeps the others from waiting at the broadcasts
  // below if that fails.
  Collectively(processNumber == 0,
               [&] { ReadGridHeader(ncols, nrows, xllcorner, yllcorner, cellsize, nodata); });
  px::Broadcast(ncols, 0);
  px::Broadcast(nrows, 0);
  double geometry[4] = {xllcorner, yllcorner, cellsize, nodata};
  px::Broadcast(geometry, 4, px::Type::Double, 0);
  xllcorner = geometry[0];
  yllcorner = geometry[1];
  cellsize = geometry[2];
  nodata = geometry[3];

  // Process 0 reads the zone grid and the river links whole; the others get their cells once
  // the decomposition has given them a band.
  const int riverIndex = Lookup("river_links");
  Collectively(processNumber == 0, [&] {
    for (int index : {1, riverIndex}) {
      if (index <= 0) continue;
      gridentry& entry = gridTable[index];
      double** grid = nullptr;
      try {
        ReadGrid(entry.fileName.c_str(), &grid,
                 {.fillMode = entry.list.fillCode,
                  .allocate = true,
                  .verbose = true,
                  .fillFromNeighbours = true,
                  .keepWhole = true,
                  .noDistribution = true,
                  .fillValue = entry.list.defaultValue});
      } catch (int) {
        // A failed read may have allocated the grid already. It isn't registered yet, so it is
        // freed here before the code goes on to Collectively.
        if (grid) FreeMatrix(grid, 1, nrows, 1, ncols);
        throw;
      }
      // RegisterGrid writes the entry that these names come from, so it gets copies rather than
      // pointers into strings it may be replacing.
      const std::string fileName = entry.fileName, registryName = entry.registryName;
      RegisterGrid(index, fileName.c_str(), grid, nullptr, 1, registryName.c_str(),
                   entry.list.writeCode, 1, nrows);
      ownedGrids.push_back(index);
    }
  });
  sharedGrids.zoneGrid = gridTable[1].data;

  int firstBandRow = 0, lastBandRow = 0;
  // Runs after a failure too: grids that CreateMPIRegions had registered by then go into
  // ownedGrids and are released with the rest. Those not found are passed over.
  auto adoptDecompositionGrids = [&] {
    for (const char* grid : {"MPIRegions", "MPIHelper", "MPIHalo"})
      if (const int index = Lookup(grid)) ownedGrids.push_back(index);
  };
  try {
    CreateMPIRegions(decomposition.processCellCounts, decomposition.haloSends,
                     decomposition.haloReceives, firstBandRow, lastBandRow);
  } catch (...) {
    adoptDecompositionGrids();
    throw;
  }
  adoptDecompositionGrids();
  partition.cellsPerProcess = decomposition.processCellCounts.data();
  partition.haloSendList = &decomposition.haloSends;
  partition.haloReceiveList = &decomposition.haloReceives;
}

void defaultini::DistributeZoneGrid() {
  RankZones(gridTable, nullptr, ncols, nrows, nodata);

  Collectively(processNumber == 0, [&] {
    const std::string regionsFile = "MPIRegions_" + std::to_string(0);
    WriteGrid(regionsFile.c_str(), partition.MPIRegions, gridFiles.WriteAsciiGrids,
              gridFiles.WriteDoubleGrids);
  });

  const int riverIndex = Lookup("river_links");
  for (int index : {1, riverIndex}) {
    if (index <= 0) continue;
    // Process 0 registered its whole grid in the step before. The others register band and halo
    // now, filled with nodata, so that the scatter finds a grid to fill in each process.
    if (processNumber != 0) {
      gridentry& entry = gridTable[index];
      double** grid = NewHeldGrid(nodata);
      const std::string fileName = entry.fileName, registryName = entry.registryName;
      RegisterGrid(index, fileName.c_str(), grid, nullptr, 1, registryName.c_str(),
                   entry.list.writeCode, HeldFirst(), HeldLast());
      ownedGrids.push_back(index);
    }
    MPIScatterGrid(index, nullptr);
    MPIExchangeHalo(index, nullptr);
  }
  // The zone grid stays whole on process 0: the zone and region ranking, the code checks and
  // the grid readers' hole filling look at every cell of it.
  if (riverIndex > 0) KeepBandOnly(riverIndex);
  sharedGrids.zoneGrid = gridTable[1].data;
}

void defaultini::CreateStandardGrids() {
  px::Barrier();
  // Standard grids take the entries from 2 on: with a standardGridCount of 10 the loop visits
  // entries 2 to 12. The river links were read with the zone grid, and an entry that has data
  // already is left alone.
  for (int index = 2; index <= 2 + lists.standardGridCount; ++index) {
    gridentry& entry = gridTable[index];
    if (entry.registryName == "river_links" || entry.data) continue;
    const gridlistsettings& settings = entry.list;
    double** grid = nullptr;
    // Process 0 keeps whole: the elevation model (slope, aspect and the terrain's shadow take
    // the cells beyond the basin's border, which only process 0 has) and the cell sizes (the
    // coordinates sum them across the bands, and the modules' zone rankings weigh every cell
    // by the relative cell area).
    const bool keepWhole =
        index == 2 || IsCellSizeGrid(entry.registryName) || IsWholeForModules(entry.registryName);
    const long first = HeldFirst(keepWhole), last = HeldLast(keepWhole);
    if (settings.readCode >= 1) {
      ReadSetupGrid(entry.fileName, &grid, settings.fillCode, true, settings.defaultValue,
                    keepWhole);
    } else {
      grid = keepWhole && processNumber == 0 ? NewWholeGrid(nodata) : NewHeldGrid(nodata);
      // A grid that isn't read gets its default value on cells with a zone, halo included, and
      // nodata elsewhere. This needs the zone grid's own halo, hence the distribution one step
      // earlier.
      for (long row = first; row <= last; ++row)
        for (int column = 1; column <= ncols; ++column)
          if (sharedGrids.zoneGrid[row][column] != nodata)
            grid[row][column] = settings.defaultValue;
    }
    const std::string fileName = entry.fileName, registryName = entry.registryName;
    RegisterGrid(index, fileName.c_str(), grid, nullptr, 1, registryName.c_str(),
                 settings.writeCode, first, last);
    ownedGrids.push_back(index);
    // ReadSetupGrid has already filled the halo of a grid it read.
    if (settings.readCode < 1) MPIExchangeHalo(index, nullptr);
    if (IsRainConcentration(registryName)) CheckRainConcentration(index, startDate, fileName);
    // The second copy keeps the starting values beside the changing ones. It takes the same rows
    // as the grid, because KeepBandOnly and FreeOwnedGrids apply the entry's bounds to both.
    if (!settings.persistent) {
      double** copy = AllocMatrix(first, last, 1, ncols, nrows);
      for (long row = first; row <= last; ++row)
        std::copy(grid[row] + 1, grid[row] + ncols + 1, copy[row] + 1);
      entry.list.initialValues = copy;
    }
  }
  *log << "before reading variable grids " << processNumber << "[end-entry]";
  px::Barrier();
  ReadVariableGrids();
}

// ---------------------------------------------------------------------------------------------
// Hand-over and end of run.

int defaultini::GetDefaults(std::string& controlFileNameOut, torrix::DefaultSettings& settings) {
  // The name moves out and the buffer is emptied, so a second call would hand out an empty name.
  // Several tables and lists go over as plain pointers into this object; they must not be used
  // after DeleteModule.
  controlFileNameOut = nameBuffer;
  nameBuffer.clear();
  nameBuffer.shrink_to_fit();

  torrix::RunSettings& run = settings.run;
  run.outputInterval = sections.outputIntervalHours;
  settings.warnings = sections.warnings;
  settings.dischargeUnit = sections.dischargeUnit;
  run.minToIntEnd = sections.minToIntEndMinutes;
  settings.meteoCount = sections.meteoCount;
  run.latitude = sections.latitude;
  run.longitude = sections.longitude;
  run.referenceMeridian = sections.referenceMeridian;
  run.timeShift = sections.timeShift;
  settings.meteoNames = sections.meteoNames;
  run.outputListCount = sections.outputZoneCount;
  run.outputListCodes =
      sections.outputZoneCodes.empty() ? nullptr : sections.outputZoneCodes.data();
  settings.listedGridCount = lists.listedGridCount;
  run.gridTable = gridTable;
  run.zoneIndex = zoneTable.zoneIndex;
  run.zoneRecords = zoneTable.zoneRecords;
  run.columnRanges = zoneTable.columnRanges;
  run.zoneCount = zoneTable.zoneCount;
  run.maxZoneCode = zoneTable.maxZoneCode;
  settings.regions.regions = regions.regionRecords.empty() ? nullptr : regions.regionRecords.data();
  settings.regions.regionIndex = regions.regionIndex.empty() ? nullptr : regions.regionIndex.data();
  settings.regions.regionCount = regions.regionCount;
  settings.regions.maxRegionCode = regions.maxRegionCode;
  run.ncols = ncols;
  run.nrows = nrows;
  run.firstRow = firstRow;
  run.lastRow = lastRow;
  run.xllcorner = xllcorner;
  run.yllcorner = yllcorner;
  run.cellsize = cellsize;
  run.nodata = nodata;
  settings.run.startDate = startDate;
  run.endDate = endDate;
  run.landuseTable = parameterTables.landuseTable;
  run.soilTable = parameterTables.soilTable;
  // Model version 2 is the only one to get the irrigation table; others receive null even if one
  // was read.
  run.irrigationTable = modelVersion == 2 ? parameterTables.irrigationTable : nullptr;
  run.multilayerLanduseTable = parameterTables.multilayerLanduseTable;
  run.WriteAsciiGrids = gridFiles.WriteAsciiGrids;
  run.WriteDoubleGrids = gridFiles.WriteDoubleGrids;
  run.InitialStateDirectory = gridFiles.InitialStateDirectory;
  run.DefaultOutputDirectory = gridFiles.DefaultOutputDirectory;
  run.MPIRegions = partition.MPIRegions;
  run.MPIHelper = partition.MPIHelper;
  run.cellsPerProcess = partition.cellsPerProcess;
  run.haloSendList = partition.haloSendList;
  run.haloReceiveList = partition.haloReceiveList;
  return 0;
}

void defaultini::FreeOwnedGrids() {
  if (!gridTable) {
    ownedGrids.clear();
    return;
  }
  // Later entries first: an entry released early would hide those behind it from lookups.
  std::vector<int> entries = ownedGrids;
  // The standard entries are added even where the defaults don't own their data, since their
  // initial values and names must go too. An entry in both lists must be handled once: owned {1,
  // 5} and a standardGridCount of 2 give 1, 5, 1, 2, 3, 4, then 1 to 5, released from 5 down.
  for (int index = 1; index <= 2 + lists.standardGridCount && index < kGridTableLimit; ++index)
    entries.push_back(index);
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    gridentry& entry = gridTable[*it];
    const bool owned = std::find(ownedGrids.begin(), ownedGrids.end(), *it) != ownedGrids.end();
    FreeEntryGrid(entry.list.initialValues, entry.firstRow, entry.lastRow);
    // Data and stack are freed only for owned entries; the memory of the others belongs to whoever
    // registered it. The bounds are read before ReleaseGrid, which gives up the entry.
    if (owned) FreeEntryGrid(entry.data, entry.firstRow, entry.lastRow);
    if (owned && entry.stack) Free3DMatrix(entry.stack, entry.firstRow, entry.lastRow);
    if (owned) entry.stack = nullptr;
    ReleaseGrid(*it);
    entry.baseFileName.clear();
    entry.list = gridlistsettings{};
  }
  ownedGrids.clear();
  lists.listedGrids.clear();
  lists.listedGridCount = 0;
  lists.standardGridCount = 0;
  // These are second names for grids just freed, so they are cleared with them.
  partition.MPIRegions = partition.MPIHelper = decomposition.MPIHalo = nullptr;
  RelCellArea = nullptr;
  sharedGrids.zoneGrid = sharedGrids.elevationModel = nullptr;
  landuse.landuseGrids.clear();
  for (int family = 0; family < kLanduseParameters; ++family) {
    landuse.parameterGrids[family].clear();
    landuse.parameterIndices[family].clear();
  }
  for (int family = 0; family < kPhenologyStates; ++family) {
    landuse.phenologyGrids[family].clear();
    landuse.phenologyIndices[family].clear();
  }
  landuse.startTimeStacks.clear();
  landuse.startTimeIndices.clear();
  landuse.evaporationResistance = landuse.dailyTemperature = landuse.leafFallStart =
      landuse.weeklyTemperature = landuse.albedo = nullptr;
  landuse.weeklyTemperatureStack = nullptr;
  landuse.temperature = landuse.rootZoneTheta = nullptr;
  landuse.endStackIndex = 0;
  regions.regionGrid = regions.regionWeights1 = regions.regionGrid2 = regions.regionWeights2 =
      regions.regionGrid3 = regions.regionWeights3 = nullptr;
}

void defaultini::DeleteModule() {
  // The start times of the land-use layers carry over to a following run. Each process has
  // filled the cells of its band: process 0 gathers them for a text file.
  if (landuse.endStackIndex > 0 && gridTable && gridTable[landuse.endStackIndex].stack) {
    const gridentry& entry = gridTable[landuse.endStackIndex];
    if (gridFiles.WriteAsciiGrids) MPIGatherStack(landuse.endStackIndex, nullptr);
    const std::string endName = entry.fileName + "_End";
    WriteStack(endName.c_str(), entry.stack, landuse.endStackLevels + 1, gridFiles.WriteAsciiGrids,
               gridFiles.WriteDoubleGrids);
  }
  FreeGridListStatistics();
  gridListStatistics.clear();
  FreeCouplingGrids();
  // Modules that took the table pointers from GetDefaults must be finished by now, as their copies
  // aren't cleared here.
  multilayerLanduseTableOwned.reset();
  landuseTableOwned.reset();
  soilTableOwned.reset();
  irrigationTableOwned.reset();
  parameterTables.multilayerLanduseTable = nullptr;
  parameterTables.landuseTable = nullptr;
  parameterTables.soilTable = nullptr;
  parameterTables.irrigationTable = nullptr;
  lists.variableReadFlags.clear();
  lists.variableGrids.clear();
  FreeOwnedGrids();
  zones.zoneRecordTable.clear();
  zones.zoneIndexTable.clear();
  zones.rangeTable.clear();
  zoneTable.zoneRecords = nullptr;
  zoneTable.zoneIndex = nullptr;
  zoneTable.columnRanges = nullptr;
  zoneTable.zoneCount = zoneTable.maxZoneCode = 0;
  regions.regionRecords.clear();
  regions.regionIndex.clear();
  regions.regionCount = regions.maxRegionCode = 0;
  gridFiles.InitialStateDirectory.clear();
  gridFiles.DefaultOutputDirectory.clear();
  modelobject::DeleteModule();
}
