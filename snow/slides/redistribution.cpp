// The slides' set-up, the step that moves the snow over whole grids on process 0, and the
// release of the whole copies.
#include "snow/slides/redistribution.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/teilmod.h"

#include <algorithm>
#include <cstring>

namespace {

// Rows first..last (within 1..nrows) of from copied into to, columns 1..ncols.
void CopyRows(double** from, double** to, long first, long last, int nrows, int ncols) {
  // The range is cut to the grid, so rows 0 to 6 of a grid with 5 rows copy 1 to 5. Columns count
  // from 1, hence the + 1 on both pointers; from and to must use the same row numbers.
  for (long r = std::max(first, 1L); r <= std::min(last, static_cast<long>(nrows)); ++r)
    std::memcpy(to[r] + 1, from[r] + 1, static_cast<std::size_t>(ncols) * sizeof(double));
}

} // namespace

// Every process looks up the input grids, makes the mass grids and notes its band pointers.
// Process 0 goes on to allocate the whole copies, the deposition limit and the cell order. For a
// method without slides slides.on stays false and Redistribute returns at once.
void torrix::snow::Redistribution::SetUp(int method, const SnowModelSettings& settings,
                                         double** totalGrid, double** liquidGrid,
                                         double** solidGrid) {
  namespace sn = torrix::snow;
  if (!sn::IsRedistributionMethod(method)) return;
  slides.on = true;
  using Id = torrix::SnowSlideGrid;
  torrix::GridSet<Id> grids(torrix::kSnowSlideGrids);
  // The share grids are numbered 1 to 4 by name but stored at 0 to 3.
  for (int k = 0; k < 4; ++k)
    grids.Need(Id::shares, k + 1);
  grids.Need(Id::slope);
  grids.Resolve(base_);
  for (int k = 0; k < 4; ++k)
    slides.shares[k] = grids.At(Id::shares, k + 1);
  slides.slope = grids[Id::slope];

  const torrix::SnowModelSettings& s = settings;
  slideSettings_ = {s.minSlideSlope, s.slideMassFrac};
  auto make = [&](Id id, const SnowGridFile& file) {
    return kit_.grids
        .Make(torrix::SpecOf(torrix::kSnowSlideGrids, id), file.fileName, file.writeCode,
              base_.firstRow, base_.lastRow, 0.0)
        .grid;
  };
  masses_.inputMassGrid = make(Id::inputMass, s.inputMass);
  masses_.mobileMassGrid = make(Id::mobileMass, s.mobileMass);
  masses_.depositionGrid = make(Id::deposition, s.deposition);
  kit_.addTable(s.inputMassTable, "input_mass____", 3, masses_.inputMassGrid);
  kit_.addTable(s.mobileMassTable, "mobile_mass____", 3, masses_.mobileMassGrid);
  kit_.addTable(s.depositionTable, "deposition____", 3, masses_.depositionGrid);
  // The bands are borrowed pointers that Release does not free. The glacier entries stay null
  // until ResolveGlacierPacks finds their grids.
  slides.band[kTotal] = totalGrid;
  slides.band[kLiquid] = liquidGrid;
  slides.band[kSolid] = solidGrid;
  slides.band[kInputMass] = masses_.inputMassGrid;
  slides.band[kMobileMass] = masses_.mobileMassGrid;
  slides.band[kDeposition] = masses_.depositionGrid;
  // On the other processes the whole pointers stay null; they pass their band to the exchange
  // instead.
  if (base_.processNumber != 0) return;

  // Starting from nodata gives each cell a defined value before the first gather. The fill runs
  // over columns 1 to ncols, its end pointer being one past the last.
  for (int k : {kTotal, kLiquid, kSolid, kInputMass, kMobileMass, kDeposition}) {
    slides.whole[k] = base_.AllocMatrix(1, base_.nrows, 1, base_.ncols, base_.nrows);
    for (int r = 1; r <= base_.nrows; ++r)
      std::fill(slides.whole[k][r] + 1, slides.whole[k][r] + base_.ncols + 1, base_.nodata);
  }
  grids.Need(Id::maxDeposition);
  grids.Resolve(base_);
  if (grids.Has(Id::maxDeposition)) {
    slides.maxDeposition = grids[Id::maxDeposition];
  } else {
    // The limit falls linearly with the slope: with a factor of 1000 mm and a maxDepositionSlope
    // of 60, a slope of 30 gives 500 mm.
    slides.maxDeposition = base_.AllocMatrix(1, base_.nrows, 1, base_.ncols, base_.nrows);
    // Release frees the grid only with this flag set; a grid taken from the grid lists is not
    // freed there.
    slides.ownMaxDeposition = true;
    for (int r = 1; r <= base_.nrows; ++r)
      for (int c = 1; c <= base_.ncols; ++c)
        slides.maxDeposition[r][c] =
            base_.zoneGrid[r][c] == base_.nodata
                ? base_.nodata
                : sn::ComputedMaxDeposition(slides.slope[r][c], s.maxDepositionFactor,
                                            s.maxDepositionSlope);
  }
  // The order is built once here and used by every step.
  slides.order = sn::ElevationOrder(base_.zoneGrid, base_.gridTable[2].data, base_.nrows,
                                    base_.ncols, base_.nodata);
}

void torrix::snow::Redistribution::ResolveGlacierPacks() {
  // Set before the lookup, so a run without glacier grids searches once and not at every step.
  slides.glacierResolved = true;
  using Id = torrix::SnowSlideGrid;
  torrix::GridSet<Id> grids(torrix::kSnowSlideGrids);
  for (Id id :
       {Id::glacierTotal, Id::glacierLiquid, Id::glacierSolid, Id::glacierized, Id::iceFirn})
    grids.Need(id);
  grids.Resolve(base_);
  double** total = grids[Id::glacierTotal];
  double** liquid = grids[Id::glacierLiquid];
  double** solid = grids[Id::glacierSolid];
  // GlacierizedCells has precedence; ice_firn is used only when it is absent.
  double** fraction = grids.Has(Id::glacierized) ? grids[Id::glacierized] : grids[Id::iceFirn];
  // All or nothing: if one grid is missing all glacier bands stay null, and the loops of
  // Redistribute pass over them.
  if (!total || !liquid || !solid || !fraction) return;
  slides.band[kGlacierTotal] = total;
  slides.band[kGlacierLiquid] = liquid;
  slides.band[kGlacierSolid] = solid;
  slides.band[kGlacierFraction] = fraction;
  if (base_.processNumber != 0) return;
  for (int k : {kGlacierTotal, kGlacierLiquid, kGlacierSolid, kGlacierFraction}) {
    slides.whole[k] = base_.AllocMatrix(1, base_.nrows, 1, base_.ncols, base_.nrows);
    for (int r = 1; r <= base_.nrows; ++r)
      std::fill(slides.whole[k][r] + 1, slides.whole[k][r] + base_.ncols + 1, base_.nodata);
  }
}

// Gathers the packs, moves the snow on process 0 and scatters the results. All processes have to
// call it and go through the grids in the same order, because each exchange needs all of them.
void torrix::snow::Redistribution::Redistribute() {
  namespace sn = torrix::snow;
  if (!slides.on) return;
  if (!slides.glacierResolved) ResolveGlacierPacks();
  const bool root = base_.processNumber == 0;
  // The three mass grids are not gathered; they are results of the step and only go back.
  for (int k :
       {kTotal, kLiquid, kSolid, kGlacierTotal, kGlacierLiquid, kGlacierSolid, kGlacierFraction}) {
    double** band = slides.band[k];
    if (!band) continue;
    // On process 0 the exchange works on the whole grid, so its own rows must be copied in first;
    // the other processes hand over their band.
    if (root)
      CopyRows(band, slides.whole[k], base_.firstRow, base_.lastRow, base_.nrows, base_.ncols);
    base_.MPIGatherGrid(0, root ? slides.whole[k] : band);
  }
  if (root) {
    sn::SlideGrids g;
    g.nrows = base_.nrows;
    g.ncols = base_.ncols;
    g.nodata = base_.nodata;
    g.zones = base_.zoneGrid;
    for (int k = 0; k < 4; ++k)
      g.shares[k] = slides.shares[k];
    g.slope = slides.slope;
    g.maxDeposition = slides.maxDeposition;
    // Without glacier packs this pointer and the three glacier packs below are null.
    g.glacierFraction = slides.whole[kGlacierFraction];
    g.total = slides.whole[kTotal];
    g.liquid = slides.whole[kLiquid];
    g.solid = slides.whole[kSolid];
    g.glacierTotal = slides.whole[kGlacierTotal];
    g.glacierLiquid = slides.whole[kGlacierLiquid];
    g.glacierSolid = slides.whole[kGlacierSolid];
    g.inputMass = slides.whole[kInputMass];
    g.mobileMass = slides.whole[kMobileMass];
    g.deposition = slides.whole[kDeposition];
    sn::SlideSnow(slideSettings_, slides.order, g);
  }
  // The glacier fraction is missing from this list because the slides only read it; the mass grids
  // are added.
  for (int k : {kTotal, kLiquid, kSolid, kGlacierTotal, kGlacierLiquid, kGlacierSolid, kInputMass,
                kMobileMass, kDeposition}) {
    double** band = slides.band[k];
    if (!band) continue;
    base_.MPIScatterGrid(0, root ? slides.whole[k] : band);
    // Process 0 scatters out of the whole grid, so its own band is brought up to date by this
    // copy.
    if (root)
      CopyRows(slides.whole[k], band, base_.firstRow, base_.lastRow, base_.nrows, base_.ncols);
  }
}

void torrix::snow::Redistribution::Release() {
  for (double** whole : slides.whole)
    if (whole) base_.FreeMatrix(whole, 1, base_.nrows, 1, base_.ncols);
  if (slides.ownMaxDeposition)
    base_.FreeMatrix(slides.maxDeposition, 1, base_.nrows, 1, base_.ncols);
  // Resetting the struct clears the freed pointers, which makes a second call harmless, and sets
  // on to false, so a later Redistribute does nothing.
  slides = Slides{};
  masses_ = SlideMassGrids{};
}
