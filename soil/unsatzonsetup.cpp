// unsatzonmodellklasse: the zones, the input grids, the grids and stacks the module registers,
// its statistics tables and the control-point tables.
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/specialoutput.h"
#include "core/stringtools.h"
#include "core/zonalstatistic.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using torrix::SoilGrid;
using torrix::SoilOutputName;
using torrix::SoilStatistic;

// Frames the fatal messages of CheckSoilTypes. It ends in a newline, so the message text can
// follow it directly.
const char* const kRule =
    "-----------------------------------------------------------------------\n";

} // namespace

// Puts tag in front of the last dot of the file name, or at the end when the name has no
// extension: "out/run.dat" with "_immo" becomes "out/run_immo.dat", while "run.1/table" becomes
// "run.1/table_immo", because its dot (position 3) lies before its slash (position 5).
std::string torrix::InsertBeforeExtension(const std::string& name, const std::string& tag) {
  const std::size_t dot = name.rfind('.');
  // A dot inside a directory name is no extension.
  const std::size_t slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + tag;
  return name.substr(0, dot) + tag + name.substr(dot);
}

// Builds the ranking from zone codes to subbasin indices that the step uses to assign cells. A
// zone grid already registered as "zonegrid_soilmodel" takes precedence; otherwise the data of
// grid entry 1 is registered under that name, so the code after this finds the grid by one name in
// both cases.
void unsatzonmodellklasse::TakeZones() {
  // Without a grid of its own the soil model's subbasins are the model's zones.
  if (FindGrid("zonegrid_soilmodel", false) <= 0) {
    const gridentry& zones = gridTable[1];
    soilZoneAliasIndex_ =
        RegisterAtFreeEntry(zones.fileName.c_str(), zones.data, nullptr, 1, "zonegrid_soilmodel", 0,
                            zones.firstRow, zones.lastRow, "");
  }
  int count = 0, maxCode = 0;
  RankZones(&soilZoneGrid_, zoneTable_, zoneIndexTable_, &count, &maxCode);
  // The record points into the two member vectors and does not own their storage. The pointers are
  // therefore taken after RankZones has filled the vectors, and anything that resizes them later
  // has to set the pointers again. AccumulateZones reads zoneIndex up to maxZoneCode and skips a
  // cell whose index is 0.
  zoneTable.zoneRecords = zoneTable_.data();
  zoneTable.zoneIndex = zoneIndexTable_.data();
  zoneTable.zoneCount = count;
  zoneTable.maxZoneCode = maxCode;
}

// Returns null when the lookup gives no positive index, so callers can use the pointer itself as
// the test for an optional grid. Required grids go through GetGridIndex instead of FindGrid.
double** unsatzonmodellklasse::InputGrid(const std::string& gridName, bool required) {
  const int index = required ? GetGridIndex(gridName.c_str()) : FindGrid(gridName.c_str(), false);
  return index > 0 ? gridTable[index].data : nullptr;
}

// The value in the soil grid is the position of the record in the soil table, not the soil's code.
// There is no range check here: the call relies on LookUpInputGrids having set soilTypes_ and on
// CheckSoilTypes having accepted the cell, which it tests for own cells only.
const soil_table_entry& unsatzonmodellklasse::SoilOf(int row, int col) const {
  return (*parameterTables.soilTable)[static_cast<std::size_t>(soilTypes_[row][col])];
}

// Has to run before the other set-up methods: CheckSoilTypes reads soilTypes_, RegisterOutputGrids
// tests drainageDepth_, and OpenStatistics decides by drainageDepth_, maxPonding_ and
// dynamicGlaciers_ which tables exist. A pointer left null here therefore switches off the
// matching outputs later.
void unsatzonmodellklasse::LookUpInputGrids() {
  char layerName[128];
  // Names are the stem plus the layer number from 1, such as "landuse1" or "root_depth2"; three
  // land use layers make 21 lookups. Only the root depth of the first layer is kept as a member.
  for (int l = 1; l <= landuseLayerCount; ++l)
    for (const char* stem :
         {"landuse", "root_depth", "vegetation_coverage_degree", "leaf_area_index",
          "SurfaceCanopyResistance", "SurfaceIntercepResistance", "RoughnessLength"}) {
      std::snprintf(layerName, sizeof layerName, "%s%d", stem, l);
      double** grid = InputGrid(layerName, true);
      if (l == 1 && std::string(stem) == "root_depth") rootDepth1_ = grid;
    }
  // Where the result is dropped, the call serves for the lookup alone. A later user fetches the
  // grid by name again, as RegisterOutputGrids does with "slope_angle".
  InputGrid("albedo", true);
  InputGrid("slope_angle", true);
  soilTypes_ = InputGrid("soil_types", true);
  elevation_ = gridTable[2].data;
  for (const char* optional : {"gw_storage_coeff_1", "gw_k_x_1", "gw_k_y_1"})
    InputGrid(optional, false);
  if (settings.pondMode == 1) maxPonding_ = InputGrid("max_ponding_storage", true);
  if (settings.drainageMode == 1) {
    drainageDepth_ = InputGrid("drainage_depth", true);
    InputGrid("drainage_distance", true);
  } else {
    // A drainage depth grid is kept even when the drainage mode is not 1. The pointer, not the
    // mode, decides whether "drainage_flow", "drainage_level" and the QDRAIN statistic are set up.
    drainageDepth_ = InputGrid("drainage_depth", false);
  }
  if (settings.clayMode == 1) InputGrid("clay_depth", true);
  InputGrid("snowstorage_solid", false);
  if (!InputGrid("flow_times", false))
    *log << "INFO: \n------------------------------------------------------------------------\n\n"
            "Warning! There was no flow travel time grid for surface runoff read in\nAll surface "
            "runoof will be routed immediately to the outlet of the sub-basin\n(except the "
            "effects of a linear reservoir).\nA flow travel time grid may be created by Pelvant, "
            "writing the\nflow travel times for each grid cell to the sub basins outlet in "
            "secounds\nwhich are reclassified into model time steps in Torrix.\n\n"
            "------------------------------------------------------------------------\n"
         << "[end-entry]";
  heat.LookUpInputGrids(*this);
  if (parameterTables.irrigationTable) irrigationCodes_ = InputGrid("irrigation_codes", true);
  // The glacier share of a cell: dynamic glaciers (snow model) or the listed ice and firn.
  dynamicGlaciers_ =
      FindGrid("GlacierizedCells", false) > 0 && FindGrid("GlacierMassBalance", false) > 0;
  // Both grids must be present for dynamic glaciers. The old extent is then required too, because
  // the "immo" statistic in AccumulateZones multiplies the difference between old and present
  // glacier share by the cell's soil water. With only one of the two grids the static branch
  // applies: a mass balance alone still makes "ice_firn" a required grid.
  if (dynamicGlaciers_) {
    glacierFraction_ = InputGrid("GlacierizedCells", true);
    InputGrid("GlacierizedCellsOld", true);
  } else if (FindGrid("ice_firn", false) > 0 || FindGrid("GlacierMassBalance", false) > 0) {
    glacierFraction_ = InputGrid("ice_firn", true);
  }
  // "DirectRunoffSiltingUp" wins when both grids exist: the second name is looked up only if the
  // first is missing. The kind is 1 for "SurfStorSiltingUp" alone and stays 0 when neither grid is
  // there.
  siltingUpKind = 0;
  if (!InputGrid("DirectRunoffSiltingUp", false) && InputGrid("SurfStorSiltingUp", false))
    siltingUpKind = 1;

  // Ponding capacities arrive in m and are held in mm.
  if (settings.pondMode == 1) {
    // Process 0 alone scales rows 1 to nrows, and the scatter then hands out the result, so a
    // value is multiplied once: 0.05 m becomes 50 mm. Running this block twice on the same grid
    // would scale it again. Nodata cells are left out so that they can still be recognised as
    // nodata afterwards.
    const int index = GetGridIndex("max_ponding_storage");
    torrix::px::Barrier();
    if (processNumber == 0)
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
          if (zoneGrid[r][c] != nodata && maxPonding_[r][c] != nodata) maxPonding_[r][c] *= 1000.0;
    MPIScatterGrid(index, nullptr);
    torrix::px::Barrier();
  }
}

// Sets maxLayerCount, which sizes the stacks and the control-point tables, and stops the run if
// the soil table or the soil grid does not fit it. Soil records count from 1, hence size minus
// one. It throws plain int codes: 30 for layer faults, 32 for a grid value that is no record of
// the table.
void unsatzonmodellklasse::CheckSoilTypes() {
  const std::vector<soil_table_entry>& table = *parameterTables.soilTable;
  const int count = static_cast<int>(table.size()) - 1;
  // The maximum is taken over the whole table, including soil types that occur in no cell. If an
  // unused type has 32 layers and the used ones have 30, the cells of the used types fail the
  // comparison below.
  maxLayerCount = 0;
  for (int i = 1; i <= count; ++i)
    maxLayerCount = std::max(maxLayerCount, table[static_cast<std::size_t>(i)].nLayers);
  // Every layer of every soil type is divided by its thickness in the step.
  for (int i = 1; i <= count; ++i) {
    const soil_table_entry& soil = table[static_cast<std::size_t>(i)];
    for (int k = 1; k <= soil.nLayers; ++k) {
      // Written as "greater than 0, else fail", so that a thickness that is not a number is
      // reported as well as zero and negative ones.
      if (soil.thickness[static_cast<std::size_t>(k)] > 0.0) continue;
      *log << "FATAL: \n"
           << kRule << "soil type " << soil.code << " (" << soil.name << ") of the soil table in "
           << controlFileName << " has layer " << k << " of thickness "
           << soil.thickness[static_cast<std::size_t>(k)]
           << " m; every layer must be thicker than 0 for " << name << "\n"
           << kRule << "[end-entry]";
      throw 30;
    }
  }
  // Each own cell: a record of the table, with as many layers as the stacks.
  struct Bad {
    int row = 0, col = 0;
    double value = 0.0;
    int code = 0;
  };
  // Holds the first offending cell of this process in row order. Code 0 means none found; the
  // inner break leaves the row and the condition of the outer loop then ends the search.
  Bad bad;
  for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows) && bad.code == 0; ++r)
    for (int c = 1; c <= ncols; ++c) {
      if (!IsOwnCell(r, c)) continue;
      const double v = soilTypes_[r][c];
      // This test has to come before the table lookup below, which uses v as an index. With four
      // soil types, 5 fails the upper bound, 2.5 fails the comparison with its truncated value,
      // and a value that is not a number fails the first comparison because the whole condition is
      // negated.
      if (!(v >= 1.0 && v <= count && v == std::trunc(v))) {
        bad = {r, c, v, 32};
        break;
      }
      if (table[static_cast<std::size_t>(v)].nLayers != maxLayerCount) {
        bad = {r, c, v, 30};
        break;
      }
    }
  // Every process takes part in the decision, so none waits in a later exchange.
  const int failure = torrix::px::AgreedFailure(bad.code);
  if (failure == 0) return;
  if (bad.code == 32) {
    *log << "FATAL: \n"
         << kRule << "soil type " << bad.value << " of the grid soil_types at row " << bad.row
         << ", column " << bad.col << " (" << name << ") is not a record of the soil table in "
         << controlFileName << " (1 to " << count << ")\n"
         << kRule << "[end-entry]";
  } else if (bad.code == 30) {
    const soil_table_entry& soil = table[static_cast<std::size_t>(bad.value)];
    *log << "FATAL: \n"
         << kRule << "soil type " << soil.code << " (" << soil.name << ") at row " << bad.row
         << ", column " << bad.col << " has " << soil.nLayers << " layers, but " << name
         << " holds " << maxLayerCount << " in every cell: give every soil type of the soil "
         << "table in " << controlFileName << " the same number of layers\n"
         << kRule << "[end-entry]";
  }
  // A process whose own cells passed has code 0 and logs nothing, yet it throws the agreed code
  // too, so all processes leave the set-up together.
  throw failure;
}

// Creates the module's result grids over its own rows. It needs LookUpInputGrids and
// CheckSoilTypes done first, since it depends on drainageDepth_ and maxLayerCount. Grids that the
// rest of the step or other modules may need are registered outright; those that only serve output
// go through ReadAfterTheStep and may be missing.
void unsatzonmodellklasse::RegisterOutputGrids() {
  const auto& gridNames = settings.grids;
  auto out = [&](SoilGrid g) { return gridNames[static_cast<std::size_t>(g)]; };
  const SoilOutputName internal; // registry name as file name, write code 0

  auto statistic = [&](SoilStatistic s) {
    return &settings.statistics[static_cast<std::size_t>(s)];
  };
  // Grids of the last sub-step's values that only this module writes: without a reader after
  // the step they are not kept (the layer fluxes then stay with the cell's thread).
  auto readOnly = [&](const char* registryName, const SoilOutputName& output,
                      const SoilOutputName* table) {
    // Passing the statistic matters: AccumulateZones reads the grid for an active table, so a
    // write code on the statistic alone must keep the grid. Capillary rise, percolation and
    // saturation infiltration pass null because no zonal statistic reads them.
    if (ReadAfterTheStep(registryName, output, table))
      BandGrids().RegisterGrid(registryName, output, firstRow, lastRow, 0.0);
  };
  if (ReadAfterTheStep("q_down", out(SoilGrid::q_unten), nullptr))
    BandGrids().RegisterStack("q_down", out(SoilGrid::q_unten), 0.0);
  // The flux at the surface, which the lakes take at their cells: without lake codes only a
  // reader after the step keeps it.
  if (FindGrid("lake_codes", false) > 0 || ReadAfterTheStep("q_downext", internal, nullptr)) {
    OwnedGrid ext;
    ext.firstRow = firstRow;
    ext.lastRow = lastRow;
    ext.grid = BandGrids().Grid(firstRow, lastRow, 0.0);
    ext.registryName = "q_downext";
    // Keep takes over the grid by move, so from here on only the returned reference may be used.
    // The index is written to the kept record; set on ext, it would be lost.
    OwnedGrid& g = owned_.Keep(std::move(ext));
    g.index = RegisterAtFreeEntry("q_downext", g.grid, nullptr, maxLayerCount, "q_downext", 0,
                                  g.firstRow, g.lastRow);
  }
  // Mind the shifted names: the settings line SB05 belongs to "SB_1_grid", and the line SB1_ to
  // "SB_2_grid" further down.
  BandGrids().RegisterGrid("SB_1_grid", out(SoilGrid::SB05), firstRow, lastRow, 0.0);
  BandGrids().RegisterGrid("MeanThetaInRootZone", internal, firstRow, lastRow, 0.0);
  if (parameterTables.irrigationTable) {
    // The irrigation module's amounts go on from step to step (an irrigation by soil water
    // keeps its amount until the soil is wet): a state read with the others.
    if (storageReadControl == 1 || storageReadControl == 3)
      BandGrids().ReadAndRegister("irrigation_amounts", out(SoilGrid::IRRIG), false, false);
    else
      BandGrids().RegisterGrid("irrigation_amounts", out(SoilGrid::IRRIG), firstRow, lastRow, 0.0);
    BandGrids().RegisterGrid("Max_Pumping", internal, firstRow, lastRow, 0.0);
    BandGrids().RegisterGrid("SBLOW_grid", internal, firstRow, lastRow, 0.0);
    BandGrids().RegisterGrid("SBHIGH_grid", internal, firstRow, lastRow, 0.0);
    // Created only when no such grid is registered yet, so an existing one is left in use. Unlike
    // the neighbouring grids it starts at 1, not 0.
    if (FindGrid("ETR2ETP", false) <= 0) {
      OwnedGrid g;
      g.firstRow = firstRow;
      g.lastRow = lastRow;
      g.grid = BandGrids().Grid(firstRow, lastRow, 1.0);
      g.registryName = "ETR2ETP";
      OwnedGrid& e = owned_.Keep(std::move(g));
      e.index = RegisterAtFreeEntry("", e.grid, nullptr, 1, "ETR2ETP", 0, firstRow, lastRow);
    }
  }
  {
    OwnedGrid g;
    g.firstRow = firstRow;
    g.lastRow = lastRow;
    g.grid = AllocMatrix(firstRow, lastRow, 0, ncols, nrows);
    BandGrids().Register("GWTableExtern", internal, g);
  }
  // Nodata outside the own cells, as the takeover leaves it outside the zones.
  BandGrids().RegisterGrid("Balance", internal, firstRow, lastRow, 0.0);
  {
    // Despite its name the grid holds the slope angle itself, not the tangent: a slope of 45
    // degrees gives about 0.785, where the tangent would be 1. Code that needs the tangent has to
    // take it from this value.
    OwnedGrid& tangens = BandGrids().RegisterGrid("tangens_beta", internal, firstRow, lastRow, 0.0);
    double** slope = gridTable[GetGridIndex("slope_angle")].data;
    // The slope in radians: the digits of pi the stored states were made with.
    torrix::ForEachCell(torrix::OwnCells(*this), [&](int r, int c) {
      if (zoneGrid[r][c] != nodata) tangens.grid[r][c] = slope[r][c] * 3.141592653 / 180.0;
    });
  }
  BandGrids().RegisterGrid("SB_2_grid", out(SoilGrid::SB1_), firstRow, lastRow, 0.0);
  readOnly("macropore_infiltration", out(SoilGrid::MACROPORE), statistic(SoilStatistic::MACRO));
  if (settings.method == 3)
    BandGrids().RegisterGrid("number_of_substeps", settings.subStepGrid, firstRow, lastRow, 0.0);
  readOnly("ROOTgrid", out(SoilGrid::WURZ), statistic(SoilStatistic::ROOT));
  BandGrids().RegisterGrid("groundwater_recharge", out(SoilGrid::GWN), firstRow, lastRow, 0.0);
  readOnly("Capillar_Uprise", out(SoilGrid::GWNUprise), nullptr);
  readOnly("Percolation", out(SoilGrid::GWNPercol), nullptr);
  // Direct flow and interflow are registered in every run, whatever their write codes:
  // AccumulateZones adds both to the subbasin records at each sub-step without testing the grids
  // for null.
  BandGrids().RegisterGrid("directflow", out(SoilGrid::QD), firstRow, lastRow, 0.0);
  BandGrids().RegisterGrid("interflow", out(SoilGrid::QI), firstRow, lastRow, 0.0);
  readOnly("infiltration_excess", out(SoilGrid::INFEX), statistic(SoilStatistic::INFEX));
  readOnly("total_infiltration", internal, statistic(SoilStatistic::INFILT));
  readOnly("infiltration_saturation", out(SoilGrid::Satt), nullptr);
  heat.RegisterOutputGrids(HeatHost());
  if (drainageDepth_) {
    BandGrids().RegisterGrid("drainage_flow", out(SoilGrid::QDRAIN), firstRow, lastRow, 0.0);
    BandGrids().RegisterGrid("drainage_level", internal, firstRow, lastRow, 0.0);
  }
}

// Decides whether an optional grid has to outlive the cell loop. Any one reader is enough: the
// grid's own output, its statistic, a control point, the copying to member cells when SpinUp is
// set, or a mention in the special output or coupling sections. A control point keeps all optional
// grids, on processes that do not hold the point as well. A new reader after the step needs its
// condition here, or it will find the grid missing.
bool unsatzonmodellklasse::ReadAfterTheStep(const std::string& registryName,
                                            const SoilOutputName& output,
                                            const SoilOutputName* table) const {
  return output.writeCode != 0 || (table && table->writeCode != 0) || settings.controlRow > 0 ||
         SpinUp != 0 || torrix::SpecialOutputMayName(controlFileName, registryName) ||
         torrix::SectionMayName(controlFileName, "[ExternalCoupling]", registryName);
}

// Opens the tables whose condition in the last column holds. AccumulateZones asks for them by the
// same key strings, so a key changed here must change there too; a key it does not find simply
// adds nothing.
void unsatzonmodellklasse::OpenStatistics() {
  struct Table {
    const char* key;
    const SoilOutputName& output;
    int precision;
    const char* title;
    bool on;
  };
  auto line = [this](SoilStatistic which) -> const SoilOutputName& {
    return settings.statistics[static_cast<std::size_t>(which)];
  };
  const SoilOutputName& sb2 = line(SoilStatistic::SB_2);
  // The table of water moved by glacier resizing has no settings line of its own. It borrows the
  // file name and write code of SB_2, so changing that line changes both tables.
  const SoilOutputName glacierResizing{torrix::InsertBeforeExtension(sb2.fileName, "_immo"),
                                       sb2.writeCode};
  const Table tables[] = {
      {"GWSTAND", line(SoilStatistic::GWSTAND), 5, "groundwater level [m below surface] (GWSTAND)",
       true},
      {"GWN", line(SoilStatistic::GWN), 5, "groundwater recharge per zone [mm] (GWN)", true},
      {"SB_1_", line(SoilStatistic::SB_1), 5, "rel. soil moisture 0..root depth per zone ", true},
      {"SB_2_", sb2, 5, "abs. soil moisture 0..profile depth per zone ", true},
      {"ROOT", line(SoilStatistic::ROOT), 5, "root depth [mm per zone] ", true},
      {"INFEX", line(SoilStatistic::INFEX), 5, "Infiltration excess [mm per zone]  ", true},
      {"QD", line(SoilStatistic::QD), 6, "direct discharge [mm per Zone] (QD)", true},
      {"QI", line(SoilStatistic::QI), 6, "Interflow [mm per zone]", true},
      {"QB", line(SoilStatistic::QB), 6, "base flow [mm per Zone]", true},
      {"Qg", line(SoilStatistic::Qg), 6, "total runoff [mm per zone] (sum of QB, QI und QD)", true},
      {"MACRO", line(SoilStatistic::MACRO), 6, "macropore_infiltration_per_zone_[mm] ", true},
      {"INFILT", line(SoilStatistic::INFILT), 6, "total_infiltration_per_zone_[mm] ", true},
      {"SUBSTEPS", settings.subStepStatistics, 6, "Number_of_Substeps_per_Time_Step[-] ",
       settings.method == 3},
      {"thaw", heat.settings.thawStatistics, 5, "soil thaw depth [m] ", heat.On()},
      {"QDRAIN", line(SoilStatistic::QDRAIN), 5, "drainage discharge [mm per zone] (QDRAIN)",
       drainageDepth_ != nullptr},
      {"POND", line(SoilStatistic::POND), 5, "ponding water storage content [mm per zone]  ",
       maxPonding_ != nullptr},
      {"immo", glacierResizing, 5,
       "immobilised or mobilised soil water by glacier resizing 0..profile depth per zone ",
       dynamicGlaciers_}};
  for (const Table& t : tables)
    if (t.on) OpenStatistic(t.key, t.output, t.precision, t.title);
}

void unsatzonmodellklasse::OpenStatistic(const char* key, const torrix::SoilOutputName& output,
                                         int precision, const char* title) {
  // The record is added to the list before it is opened, so that Open works on the element that
  // stays there. PrepareTimeStep goes through this list at each model step to reset the sums.
  statistics_.emplace_back();
  OwnedStatistics& s = statistics_.back();
  s.key = key;
  s.title = title;
  s.Open(*this, registry_, registryCapacity_, output.fileName, output.writeCode, precision, title,
         name);
}

// A repeated call does nothing, because the first one leaves "river_infiltration" among the owned
// grids. GWIN and GWEX are opened here and not in OpenStatistics for the same reason as the grids.
// Without this set-up the control-point rows show nodata in the two river columns.
void unsatzonmodellklasse::SetUpRiverExchange() {
  // The river exchange runs with the groundwater model alone, which the application names
  // after the soil model's set-up. Its grids exist whenever it runs, also without surface
  // interaction (they then stay 0), so that every reader finds them in such a run.
  if (groundwaterSwitch == 0 || Owned("river_infiltration")) return;
  auto line = [this](SoilStatistic which) -> const SoilOutputName& {
    return settings.statistics[static_cast<std::size_t>(which)];
  };
  OpenStatistic("GWIN", line(SoilStatistic::GWIN), 7, "re-infiltration from rivers [mm per Zone]");
  OpenStatistic("GWEX", line(SoilStatistic::GWEX), 7,
                "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]");
  auto out = [&](SoilGrid g) { return settings.grids[static_cast<std::size_t>(g)]; };
  BandGrids().RegisterGrid("river_infiltration", out(SoilGrid::GWIN), firstRow, lastRow, 0.0);
  BandGrids().RegisterGrid("river_exfiltration", out(SoilGrid::GWEX), firstRow, lastRow, 0.0);
}

// Works only on the process that holds the control point. Elsewhere pointTables_ stays empty,
// which AppendControlPointRows takes as the sign to write nothing. The files are first created
// with their headers and closed again; the row buffers are set up afterwards. The layer columns
// need maxLayerCount from CheckSoilTypes.
void unsatzonmodellklasse::OpenPointTables() {
  const int row = settings.controlRow, col = settings.controlCol;
  if (row <= 0 || row < firstRow || row > lastRow) return;
  // The row range is tested first because the partition is indexed with the control point's row
  // here.
  if (partition.MPIRegions && partition.MPIRegions[row][col] != processNumber) return;
  const int n = maxLayerCount;
  const std::string point = torrix::FormatText("[%d][%d]", row, col);
  // Column heads for the layers: with three layers, layers(1) gives "[1]", "[2]" and "[3]", each
  // followed by a tab. The etr table starts at 0, as its level 0 is the soil evaporation.
  auto layers = [&](int from) {
    std::string text;
    for (int k = from; k <= n; ++k)
      text += torrix::FormatText("[%d]\t", k);
    return text + "\n";
  };
  // The 18 fixed heads and the six per land use layer stand in the order in which
  // AppendControlPointRows fills its values. A column added or moved here has to be changed there
  // as well, otherwise values appear under the wrong head.
  std::string other = "YY\tMM\tDD\tHH\totherdata" + point +
                      "QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN\t"
                      "ACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\tAlbedo\tRSE";
  for (int l = 1; l <= landuseLayerCount; ++l)
    other +=
        torrix::FormatText("\tLAI_%d\tVCF_%d\tRSC_%d\tRSI_%d\tROOT_%d\tZ0_%d", l, l, l, l, l, l);
  other += "\n";
  using torrix::SoilPointTable;
  struct Table {
    const std::string& file;
    std::string header;
    const char* failure; // null: the code alone
  };
  auto file = [this](SoilPointTable t) -> const std::string& {
    return settings.pointFiles[static_cast<std::size_t>(t)];
  };
  std::vector<Table> tables = {
      {file(SoilPointTable::hhyd), "YY\tMM\tDD\tHH\thhyd" + point + layers(1),
       "FATAL: error opening file for hydraulic head (single point) \n-> check disk space or "
       "user rights"},
      {file(SoilPointTable::Otherdata), other,
       "FATAL: error opening file for other detail data (single point) \n-> check disk space or "
       "user rights"},
      {file(SoilPointTable::Theta), "YY\tMM\tDD\tHH\ttheta" + point + layers(1),
       "FATAL: error opening file for soil theta (single point) \n-> check disk space or user "
       "rights"},
      {file(SoilPointTable::Qbottom), "YY\tMM\tDD\tHH\tq_bottom" + point + layers(1), nullptr},
      {file(SoilPointTable::etr),
       "YY\tMM\tDD\tHH\tetr" + point + "(etr[0] is evaporation from first layer)" + layers(0),
       "FATAL: error opening file for transpiration/evaporation per layer (single point) \n-> "
       "check disk space or user rights"},
      {file(SoilPointTable::interflow), "YY\tMM\tDD\tHH\tinterflow_per_layer" + point + layers(1),
       "FATAL: error opening file for interflow (single point) \n-> check disk space or user "
       "rights"}};
  if (heat.On())
    tables.push_back({heat.settings.temperatureFileName,
                      "YY\tMM\tDD\tHH\ttemper" + point + layers(1),
                      "FATAL: error opening file for soil temperatures (single point details) \n-> "
                      "check disk space or user rights"});
  for (const Table& t : tables) {
    // Mode "w" empties a table left from an earlier run, so the file begins with the header of
    // this one.
    std::FILE* f = std::fopen(t.file.c_str(), "w");
    if (!f) {
      if (t.failure) *log << t.failure << "[end-entry]";
      throw 62;
    }
    const bool written = std::fputs(t.header.c_str(), f) >= 0;
    // Buffered text may fail to reach the disk only at closing, so both results count. fclose
    // stands first in the condition so that the file is closed even when the header could not be
    // written.
    if (std::fclose(f) != 0 || !written) {
      if (t.failure) *log << t.failure << "[end-entry]";
      throw 62;
    }
    pointFiles_.push_back(t.file);
  }
  // Six values per land use layer plus the 18 fixed ones: three layers give 36. FlushPointTableAt
  // repeats this formula for its last column, so the two must stay equal.
  const int otherColumns = 6 * landuseLayerCount + 18;
  // The buffers follow the order of SoilPointTable, not that of the file list above, which starts
  // with the hydraulic heads. AppendControlPointRows and FlushPointTableAt use the enum value as
  // the index.
  for (int t = 0; t < static_cast<int>(SoilPointTable::Count); ++t)
    pointTables_.emplace_back(settings.pointFiles[static_cast<std::size_t>(t)], n,
                              t == static_cast<int>(SoilPointTable::Otherdata) ? otherColumns : n);
  // The soil temperatures of the layers follow the six tables of the section.
  if (heat.On()) pointTables_.emplace_back(heat.settings.temperatureFileName, n, n);
}
