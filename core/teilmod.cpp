// teilmodellklasse: construction from a context, the time step frame, the floating-point error
// reports, the tracer grids and tables, the zone ranking of a module's grid and the sun's terms.
#include "core/teilmod.h"

#include "core/tracertools.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/modulekit.h"
#include "core/procexchange.h"
#include "core/runsettings.h"
#include "core/sectionreader.h"
#include "core/tracerdefinition.h"
#include "core/tracertools.h"
#include "core/zonalstatistic.h"
#include "core/zoneranking.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <new>

namespace {

// Zone code of a zone-grid value: the nearest whole number.
double ZoneCode(double value) {
  // 2.4 gives 2 and 2.5 gives 3; -0.4 still gives 0, while -0.6 gives -1, which RankZoneGrid
  // refuses.
  return std::floor(value + 0.5);
}

} // namespace

// Takes the run settings, then reads the flow control and the time step from the module's own
// section. Both early returns, without zones and for an absent optional section, skip the rest, so
// stepsPerDay and the time step are not set there. Errors leave by exception.
teilmodellklasse::teilmodellklasse(const torrix::ModuleContext& context, bool sectionRequired)
    : modelobject(context), subStepCount(context.settings->subStepCount),
      lakeSettings(context.lakes) {
  const torrix::RunSettings& settings = *context.settings;
  if (!settings.zoneIndex) return; // no zones: the module stays off

  TakeRunSettings(settings);
  // Entry 1 of the grid table serves as the zone grid. IsOwnCell and AddTracerTableValues read it
  // without a null test, so they need a run that has a grid table.
  zoneGrid = gridTable ? gridTable[1].data : nullptr;
  timeShift = settings.timeShift;
  sunGeometry.latitude = settings.latitude;
  sunGeometry.longitude = settings.longitude;
  sunGeometry.referenceMeridian = settings.referenceMeridian;

  // The grid is optional: with a null pointer RankZoneGrid counts every cell with weight 1.
  const int relIndex = FindGrid("RelCellArea", false);
  RelCellArea = relIndex > 0 ? gridTable[relIndex].data : nullptr;

  *log << "DEBUG: initializing module " << name << "[end-entry]";
  // A running module keeps the file open for its own constructor, which reads on in the section
  // and closes it (CloseControlFile).
  torrix::ControlSection file(log, controlFileName, name, controlFile);
  sectionHeader = "[" + name + "]";
  try {
    file.FindSection(sectionHeader, true);
  } catch (int code) {
    // Only the code for a control file error is taken as a missing section, and only if the
    // section may be missing; any other failure is passed on.
    if (sectionRequired || code != torrix::kControlFileErrorCode) throw;
    flowControl = 0; // an optional section that is absent leaves the module off
    file.Close();
    return;
  }
  std::string line;
  const std::string flowKey = "flow control parameter for " + sectionHeader;
  const std::string stepKey = "time interval for " + sectionHeader;
  ReadParameter(controlFile, "%d", &flowControl, flowKey.c_str(), line);
  // The position is taken before the value is read, because reading moves it on; the error message
  // and timeIntervalPlace refer to this spot.
  const long stepAt = std::ftell(controlFile);
  timeIntervalPlace = ControlFilePlace(controlFile, stepAt);
  ReadParameter(controlFile, "%lf", &timeInterval, stepKey.c_str(), line);
  // Every step length, rate and share of a running module divides by its time step; a step
  // of 0 or below is refused here, before it is compared with min_to_int_end, which it
  // would fail for a reason that is not its own.
  if (flowControl != 0 && !(timeInterval > 0.0))
    RefuseValue(controlFile, stepAt, "time interval", timeInterval,
                "the time step of a running module must be longer than 0 minutes",
                torrix::kControlFileErrorCode);

  // The shift from the hour of the meteo data to the end of the step, also used by RunTimeStep and
  // the daylight computation. It may equal the step but not exceed it: 1440 minutes pass with a
  // daily step and fail with an hourly one. The margin of 1e-5 hours absorbs rounding in the two
  // divisions.
  minToIntEndHours = minToIntEnd / torrix::kMinutesPerHour;
  // A step of 0 or below (left so in a module that is off) is not compared.
  if (timeInterval > 0.0 && minToIntEndHours > timeInterval / torrix::kMinutesPerHour + 1e-5) {
    *log << "FATAL: \n-------- error --------\n\nthe time step " << timeInterval
         << " minutes as given in the section for the module " << name
         << " \nis shorter than the parameter min_to_int_end with " << minToIntEnd
         << " minutes\nfrom the [program_output]-section which gives the shift from \nthe "
            "hour entry of meteo-data to the time step end\nthis parameter (the 4-th in the "
            "section [program_output])\nshould be set to 0 if the hour markes the end of the "
            "time step\ne.g. like in \"1984 01 01 24\" for daily time steps -> parameter set "
            "to 0\nand it should set to the variable $time, if the hour marks the time step "
            "start\ne.g. like in \"1984 01 01 00\" for daily time steps -> parameter set to "
            "1440 or $time\n\n-------- error --------"
         << "[end-entry]";
    throw 63;
  }
  // An hourly step gives 24; a module that is off may have a step of 0 and gets 0 instead of a
  // division by zero.
  stepsPerDay = timeInterval > 0.0 ? torrix::kMinutesPerDay / timeInterval : 0.0;
  if (flowControl == 0)
    file.Close();
  else
    file.Keep();
}

// Closes a file that is still open when the module goes. This relies on controlFile being null
// once the file has been closed elsewhere, or it would be closed twice.
teilmodellklasse::~teilmodellklasse() {
  if (controlFile) std::fclose(controlFile);
}

void teilmodellklasse::CloseControlFile() {
  torrix::CloseControlFile(log, controlFileName, controlFile);
}

// A cell without a zone belongs to no process. Without a region grid every cell with a zone counts
// as own; otherwise the region value must equal this process's number.
bool teilmodellklasse::IsOwnCell(int row, int col) const {
  if (zoneGrid[row][col] == nodata) return false;
  return !partition.MPIRegions || partition.MPIRegions[row][col] == processNumber;
}

int teilmodellklasse::GetFlowControl() {
  return flowControl;
}

int teilmodellklasse::GetTimeInterval() {
  // Cuts off fractions of a minute: 7.5 gives 7 and 0.5 gives 0. Calculations that need the exact
  // step use timeInterval.
  return static_cast<int>(timeInterval);
}

int teilmodellklasse::GetSubStepCount() {
  return subStepCount;
}

void teilmodellklasse::SetSubStepCount(int n) {
  subStepCount = n;
}

// The flag holds 1 for an error waiting to be reported and 2 for one already written. A call that
// finds 1 writes the values and leaves 2; a call that finds 2 resets it to 0; a call that finds 0
// does nothing. The arguments are only printed, so callers may pass whatever helps to locate the
// cell.
void teilmodellklasse::ReportFPE(int i1, int i2, int i3, int i4, double a1, double a2, double a3,
                                 double a4, double a5) {
  int pending = 1;
  // The exchange succeeds for one thread only, even if several see the flag at 1. On failure it
  // overwrites pending with the value found, which is why the reset below uses a variable of its
  // own.
  if (fpeFlag.compare_exchange_strong(pending, 2)) {
    // Only the thread that took the report writes; the stream is guarded like every
    // message from inside a cell loop.
#pragma omp critical
    {
      *log << "INFO: fpe in i1: " << i1 << ", i2: " << i2 << ", i3: " << i3 << ", i4: " << i4
           << "\na1: " << a1 << " a2: " << a2 << " a3: " << a3 << " a4: " << a4 << " a5: " << a5
           << " "
           << "(module " << name << ")"
           << "[end-entry]";
    }
    return;
  }
  // A report was written: the next error may be reported again. A flag that another thread
  // raised meanwhile stays for the next cell.
  int reported = 2;
  fpeFlag.compare_exchange_strong(reported, 0);
}

void teilmodellklasse::ReportLoopFPE(int row, int column) {
  // The loop is over: its error is new, whatever an earlier loop's report left in the flag.
  fpeFlag.store(1);
  // Leaves the flag at 2, so the next call of ReportFPE that finds it there clears it.
  ReportFPE(row, column, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0);
}

double teilmodellklasse::Product(double a, double b) {
  return a * b;
}

// Values 2 and 5 with weights 1 and 3 give 17 / 4 = 4.25. Weights that add up to 0 give 0 instead
// of a division by zero.
double teilmodellklasse::WeightedMean(double a, double b, double wa, double wb) {
  if (wa + wb == 0.0) return 0.0;
  return (wa * a + b * wb) / (wa + wb);
}

// For a = 2, b = 6 and c = 3 the result is 12 / 3 = 4; equal b and c give 0, where the quotient
// has no value.
double teilmodellklasse::RatioTerm(double a, double b, double c) {
  if (b - c == 0.0) return 0.0;
  return b * a / (b - c);
}

// Stores the date of the step, from which the sun methods below take their year, so it has to run
// before them. A module that is off keeps its earlier date.
void teilmodellklasse::RunTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  currentDate = {hour, day, month, year};
  // An interval below 1 hour cannot be met more often than every step.
  const long shiftedHour = static_cast<long>(hour + minToIntEndHours);
  // The hour is shifted to the end of the step before the test: hour 23 with a shift of 1 and an
  // interval of 24 gives 24 % 24 = 0 and is logged. The first condition also keeps an interval of
  // 0 away from the remainder.
  if (outputInterval <= 1 || shiftedHour % outputInterval == 0) {
    *log << std::setw(20) << name << " " << day << "." << month << "." << year << " " << hour
         << ". h "
         << "(time of meteo data)"
         << "[end-entry]";
  }
}

// Sets up n tracers, numbered from 1. Only the pointer to the definitions is kept, so the array
// must live until ClearTracers, as TracerRows reads it. The zone table must be filled before,
// since MakeTracer sizes and labels the sums by it. Codes thrown in MakeTracer pass through
// ConstructionCode, whose result becomes the status.
void teilmodellklasse::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                       statisticsregistry* registry, int capacity) {
  *status = torrix::ConstructionCode([&] {
    tracerCount = n;
    if (n <= 0) return;
    tracerDefinitions = definitions;
    // Index 0 stays without a tracer, so that tracer t sits at position t; three tracers need four
    // entries.
    moduleTracers.resize(static_cast<std::size_t>(n) + 1);
    for (int t = 1; t <= n; ++t)
      MakeTracer(t, definitions[t], registry, capacity);
  });
}

// Builds one tracer in a fixed order: zone sums, file names, statistics, then the storage and flux
// grids. The statistics object gets a pointer into zoneSums, so that vector must have its final
// size first and must not be resized afterwards.
void teilmodellklasse::MakeTracer(int t, const tracerdefinition& definition,
                                  statisticsregistry* registry, int capacity) {
  moduletracer& tracer = moduleTracers[static_cast<std::size_t>(t)];
  // The decay over one step of this module; another module with another step has its own.
  tracer.decayFactor = torrix::TracerDecayFactor(timeInterval, definition);

  try {
    tracer.zoneSums.assign(static_cast<std::size_t>(zoneTable.zoneCount) + 1, zonerecord{});
  } catch (const std::bad_alloc&) {
    AllocError(2);
  }
  // Takes over only the code and the area share of each zone, with index 0 included; the other
  // fields keep their initial values. Without zone records the loop ends at once.
  for (int k = 0; zoneTable.zoneRecords && k <= zoneTable.zoneCount; ++k) {
    tracer.zoneSums[k].zonenwert = zoneTable.zoneRecords[k].zonenwert;
    tracer.zoneSums[k].rel = zoneTable.zoneRecords[k].rel;
  }

  // Three letters of the tracer and five of the module make up the name: path "out/", tracer
  // "tracer1" and module "soil_model" give "out/trasoil_.". Shorter names are used whole.
  const std::string stem = definition.path + definition.name.substr(0, 3) + name.substr(0, 5) + ".";
  tracer.statisticsFileName = stem + definition.statext.substr(0, 3);
  tracer.gridFileName = stem + definition.gridext.substr(0, 3);
  const std::string number = std::to_string(t);

  int statisticsStatus = 0;
  tracer.statistics = new zonalstatistic(
      &statisticsStatus, log, registry, capacity, RelCellArea, nrows, ncols, tracer.zoneSums.data(),
      zoneTable.zoneCount, definition.statcode, 99, tracer.statisticsFileName,
      gridFiles.DefaultOutputDirectory, outputList.count, outputList.codes);
  // The constructor hands its failure back as a status, so it is thrown here to end the setup. The
  // object is already stored in the tracer, where ClearTracers finds and deletes it.
  if (statisticsStatus != 0) throw statisticsStatus;
  tracer.statistics->WriteHeader("tracer concentration for tracer " + number + " (" +
                                     definition.name + ") ",
                                 name, registry, capacity);

  // A full table ends the run with the tracer grids' own message.
  const std::string fullTable = "no free grid left. Please contact the author to set the number "
                                "of available grids to a larger value " +
                                std::to_string(kGridTableLimit);
  tracer.storageGrid = AllocMatrix(1, nrows, 1, ncols, nrows);
  // The limits hold the process's rows within 1..nrows. Cells without a zone are marked nodata and
  // the others start at concentration 0; without a zone grid all cells of these rows start at 0.
  for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows); ++r) {
    double* row = tracer.storageGrid[r];
    const double* zones = zoneGrid ? zoneGrid[r] : nullptr;
    for (int c = 1; c <= ncols; ++c)
      row[c] = zones && zones[c] == nodata ? nodata : 0.0;
  }
  // A run that continues an earlier one takes the concentrations it left behind.
  if (storageReadControl == 1)
    ReadGrid(tracer.gridFileName.c_str(), &tracer.storageGrid, {.fillValue = nodata});
  // Comes after the optional read, so the entry gets the pointer of the filled grid. The index is
  // kept for ClearTracers, which gives back only entries with an index above 0.
  tracer.storageGridIndex = RegisterAtFreeEntry(
      tracer.gridFileName.c_str(), tracer.storageGrid, nullptr, 1,
      ("concstor_tracer_" + number + "_" + name).c_str(), definition.gridcode, 1, nrows, fullTable);
  if (storageReadControl == 1) gridTable[tracer.storageGridIndex].readAsStartState = true;

  // Shares the file name of the storage grid but is registered with code 0 in place of the
  // tracer's grid code, and is not read back when a run continues.
  tracer.fluxGrid = AllocMatrix(1, nrows, 1, ncols, nrows);
  tracer.fluxGridIndex = RegisterAtFreeEntry(tracer.gridFileName.c_str(), tracer.fluxGrid, nullptr,
                                             1, ("concflux_tracer_" + number + "_" + name).c_str(),
                                             0, 1, nrows, fullTable);
}

// Gathers for row r the rule and the grid rows of each tracer, so that cell loops need no lookup
// per cell. Tracer t is at position t - 1 of the result. The pointers lead into the module's grids
// and end with ClearTracers; the input row is null for a tracer without an input grid.
std::vector<teilmodellklasse::TracerRow> teilmodellklasse::TracerRows(int r) const {
  std::vector<TracerRow> rows;
  for (int t = 1; t <= tracerCount; ++t) {
    const moduletracer& m = moduleTracers[static_cast<std::size_t>(t)];
    rows.push_back({torrix::tracer::RuleOf(tracerDefinitions[t], m.decayFactor), m.storageGrid[r],
                    m.fluxGrid[r], m.inputGrid ? m.inputGrid[r] : nullptr});
  }
  return rows;
}

// Adds one value per own cell and tracer to the tracers' zone tables. Each lane serves a different
// tracer, so no two lanes add to the same table. value receives tracer, row and column; skip
// receives row and column and may be empty.
void teilmodellklasse::AddTracerTableValues(
    const std::function<TracerTableValue(int, int, int)>& value,
    const std::function<bool(int, int)>& skip) const {
  // Tracers with an inactive table are left out beforehand, so that value is not called for them;
  // lane numbers are therefore positions in this list, not tracer numbers.
  std::vector<int> active;
  for (int t = 1; t < static_cast<int>(moduleTracers.size()); ++t)
    if (moduleTracers[static_cast<std::size_t>(t)].statistics->Active()) active.push_back(t);
  if (active.empty()) return;
  const double nd = nodata;
  torrix::ForEachLaneInRowOrder(
      torrix::OwnCells(*this), static_cast<int>(active.size()),
      [&](int lane, int r, int first, int last) {
        const int t = active[static_cast<std::size_t>(lane)];
        zonalstatistic& table = *moduleTracers[static_cast<std::size_t>(t)].statistics;
        const double* zone = zoneGrid[r];
        const double* owner = partition.MPIRegions ? partition.MPIRegions[r] : nullptr;
        for (int c = first; c <= last; ++c) {
          // The same rule as IsOwnCell, with the row pointers fetched once per stretch of cells.
          if (zone[c] == nd || (owner && owner[c] != processNumber)) continue;
          if (skip && skip(r, c)) continue;
          const int code = static_cast<int>(zone[c]);
          // zoneIndex is read by code, so a code outside 0..maxZoneCode must not get there; such a
          // cell adds nothing.
          if (code < 0 || code > zoneTable.maxZoneCode) continue;
          const TracerTableValue v = value(t, r, c);
          table.AddValue(r, c, zoneTable.zoneIndex[code], v.value, v.weight);
        }
      });
}

// Undoes InitTracerGrids. The statistics go first, as they point into zoneSums, which is destroyed
// with the vector at the end. Each grid's table entry is given back before its matrix is freed, so
// the table does not keep an entry for freed memory. A second call finds an empty vector and does
// nothing.
void teilmodellklasse::ClearTracers() {
  for (std::size_t t = 1; t < moduleTracers.size(); ++t) {
    moduletracer& tracer = moduleTracers[t];
    if (tracer.statistics) {
      tracer.statistics->Free();
      delete tracer.statistics;
      tracer.statistics = nullptr;
    }
    if (tracer.storageGridIndex > 0) ReleaseGrid(tracer.storageGridIndex);
    FreeMatrix(tracer.storageGrid, 1, nrows, 1, ncols);
    if (tracer.fluxGridIndex > 0) ReleaseGrid(tracer.fluxGridIndex);
    FreeMatrix(tracer.fluxGrid, 1, nrows, 1, ncols);
  }
  moduleTracers.clear();
  tracerCount = 0;
  tracerDefinitions = nullptr;
}

// Ranks the zones of the grid "zonegrid_soilmodel" and gives every process the same result. All
// processes have to call it together, because it broadcasts first the failure code and then the
// tables. The grid pointer handed out still belongs to the grid table.
void teilmodellklasse::RankZones(double*** zoneGridOut, std::vector<zonerecord>& zonesOut,
                                 std::vector<int>& zoneIndexOut, int* zoneCountOut,
                                 int* maxCodeOut) {
  const int index = GetGridIndex("zonegrid_soilmodel");
  const gridentry& entry = gridTable[index];
  *zoneGridOut = entry.data;
  zonesOut.clear();
  zoneIndexOut.clear();
  *zoneCountOut = 0;
  *maxCodeOut = 0;

  // Process 0 ranks; a failure there is passed on, so that every process throws it instead
  // of waiting for results that will not come.
  int failure = 0, count = 0, maxCode = 0;
  if (processNumber == 0) {
    try {
      // The inner handler calls AllocError within the outer try, so an integer code thrown there
      // is also kept in failure and reaches the other processes.
      try {
        count = RankZoneGrid(entry.data, entry.fileName, zonesOut, zoneIndexOut, maxCode);
      } catch (const std::bad_alloc&) {
        AllocError(3);
      }
    } catch (int code) {
      failure = code;
    }
  }
  torrix::px::Broadcast(failure, 0);
  if (failure != 0) throw failure;
  torrix::BroadcastZoneTable(zonesOut, zoneIndexOut, count, maxCode);
  *zoneCountOut = count;
  *maxCodeOut = maxCode;
}

// Works in two passes over the grid: the first collects the zone codes, the second adds each
// cell's area to its zone, which is possible only after Finish has built the records and the code
// table. It returns the number of zones and throws 3 for a code out of range, 4 for too many zones
// and 7 for a grid without usable area.
int teilmodellklasse::RankZoneGrid(double** grid, const std::string& fileName,
                                   std::vector<zonerecord>& zones, std::vector<int>& codeTable,
                                   int& maxCode) {
  *log << "ranking zones from " << fileName << " for " << name << "[end-entry]";

  // Every valid cell of the whole grid, row by row within the row's column range.
  auto forEachCell = [&](auto&& visit) {
    for (int r = 1; r <= nrows; ++r) {
      const double* row = grid[r];
      const int first = zoneTable.columnRanges ? zoneTable.columnRanges[r].first : 1;
      const int last = zoneTable.columnRanges ? zoneTable.columnRanges[r].last : ncols;
      for (int c = first; c <= last; ++c)
        if (row[c] != nodata) visit(r, c, row[c]);
    }
  };

  torrix::ZoneRanking ranking(kMaxRankedZones);
  forEachCell([&](int, int, double value) {
    const double rounded = ZoneCode(value);
    // The negated form also refuses NaN, which fails both comparisons, before the value is turned
    // into an int.
    if (!(rounded >= 0.0 && rounded <= kMaxZoneCode)) {
      *log << "FATAL: wrong zone index in " << fileName << "!\n Zones have to range from 0 to "
           << kMaxZoneCode << "!"
           << "[end-entry]";
      throw 3;
    }
    if (!ranking.Note(static_cast<int>(rounded), value)) {
      *log << "FATAL: too much zones in " << fileName << ", (max. " << kMaxRankedZones << "!)"
           << "[end-entry]";
      throw 4;
    }
  });
  const int count = ranking.Count();
  maxCode = ranking.MaxCode();
  ranking.Finish({0.0, 0.0, 1.0, 1.0, 0.0}, zones, codeTable);

  // The zone of a cell is found by the same rounded code that ranked it.
  forEachCell([&](int r, int c, double value) {
    // codeTable leads from the code to the position of its record in zones. Without a RelCellArea
    // grid each cell weighs 1, so the weights simply count cells.
    torrix::AddZoneCell(zones[codeTable[static_cast<int>(ZoneCode(value))]],
                        RelCellArea ? RelCellArea[r][c] : 1.0);
  });

  // The total can be 0 even with zones present, when all their cells have weight 0.
  const double total = torrix::SetZoneShares(zones.data(), count, cellsize);
  if (count == 0 || total == 0.0) {
    *log << "FATAL: all cells in " << fileName << " are NODATA!"
         << "[end-entry]";
    throw 7;
  }

  // A second, separate limit: the ranking itself accepts up to kMaxRankedZones, but a module can
  // only work with kMaxModuleZones.
  if (count > kMaxModuleZones) {
    *log << "FATAL: too much subbasins (" << count << ") in " << name << " (max. "
         << kMaxModuleZones << "). Ende!"
         << "[end-entry]";
    throw 4;
  }
  return count;
}

// This and the following sun methods pass on to sunGeometry with the year of currentDate, which
// gives the month lengths and the day of the year.
double teilmodellklasse::SolarDeclination(long day, int month) {
  return sunGeometry.SolarDeclination(day, month, currentDate.year);
}

double teilmodellklasse::EquationOfTime(long day, int month) {
  return sunGeometry.EquationOfTime(day, month, currentDate.year);
}

double teilmodellklasse::SunElevation(long day, int month, double latitudeDeg, double longitudeDeg,
                                      double hour) {
  return sunGeometry.SunElevation(day, month, currentDate.year, latitudeDeg, longitudeDeg, hour);
}

void teilmodellklasse::SunPosition(long day, int month, double* azimuth, double* elevation,
                                   double latitudeDeg, double longitudeDeg, double hour) {
  sunGeometry.SunPosition(day, month, currentDate.year, azimuth, elevation, latitudeDeg,
                          longitudeDeg, hour);
}

// Takes aspect, slope angle, sun azimuth and zenith angle in radians, in that order; with a slope
// of 0 the result is the cosine of d, whatever the two azimuths are.
double teilmodellklasse::CosIncidenceAngle(double a, double b, double c, double d) {
  return torrix::CosAngleBetween(a, b, c, d);
}

void teilmodellklasse::SunriseSunset(long day, int month, double* sunrise, double* sunset,
                                     double latitudeDeg, double longitudeDeg) {
  sunGeometry.SunriseSunset(day, month, currentDate.year, sunrise, sunset, latitudeDeg,
                            longitudeDeg);
}

// Needs the date set by RunTimeStep and a time step above 0, because the dark hours are divided by
// the step length; the constructor ensures the latter for a running module.
void teilmodellklasse::ComputeDaylightFraction() {
  daylight = sunGeometry.DaylightOfStep(currentDate, timeInterval, minToIntEndHours);
}
