// The glaciers' share of the snow model's step: the radiation factors of the date, a glacier
// cell's packs, firn and ice, and after the cells the mass balance, the subbasins' tables and
// storages and, on the evaluation day, the yearly update.
#include "core/teilmod.h"
#include "core/zonalstatistic.h"
#include "snow/glacier/glaciers.h"

#include <algorithm>
#include <vector>

// Both factors depend on the date alone, so they are set once before the cells. StepCell is const
// and reads them for each glacier cell; cells run before this call would melt with the factors of
// the date before.
void torrix::snow::Glaciers::BeginStep(int day, int month) {
  snowRadiationFactor_ = SeasonalSnowRadiationFactor(day, month);
  iceRadiationFactor_ = SeasonalIceRadiationFactor(day, month);
}

// Returns false for a cell without a glacier share and then leaves state and out as they came.
// Returns true after both packs, the firn and the ice have been stepped, out is filled and the
// glacier grids hold the new values.
bool torrix::snow::Glaciers::StepCell(int r, int c, const SnowSettings& s, const CellStep& step,
                                      const CellInput& in, CellState& state,
                                      CellResult& out) const {
  const double nd = base_.nodata;
  const GlacierCellGrids& g = grids_;
  const double* glacierRow = g.glacierGrid ? g.glacierGrid[r] : nullptr;
  // Nodata counts as no glacier, and a share outside 0..1 is taken as the nearer bound: 1.2
  // becomes 1, -0.1 becomes 0.
  const double f = glacierRow && glacierRow[c] != nd ? std::clamp(glacierRow[c], 0.0, 1.0) : 0.0;
  // The melt grids are cleared before the early return below. A cell that has lost its glacier
  // would otherwise keep the melt of its last glacier step.
  if (g.meltOnGlacierGrid) g.meltOnGlacierGrid[r][c] = 0.0;
  if (glacierRow) {
    g.meltFirnGrid[r][c] = 0.0;
    g.meltIceGrid[r][c] = 0.0;
    // The share the cell melts with in this step. On the evaluation day GlacierYear runs after the
    // cells and hands this grid to the update as the old fraction.
    g.glacierizedOldGrid[r][c] = glacierRow[c];
  }
  if (!(f > 0.0)) {
    if (g.solidOnGlacierGrid && glacierRow)
      g.totalOnGlacierGrid[r][c] = g.solidOnGlacierGrid[r][c] + g.liquidOnGlacierGrid[r][c];
    return false;
  }
  GlacierCellInput cell;
  cell.fraction = f;
  // The grid value itself is passed on, not the clamped share, so that the cell step can tell
  // kinds of ice from it.
  cell.staticKind = glacierRow[c];
  cell.radiation = g.glacierRadiationGrid ? g.glacierRadiationGrid[r][c] : 0.0;
  cell.debris = g.debrisGrid && g.debrisGrid[r][c] > nd + 1.0 ? g.debrisGrid[r][c] : 1.0;
  cell.snowRadiation = snowRadiationFactor_;
  cell.iceRadiation = iceRadiationFactor_;
  SnowPack onGlacier;
  onGlacier.solid = g.solidOnGlacierGrid[r][c];
  onGlacier.liquid = g.liquidOnGlacierGrid[r][c];
  // The temperature grids exist for the energy balance methods alone; without them the pack keeps
  // the default temperatures of SnowPack.
  if (g.packTemperatureOnGlacierGrid)
    onGlacier.packTemperature = g.packTemperatureOnGlacierGrid[r][c];
  if (g.surfaceTemperatureOnGlacierGrid)
    onGlacier.surfaceTemperature = g.surfaceTemperatureOnGlacierGrid[r][c];
  // The levels point at the cell's own column in the stack and are not copied. The total is a
  // copy, which is why it is written back after the step.
  FirnColumn firn;
  if (g.firnStack) {
    firn.levels = g.firnStack[r][c];
    firn.count = settings_.firn_levels;
    firn.total = g.firnTotalGrid[r][c] == nd ? 0.0 : g.firnTotalGrid[r][c];
  }
  // state is the pack beside the glacier and onGlacier the pack on it. onGlacier is a local copy,
  // so its contents must go back to the grids below or the step of the glacier pack is lost.
  const GlacierCellResult gr =
      GlacierCellStep(settings_.cell, s, step, in, cell, state, onGlacier, firn);
  out.water = gr.water;
  out.pack = gr.open;
  FinishCell(s, in, out.water, state, out);
  g.solidOnGlacierGrid[r][c] = onGlacier.solid;
  g.liquidOnGlacierGrid[r][c] = onGlacier.liquid;
  g.totalOnGlacierGrid[r][c] = onGlacier.Total();
  if (g.packTemperatureOnGlacierGrid)
    g.packTemperatureOnGlacierGrid[r][c] = onGlacier.packTemperature;
  if (g.surfaceTemperatureOnGlacierGrid)
    g.surfaceTemperatureOnGlacierGrid[r][c] = onGlacier.surfaceTemperature;
  if (gr.glacier.hasSnowEvaporation) g.evaporationOnGlacierGrid[r][c] = gr.glacier.snowEvaporation;
  g.meltOnGlacierGrid[r][c] = gr.glacier.release.outflow;
  g.meltFirnGrid[r][c] = gr.meltFirn;
  g.meltIceGrid[r][c] = gr.meltIce;
  if (g.firnStack) g.firnTotalGrid[r][c] = firn.total;
  return true;
}

// The mass balance comes first because the tables read it. The yearly update comes last because it
// changes the glacier shares, and the tables and storages of this step must use the shares the
// cells melted with.
void torrix::snow::Glaciers::EndStep(long hour, long day, long month, long year) {
  if (!On()) return;
  const bool dynamic = Dynamic();
  if (dynamic) AddGlacierMassBalance();
  StatisticsAndStorages(hour, day, month, year);
  if (dynamic && IsGlacierEvaluationStep(hour, day, month)) GlacierYear();
}

// The row pointer is tested as well as the grid, so a row this process does not hold counts as not
// covered.
bool torrix::snow::Glaciers::Covers(int r, int c) const {
  double** const fraction = grids_.glacierGrid;
  return fraction && fraction[r] && fraction[r][c] != base_.nodata && fraction[r][c] > 0.0;
}

// All twelve grids are appended, the null ones of the present method too, so that a grid's place
// in the list does not depend on the method. levels is overwritten in any case and is 0 without a
// firn stack.
void torrix::snow::Glaciers::AddMemberGrids(std::vector<double**>& grids,
                                            std::vector<double***>& stacks, int& levels) const {
  const GlacierCellGrids& g = grids_;
  grids.insert(grids.end(),
               {g.meltFirnGrid, g.meltIceGrid, g.solidOnGlacierGrid, g.liquidOnGlacierGrid,
                g.totalOnGlacierGrid, g.meltOnGlacierGrid, g.evaporationOnGlacierGrid,
                g.packTemperatureOnGlacierGrid, g.surfaceTemperatureOnGlacierGrid,
                g.massBalanceGrid, g.oldMassBalanceGrid, g.firnTotalGrid});
  // A member melts its firn level by level as its master did, so it takes every level, not
  // only their sum.
  if (g.firnStack) stacks.push_back(g.firnStack);
  levels = g.firnStack ? settings_.firn_levels : 0;
}

void torrix::snow::Glaciers::FlushTables() {
  for (OwnedTable* t :
       {&qfirnTable_, &qiceTable_, &qglacTable_, &qSnowOnGlacTable_, &withoutGlaciersTable_,
        &firnWETable_, &massBalanceTable1_, &massBalanceTable2_})
    t->Flush();
}

void torrix::snow::Glaciers::ReleaseTables() {
  for (OwnedTable* t :
       {&qfirnTable_, &qiceTable_, &qSnowOnGlacTable_, &qglacTable_, &withoutGlaciersTable_,
        &firnWETable_, &massBalanceTable1_, &massBalanceTable2_})
    t->Free();
}

// The date is turned into the model's day of the year, and the seasonal curve is read there
// between the two bounds, whose order the set-up has checked.
double torrix::snow::Glaciers::SeasonalIceRadiationFactor(int day, int month) const {
  return SeasonalFactor(settings_.Aice_min, settings_.Aice_max, ModelDayOfYear(day, month));
}

double torrix::snow::Glaciers::SeasonalSnowRadiationFactor(int day, int month) const {
  return SeasonalFactor(settings_.Asnow_min, settings_.Asnow_max, ModelDayOfYear(day, month));
}

// Every process must call this, since it gathers grids and reduces tables. Process 0 alone fills
// the sums; the other processes take part in each reduction with records of zero.
void torrix::snow::Glaciers::StatisticsAndStorages(long hour, long day, long month, long year) {
  // Process 0 sums the whole grids row by row: the subbasin means, and the runoff made of them,
  // do not depend on how the cells are divided among the processes.
  struct Whole {
    teilmodellklasse& o;
    double** own;
    double** gathered;
    Whole(teilmodellklasse& m, double** grid)
        : o(m), own(grid), gathered(grid ? m.MPIGatherGridStrips(0, grid) : nullptr) {}
    // The gathered copy alone is freed; own belongs to the model. Where nothing was gathered,
    // operator() gives the own grid.
    ~Whole() {
      if (gathered) o.FreeMatrix(gathered, 1, o.nrows, 1, o.ncols);
    }
    double** operator()() const { return gathered ? gathered : own; }
  };
  // Each constructor may gather, so all processes must build the same objects in the same order
  // and agree on which grids are null.
  const Whole fraction(base_, grids_.glacierGrid), sub(base_, subbasinGrid_),
      zones(base_, base_.zoneGrid), weights(base_, base_.RelCellArea),
      firn(base_, grids_.meltFirnGrid), ice(base_, grids_.meltIceGrid),
      snowOnIce(base_, grids_.meltOnGlacierGrid), firnWE(base_, grids_.firnTotalGrid),
      open(base_, snow_.total), balance(base_, grids_.massBalanceGrid);

  torrix::OwnedTable* const subbasinTables[] = {&qfirnTable_, &qiceTable_, &qSnowOnGlacTable_};
  torrix::OwnedTable* const dynamicTables[] = {&firnWETable_, &massBalanceTable1_,
                                               &massBalanceTable2_};
  for (torrix::OwnedTable* t :
       {&qfirnTable_, &qiceTable_, &qSnowOnGlacTable_, &qglacTable_, &withoutGlaciersTable_,
        &firnWETable_, &massBalanceTable1_, &massBalanceTable2_})
    if (t->statistics) t->statistics->ResetSums();
  // Slot 0 stands for no subbasin; the subbasins use slots 1 to subbasinCount_.
  const std::size_t S = static_cast<std::size_t>(subbasinCount_) + 1;
  std::vector<zonerecord> melt[3] = {std::vector<zonerecord>(S), std::vector<zonerecord>(S),
                                     std::vector<zonerecord>(S)};
  // Dynamic glaciers: the firn and the mass balance over the subbasin, and the mass balance
  // over its glacierized part alone.
  std::vector<zonerecord> dynamicSums[3] = {std::vector<zonerecord>(S), std::vector<zonerecord>(S),
                                            std::vector<zonerecord>(S)};
  std::vector<zonerecord> withoutGlaciers(static_cast<std::size_t>(base_.zoneTable.zoneCount) + 1);
  // A mean is later sx / RelCellSum. A value of 10 with weight 0.3 and a 0 with weight 0.7, both
  // on area 1, give sx 3 over 1, a mean of 3.
  auto add = [](zonerecord& z, double value, double weight, double area) {
    z.n += weight;
    z.RelCellSum += area * weight;
    z.sx += value * area * weight;
  };
  if (base_.processNumber == 0) {
    double** f = fraction();
    double** b = sub();
    double** z = zones();
    double** w = weights();
    for (int r = 1; r <= base_.nrows; ++r)
      for (int c = 1; c <= base_.ncols; ++c) {
        if (z[r][c] == base_.nodata) continue;
        const double g = f[r][c] != base_.nodata ? std::clamp(f[r][c], 0.0, 1.0) : 0.0;
        const double area = w && w[r][c] > base_.nodata ? w[r][c] : 1.0;
        const int zoneCode = static_cast<int>(z[r][c]);
        if (zoneCode >= 0 && zoneCode <= base_.zoneTable.maxZoneCode) {
          const int k = base_.zoneTable.zoneIndex[zoneCode];
          if (k > 0) {
            // The glacier part enters with a pack of 0, so the mean refers to the whole zone. A
            // pack of 40 mm beside a glacier share of 0.25 adds 30 over a weight of 1.
            add(withoutGlaciers[static_cast<std::size_t>(k)], open()[r][c], 1.0 - g, area);
            add(withoutGlaciers[static_cast<std::size_t>(k)], 0.0, g, area);
          }
        }
        if (b[r][c] == base_.nodata) continue;
        const int code = static_cast<int>(b[r][c]);
        if (code < 0 || code > maxSubbasinCode_) continue;
        const std::size_t s =
            static_cast<std::size_t>(subbasinIndex_[static_cast<std::size_t>(code)]);
        if (s == 0) continue;
        if (g > 0.0) {
          // Melt of the snow on the glacier goes to the firn sum where the cell has firn and to
          // the snow sum elsewhere, so it is counted once. With firn melt 2 and snow melt 3, a
          // firn cell adds 5 to firn and 0 to snow.
          const bool hasFirn = firnWE() && firnWE()[r][c] != base_.nodata && firnWE()[r][c] > 0.0;
          const double onIce = snowOnIce()[r][c];
          add(melt[0][s], firn()[r][c] + (hasFirn ? onIce : 0.0), g, area);
          add(melt[1][s], ice()[r][c], g, area);
          add(melt[2][s], hasFirn ? 0.0 : onIce, g, area);
        }
        // The part without glacier enters as 0, which brings the cell's weight to 1 and makes the
        // means refer to the whole subbasin.
        for (auto& m : melt)
          add(m[s], 0.0, g > 0.0 ? 1.0 - g : 1.0, area);
        if (!balance()) continue;
        if (g > 0.0) {
          const double F = firnWE()[r][c] != base_.nodata ? firnWE()[r][c] : 0.0;
          const double B = balance()[r][c] != base_.nodata ? balance()[r][c] : 0.0;
          add(dynamicSums[0][s], F, g, area);
          add(dynamicSums[1][s], B, g, area);
          // This sum gets no zero part below, so its mean covers the ice alone. With a share of
          // 0.25 and a balance of -400, the table over the subbasin shows -100 and this one -400.
          add(dynamicSums[2][s], B, g, area);
        }
        add(dynamicSums[0][s], 0.0, g > 0.0 ? 1.0 - g : 1.0, area);
        add(dynamicSums[1][s], 0.0, g > 0.0 ? 1.0 - g : 1.0, area);
      }
  }
  for (int t = 0; t < 3; ++t)
    if (subbasinTables[t]->statistics) {
      std::copy(melt[t].begin(), melt[t].end(), subbasinTables[t]->zones.begin());
      subbasinTables[t]->statistics->MPIReduce(year, month, day, hour, 0);
    }
  for (int t = 0; t < 3; ++t)
    if (dynamicTables[t]->statistics) {
      std::copy(dynamicSums[t].begin(), dynamicSums[t].end(), dynamicTables[t]->zones.begin());
      dynamicTables[t]->statistics->MPIReduce(year, month, day, hour, 0);
    }
  if (withoutGlaciersTable_.statistics) {
    std::copy(withoutGlaciers.begin(), withoutGlaciers.end(), withoutGlaciersTable_.zones.begin());
    withoutGlaciersTable_.statistics->MPIReduce(year, month, day, hour, 0);
  }

  // The storages advance on process 0, from means that already cover the whole grid.
  if (base_.processNumber == 0) {
    std::vector<zonerecord> total(S);
    for (std::size_t s = 1; s < S; ++s) {
      const zonerecord& iceRecord = melt[1][s];
      // The ice record's weights are taken even for a subbasin without glacier, which then shows a
      // runoff of 0 over its true area.
      total[s].n = iceRecord.n;
      total[s].RelCellSum = iceRecord.RelCellSum;
      if (!records_[s].hasGlacier) continue;
      const subbasinglacierrecord& rec = records_[s];
      const double cells = rec.glacierFraction + rec.openFraction;
      const double share = cells > 0.0 ? rec.glacierFraction / cells : 0.0;
      auto mean = [](const zonerecord& z) {
        return z.RelCellSum != 0.0 ? z.sx / z.RelCellSum : 0.0;
      };
      // The storage step takes ice, firn and snow in this order, while melt holds firn, ice and
      // snow.
      const double runoff = torrix::snow::GlacierStorageStep(
          settings_.k, mean(melt[1][s]), mean(melt[0][s]), mean(melt[2][s]), share, storages_[s]);
      // The record shows the runoff as its mean: the value sum over the same weight sum it is
      // divided by.
      total[s].sx = runoff * total[s].RelCellSum;
      if (glacierRunoff_) glacierRunoff_[s] = runoff;
    }
    if (qglacTable_.statistics) std::copy(total.begin(), total.end(), qglacTable_.zones.begin());
  }
  if (qglacTable_.statistics) qglacTable_.statistics->MPIReduce(year, month, day, hour, 0);
}
