// RegionalSuperposition: grids that blend several input grids region by region. Each entity of the
// section (cSuperposition) has its own output grid, registered under the entity's name, its input
// grids and per input one weight for every region of the region grid; near region borders up to
// three region assignments blend with their transition weights (kernel: meteo/superposition.h). The
// entities are computed in the order of the section, so an entity may take an earlier entity's
// output as input.
//
// Section [RegionalSuperposition]: flow control parameter for (0 off), time interval for [min]
// (module base), then "NumberOfEntities = N;" and N entity blocks (meteo/superposblock.h).
// Every entity looks up its input grids by the names of its block, all at once (code 33 naming
// every one that is absent), and with a region table the region sets in use, one with one
// region, up to three with more:
// Grids (torrix::kSuperpositionGrids)
//   "regression_regions" (-, input) the region codes of set 1
//   "regression_weights1" (-, input) the transition weight of set 1
//   "regression_regions2" (-, input) the region codes of set 2 (below 1: none)
//   "regression_weights2" (-, input) the transition weight of set 2
//   "regression_regions3" (-, input) the region codes of set 3 (below 1: none)
//   "regression_weights3" (-, input) the transition weight of set 3
// Each own cell must hold in "regression_regions" a code of the region table, and in the other
// two region grids such a code or a value below 1 (else code 134, naming the first such cell).
// Per entity a statistics table of the output grid per zone (precision 4), weighted by the
// module base's "RelCellArea".
//
// The constructor throws its failures (and sets the status): 133, 134, 135 the section
// (meteo/superposblock.h), 33 an input grid, 12 no free grid-table entry, and the codes of the
// statistics table. Every process computes only its own cells and takes part in the output and
// the statistics of every entity in the same order.
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "core/regionrecord.h"
#include "core/teilmod.h"
#include "core/zonerecord.h"
#include "meteo/superposblock.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class zonalstatistic;
class RegionalSuperposition;
struct statisticsregistry;
namespace torrix {
struct ModuleContext;

// The region sets' grids, set by set.
enum class SuperpositionGrid { regions1, weights1, regions2, weights2, regions3, weights3, count };
inline constexpr std::array<GridSpec, 6> kSuperpositionGrids{{
    Grid(SuperpositionGrid::regions1, grids::kRegressionRegions, "-", GridRole::input),
    Grid(SuperpositionGrid::weights1, grids::kRegressionWeights1, "-", GridRole::input),
    Grid(SuperpositionGrid::regions2, grids::kRegressionRegions2, "-", GridRole::input),
    Grid(SuperpositionGrid::weights2, grids::kRegressionWeights2, "-", GridRole::input),
    Grid(SuperpositionGrid::regions3, grids::kRegressionRegions3, "-", GridRole::input),
    Grid(SuperpositionGrid::weights3, grids::kRegressionWeights3, "-", GridRole::input),
}};
static_assert(InIdOrder(kSuperpositionGrids));
} // namespace torrix

// One entity of the section and its output grid.
class cSuperposition {
public:
  // Reads the block (meteo/superposblock.h) and makes the entity's grid and table.
  cSuperposition(RegionalSuperposition* owner, const std::string& block, int entity);
  virtual ~cSuperposition();
  cSuperposition(const cSuperposition&) = delete;
  cSuperposition& operator=(const cSuperposition&) = delete;

  // Writes the output grid by its write code and adds it to the statistics (collective).
  virtual void CollectStatistics();
  virtual void FlushBuffers();
  // Computes the output grid of the own cells.
  virtual void Superpose(long hour, long day, long month, long year);
  // Frees the output grid, its grid-table entry, the statistics table and the zone records.
  virtual void Finish();

  torrix::SuperpositionEntitySettings settings;
  std::vector<double**> inputGrids;         // [k], not owned
  std::vector<std::vector<double>> weights; // [k][rank 1..R]
  double** regionGrids[3] = {};             // region sets 1..3 (not owned)
  double** weightGrids[3] = {};
  int sets = 0;                  // region sets in use
  double** outputGrid = nullptr; // owned
  int outputIndex = -1;
  std::vector<zonerecord> zoneRecords; // [0..zoneCount]
  std::unique_ptr<zonalstatistic> statistics;
  long year = 0, month = 0, day = 0, hour = 0; // date of the last Superpose

private:
  RegionalSuperposition* owner_;
  // Refuses region codes of own cells that the region table does not hold (collective).
  void CheckRegionCodes();
  bool OwnCell(int row, int column) const;
};

class RegionalSuperposition : public teilmodellklasse {
public:
  // section: "RegionalSuperposition". regions: the region table of the set-up (empty without
  // a region grid). *status 0, or the code of the failure, which is also thrown.
  RegionalSuperposition(int* status, const torrix::ModuleContext& context,
                        const torrix::RegionTable& regions);

  void DeleteModule() override;
  // Superposes every entity for the date; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;
  // Every entity writes its output grid and collects its statistics of the step (collective);
  // nothing while off.
  virtual void CollectStatistics();
  // Every entity writes its buffered statistics rows; nothing while off.
  void FlushBuffers() override;

  statisticsregistry* registry = nullptr;
  int registryCapacity = 0;
  torrix::RegionTable regions;
  std::vector<std::unique_ptr<cSuperposition>> entities;

private:
  // Finishes and drops every entity (the end of a run, or of a failed construction).
  void FinishEntities();
};
