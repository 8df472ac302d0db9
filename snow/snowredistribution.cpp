// schneemodellklasse: snow slides and deposition of methods 6, 7, 8, 9, 12, 14. The set-up links
// "slidefraction1" to "slidefraction4" and "slope_angle", registers "input_mass",
// "mobile_mass" and "deposition" with their tables, and on process 0 takes "max_deposition"
// (when the grid lists give it, else computes it from the slope) and the elevation order. The
// step gathers the packs to process 0, which moves the snow over whole grids (snowslides.h),
// and scatters the packs and the three grids back.
//
// The input grids of the grid lists are whole on process 0, as are the zone grid and the
// elevation model; the module's own grids are the band of each process, so process 0 keeps
// whole copies of the grids it moves snow in.
//
// The glacier packs ("TotalSnowStorage_onGlacier", "LiquidSnowStorage_onGlacier",
// "SolidSnowStorage_onGlacier", with the fraction "GlacierizedCells", else "ice_firn") take
// part when all of them exist. They are looked up at the first step, when the glacier model has
// registered them, and exchanged with every glacier method: a pack process 0 held from an
// earlier exchange would make the slides depend on the number of processes.
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "snow/snowmod.h"
#include "snow/snowslides.h"

#include <algorithm>
#include <cstring>

namespace {

// Rows first..last (within 1..nrows) of from copied into to, columns 1..ncols.
void CopyRows(double** from, double** to, long first, long last, int nrows, int ncols) {
  for (long r = std::max(first, 1L); r <= std::min(last, static_cast<long>(nrows)); ++r)
    std::memcpy(to[r] + 1, from[r] + 1, static_cast<std::size_t>(ncols) * sizeof(double));
}

} // namespace

void schneemodellklasse::SetUpRedistribution() {
  namespace sn = torrix::snow;
  if (!sn::IsRedistributionMethod(method)) return;
  slides.on = true;
  const char* shareNames[4] = {"slidefraction1", "slidefraction2", "slidefraction3",
                               "slidefraction4"};
  for (int k = 0; k < 4; ++k)
    slides.shares[k] = gridTable[GetGridIndex(shareNames[k])].data;
  slides.slope = gridTable[GetGridIndex("slope_angle")].data;

  const torrix::SnowModelSettings& s = settings;
  inputMassGrid = MakeGrid("input_mass", s.inputMass, 0.0, false, 0.0);
  mobileMassGrid = MakeGrid("mobile_mass", s.mobileMass, 0.0, false, 0.0);
  depositionGrid = MakeGrid("deposition", s.deposition, 0.0, false, 0.0);
  MakeTable(s.inputMassTable, "input_mass____", 3, inputMassGrid);
  MakeTable(s.mobileMassTable, "mobile_mass____", 3, mobileMassGrid);
  MakeTable(s.depositionTable, "deposition____", 3, depositionGrid);
  // Written after the melt grids and before the temperatures of methods 6 and 7.
  auto at = outputOrder.end();
  if (const torrix::OwnedGrid* t = ownedGrids.Find("snowtemp"))
    at = std::find(outputOrder.begin(), outputOrder.end(), t->index);
  outputOrder.insert(at,
                     {ownedGrids.Find("input_mass")->index, ownedGrids.Find("mobile_mass")->index,
                      ownedGrids.Find("deposition")->index});

  slides.band[kTotal] = totalGrid;
  slides.band[kLiquid] = liquidGrid;
  slides.band[kSolid] = solidGrid;
  slides.band[kInputMass] = inputMassGrid;
  slides.band[kMobileMass] = mobileMassGrid;
  slides.band[kDeposition] = depositionGrid;
  if (processNumber != 0) return;

  for (int k : {kTotal, kLiquid, kSolid, kInputMass, kMobileMass, kDeposition}) {
    slides.whole[k] = AllocMatrix(1, nrows, 1, ncols, nrows);
    for (int r = 1; r <= nrows; ++r)
      std::fill(slides.whole[k][r] + 1, slides.whole[k][r] + ncols + 1, nodata);
  }
  const int given = FindGrid("max_deposition", false);
  if (given > 0) {
    slides.maxDeposition = gridTable[given].data;
  } else {
    slides.maxDeposition = AllocMatrix(1, nrows, 1, ncols, nrows);
    slides.ownMaxDeposition = true;
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        slides.maxDeposition[r][c] =
            zoneGrid[r][c] == nodata
                ? nodata
                : sn::ComputedMaxDeposition(slides.slope[r][c], s.maxDepositionFactor,
                                            s.maxDepositionSlope);
  }
  slides.order = sn::ElevationOrder(zoneGrid, elevationGrid, nrows, ncols, nodata);
}

void schneemodellklasse::ResolveGlacierPacks() {
  slides.glacierResolved = true;
  auto find = [&](const char* gridName) -> double** {
    const int index = FindGrid(gridName, false);
    return index > 0 ? gridTable[index].data : nullptr;
  };
  double** total = find("TotalSnowStorage_onGlacier");
  double** liquid = find("LiquidSnowStorage_onGlacier");
  double** solid = find("SolidSnowStorage_onGlacier");
  double** fraction = find("GlacierizedCells");
  if (!fraction) fraction = find("ice_firn");
  if (!total || !liquid || !solid || !fraction) return;
  slides.band[kGlacierTotal] = total;
  slides.band[kGlacierLiquid] = liquid;
  slides.band[kGlacierSolid] = solid;
  slides.band[kGlacierFraction] = fraction;
  if (processNumber != 0) return;
  for (int k : {kGlacierTotal, kGlacierLiquid, kGlacierSolid, kGlacierFraction}) {
    slides.whole[k] = AllocMatrix(1, nrows, 1, ncols, nrows);
    for (int r = 1; r <= nrows; ++r)
      std::fill(slides.whole[k][r] + 1, slides.whole[k][r] + ncols + 1, nodata);
  }
}

void schneemodellklasse::RedistributeSnow() {
  namespace sn = torrix::snow;
  if (!slides.on) return;
  if (!slides.glacierResolved) ResolveGlacierPacks();
  const bool root = processNumber == 0;
  for (int k :
       {kTotal, kLiquid, kSolid, kGlacierTotal, kGlacierLiquid, kGlacierSolid, kGlacierFraction}) {
    double** band = slides.band[k];
    if (!band) continue;
    if (root) CopyRows(band, slides.whole[k], firstRow, lastRow, nrows, ncols);
    MPIGatherGrid(0, root ? slides.whole[k] : band);
  }
  if (root) {
    sn::SlideGrids g;
    g.nrows = nrows;
    g.ncols = ncols;
    g.nodata = nodata;
    g.zones = zoneGrid;
    for (int k = 0; k < 4; ++k)
      g.shares[k] = slides.shares[k];
    g.slope = slides.slope;
    g.maxDeposition = slides.maxDeposition;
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
    sn::SlideSnow({settings.minSlideSlope, settings.slideMassFrac}, slides.order, g);
  }
  for (int k : {kTotal, kLiquid, kSolid, kGlacierTotal, kGlacierLiquid, kGlacierSolid, kInputMass,
                kMobileMass, kDeposition}) {
    double** band = slides.band[k];
    if (!band) continue;
    MPIScatterGrid(0, root ? slides.whole[k] : band);
    if (root) CopyRows(slides.whole[k], band, firstRow, lastRow, nrows, ncols);
  }
}

void schneemodellklasse::ReleaseRedistribution() {
  for (double** whole : slides.whole)
    if (whole) FreeMatrix(whole, 1, nrows, 1, ncols);
  if (slides.ownMaxDeposition) FreeMatrix(slides.maxDeposition, 1, nrows, 1, ncols);
  slides = Slides{};
  inputMassGrid = mobileMassGrid = depositionGrid = nullptr;
}
