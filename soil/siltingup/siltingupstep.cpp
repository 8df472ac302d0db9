// siltingupclass: the time step. For every own cell the rain pause, the days since tillage and
// the kinetic energy of the rain event give the silting disposition and the infiltration
// capacity of the sealed surface (siltingup_kernels.h, or the section's formulas); what the
// surface cannot take in leaves the water input as direct runoff. Then the response units'
// members take their masters' values, the statistics tables their rows and the grids their
// output.
#include "soil/siltingup/siltingup.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/responseunits.h"
#include "core/tracerbucket.h"
#include "core/tracerdefinition.h"
#include "core/zonalstatistic.h"
#include "soil/siltingup/siltingupexpressions.h"
#include "tables/landusetable.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Carries out the module's time step. RunTimeStep clears the sums, restores the rain's tracer
// concentrations, computes this process's cells, copies masters to members and only then sums and
// writes. ComputeCells goes through the cells row by row, takes land use and soil data from
// GatherCell, and splits the water into input and direct runoff. It overwrites the water input
// grid and the tracers' input concentrations in place, so whatever reads them afterwards sees the
// values left by the sealed surface. Kinetic energy and rain pause carry over from step to step in
// their grids.
constexpr int kSoilTypeCode = 32;

} // namespace

namespace kern = torrix::silting;

// Holds what the tables say about one cell. The soil member points into the soil table instead of
// holding a copy, so the struct is meant for use within the cell loop. A cell without a land use
// in layer 1 keeps the defaults: no tillage and a tillage time of 0.
struct siltingupclass::CellInput {
  int tillageCount = 0;
  const int* tillageDays = nullptr; // d_0..d_m; null: none
  bool tillage = false;             // d_0 at or above the bound of "none"
  double tillageTime = 0.0;         // T [d]
  double cover = 0.0;               // residue and vegetation [0..1]
  double grainDiameter = 0.0;       // D_g [um]
  const soil_table_entry* soil = nullptr;
};

siltingupclass::CellInput siltingupclass::GatherCell(int r, int c) const {
  CellInput in;
  const double nd = nodata;
  const std::vector<landuse_table_entry>* landuses = parameterTables.landuseTable;
  auto entryOf = [&](double code) -> const landuse_table_entry* {
    // Written as a negated comparison so that NaN is turned away too, before the cast to an index.
    // A null result means that the code has no record.
    if (!landuses || code == nd || !(code >= 1.0)) return nullptr;
    const auto i = static_cast<std::size_t>(code);
    return i < landuses->size() ? &(*landuses)[i] : nullptr;
  };
  const landuse_table_entry* first = entryOf(landuseLayers[1][r][c]);
  // The lowest layer that holds a land use gives the cover of the vegetation.
  int k = 1;
  // Searches from the highest layer number down. If layer 3 is nodata and layer 2 holds a code, k
  // becomes 2; if neither holds one, k stays 1.
  for (int l = layerCount; l >= 2; --l)
    if (landuseLayers[static_cast<std::size_t>(l)][r][c] != nd) {
      k = l;
      break;
    }
  const landuse_table_entry* lowest = entryOf(landuseLayers[static_cast<std::size_t>(k)][r][c]);
  if (!lowest) lowest = first;
  const torrix::ModelDate& d = currentDate;
  const int day = static_cast<int>(d.day), month = static_cast<int>(d.month);
  const int year = static_cast<int>(d.year);
  double residue = 0.0;
  // Tillage days and residue come from layer 1, whichever layer gives the vegetation cover.
  if (first) {
    first->GetSoilTillageDays(in.tillageCount, in.tillageDays);
    residue = first->ResidueCoverAtDate(log, day, month, year, 1, r, c, elevation[r][c]);
  }
  in.tillage = in.tillageDays && kern::HasTillage(in.tillageDays[0]);
  const double vegetation = coverLayers[static_cast<std::size_t>(k)][r][c];
  // The two covers are added and limited to 1: a residue of 0.7 and a vegetation of 0.6 give 1,
  // not 1.3. Vegetation without data counts as 0.
  in.cover = std::min(1.0, residue + (vegetation == nd ? 0.0 : vegetation));
  // Tillage can only be true when layer 1 has a record, and lowest falls back to that record, so
  // the pointer is not null here.
  if (in.tillage)
    in.tillageTime = kern::TimeSinceTillage(in.tillageCount, in.tillageDays,
                                            lowest->DayOfYear(day, month, year));

  const std::vector<soil_table_entry>* soils = parameterTables.soilTable;
  const double code = soilTypes[r][c];
  const int count = soils ? static_cast<int>(soils->size()) - 1 : 0;
  // Record 0 is not a soil type: a table of 13 entries accepts 1 to 12. A code such as 2.5 is
  // refused instead of being cut to 2, and NaN fails the first comparison.
  if (!(code >= 1.0 && code <= count && code == std::trunc(code))) {
#pragma omp critical
    *log << "FATAL: " << name << ": soil type " << code << " of the grid soil_types at row " << r
         << ", column " << c << " is not a record of the soil table (1 to " << count << ")"
         << "[end-entry]";
    throw kSoilTypeCode;
  }
  in.soil = &(*soils)[static_cast<std::size_t>(code)];
  kern::GrainSizes grains;
  std::copy(in.soil->GrainSizeDist.begin(), in.soil->GrainSizeDist.end(), grains.begin());
  in.grainDiameter = kern::MeanGrainDiameter(grains);
  return in;
}

void siltingupclass::RunTimeStep(long hour, long day, long month, long year) {
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  if (flowControl == 0) return;
  // Looked up once, in the first step instead of the constructor, so that a grid registered after
  // this module was made still counts.
  if (!surfaceRoutingKnown) {
    // Its stack counts too (the lookup that reads on past the entries without a grid).
    const torrix::GridSpec& weights =
        torrix::SpecOf(torrix::kSiltingUpGrids, torrix::SiltingUpGrid::surfaceRouting);
    surfaceRouting = FindGrid(std::string(weights.name).c_str(), true) > 0;
    surfaceRoutingKnown = true;
  }
  for (Table& t : tables)
    if (t.statistics) t.statistics->ResetSums();
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    moduleTracers[t].statistics->ResetSums();
  // Has to come before the cells are computed. Otherwise a concentration that this module changed
  // in the last step would be taken for the rain's and changed again.
  RestoreRainConcentration();
  ComputeCells();
  // Members of response units take their masters' values, on whatever process these lie.
  std::vector<double**> copied{surfaceStorage, tillageTime, rainPause,   kineticEnergy,
                               disposition,    inputGrid,   directRunoff};
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    copied.insert(copied.end(), {moduleTracers[t].storageGrid, moduleTracers[t].fluxGrid,
                                 moduleTracers[t].inputGrid});
  // Comes before the sums and the output, which would otherwise use values that the members have
  // not yet taken over.
  torrix::CopyMemberCells(*this, zoneGrid, hruGrid, hruMasterGrid, copied);
  // Kept only after the copy to the members, so that the comparison in the next step also fits
  // their cells.
  KeepRainConcentration();
  const zonalstatistic::GridCells cells = zonalstatistic::CellsOf(*this, zoneGrid);
  std::vector<zonalstatistic::GridSum> sums;
  double** const summed[2] = {disposition, directRunoff};
  // The position t joins a table to its grid; a table without statistics is left out of the sums.
  for (std::size_t t = 0; t < tables.size(); ++t)
    if (tables[t].statistics) sums.push_back({tables[t].statistics.get(), summed[t], {}});
  zonalstatistic::AddGrids(cells, sums);
  for (Table& t : tables)
    if (t.statistics) t.statistics->MPIReduce(year, month, day, hour, 1);
  ownedGrids.WriteDue();
  CollectTracerStatistics(year, month, day, hour);
}

void siltingupclass::RestoreRainConcentration() {
  for (std::size_t t = 1; t < rainCopies.size(); ++t) {
    const RainCopy& copy = rainCopies[t];
    double** input = moduleTracers[t].inputGrid;
    if (!copy.found || !input) continue;
    for (long r = firstRow; r <= lastRow; ++r)
      for (int c = 1; c <= ncols; ++c) {
        // A value read anew since is the rain's; one still as written goes back.
        if (input[r][c] == copy.written[r][c]) input[r][c] = copy.found[r][c];
        copy.found[r][c] = input[r][c];
      }
  }
}

void siltingupclass::KeepRainConcentration() {
  for (std::size_t t = 1; t < rainCopies.size(); ++t) {
    const RainCopy& copy = rainCopies[t];
    double** input = moduleTracers[t].inputGrid;
    if (!copy.written || !input) continue;
    for (long r = firstRow; r <= lastRow; ++r)
      std::copy(input[r] + 1, input[r] + ncols + 1, copy.written[r] + 1);
  }
}

void siltingupclass::CollectTracerStatistics(long year, long month, long day, long hour) {
  // The direct runoff weighs its concentration.
  AddTracerTableValues([&](int t, int r, int c) {
    return TracerTableValue{moduleTracers[static_cast<std::size_t>(t)].fluxGrid[r][c],
                            directRunoff[r][c]};
  });
  std::vector<GridOutput> outputs;
  // The values are added to the tables above before MPIReduce is called for each tracer, and the
  // concentration grids are collected here for a single output call.
  for (std::size_t t = 1; t < moduleTracers.size(); ++t) {
    moduleTracers[t].statistics->MPIReduce(year, month, day, hour, 1);
    outputs.push_back({this, moduleTracers[t].fluxGridIndex});
    outputs.push_back({this, moduleTracers[t].storageGridIndex});
  }
  WriteGridOutputs(outputs);
}

void siltingupclass::ComputeCells() {
  const double nd = nodata;
  const double dt = timeInterval;
  const double process = processNumber;
  const bool expressions = settings.method == 3;
  // Only method 2 uses the values read from the section; method 1 works with the defaults of the
  // structure.
  const kern::Parameters parameters =
      settings.method == 2 ? settings.parameters : kern::Parameters{};
  // Without a surface routing grid the storage is set to 0 before each cell is computed, so no
  // water is carried over from an earlier step.
  const bool clearStorage = !surfaceRouting;
  double** const masters = SpinUp != 0 ? hruMasterGrid : nullptr;
  torrix::ForEachRow(torrix::OwnCells(*this), [&](int r, int first, int last) {
    std::vector<TracerRow> tracers = TracerRows(r);
    const double* zone = zoneGrid[r];
    const double* owner = partition.MPIRegions ? partition.MPIRegions[r] : nullptr;
    const double* master = masters ? masters[r] : nullptr;
    double* P = inputGrid[r];
    using Id = torrix::SiltingUpGrid;
    const auto row = contractGrids.Row(r);
    double* S = row[Id::surfaceStorage];
    double* Cv = row[Id::disposition];
    double* RP = row[Id::rainPause];
    double* KE = row[Id::kineticEnergy];
    double* T = row[Id::tillageTime];
    double* QD = row[Id::directRunoff];
    const int zones = zoneTable.maxZoneCode;
    // The row's own evaluator and variables; the expressions are shared and only read.
    std::optional<torrix::SiltingUpExpressions> formulas;
    if (expressions) formulas.emplace(settings.expressions, settings.capacityExpression, name, log);
    for (int c = first; c <= last; ++c) {
      if (zone[c] == nd || (owner && owner[c] != process)) continue;
      // In a spin-up run, cells without a value in the masters grid are skipped.
      if (master && master[c] == nd) continue;
      if (clearStorage) S[c] = 0.0;
      const CellInput in = GatherCell(r, c);
      const double water = P[c] == nd ? 0.0 : P[c];
      const double I = kern::RainIntensity(water, dt);
      // The rain pause is updated first, because EventEnergy below compares the new value with the
      // zone's minimum pause.
      RP[c] = kern::RainPauseAfter(RP[c], I, dt);
      const int code = static_cast<int>(zone[c]);
      // A code outside the table gives index 0 instead of a read past the end of zoneIndex.
      const int zoneIndex = code >= 0 && code <= zones ? zoneTable.zoneIndex[code] : 0;
      const double minimumPause = rainPauses.minimum[static_cast<std::size_t>(zoneIndex)];
      double V = 0.0;
      if (formulas) {
        torrix::SiltingUpExpressions::CellValues v;
        v.parameters = in.soil->SU_PAR;
        v.grainDiameter = in.grainDiameter;
        // The grain sizes are stored as sand, silt and clay, while the formulas take sand, clay
        // and silt as L, M and N; the named members keep the two orders apart.
        v.sand = in.soil->GrainSizeDist[0];
        v.silt = in.soil->GrainSizeDist[1];
        v.clay = in.soil->GrainSizeDist[2];
        v.tillageTime = in.tillageTime;
        v.intensity = I;
        // The first pass sees the energy from before this step. The new energy depends on W from
        // that pass, so it can only be given to the second one.
        v.energy = KE[c];
        v.dt = dt;
        const torrix::SiltingUpExpressions::Law law = formulas->FirstPart(v, r, c);
        Cv[c] = law.disposition;
        KE[c] = kern::EventEnergy(KE[c], in.tillageTime, RP[c], minimumPause, I, law.energyPerMm,
                                  in.cover, dt);
        // Must follow the assignment to KE[c], since the capacity belongs to the energy that
        // includes this step's rain.
        V = formulas->Capacity(KE[c], r, c);
      } else {
        const double sand = in.soil->GrainSizeDist[0];
        const double finalCapacity =
            kern::FinalInfiltrationCapacity(parameters, in.grainDiameter, sand);
        const double e = kern::EnergyPerMm(I);
        // The disposition and then the energy are stored before StepCapacity, which reads both
        // back from the grids.
        Cv[c] = kern::SiltingDisposition(parameters, sand, in.grainDiameter, in.tillageTime);
        KE[c] = kern::EventEnergy(KE[c], in.tillageTime, RP[c], minimumPause, I, e, in.cover, dt);
        V = kern::StepCapacity(parameters.A, finalCapacity, Cv[c], KE[c], dt);
      }
      T[c] = in.tillageTime;
      const double storage = S[c] == nd ? 0.0 : S[c];
      const kern::Water w = kern::SealedSurfaceWater(water, storage, V, in.tillage);
      for (TracerRow& t : tracers) {
        const double cS = t.store[c] == nd ? 0.0 : t.store[c];
        const double cIn = t.input && t.input[c] != nd ? t.input[c] : 0.0;
        // The tracer step gets the water and storage from before the split together with the two
        // resulting amounts, so the concentrations refer to the same balance as the water.
        const torrix::tracer::SiltingTracer out = torrix::tracer::SiltingUpStep(
            t.rule, cS, cIn, {water, storage, w.directRunoff, w.input});
        t.flux[c] = out.directRunoffConc;
        if (t.input) t.input[c] = out.inputConc;
        t.store[c] = 0.0; // S is empty
      }
      // The rain in the grid is replaced by the part that enters the surface; the rest is in the
      // direct runoff.
      P[c] = w.input;
      S[c] = w.storage;
      QD[c] = w.directRunoff;
    }
  });
}
