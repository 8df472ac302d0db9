// The temperature pre-run of the soil heat; see soil/heat/soilheatprerun.h.
#include "soil/heat/soilheatprerun.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/teilmod.h"
#include "soil/heat/soilheat.h"
#include "soil/heat/soiltemperatureprerun.h"
#include "tables/landusetable.h"
#include "tables/soiltable.h"

#include <cstddef>
#include <vector>

namespace torrix {

namespace {

const char* const kGridTableFull = "no more free grids in memory, (max. 1000)!";

// Every own cell adds its air temperature to the day's and the run's sums; at the end of a day
// the day's mean goes into the degree-days and the day's sum starts again.
void DegreeDayRegion(const modelobject& module, const TemperaturePreRun& work,
                     double* const* temperature, bool endOfDay) {
  // Grid 1 of the module's table serves as the mask: a cell with nodata there adds nothing to the
  // sums.
  const double* const* zones = module.gridTable[1].data;
  const double nodata = module.nodata;
  // PreSpinUp raises daySteps before it calls this function, so the count includes the current
  // step and is at least 1 when the division below is made.
  const double steps = work.daySteps;
  double* const* daily = work.dailyTemperature;
  double* const* annual = work.annualTemperature;
  double* const* freezing = work.freezingDegreeDays;
  double* const* thawing = work.thawingDegreeDays;
  ForEachCell(OwnCells(module), [=](int r, int c) {
    if (zones[r][c] == nodata) return;
    const double t = temperature[r][c];
    daily[r][c] += t;
    annual[r][c] += t;
    // The mean divides by the steps actually summed, not by a fixed number per day. A run that
    // starts late and has 8 steps with a sum of -16 by the end of its first day thus gives a mean
    // of -2 degC.
    if (endOfDay) {
      AddDayMean(daily[r][c] / steps, freezing[r][c], thawing[r][c]);
      // Only the day's sum is cleared; the annual sum goes on growing until SoilTemperatureRegion
      // divides it.
      daily[r][c] = 0.0;
    }
  });
}

// The grids and values that every cell's start profile reads.
struct ProfileInputs {
  // The struct holds borrowed pointers. InitSoilTemperatures fills it once, and the tables, grids
  // and settings behind it must outlive the cell loop.
  const std::vector<soil_table_entry>* soils = nullptr;
  const std::vector<landuse_table_entry>* landuses = nullptr;
  const double* const* soilTypes = nullptr;
  const double* const* landuse = nullptr;  // "landuse1"; null: none
  const double* const* heatFlux = nullptr; // "HeatFlux_Lower_Boundary_Condition"; null: none
  double*** theta = nullptr;
  double*** heights = nullptr;
  double*** temperatures = nullptr; // "Soil_Temperature_Stack"
  int n = 0;
  double periodDays = 0.0;
  // Counts the steps of the whole pre-run and is the divisor of the mean temperature, while
  // periodDays is the length of the same run as a time.
  int totalSteps = 0;
  const SoilHeatSettings* settings = nullptr;
};

// Every own cell turns its sum of air temperatures into the mean and gets its start profile.
void SoilTemperatureRegion(const modelobject& module, const TemperaturePreRun& work,
                           const ProfileInputs& in) {
  const double* const* zones = module.gridTable[1].data;
  const double nodata = module.nodata;
  ForEachCell(OwnCells(module), [&work, &in, zones, nodata](int r, int c) {
    if (zones[r][c] == nodata) return;
    const SoilHeatSettings& s = *in.settings;
    // A reference into the work grid: the division replaces the sum by the mean in place, and
    // InitSoilTemperatures later writes that grid. This region may therefore run just once per
    // pre-run. A sum of -1460 over 730 steps becomes -2 degC.
    double& annual = work.annualTemperature[r][c];
    annual /= in.totalSteps;
    const soil_table_entry& soil = (*in.soils)[static_cast<std::size_t>(in.soilTypes[r][c])];

    PreRunClimate climate;
    climate.meanTemperature = annual;
    climate.freezingDegreeDays = work.freezingDegreeDays[r][c];
    climate.thawingDegreeDays = work.thawingDegreeDays[r][c];
    climate.periodDays = in.periodDays;
    // A negative n-factor means none given. Both start that way, so a cell without a usable land
    // use reaches the fallback to the section's values.
    climate.nFactorFreezing = -1.0;
    climate.nFactorThawing = -1.0;
    // Without a land-use grid the code becomes nodata, which fails the test below and leaves the
    // table unread.
    const double code = in.landuse ? in.landuse[r][c] : nodata;
    const int entry = static_cast<int>(code);
    // Record 0 isn't used, and the code must lie below the table's size: with 12 entries, codes 1
    // to 11 are looked up. Other codes leave both factors at -1.
    if (code > nodata && in.landuses && entry >= 1 &&
        entry < static_cast<int>(in.landuses->size())) {
      const landuse_table_entry& landuse = (*in.landuses)[static_cast<std::size_t>(entry)];
      climate.nFactorFreezing = landuse.GetNFactorFreezing(1);
      climate.nFactorThawing = landuse.GetNFactorThawing(1);
    }
    // A land use that gives no n-factor takes the section's.
    if (climate.nFactorFreezing < 0.0) climate.nFactorFreezing = s.dTModNFactorFreezing;
    // Each factor falls back by itself, so a land use may give one and take the other from the
    // section. 0 is a valid factor and is kept.
    if (climate.nFactorThawing < 0.0) climate.nFactorThawing = s.dTModNFactorThawing;
    // Without the grid the cells share the constant kGeothermalHeatFlux.
    climate.heatFlux = in.heatFlux ? in.heatFlux[r][c] : kGeothermalHeatFlux;

    // The column points straight at the soil table and the cell's layers, without copies, so it is
    // valid only while those stay in place.
    PreRunColumn column;
    column.n = in.n;
    column.thickness = soil.thickness.data();
    column.thetaSat = soil.theta_sat.data();
    column.theta = in.theta[r][c];
    column.lambdaSolid = soil.DryThermalConduct.data();
    column.height = in.heights[r][c];
    column.lambdaWater = s.dTModLamWat;
    column.lambdaIce = s.dTModLamIce;
    // The profile is written directly into the registered temperature stack, so no copying back is
    // needed afterwards.
    InitialTemperatureProfile(column, climate, in.temperatures[r][c]);
  });
}

// A grid of the band written whole by process 0 (gathered from the others first).
void WriteWholeGrid(modelobject& module, int index, double** grid, const char* name) {
  // The gathering needs the strips of all processes, so it stands before the test for process 0.
  // Moving it inside that test would leave process 0 without its partners.
  double** whole = module.MPIGatherGridStrips(index, grid);
  // Frees the gathered matrix on leaving the function, also when WriteGrid throws. The band's own
  // grid is never freed here.
  struct Release {
    modelobject& o;
    double** g;
    ~Release() {
      if (g) o.FreeMatrix(g, 1, o.nrows, 1, o.ncols);
    }
  } release{module, whole};
  // When there is no gathered matrix, the band's own grid is written instead.
  if (module.processNumber == 0)
    module.WriteGrid(name, whole ? whole : grid, module.gridFiles.WriteAsciiGrids,
                     module.gridFiles.WriteDoubleGrids);
}

// A stack of the band with levels 0..levels: as text by process 0 from the whole stack, binary by
// every process together.
void WriteWholeStack(modelobject& module, int index, double*** stack, int levels,
                     const char* name) {
  const bool ascii = module.gridFiles.WriteAsciiGrids;
  const bool doublePrecision = module.gridFiles.WriteDoubleGrids;
  // Binary output has to be reached by every process with its own part of the stack, so it returns
  // before the gathering and the test for process 0 that the text form needs.
  if (!ascii) {
    module.WriteStack(name, stack, levels, false, doublePrecision);
    return;
  }
  // With one process the band is already the whole stack; the pointer stays null, and the write
  // below takes the stack itself.
  double*** whole = module.processCount > 1 ? module.MPISyncStack(index, stack) : nullptr;
  struct Release {
    modelobject& o;
    double*** s;
    ~Release() {
      if (s) o.Free3DMatrix(s, 1, o.nrows);
    }
  } release{module, whole};
  if (module.processNumber == 0)
    module.WriteStack(name, whole ? whole : stack, levels, true, doublePrecision);
}

} // namespace

// Registers four zero-filled grids, which hold the sums across the steps of the pre-run.
TemperaturePreRun::TemperaturePreRun(modelobject& module) : grids(module, kGridTableFull) {
  using Id = TemperaturePreRunGrid;
  // targets and ids run in parallel: entry i of one names the member that receives the grid of
  // entry i of the other. Both must be changed together.
  double*** const targets[] = {&freezingDegreeDays, &thawingDegreeDays, &dailyTemperature,
                               &annualTemperature};
  const Id ids[] = {Id::freezingDegreeDays, Id::thawingDegreeDays, Id::dailyTemperature,
                    Id::annualTemperature};
  try {
    for (std::size_t i = 0; i < 4; ++i) {
      const GridSpec& spec = SpecOf(kTemperaturePreRunGrids, ids[i]);
      *targets[i] = grids
                        .Make(spec, std::string(spec.name), 0, module.firstRow, module.lastRow, 0.0,
                              OwnedGrids::Fill::OwnCells)
                        .grid;
    }
  } catch (...) {
    // A constructor that throws never gets its destructor run, so grids made before the failure
    // are released here before the error is passed on.
    grids.Release(true);
    throw;
  }
}

TemperaturePreRun::~TemperaturePreRun() {
  grids.Release(false);
}

void SoilHeat::PreSpinUp(modelobject& module, long hour) {
  // The air temperature is looked up again at each call, so no pointer is kept from one step to
  // the next.
  GridSet<TemperaturePreRunGrid> air(kTemperaturePreRunGrids);
  air.Need(TemperaturePreRunGrid::air);
  air.Resolve(module);
  // The check comes before the work grids are made, so a refused pre-run registers nothing. If
  // both causes hold, the message names the section, not the grid.
  if (settings.heatTransferMode <= 0 || !air.Has(TemperaturePreRunGrid::air)) {
    *module.log << "FATAL: heat transfer model not active in unsatzon_model. This is required "
                   "for pre-SpinUp! ";
    if (settings.heatTransferMode <= 0)
      *module.log << "([SpinUp] asks for the temperature pre-run, but [heat_transfer] of "
                  << module.controlFileName
                  << " is absent or its first value is not above 0 (read: "
                  << settings.heatTransferMode << "); a value above 0 switches heat transfer on)";
    else
      *module.log << "(heat transfer is on, but no grid temperature, the air temperature the "
                     "pre-run sums, is in memory)";
    *module.log << "[end-entry]";
    throw kPreRunWithoutHeatCode;
  }
  // The first step creates the sums and later steps reuse them, so no separate start call is
  // needed.
  if (!preRun_) preRun_ = std::make_unique<TemperaturePreRun>(module);
  TemperaturePreRun& work = *preRun_;
  // Both counters go up before the region runs, because the day's mean divides by daySteps with
  // this step included.
  ++work.daySteps;
  ++work.totalSteps;
  const bool endOfDay = EndsDay(hour, module.minToIntEndHours);
  DegreeDayRegion(module, work, air[TemperaturePreRunGrid::air], endOfDay);
  // Cleared only after DegreeDayRegion has divided by it; totalSteps runs on for the mean of the
  // whole run.
  if (endOfDay) work.daySteps = 0;
}

void SoilHeat::InitSoilTemperatures(const SoilHeatHost& host) {
  // Without a pre-run nothing changes, and initialTemperaturesPending keeps its value, so a
  // profile owed from set-up is still made by the first step.
  if (!preRun_) return;
  teilmodellklasse& module = host.grids.module;
  TemperaturePreRun& work = *preRun_;
  using Id = TemperaturePreRunGrid;
  // The stack is the soil heat's own, registered at set-up with heat transfer on.
  const std::string stackName(torrix::SpecOf(kTemperaturePreRunGrids, Id::temperatures).name);
  const OwnedGrid* stack = host.grids.Find(stackName);
  if (!stack) module.GridNotFound(stackName);
  const int stackIndex = stack->index;
  const int n = host.grids.layers;
  // The land use and the lower heat flux may be absent; their pointers are then null, and the cell
  // loop picks its substitutes.
  GridSet<Id> grids(kTemperaturePreRunGrids);
  for (Id id : {Id::soilTypes, Id::landuse, Id::lowerHeatFlux})
    grids.Need(id);
  grids.Resolve(module);

  ProfileInputs in;
  in.soils = module.parameterTables.soilTable;
  in.landuses = module.parameterTables.landuseTable;
  in.soilTypes = grids[Id::soilTypes];
  in.landuse = grids[Id::landuse];
  in.heatFlux = grids[Id::lowerHeatFlux];
  in.theta = host.grids.Find("theta")->stack;
  in.heights = host.grids.Find("geodetic_heads")->stack;
  in.temperatures = stack->stack;
  in.n = n;
  in.periodDays = PreRunPeriod(work.totalSteps, module.timeInterval);
  in.totalSteps = work.totalSteps;
  in.settings = &settings;
  // Has to precede the writing below: it turns annualTemperature from a sum into a mean and fills
  // the temperature stack.
  SoilTemperatureRegion(module, work, in);

  // Each under its registry name.
  const auto write = [&](Id id, double** grid) {
    const std::string name(torrix::SpecOf(kTemperaturePreRunGrids, id).name);
    // The work grid is found again by its contract name, under which the constructor registered
    // it, to get the index that the gathering needs.
    WriteWholeGrid(module, work.grids.Find(name)->index, grid, name.c_str());
  };
  write(Id::freezingDegreeDays, work.freezingDegreeDays);
  write(Id::thawingDegreeDays, work.thawingDegreeDays);
  write(Id::annualTemperature, work.annualTemperature);
  WriteWholeStack(module, stackIndex, in.temperatures, n, stackName.c_str());

  // The sums are released after they have been written. From the reset below on, work refers to a
  // destroyed object and must not be used.
  work.grids.Release(true);
  // With the pointer empty, a second call returns at once, and another PreSpinUp would start from
  // fresh sums.
  preRun_.reset();
  // The profile is set: the regular run keeps it instead of the one the set-up owes.
  initialTemperaturesPending = false;
}

} // namespace torrix
