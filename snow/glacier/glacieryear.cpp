// The dynamic glaciers' glue between the glacier grids, which every process holds as its band,
// and the glacier list (snow/glacier/glacierlist.h), which works on whole grids on
// process 0: the list at set-up, the mass balance of every step, and the yearly update on the
// evaluation day (each process ages its own cells' firn; process 0 changes the glacier areas on
// the gathered grids and hands the cells back).
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridexchange.h"
#include "core/procexchange.h"
#include "core/teilmod.h"
#include "snow/glacier/glaciers.h"

#include <algorithm>

namespace {

namespace sn = torrix::snow;

// The grids of the yearly update gathered whole on process 0 (with one process the module's
// own grids, which are whole already); scattered back to their owners on request.
class WholeGlacierGrids {
public:
  explicit WholeGlacierGrids(teilmodellklasse& m)
      : m_(m), layout_(m.Layout()), undecomposed_(torrix::Undecomposed(layout_)) {}
  WholeGlacierGrids(const WholeGlacierGrids&) = delete;
  WholeGlacierGrids& operator=(const WholeGlacierGrids&) = delete;
  ~WholeGlacierGrids() {
    for (double** g : grids_)
      m_.FreeMatrix(g, 1, layout_.nrows, 1, layout_.ncols);
    if (stack_) m_.Free3DMatrix(stack_, 1, layout_.nrows);
  }

  // The geometry and the whole subbasin and elevation grids every use of the glacier list starts
  // from (collective).
  sn::GlacierGrids Begin(double** subbasin, double** elevation) {
    sn::GlacierGrids g;
    g.nrows = m_.nrows;
    g.ncols = m_.ncols;
    g.nodata = m_.nodata;
    g.cellSize = m_.cellsize;
    g.subbasin = Gather(subbasin);
    g.elevation = Gather(elevation);
    return g;
  }
  // The whole grid of band on process 0, null elsewhere (collective).
  double** Gather(double** band) {
    if (undecomposed_ || !band) return band;
    double** whole = torrix::GatherWholeGrid(layout_, band, m_);
    if (whole) grids_.push_back(whole);
    return whole;
  }
  double*** GatherStack(double*** band, int levels) {
    if (undecomposed_ || !band) return band;
    stack_ = torrix::GatherWholeStack(layout_, band, levels, m_);
    return stack_;
  }
  // The owners receive their cells of whole (process 0) into band (collective).
  void Scatter(double** whole, double** band) { torrix::ScatterWholeGrid(layout_, whole, band); }
  void ScatterStack(double*** whole, double*** band, int levels) {
    if (undecomposed_ || !band) return;
    if (layout_.processNumber == 0) {
      ForOwnCellsOfProcess0(
          [&](int r, int c) { std::copy_n(whole[r][c], levels + 1, band[r][c]); });
      torrix::ScatterStackStrips(layout_, whole, levels);
    } else {
      torrix::ScatterStackStrips(layout_, band, levels);
    }
  }

private:
  template <class Body> void ForOwnCellsOfProcess0(Body&& body) {
    for (int r = layout_.firstRow; r <= layout_.lastRow; ++r)
      for (int c = 1; c <= layout_.ncols; ++c)
        if (layout_.owners[r][c] == 0.0) body(r, c);
  }

  teilmodellklasse& m_;
  torrix::GridLayout layout_;
  bool undecomposed_;
  std::vector<double**> grids_;
  double*** stack_ = nullptr;
};

} // namespace

sn::GlacierYearSettings sn::Glaciers::YearSettings() const {
  sn::GlacierYearSettings s;
  s.VAscaling = settings_.VAscaling;
  s.VAexponent = settings_.VAexponent;
  s.numElevBands = settings_.numElevBands;
  s.extraWeightFactorBand0 = settings_.extraWeightFactorBand0;
  s.maxSnowPackToCreateGlacier = settings_.maxSnowPackToCreateGlacier;
  s.relSizeNewGlacier = settings_.relSizeNewGlacier;
  return s;
}

namespace {

// The list's messages go to the diagnostics stream as they are: FATAL, WARNING or DEBUG.
sn::GlacierMessageSink SinkOf(diagstream* log) {
  return [log](int, const std::string& text) { *log << text << "[end-entry]"; };
}

} // namespace

bool sn::Glaciers::IsGlacierEvaluationStep(long hour, long day, long month) const {
  return month == settings_.GMBEvalMonth && day == settings_.GMBEvalDay &&
         static_cast<double>(hour) + (base_.timeInterval + base_.minToIntEnd) / 60.0 > 24.001;
}

void sn::Glaciers::SetUpGlacierList() {
  WholeGlacierGrids whole(base_);
  sn::GlacierGrids& g = wholeGrids_;
  g = whole.Begin(subbasinGrid_, base_.gridTable[2].data);
  g.fraction = whole.Gather(grids_.glacierGrid);
  g.codes = whole.Gather(grids_.glacierCodesGrid);
  g.firn = whole.GatherStack(grids_.firnStack, settings_.firn_levels);
  g.firnLevels = settings_.firn_levels;
  // A glacier in two subbasins is found on process 0 alone: every process stops with its code.
  const int code = torrix::px::Attempt([&] {
    if (base_.processNumber == 0)
      sn::BuildGlacierList(list_, wholeGrids_, YearSettings(), SinkOf(base_.log));
  });
  wholeGrids_ = sn::GlacierGrids{};
  torrix::px::ThrowAgreedFailure(code);
}

void sn::Glaciers::AddGlacierMassBalance() {
  // Without the slides their grids are null and the terms 0.
  const bool moved = snow_.inputMass && snow_.mobileMass && snow_.deposition;
  const double nd = base_.nodata;
  const double process = base_.processNumber;
  torrix::ForEachRow(torrix::OwnCells(base_), [&, nd](int r, int first, int last) {
    const double* owner = base_.partition.MPIRegions ? base_.partition.MPIRegions[r] : nullptr;
    for (int c = first; c <= last; ++c) {
      if ((owner && owner[c] != process) || base_.zoneGrid[r][c] == nd) continue;
      const double f =
          grids_.glacierGrid[r][c] != nd ? std::clamp(grids_.glacierGrid[r][c], 0.0, 1.0) : 0.0;
      double& balance = grids_.massBalanceGrid[r][c];
      if (!(f > 0.0) || balance == nd) continue;
      balance += snow_.snowFraction[r][c] + snow_.rainFraction[r][c] -
                 grids_.meltOnGlacierGrid[r][c] - grids_.meltFirnGrid[r][c] -
                 grids_.meltIceGrid[r][c] - grids_.evaporationOnGlacierGrid[r][c];
      if (moved) balance += snow_.deposition[r][c] + snow_.mobileMass[r][c] - snow_.inputMass[r][c];
    }
  });
}

void sn::Glaciers::GlacierYear() {
  const sn::GlacierYearSettings settingsOfYear = YearSettings();
  const double nd = base_.nodata;
  const double process = base_.processNumber;
  const int L = settings_.firn_levels;
  // Every process, its own cells: new glacier cells, the excess snow to the glacier, the firn
  // one year older.
  torrix::ForEachRow(torrix::OwnCells(base_), [&, nd](int r, int first, int last) {
    const double* owner = base_.partition.MPIRegions ? base_.partition.MPIRegions[r] : nullptr;
    for (int c = first; c <= last; ++c) {
      if ((owner && owner[c] != process) || base_.zoneGrid[r][c] == nd || subbasinGrid_[r][c] == nd)
        continue;
      if (grids_.glacierGrid[r][c] == nd) continue;
      sn::GlacierYearCell cell;
      cell.solid = snow_.solid[r][c];
      cell.liquid = snow_.liquid[r][c];
      cell.total = snow_.total[r][c];
      cell.hasGlacierPack = grids_.solidOnGlacierGrid != nullptr;
      if (cell.hasGlacierPack) {
        cell.glacierSolid = grids_.solidOnGlacierGrid[r][c];
        cell.glacierLiquid = grids_.liquidOnGlacierGrid[r][c];
        cell.glacierTotal = grids_.totalOnGlacierGrid[r][c];
      }
      cell.fraction = grids_.glacierGrid[r][c];
      cell.code = grids_.glacierCodesGrid[r][c];
      cell.codeOld = grids_.glacierCodesOldGrid[r][c];
      cell.massBalance = grids_.massBalanceGrid[r][c];
      cell.oldMassBalance = grids_.oldMassBalanceGrid[r][c];
      cell.firn = grids_.firnStack[r][c];
      cell.firnLevels = L;
      sn::GlacierCellYear(settingsOfYear, cell);
      snow_.solid[r][c] = cell.solid;
      snow_.liquid[r][c] = cell.liquid;
      snow_.total[r][c] = cell.total;
      if (cell.hasGlacierPack) {
        grids_.solidOnGlacierGrid[r][c] = cell.glacierSolid;
        grids_.liquidOnGlacierGrid[r][c] = cell.glacierLiquid;
        grids_.totalOnGlacierGrid[r][c] = cell.glacierTotal;
      }
      grids_.glacierGrid[r][c] = cell.fraction;
      grids_.glacierCodesGrid[r][c] = cell.code;
      grids_.glacierCodesOldGrid[r][c] = cell.codeOld;
      grids_.massBalanceGrid[r][c] = cell.massBalance;
      grids_.oldMassBalanceGrid[r][c] = cell.oldMassBalance;
      grids_.firnTotalGrid[r][c] = grids_.firnStack[r][c][0];
    }
  });

  // Process 0 changes the glaciers on the whole grids.
  {
    WholeGlacierGrids whole(base_);
    sn::GlacierGrids& g = wholeGrids_;
    g = whole.Begin(subbasinGrid_, base_.gridTable[2].data);
    g.fractionOld = whole.Gather(grids_.glacierizedOldGrid);
    g.codesOld = whole.Gather(grids_.glacierCodesOldGrid);
    g.massBalance = whole.Gather(grids_.massBalanceGrid);
    g.oldMassBalance = whole.Gather(grids_.oldMassBalanceGrid);
    g.firn = whole.GatherStack(grids_.firnStack, L);
    g.firnLevels = L;
    g.fraction = whole.Gather(grids_.glacierGrid);
    g.codes = whole.Gather(grids_.glacierCodesGrid);
    const int code = torrix::px::Attempt([&] {
      if (base_.processNumber != 0) return;
      sn::UpdateGlaciers(list_, wholeGrids_, YearSettings(), SinkOf(base_.log));
      sn::UpdateGlacierCells(list_, wholeGrids_, -1);
    });
    torrix::px::ThrowAgreedFailure(code);
    // GlacierCodesOld travels too: a cell numbered by the update keeps its number there on
    // every process, as it does with one.
    whole.Scatter(g.fraction, grids_.glacierGrid);
    whole.Scatter(g.codes, grids_.glacierCodesGrid);
    whole.Scatter(g.codesOld, grids_.glacierCodesOldGrid);
    whole.Scatter(g.massBalance, grids_.massBalanceGrid);
    whole.Scatter(g.oldMassBalance, grids_.oldMassBalanceGrid);
    whole.ScatterStack(g.firn, grids_.firnStack, L);
    wholeGrids_ = sn::GlacierGrids{};
  }
  *base_.log << "DEBUG: glaciers changed, updating glaicerlist now..."
             << "[end-entry]";
  for (long r = base_.firstRow; r <= base_.lastRow; ++r)
    for (int c = 1; c <= base_.ncols; ++c)
      grids_.firnTotalGrid[r][c] = grids_.firnStack[r][c][0];

  // The glacier shares of the subbasins for the storages, the same on every process.
  BuildSubbasinGlacierRecords(true);

  // The mass balance of the coming year counts from here.
  torrix::ForEachRow(torrix::OwnCells(base_), [&, nd](int r, int first, int last) {
    const double* owner = base_.partition.MPIRegions ? base_.partition.MPIRegions[r] : nullptr;
    for (int c = first; c <= last; ++c) {
      if ((owner && owner[c] != process) || base_.zoneGrid[r][c] == nd || subbasinGrid_[r][c] == nd)
        continue;
      if (grids_.glacierGrid[r][c] != nd && grids_.glacierGrid[r][c] > 0.0) {
        grids_.oldMassBalanceGrid[r][c] = grids_.massBalanceGrid[r][c];
      } else {
        grids_.massBalanceGrid[r][c] = 0.0;
        grids_.oldMassBalanceGrid[r][c] = 0.0;
      }
    }
  });
}
