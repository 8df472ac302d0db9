// schneemodellklasse: the dynamic glaciers' glue between the module's grids, which every process
// holds as its band, and the glacier list (snow/glacierlist.h), which works on whole grids on
// process 0: the list at set-up, the mass balance of every step, and the yearly update on the
// evaluation day (each process ages its own cells' firn; process 0 changes the glacier areas on
// the gathered grids and hands the cells back).
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridexchange.h"
#include "core/procexchange.h"
#include "snow/snowmod.h"

#include <algorithm>

namespace {

namespace sn = torrix::snow;

// The grids of the yearly update gathered whole on process 0 (with one process the module's
// own grids, which are whole already); scattered back to their owners on request.
class WholeGlacierGrids {
public:
  explicit WholeGlacierGrids(schneemodellklasse& m)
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

  schneemodellklasse& m_;
  torrix::GridLayout layout_;
  bool undecomposed_;
  std::vector<double**> grids_;
  double*** stack_ = nullptr;
};

} // namespace

sn::GlacierYearSettings schneemodellklasse::GlacierYearSettingsOf() const {
  sn::GlacierYearSettings s;
  s.VAscaling = glacier.VAscaling;
  s.VAexponent = glacier.VAexponent;
  s.numElevBands = glacier.numElevBands;
  s.extraWeightFactorBand0 = glacier.extraWeightFactorBand0;
  s.maxSnowPackToCreateGlacier = glacier.maxSnowPackToCreateGlacier;
  s.relSizeNewGlacier = glacier.relSizeNewGlacier;
  return s;
}

namespace {

// The list's messages go to the diagnostics stream as they are: FATAL, WARNING or DEBUG.
sn::GlacierMessageSink SinkOf(diagstream* log) {
  return [log](int, const std::string& text) { *log << text << "[end-entry]"; };
}

} // namespace

void schneemodellklasse::BuildGlacierList() {
  sn::BuildGlacierList(glacierList, wholeGlacierGrids, GlacierYearSettingsOf(), SinkOf(log));
}

void schneemodellklasse::UpdateGlaciers() {
  sn::UpdateGlaciers(glacierList, wholeGlacierGrids, GlacierYearSettingsOf(), SinkOf(log));
}

void schneemodellklasse::UpdateGlacierCells(int glacierId) {
  sn::UpdateGlacierCells(glacierList, wholeGlacierGrids, glacierId);
}

void schneemodellklasse::CollectGlacierCells(int glacierId, bool fullRange) {
  sn::CollectGlacierCells(glacierList, wholeGlacierGrids, GlacierYearSettingsOf(), glacierId,
                          fullRange);
}

void schneemodellklasse::AssignCellsToBands(int glacierId) {
  sn::AssignCellsToBands(glacierList, wholeGlacierGrids, glacierId);
}

void schneemodellklasse::AddNeighbourCells(int glacierId) {
  sn::AddNeighbourCells(glacierList, wholeGlacierGrids, glacierId);
}

bool schneemodellklasse::IsGlacierEvaluationStep(long hour, long day, long month) const {
  return month == glacier.GMBEvalMonth && day == glacier.GMBEvalDay &&
         static_cast<double>(hour) + (timeInterval + minToIntEnd) / 60.0 > 24.001;
}

void schneemodellklasse::SetUpGlacierList() {
  WholeGlacierGrids whole(*this);
  sn::GlacierGrids& g = wholeGlacierGrids;
  g = whole.Begin(subbasinGrid, elevationGrid);
  g.fraction = whole.Gather(glacierGrid);
  g.codes = whole.Gather(glacierCodesGrid);
  g.firn = whole.GatherStack(firnStack, glacier.firn_levels);
  g.firnLevels = glacier.firn_levels;
  // A glacier in two subbasins is found on process 0 alone: every process stops with its code.
  const int code = torrix::px::Attempt([&] {
    if (processNumber == 0) BuildGlacierList();
  });
  wholeGlacierGrids = sn::GlacierGrids{};
  torrix::px::ThrowAgreedFailure(code);
}

void schneemodellklasse::AddGlacierMassBalance() {
  // Without the slides their grids are null and the terms 0.
  const bool moved = inputMassGrid && mobileMassGrid && depositionGrid;
  const double nd = nodata;
  const double process = processNumber;
  torrix::ForEachRow(torrix::OwnCells(*this), [&, nd](int r, int first, int last) {
    const double* owner = partition.MPIRegions ? partition.MPIRegions[r] : nullptr;
    for (int c = first; c <= last; ++c) {
      if ((owner && owner[c] != process) || zoneGrid[r][c] == nd) continue;
      const double f = glacierGrid[r][c] != nd ? std::clamp(glacierGrid[r][c], 0.0, 1.0) : 0.0;
      double& balance = massBalanceGrid[r][c];
      if (!(f > 0.0) || balance == nd) continue;
      balance += snowFractionGrid[r][c] + rainFractionGrid[r][c] - meltOnGlacierGrid[r][c] -
                 meltFirnGrid[r][c] - meltIceGrid[r][c] - evaporationOnGlacierGrid[r][c];
      if (moved) balance += depositionGrid[r][c] + mobileMassGrid[r][c] - inputMassGrid[r][c];
    }
  });
}

void schneemodellklasse::GlacierYear() {
  const sn::GlacierYearSettings settingsOfYear = GlacierYearSettingsOf();
  const double nd = nodata;
  const double process = processNumber;
  const int L = glacier.firn_levels;
  // Every process, its own cells: new glacier cells, the excess snow to the glacier, the firn
  // one year older.
  torrix::ForEachRow(torrix::OwnCells(*this), [&, nd](int r, int first, int last) {
    const double* owner = partition.MPIRegions ? partition.MPIRegions[r] : nullptr;
    for (int c = first; c <= last; ++c) {
      if ((owner && owner[c] != process) || zoneGrid[r][c] == nd || subbasinGrid[r][c] == nd)
        continue;
      if (glacierGrid[r][c] == nd) continue;
      sn::GlacierYearCell cell;
      cell.solid = solidGrid[r][c];
      cell.liquid = liquidGrid[r][c];
      cell.total = totalGrid[r][c];
      cell.hasGlacierPack = solidOnGlacierGrid != nullptr;
      if (cell.hasGlacierPack) {
        cell.glacierSolid = solidOnGlacierGrid[r][c];
        cell.glacierLiquid = liquidOnGlacierGrid[r][c];
        cell.glacierTotal = totalOnGlacierGrid[r][c];
      }
      cell.fraction = glacierGrid[r][c];
      cell.code = glacierCodesGrid[r][c];
      cell.codeOld = glacierCodesOldGrid[r][c];
      cell.massBalance = massBalanceGrid[r][c];
      cell.oldMassBalance = oldMassBalanceGrid[r][c];
      cell.firn = firnStack[r][c];
      cell.firnLevels = L;
      sn::GlacierCellYear(settingsOfYear, cell);
      solidGrid[r][c] = cell.solid;
      liquidGrid[r][c] = cell.liquid;
      totalGrid[r][c] = cell.total;
      if (cell.hasGlacierPack) {
        solidOnGlacierGrid[r][c] = cell.glacierSolid;
        liquidOnGlacierGrid[r][c] = cell.glacierLiquid;
        totalOnGlacierGrid[r][c] = cell.glacierTotal;
      }
      glacierGrid[r][c] = cell.fraction;
      glacierCodesGrid[r][c] = cell.code;
      glacierCodesOldGrid[r][c] = cell.codeOld;
      massBalanceGrid[r][c] = cell.massBalance;
      oldMassBalanceGrid[r][c] = cell.oldMassBalance;
      firnTotalGrid[r][c] = firnStack[r][c][0];
    }
  });

  // Process 0 changes the glaciers on the whole grids.
  {
    WholeGlacierGrids whole(*this);
    sn::GlacierGrids& g = wholeGlacierGrids;
    g = whole.Begin(subbasinGrid, elevationGrid);
    g.fractionOld = whole.Gather(glacierizedOldGrid);
    g.codesOld = whole.Gather(glacierCodesOldGrid);
    g.massBalance = whole.Gather(massBalanceGrid);
    g.oldMassBalance = whole.Gather(oldMassBalanceGrid);
    g.firn = whole.GatherStack(firnStack, L);
    g.firnLevels = L;
    g.fraction = whole.Gather(glacierGrid);
    g.codes = whole.Gather(glacierCodesGrid);
    const int code = torrix::px::Attempt([&] {
      if (processNumber != 0) return;
      UpdateGlaciers();
      UpdateGlacierCells(-1);
    });
    torrix::px::ThrowAgreedFailure(code);
    // GlacierCodesOld travels too: a cell numbered by the update keeps its number there on
    // every process, as it does with one.
    whole.Scatter(g.fraction, glacierGrid);
    whole.Scatter(g.codes, glacierCodesGrid);
    whole.Scatter(g.codesOld, glacierCodesOldGrid);
    whole.Scatter(g.massBalance, massBalanceGrid);
    whole.Scatter(g.oldMassBalance, oldMassBalanceGrid);
    whole.ScatterStack(g.firn, firnStack, L);
    wholeGlacierGrids = sn::GlacierGrids{};
  }
  *log << "DEBUG: glaciers changed, updating glaicerlist now..."
       << "[end-entry]";
  for (long r = firstRow; r <= lastRow; ++r)
    for (int c = 1; c <= ncols; ++c)
      firnTotalGrid[r][c] = firnStack[r][c][0];

  // The glacier shares of the subbasins for the storages, the same on every process.
  BuildSubbasinGlacierRecords(true);

  // The mass balance of the coming year counts from here.
  torrix::ForEachRow(torrix::OwnCells(*this), [&, nd](int r, int first, int last) {
    const double* owner = partition.MPIRegions ? partition.MPIRegions[r] : nullptr;
    for (int c = first; c <= last; ++c) {
      if ((owner && owner[c] != process) || zoneGrid[r][c] == nd || subbasinGrid[r][c] == nd)
        continue;
      if (glacierGrid[r][c] != nd && glacierGrid[r][c] > 0.0) {
        oldMassBalanceGrid[r][c] = massBalanceGrid[r][c];
      } else {
        massBalanceGrid[r][c] = 0.0;
        oldMassBalanceGrid[r][c] = 0.0;
      }
    }
  });
}
