// torrix::Lake: the lake as a kind of routing element part of its own (routing/elementkinds.h,
// ElementKind::lake). With the lake model of the routing every reservoir of the descriptions
// is one: a reservoir (routing/reservoir/reservoir.h: its description, rules, release, table
// and state) whose water lies on the cells of the grid "lake_codes" that carry its code, under
// one flat level (routing/lake/lake.h: the geometry, the level-volume table, the tracers).
//
// Set-up (routingclass::AddReservoir): AttachLake before the description is read, InitLake
// after it: finds the cells, builds the level-volume table and writes its file (codes 213, 224,
// 225, 226). Then the volume either comes from the ponding grid (VolumeFromPondingGrid) or,
// checked against the full level (CheckStartBelowCrest, code 35), is spread over it.
//
// In every step before the reservoir's balance: the evaporation ETR ("real_transpiration0")
// and precipitation PREC ("PrecOnLakes") of the lake cells that hold water, their groundwater
// exchange QGW (routing/lake/lake.h), all [m3]; the ponding the soil model left on the cells is
// summed into V and spread again as one flat level (so the lake restarts from the ponding
// grid), with the tracer the soil model's ponds hold as the lake's concentrations
// (routing/lake/lake.h), A is the area of the wet cells. The rules read the level of the
// volume (rules' reference level: the level of the table's last volume). After the release the
// new V is spread as a level, with the lake's concentrations. Then
// dV = Qin + QGW + PREC - ETR - Irrig - Abstr - Qout and Err = (V - V before the step) - dV: 0
// when the soil model changed the ponding by PREC - ETR + QGW. The table's W is the level of V
// by the level-volume table.
//
// Errors ("FATAL: ..." naming the lake, its routing subbasin and line, then the code): 35 a V0
// above what the lake holds up to its full level; 213, 224, 225 and 226 (routing/lake/lake.h).
#pragma once

#include "routing/lake/lake.h"
#include "routing/reservoir/reservoir.h"

#include <string>
#include <utility>
#include <vector>

namespace torrix {

class Lake final : public SP_class {
public:
  // The grids the lake reads and writes (before ReadParameters).
  void AttachLake(const LakeGrids& grids);
  // Finds the cells, builds the level-volume table and writes its file (see above).
  void InitLake();
  // A V0 above the volume of the full level (the table's top) would spill at once, more than
  // any basin's lake holds (code 35).
  void CheckStartBelowCrest() const;
  bool IsLake() const override { return true; }
  // Level of a volume and volume of a level by the table [m a.s.l.], [m3].
  double LevelFromVolume(double V) const override;
  double VolumeFromLevel(double W) const;
  // out[0] = the ponding volume of the lake cells [m3], out[1..tracerCount] the concentrations
  // of that water (routing/lake/lake.h); returns out[0].
  double SumLakeGrid(double* out) const;
  // Spreads V as one flat level over the lake cells' ponding storage, with the lake's
  // concentrations in the tracers' level 0.
  void LevelToPondingGrid(double V);
  // Takes the volume and the concentrations from the ponding storage of the lake's cells.
  void VolumeFromPondingGrid();
  // The lake cells holding water now [m2].
  double WetArea() const;
  // The tracers the lake finds on its cells (routing/lake/lake.h): 0 without their grids.
  int LakeTracers() const;

  // The grids, the cells of the lake box with the lake code in row order, the table.
  LakeGrids lake;
  int lakeBox[4] = {};                        // first column, first row, last column, last row
  std::vector<std::pair<int, int>> lakeCells; // row, column
  LakeGeometry geometry;
  LakeTable table;
  std::string tableFileName; // "W_V_Table_%02d.dat"

protected:
  // ETR, PREC, QGW, the ponding read and spread, A (see above).
  void TakeCellInputs(double dts) override;
  // V spread as a level in dated steps, dV and Err.
  void CloseBalance(double V, double abstracted, double dts, bool dated) override;
  const LakeLevels* RuleLevels(LakeLevels& levels) const override;
};

} // namespace torrix
