// The soil model's lakes (soil/lakes/lakepart.h): the switch and method of "[lake_model]" as
// the context brings them, checked for the soil model, and the start of the lake cells.
#include "soil/lakes/lakepart.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/lakeswitch.h"
#include "core/sectionreader.h"
#include "core/teilmod.h"
#include "tables/soiltable.h"

#include <string>

namespace torrix {

void SoilLakes::SetUp(const SoilLakesHost& host, int& flowControl, int& initMethod) {
  teilmodellklasse& module = host.grids.module;
  if (!TakeLakeSwitch(module, &flowControl)) return;
  const char* const section = kLakeSection;
  // Another value would switch the lakes on and, in every cell, the river exchange off.
  if (flowControl != 0 && flowControl != 1) {
    const std::string header = section;
    const SectionReader lakeSection{module.log, nullptr, module.controlFileName, module.name,
                                    header};
    lakeSection.RefuseValue(module.lakeSettings.flowPlace, "flow control parameter for ",
                            flowControl, "0 (no lakes) or 1 (lakes)", kLakeSetting);
  }
  // Response units stand for many cells; a lake is no response unit's.
  if (module.SpinUp != 0) flowControl = 0;
  if (flowControl == 0) return;
  if (host.pondMode == 0) {
    *module.log << "FATAL: \n\n=======================================\n"
                << "!!!! ERROR !!!! \n\n"
                << "Error in initialization method for " << section << ".\n"
                << "pond_use must be set in " << module.name << "\n"
                << "for using the " << section << "\n\n=======================================\n"
                << "[end-entry]";
    throw kLakeSetting;
  }
  RequireLakeValue(module, LakeValue::InitMethod);
  initMethod = module.lakeSettings.initMethod;
  GridSet<SoilLakesGrid> grids(kSoilLakesGrids);
  grids.Need(SoilLakesGrid::lakeCodes);
  grids.Resolve(module);
  codes_ = grids[SoilLakesGrid::lakeCodes];
  const int method = initMethod;
  if (method != 1 && method != 2) {
    *module.log << "FATAL: \n\n=======================================\n"
                << "!!!! ERROR !!!! \n\n "
                << "Error in initialization method for " << section << ": " << method << " at "
                << module.lakeSettings.initMethodPlace << ".\n"
                << "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"
                << "In either case, theta_soil will be set to saturation,\n"
                << "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n"
                << "will be set to 0."
                << "\n\n=======================================\n"
                << "[end-entry]";
    throw kLakeSetting;
  }
  grids.Need(SoilLakesGrid::slope);
  grids.Resolve(module);
  MarkCells(host, method, grids[SoilLakesGrid::slope]);
}

void SoilLakes::MarkCells(const SoilLakesHost& host, int initMethod, double** slope) const {
  teilmodellklasse& module = host.grids.module;
  const int n = host.grids.layers;
  const double nodata = module.nodata;
  const int storageReadControl = module.storageReadControl;
  auto grid = [&](const char* registryName) -> double** {
    const OwnedGrid* owned = host.grids.Find(registryName);
    return owned ? owned->grid : nullptr;
  };
  double*** theta = host.grids.Find("theta")->stack;
  double** distance = host.grids.Find("groundwater_distance")->grid;
  double** level = host.grids.Find("groundwater_level")->grid;
  double** pond = grid("ponding_storage");
  double** drainLevel = grid("drainage_level");
  double** irrigation = grid("irrigation_amounts");
  double** tangens = grid("tangens_beta");
  double** const zoneGrid = module.zoneGrid;
  double** const elevation = host.elevation;
  double** const maxPonding = host.maxPonding;
  const std::vector<soil_table_entry>& soils = *module.parameterTables.soilTable;
  // With a state that was read, a cell is a lake where water stands on it.
  const double minimumPond = initMethod == 1 ? 1.0 : 0.3; // [mm]
  ForEachCell(OwnCells(module), [&](int r, int c) {
    if (zoneGrid[r][c] == nodata || !(codes_[r][c] >= 0.0)) return;
    if (initMethod == 2 && maxPonding) elevation[r][c] -= maxPonding[r][c] / 1000.0;
    const bool marked =
        storageReadControl == 0 || (storageReadControl > 0 && pond && pond[r][c] > minimumPond);
    if (!marked) return;
    if (initMethod == 2) {
      if (drainLevel) drainLevel[r][c] = -1.0;
      slope[r][c] = 0.0;
      if (tangens) tangens[r][c] = 0.0;
      // A lake is not irrigated.
      if (irrigation) irrigation[r][c] = 0.0;
    }
    // A whole state that was read (1, 3) holds the water of the lake cells as the run left it:
    // saturating them again would make a continued run differ from the run that did not stop.
    if (storageReadControl == 1 || storageReadControl == 3) return;
    distance[r][c] = 0.0;
    level[r][c] = 1.0;
    const soil_table_entry& soil = soils[static_cast<std::size_t>(host.soilTypes[r][c])];
    // The bottom layer keeps its content.
    for (int k = 1; k <= n - 1; ++k)
      theta[r][c][k] = soil.theta_sat[static_cast<std::size_t>(k)];
  });
  if (initMethod == 2) module.MPIGatherGrid(2, elevation);
}

} // namespace torrix
