// unsatzonmodellklasse: the grids of a step, resolved once, the cell loop of the column step
// (soil/columnstep.h holds the column's formulas) and the takeover of an external groundwater
// table (soil/externaltable.h).
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "soil/externaltable.h"
#include "soil/irrigationthresholds.h"
#include "soil/unsatzon.h"
#include "soil/unsatzonstepgrids.h"
#include "tables/landusetable.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Nothing checks the sign here: a negative k turns into a huge index, so the caller must hold k at
// 0 or above.
std::size_t At(int k) {
  return static_cast<std::size_t>(k);
}

} // namespace

// Names are looked up here so that the cell loop only follows raw pointers. A null pointer mostly
// means that a feature is off: RowInput, FillCellInput and StoreCellResults test it and leave the
// feature out. Pointers used there without a test, such as theta, heads, heights and level, need
// their grids registered before this runs.
unsatzonmodellklasse::StepGrids unsatzonmodellklasse::ResolveStepGrids() {
  StepGrids g;
  // An index of 0 or below counts as not found and gives null, which the later code reads as "no
  // such grid in this run".
  auto optional = [&](const std::string& gridName) -> double** {
    const int index = FindGrid(gridName.c_str(), false);
    return index > 0 ? gridTable[index].data : nullptr;
  };
  // Unlike optional, the index is used as it comes, with no branch for a missing grid.
  auto required = [&](const std::string& gridName) -> double** {
    return gridTable[GetGridIndex(gridName.c_str())].data;
  };
  auto owned = [&](const std::string& gridName) -> double** {
    const OwnedGrid* o = Owned(gridName);
    return o ? o->grid : nullptr;
  };
  auto stack = [&](const std::string& gridName) -> double*** {
    const OwnedGrid* o = Owned(gridName);
    return o ? o->stack : nullptr;
  };
  const int m = landuseLayerCount;
  g.input = inputGridIndex > 0 ? gridTable[inputGridIndex].data : nullptr;
  g.soilTypes = soilTypes_;
  g.glacier = glacierFraction_;
  g.zones = zoneGrid;
  g.subbasins = soilZoneGrid_;
  // Only a spin-up run looks for this grid. If it is then absent, ComputeCells finds no master
  // cell and computes none.
  g.masters = SpinUp != 0 ? optional("MasterHydrologicResponseUnits") : nullptr;
  g.potentialEvaporation = required("potential_evaporation");
  g.realEvaporation = required("real_evaporation");
  // Size m + 1 lets the land-use layer number serve as the index. With m = 3 the loop takes
  // pot_transpiration0 to pot_transpiration3 but landuse1 to landuse3: layer 0 has transpiration
  // only, and its landuse, cover and rootDepth entries stay null.
  g.potentialTranspiration.assign(At(m) + 1, nullptr);
  g.realTranspiration.assign(At(m) + 1, nullptr);
  g.landuse.assign(At(m) + 1, nullptr);
  g.cover.assign(At(m) + 1, nullptr);
  g.rootDepth.assign(At(m) + 1, nullptr);
  for (int j = 0; j <= m; ++j) {
    const std::string l = std::to_string(j);
    g.potentialTranspiration[At(j)] = required("pot_transpiration" + l);
    g.realTranspiration[At(j)] = required("real_transpiration" + l);
    if (j == 0) continue;
    g.landuse[At(j)] = required("landuse" + l);
    g.cover[At(j)] = required("vegetation_coverage_degree" + l);
    g.rootDepth[At(j)] = required("root_depth" + l);
  }
  g.snow = optional("snowstorage_solid");
  g.maxPonding = maxPonding_;
  g.clayDepth = settings.clayMode == 1 ? optional("clay_depth") : nullptr;
  g.drainageDepth = drainageDepth_;
  g.drainageDistance = drainageDepth_ ? optional("drainage_distance") : nullptr;
  g.drainageLevel = owned("drainage_level");
  // siltingUpKind picks the grid here and the treatment of its value in FillCellInput, so both
  // places must agree on what a kind means. Any kind other than 1 looks for the direct-runoff
  // grid.
  g.siltingUp = optional(siltingUpKind == 1 ? "SurfStorSiltingUp" : "DirectRunoffSiltingUp");
  heat.ResolveStepGrids(HeatHost());
  g.tangensBeta = owned("tangens_beta");
  g.storageCoefficient = optional("gw_storage_coeff_1");
  g.flowTimes = surfaceRoutingActive ? nullptr : optional("flow_times");

  g.theta = stack("theta");
  g.heads = stack("hydraulic_heads");
  g.flux = stack("q_down");
  g.heights = stack("geodetic_heads");
  g.temperature = stack("Soil_Temperature_Stack");
  g.fluxExt = owned("q_downext");
  g.directflow = owned("directflow");
  g.interflow = owned("interflow");
  g.baseflow = owned("baseflow");
  g.drainage = owned("drainage_flow");
  g.recharge = owned("groundwater_recharge");
  g.percolation = owned("Percolation");
  g.uprise = owned("Capillar_Uprise");
  g.macropore = owned("macropore_infiltration");
  g.excess = owned("infiltration_excess");
  g.infiltration = owned("total_infiltration");
  g.pond = owned("ponding_storage");
  g.level = owned("groundwater_level");
  g.distance = owned("groundwater_distance");
  g.thetaInLevel = owned("Theta_in_GWLEVEL");
  g.sb1 = owned("SB_1_grid");
  g.sb2 = owned("SB_2_grid");
  g.meanTheta = owned("MeanThetaInRootZone");
  g.root = owned("ROOTgrid");
  g.substeps = owned("number_of_substeps");
  if (parameterTables.irrigationTable) {
    // "ETR2ETP" may come from another module; the soil model writes it all the same.
    g.etr2etp = optional("ETR2ETP");
    // Resolved under the same condition as etr2etp, because ComputeCells reads sbHigh without a
    // null test as soon as etr2etp is set.
    g.sbHigh = owned("SBHIGH_grid");
  }
  g.lakeCodes = lakes_.Codes();
  if (groundwaterSwitch != 0) {
    g.riverIn = owned("river_infiltration");
    g.riverEx = owned("river_exfiltration");
  }
  // The four grids are set together, and later code tests riverLinks alone before it reads depth,
  // width and leakage. A change that sets one without the others would break that.
  if (groundwaterSwitch != 0 && settings.surfaceInteraction > 0) {
    g.riverLinks = required("river_links");
    g.riverDepth = required("river_depth");
    g.riverWidth = required("river_width");
    g.leakage = required("kolmation");
  }
  if (groundwaterSwitch != 0 && tracerCount > 0)
    g.aquiferThickness = required("aquifer_thickness_1");
  return g;
}

// Sets the inputs that are the same for every cell. ComputeCells calls it once per row, so each
// row works on its own copy, and FillCellInput then fills in what differs from cell to cell.
torrix::ColumnInput unsatzonmodellklasse::RowInput(const StepGrids& g) const {
  // At least 1, since the step length and the amounts per sub-step are divided by N.
  const int N = std::max(1, subStepCount);
  torrix::ColumnInput in;
  in.n = maxLayerCount;
  // The interval is in minutes: 60 minutes in 4 sub-steps give 60 * 60 / 4 = 900 seconds.
  in.stepSeconds = 60.0 * timeInterval / N;
  in.method =
      settings.method == 3 ? torrix::SubStepMethod::kDynamic : torrix::SubStepMethod::kFixed;
  in.minStep = settings.dParameterMinStep;
  in.kSatClay = settings.kSatClay;
  // The column computes its own base flow only if neither a groundwater model nor an external
  // table governs the groundwater. ApplyExternalGWTable sets the second flag, so its first call
  // changes this for the steps that follow.
  in.conceptualBaseflow = groundwaterSwitch == 0 && !externalGWTableActive;
  in.groundwaterModel = groundwaterSwitch != 0;
  in.externalTable = externalGWTableActive;
  in.subStepCount = N;
  in.drainage = g.drainageDepth != nullptr;
  in.cellsize = cellsize;
  in.maxError = settings.maxError;
  in.maxIterations = settings.maxIterations;
  in.storageCoefficient = g.storageCoefficient != nullptr;
  in.lakeFlowControl = settings.lakeFlowControl;
  in.river.interaction = g.riverLinks ? settings.surfaceInteraction : 0;
  in.river.cellsize = cellsize;
  // -1 tells the column that there is no silting-up grid, whatever kind the settings name.
  in.siltingUpKind = g.siltingUp ? siltingUpKind : -1;
  in.dump.switches = {dumpMode, closeAfterDump, repairAfterDump};
  return in;
}

// The same in and layers serve all cells of a row, so each field that varies by cell must be set
// on every call, also to 0 where a feature does not apply; otherwise the value of the previous
// cell would stay. It must run before StoreCellResults, which overwrites grids read here.
void unsatzonmodellklasse::FillCellInput(const StepGrids& g, int r, int c, torrix::ColumnInput& in,
                                         std::vector<torrix::LanduseLayerInput>& layers) const {
  const int m = landuseLayerCount;
  const int N = std::max(1, subStepCount);
  const double nd = nodata;
  const std::vector<soil_table_entry>& soils = *parameterTables.soilTable;
  const std::vector<landuse_table_entry>* landuses = parameterTables.landuseTable;
  const torrix::SubbasinParameters& sub = settings.subbasins;
  // Index 0 stands for "no parameters": a code below 0 or above maxZoneCode gets it, and the
  // subbasin values further down then become 0. With maxZoneCode 5, a code of 7 gives s = 0.
  const int code = static_cast<int>(g.subbasins[r][c]);
  const int s = code >= 0 && code <= zoneTable.maxZoneCode ? zoneTable.zoneIndex[code] : 0;
  const soil_table_entry& soil = soils[At(static_cast<int>(g.soilTypes[r][c]))];

  in.row = r;
  in.col = c;
  in.soilType = static_cast<int>(g.soilTypes[r][c]);
  in.soil = &soil;
  const double input = g.input ? g.input[r][c] : 0.0;
  // The nodata test has to come before the division by N. With nodata at -9999 and N = 4, dividing
  // first would give -2499.75, which no longer compares equal to nodata and would pass as water.
  in.waterInput = input == nd ? 0.0 : input;
  const double pe = g.potentialEvaporation[r][c];
  in.potentialEvaporation = pe == nd ? 0.0 : pe / N;
  in.waterInput /= N;
  const double pt0 = g.potentialTranspiration[0][r][c];
  in.potentialTranspiration0 = pt0 == nd ? 0.0 : pt0 / N;
  for (int j = 1; j <= m; ++j) {
    torrix::LanduseLayerInput& L = layers[At(j)];
    const double landuseCode = g.landuse[At(j)][r][c];
    const int entry = static_cast<int>(landuseCode);
    // Entry 0 of the table is not accepted as a land use: with a table of 10 entries, codes 1 to 9
    // count as present.
    L.present =
        landuseCode > nd && landuses && entry >= 1 && entry < static_cast<int>(landuses->size());
    const double pt = g.potentialTranspiration[At(j)][r][c];
    L.potentialTranspiration = pt == nd ? 0.0 : pt / N;
    // An absent layer keeps the root depth, cover and uptake values of an earlier cell, so they
    // mean something only while present is true.
    if (!L.present) continue;
    const landuse_table_entry& record = (*landuses)[At(entry)];
    L.uptake = {record.GetRootDist(), record.GetTReduWet(), record.GetLimitReduWet()};
    L.HReduDry = record.GetHReduDry();
    L.rootDepth = g.rootDepth[At(j)][r][c];
    L.vegetationCover = g.cover[At(j)][r][c];
  }
  in.snowStorage = g.snow ? g.snow[r][c] : 0.0;
  in.snowRunoffFraction = s > 0 ? sub.SnowRunoff_fraction[At(s)] : 0.0;
  // A cell ponds only with a capacity above 0, so a grid value of 0 switches ponding off for that
  // cell alone.
  in.ponding = g.maxPonding && g.maxPonding[r][c] > 0.0;
  in.maxPonding = in.ponding ? g.maxPonding[r][c] : 0.0;
  const double siltingUp = g.siltingUp && g.siltingUp[r][c] != nd ? g.siltingUp[r][c] : 0.0;
  // The silting-up module runs once per model step: its direct runoff [mm per model step] is
  // shared among the N sub-steps like the water input, so that the step's direct runoff holds
  // it once. Its surface store ("SurfStorSiltingUp") is a state the surface routing renews in
  // every sub-step, taken whole.
  in.siltingUp = siltingUpKind == 0 ? siltingUp / N : siltingUp;
  in.clayDepth = g.clayDepth && g.clayDepth[r][c] != nd ? g.clayDepth[r][c] : 0.0;
  in.kelsqlat = s > 0 ? sub.kelsqlat[At(s)] : 0.0;
  in.qbReduction = s > 0 ? sub.qbReductionFactor[At(s)] : 0.0;
  // The groundwater model's rate of its last sub-step, read before this cell's result takes its
  // place in the grid.
  const double exchange = in.groundwaterModel ? g.baseflow[r][c] : 0.0;
  in.groundwaterExchange = exchange == nd ? 0.0 : exchange;
  // Tiles drain a cell with a distance between them and a level inside the column.
  const double distance = in.drainage ? g.drainageDistance[r][c] : nd;
  // Without the level grid the value is 0, which fails the test for a level of at least 1. In a
  // column of 20 layers, level 7 turns the tiles on in layer 7, while 0 or 21 leaves distance and
  // level at 0.
  const double level = g.drainageLevel ? g.drainageLevel[r][c] : 0.0;
  const bool tiles = distance != nd && distance > 0.0 && level >= 1.0 && level <= in.n;
  in.drainageDistance = tiles ? distance : 0.0;
  in.drainageLevel = tiles ? static_cast<int>(level) : 0;
  in.tangensBeta = g.tangensBeta[r][c];
  in.channelNetworkDensity = s > 0 ? sub.channelNetworkDensity[At(s)] : 0.0;
  in.lakeCell = g.lakeCodes && g.lakeCodes[r][c] >= 0.0;
  if (g.riverLinks) {
    // Values at or below nodata become 0, so the column gets no marker value as a depth, width or
    // leakage.
    auto value = [&](double** grid) { return grid[r][c] > nd ? grid[r][c] : 0.0; };
    in.river.depth = value(g.riverDepth);
    in.river.width = value(g.riverWidth);
    in.river.leakage = value(g.leakage);
    // Index 0 means that no river link belongs to the cell. The links are settled in ComputeCells
    // before the rows start.
    const torrix::RiverLink link = riverLinks_.At(r, c);
    in.river.linked = link.index > 0;
    in.river.discharge = link.discharge;
    in.river.velocity = link.velocity;
    in.river.cap = link.cap;
  }
  heat.FillCellInput(r, c, nd, in);
  // Copied before the column runs, so the dump shows the real transpiration summed up to the
  // previous sub-step, without the present one.
  if (in.dump.switches.dump) {
    in.dump.realTranspiration.assign(At(m) + 1, 0.0);
    in.dump.landuse.assign(At(m) + 1, 0.0);
    for (int j = 0; j <= m; ++j) {
      in.dump.realTranspiration[At(j)] = g.realTranspiration[At(j)][r][c];
      if (j > 0) in.dump.landuse[At(j)] = g.landuse[At(j)][r][c];
    }
  }
}

// The layer arrays are pointers into the stacks, so a change to them lands in the grids at once.
// Level, distance, pond and the water content at the table are copies, which StoreCellResults has
// to write back. q is null without a flux stack, and ComputeCells then puts a work array in its
// place.
torrix::ColumnState unsatzonmodellklasse::CellState(const StepGrids& g, int r, int c) {
  torrix::ColumnState state;
  state.theta = g.theta[r][c];
  state.h = g.heads[r][c];
  state.q = g.flux ? g.flux[r][c] : nullptr;
  state.z = g.heights[r][c];
  state.groundwaterLevel = g.level[r][c];
  state.thetaInGwLevel = g.thetaInLevel[r][c];
  state.groundwaterDistance = g.distance[r][c];
  state.pond = g.pond ? g.pond[r][c] : 0.0;
  state.temperature = g.temperature ? g.temperature[r][c] : nullptr;
  return state;
}

// Used for cells wholly under ice, where no column is computed. Fluxes and ponded water become 0,
// so no values of an earlier step remain, while water contents, heads and the groundwater table
// stay as they are.
void unsatzonmodellklasse::ZeroGlacierCell(const StepGrids& g, int r, int c) const {
  for (double** grid :
       {g.drainage, g.realEvaporation, g.excess, g.infiltration, g.directflow, g.interflow, g.pond,
        g.macropore, g.recharge, g.uprise, g.percolation, g.substeps, g.baseflow})
    if (grid) grid[r][c] = 0.0;
  for (int j = 0; j <= landuseLayerCount; ++j)
    g.realTranspiration[At(j)][r][c] = 0.0;
  soilTracers.ZeroCell(r, c);
}

// Evaporation and transpiration are added to their grids; the other grids written here are
// overwritten and so hold the last sub-step. The ETR2ETP ratio in ComputeCells reads the
// transpiration sums and sb1 from the grids, so it must come after this call.
void unsatzonmodellklasse::StoreCellResults(const StepGrids& g, int r, int c,
                                            const torrix::ColumnFluxes& f,
                                            const torrix::ColumnState& state) const {
  if (g.drainage) g.drainage[r][c] = f.drainage;
  g.directflow[r][c] = f.directflow;
  g.interflow[r][c] = f.interflow;
  g.baseflow[r][c] = f.baseflow;
  if (g.macropore) g.macropore[r][c] = f.macropore;
  g.recharge[r][c] = f.recharge;
  if (g.percolation) g.percolation[r][c] = f.percolation;
  if (g.uprise) g.uprise[r][c] = f.capillaryRise;
  if (g.excess) g.excess[r][c] = f.infiltrationExcess;
  if (g.infiltration) g.infiltration[r][c] = f.totalInfiltration;
  // The evapotranspiration module clears these at the start of the step; each sub-step adds.
  g.realEvaporation[r][c] += f.realEvaporation;
  for (int j = 0; j <= landuseLayerCount; ++j)
    g.realTranspiration[At(j)][r][c] += f.realTranspiration[At(j)];
  if (g.pond) g.pond[r][c] = state.pond;
  g.level[r][c] = state.groundwaterLevel;
  g.distance[r][c] = state.groundwaterDistance;
  g.thetaInLevel[r][c] = state.thetaInGwLevel;
  g.sb1[r][c] = f.SB1;
  g.sb2[r][c] = f.SB2;
  g.meanTheta[r][c] = f.meanThetaRootZone;
  if (g.root) g.root[r][c] = f.ROOT;
  if (g.substeps) g.substeps[r][c] = f.substeps;
  if (g.storageCoefficient) g.storageCoefficient[r][c] = f.gwStorageCoeff;
  if (g.riverIn) g.riverIn[r][c] = f.riverInfiltration;
  if (g.riverEx) g.riverEx[r][c] = f.riverExfiltration;
  heat.StoreCellResults(r, c, f);
}

// Settles the river links, computes the band row by row, then books the river exchange. Each row
// has its own work arrays, input and fluxes, and a cell passes through FillCellInput, CellState,
// ComputeColumn and StoreCellResults in that order.
void unsatzonmodellklasse::ComputeCells(const StepGrids& g, long hour, long day, long month,
                                        long year) {
  const int n = maxLayerCount;
  const int m = landuseLayerCount;
  const double nd = nodata;
  const int controlRow = settings.controlRow, controlCol = settings.controlCol;
  const double process = processNumber;
  const bool hruMode = SpinUp != 0;
  double** const owners = partition.MPIRegions;
  // Shared by the rows without a lock: only the control cell sets it and controlFluxes_, so a
  // single row writes them.
  bool controlComputed = false;
  const torrix::SoilDumpsHost dumpsHost{*this, {dumpMode, closeAfterDump, repairAfterDump}};
  // The records of the river links that a cell's tracers read, with the river exchange on.
  const riverlinkrecord* const riverRecords = g.riverLinks ? flowTables.riverLinks.data() : nullptr;

  // One row; returns the layers it found below their residual content.
  auto computeRow = [&](int r, int first, int last) -> long {
    // Counted per row and returned, so that rows do not share a counter; SumOverRows adds them up.
    long rowBelow = 0;
    // Work arrays of the row's thread.
    torrix::ColumnWork work(n, m);
    std::vector<torrix::LanduseLayerInput> layers(At(m) + 1);
    torrix::ColumnInput in = RowInput(g);
    // The input keeps a pointer to this row's vector, so layers must live as long as in.
    in.landuse = &layers;
    in.dump.date = {static_cast<int>(hour), static_cast<int>(day), static_cast<int>(month),
                    static_cast<int>(year)};
    torrix::ColumnFluxes f;
    // The tracers of the cell, each over its stack's levels.
    const int tracers = soilTracers.Count();
    std::vector<torrix::ColumnTracerCell> tracerCells(At(tracers));
    std::vector<torrix::ColumnTracerState> tracerStates(At(tracers));
    in.tracers = tracers;
    in.tracer = tracers > 0 ? tracerCells.data() : nullptr;
    // Real and potential transpiration of the land-use layers of a cell [mm], for "ETR2ETP".
    std::vector<double> realSum(At(m) + 1, 0.0), potentialSum(At(m) + 1, 0.0);
    // The layer fluxes of a cell when no stack keeps them (every sub-step starts them at 0).
    std::vector<double> fluxes(g.flux ? 0 : At(n) + 1, 0.0);

    const double* zone = g.zones[r];
    for (int c = first; c <= last; ++c) {
      if (zone[c] == nd) continue;
      // Without an ownership grid this process owns every cell.
      const bool own = !owners || owners[r][c] == process;
      const double glacier = g.glacier ? std::clamp(g.glacier[r][c], 0.0, 1.0) : 0.0;
      const bool master = !hruMode || (g.masters && g.masters[r][c] != nd);
      if (!own || !master) {
        continue;
      }
      // Only full cover skips the column. A cell with a glacier fraction of 0.7 is computed like
      // one without ice.
      if (glacier >= 1.0) {
        ZeroGlacierCell(g, r, c);
        continue;
      }
      FillCellInput(g, r, c, in, layers);
      torrix::ColumnState state = CellState(g, r, c);
      if (!g.flux) state.q = fluxes.data();
      if (tracers > 0) {
        soilTracers.FillCell(r, c, nd, riverLinks_.Record(r, c, riverRecords), tracerCells.data(),
                             tracerStates.data());
        state.tracers = tracerStates.data();
        // An unknown thickness is passed on as 0, also when there is no thickness grid.
        const double thickness = g.aquiferThickness ? g.aquiferThickness[r][c] : nd;
        in.aquiferThickness = thickness != nd ? thickness : 0.0;
      }
      torrix::ComputeColumn(in, state, work, f);
      for (const torrix::UnconvergedSubStep& u : f.unconverged)
        dumps_.ReportNonConvergence(dumpsHost, r, c, u.iterations, u.lastChange);
      if (!f.dumps.empty()) dumps_.Write(dumpsHost, r, c, f.dumps, in.dump.date);
      StoreCellResults(g, r, c, f, state);
      // A cell that is not computed keeps what the grid holds, as its stack would.
      if (!g.flux && g.fluxExt && state.q[0] != nd) g.fluxExt[r][c] = state.q[0];
      if (tracers > 0) soilTracers.StoreCell(r, c, f, tracerStates.data());
      if (g.etr2etp) {
        for (int j = 1; j <= m; ++j) {
          // Read after StoreCellResults, so it includes the present sub-step.
          const double real = g.realTranspiration[At(j)][r][c];
          const double potential = g.potentialTranspiration[At(j)][r][c];
          realSum[At(j)] = real == nd ? 0.0 : real;
          potentialSum[At(j)] = potential == nd ? 0.0 : potential;
        }
        g.etr2etp[r][c] = torrix::TranspirationRatio(g.sbHigh[r][c], g.sb1[r][c], realSum.data(),
                                                     potentialSum.data(), m);
      }
      rowBelow += f.layersBelowResidual;

      // The results are copied because f is used again for the next cell of the row. Spin-up runs
      // record no control cell.
      if (r == controlRow && c == controlCol && SpinUp == 0) {
        controlFluxes_ = f;
        controlComputed = true;
      }
    }
    // The surface flux, computed or not.
    for (int c = first; c <= last && g.flux; ++c)
      if (g.flux[r][c] && zone[c] != nd) {
        // Level 0 of the flux stack is the flux through the surface. A nodata value leaves the
        // grid as it was. Without a stack, the cell loop above has already written the grid from
        // the work array.
        if (g.fluxExt && g.flux[r][c][0] != nd) g.fluxExt[r][c] = g.flux[r][c][0];
      }
    return rowBelow;
  };
  const torrix::SoilRiverLinksHost linksHost = RiverLinksHost();
  const torrix::RiverLinkGrids river{g.riverLinks, g.riverDepth, g.riverWidth, g.leakage, g.zones,
                                     g.lakeCodes,  g.pond,       g.heights,    g.theta,   g.heads,
                                     g.level,      g.distance,   g.riverIn};
  // A bad link does not stop the step here: it is kept until the rows are computed and the
  // exchange is booked, and goes to ThrowIfBad last.
  const torrix::BadRiverLink badLink = riverLinks_.Settle(linksHost, river, flowTables.riverLinks);
  try {
    layersBelowResidual_ += torrix::SumOverRows(torrix::BandCells(*this), 0L, computeRow);
  } catch (int code) {
    // Said once, whichever rows stopped after a dump.
    dumps_.SayStop(dumpsHost, code);
    // The code goes on to the caller unchanged. The sum of layers, controlComputed_ and the river
    // booking are then left out for this step.
    throw;
  }
  controlComputed_ = controlComputed;
  riverLinks_.Book(linksHost, river, flowTables.RiverLinks());
  torrix::SoilRiverLinks::ThrowIfBad(linksHost, badLink);
}

torrix::SoilRiverLinksHost unsatzonmodellklasse::RiverLinksHost() {
  return {*this, maxLayerCount, soilTypes_, settings.surfaceInteraction, settings.lakeFlowControl};
}

// Moves the groundwater table of each owned cell to the external height, changes the water
// contents to match and records the difference in "Balance". With flowControl 0 nothing happens
// and the flag stays as it was. The grids and stacks named below must be registered, since they
// are used without a null test.
void unsatzonmodellklasse::ApplyExternalGWTable(int /*externalTimeStep*/) {
  if (flowControl == 0) return;
  externalGWTableActive = true;
  double** const external = Owned("GWTableExtern")->grid;
  double** const balance = Owned("Balance")->grid;
  double** const baseflow = Owned("baseflow")->grid;
  double** const distance = Owned("groundwater_distance")->grid;
  double** const level = Owned("groundwater_level")->grid;
  double*** const theta = Owned("theta")->stack;
  double*** const heights = Owned("geodetic_heads")->stack;
  double** const owners = partition.MPIRegions;
  const double process = processNumber;
  const double nd = nodata;
  const int n = maxLayerCount;
  // Every cell of the band that this process owns, so that no process writes its neighbours'
  // cells; the cells of the band it does not own are theirs.
  torrix::ForEachRow(torrix::OwnCells(*this), [&](int r, int c0, int c1) {
    std::vector<double> thetaFc(At(n) + 1, 0.0);
    const double* zone = zoneGrid[r];
    const double* owner = owners ? owners[r] : nullptr;
    for (int c = c0; c <= c1; ++c) {
      if (owners && (!owner || owner[c] != process)) continue;
      if (!(zone[c] > nd)) {
        balance[r][c] = baseflow[r][c] = distance[r][c] = nd;
        continue;
      }
      // No external value for this cell: table and water contents stay, and the balance is 0
      // because nothing was moved.
      if (!(external[r][c] > nd)) {
        balance[r][c] = 0.0;
        continue;
      }
      const soil_table_entry& soil = SoilOf(r, c);
      for (int k = 1; k <= n; ++k)
        thetaFc[At(k)] = soil.FieldCapacityContent(k);
      const torrix::SoilLayers column{n, soil.thickness.data(), soil.theta_sat.data(),
                                      soil.theta_res.data()};
      // z[0] is the top of the column and distances are measured from it, negative downwards. With
      // z[0] = 100 and a distance of -2.5 the old table stands at 97.5.
      const double* z = heights[r][c];
      const torrix::TableTakeover t =
          torrix::TakeOverTable(column, thetaFc.data(), z, static_cast<int>(level[r][c]),
                                z[0] + distance[r][c], external[r][c], theta[r][c]);
      // The external grid is overwritten with the level the takeover returned, so it agrees with
      // the distance stored below.
      external[r][c] = t.level;
      balance[r][c] = t.balance;
      level[r][c] = t.layer;
      baseflow[r][c] = 0.0;
      distance[r][c] = t.level - z[0];
    }
  });
}
