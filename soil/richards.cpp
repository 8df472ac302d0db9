// The soil model's Richards iteration of one cell sub-step: the members that read the cell's
// grids and settings and call the kernels of soil/layerhydraulics.h.
#include "core/diagstream.h"
#include "core/stringtools.h"
#include "soil/layerhydraulics.h"
#include "soil/soilflux.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"

#include <cmath>
#include <cstdio>

namespace {

// Passes above which an iteration counts as not converged.
constexpr int kReportedPasses = 100;

// The code of a run log that cannot be opened.
constexpr int kRunLogError = 5;

// The column of a cell of soil type soil, with n layers, the conductivities ksat of this
// sub-step and the liquid shares liquid (null: all liquid).
torrix::HydraulicColumn ColumnOf(const soil_table_entry& soil, int n, const double* ksat,
                                 const double* z, const double* liquid) {
  // The column only borrows its arrays: soil, ksat, z and liquid must outlive it. Callers may
  // still redirect single pointers afterwards, as ComputeLayerFluxes does with d and thetaSat.
  torrix::HydraulicColumn column;
  column.soil = &soil;
  column.n = n;
  column.d = soil.thickness.data();
  column.thetaSat = soil.theta_sat.data();
  column.thetaRes = soil.theta_res.data();
  column.ksat = ksat;
  column.z = z;
  column.liquid = liquid;
  column.maxratio = soil.maxratio;
  return column;
}

} // namespace

// Looks the grids up once and keeps their pointers in members, so that the per-cell methods need
// no search by name. It has to run before those methods, and again if a grid is ever reallocated.
// A grid that is not found leaves a null pointer, which the readers below test before use.
void unsatzonmodellklasse::ResolveRichardsGrids() {
  auto grid = [this](const char* gridName) {
    const OwnedGrid* g = Owned(gridName);
    return g ? g->grid : nullptr;
  };
  gwLevelGrid_ = grid("groundwater_level");
  gwDistanceGrid_ = grid("groundwater_distance");
  tanBetaGrid_ = grid("tangens_beta");
  // Without drainageDepth_ the pointer stays null, and that alone keeps drainage out of every cell
  // in FillHydraulicCell.
  drainageLevelGrid_ = drainageDepth_ ? grid("drainage_level") : nullptr;
  thawDepthGrid_ = InputGrid("PermafrostThawDepth", false);
}

// Gathers what the kernels need from the grids and settings for one cell, with a fallback for each
// absent grid. It sets topFrozen to false, so a caller that works with permafrost must assign its
// own value after this call, not before.
void unsatzonmodellklasse::FillHydraulicCell(int row, int col, double drainageDistance,
                                             int clayLayer, torrix::HydraulicCell& cell) const {
  cell.groundwaterLevel = gwLevelGrid_ ? gwLevelGrid_[row][col] : 1.0;
  cell.groundwaterDistance = gwDistanceGrid_ ? gwDistanceGrid_[row][col] : 0.0;
  cell.tanBeta = tanBetaGrid_ ? tanBetaGrid_[row][col] : 0.0;
  cell.clayLayer = clayLayer;
  cell.kSatClay = settings.kSatClay;
  cell.channelDensity = 0.0;
  if (soilZoneGrid_) {
    const double code = soilZoneGrid_[row][col];
    // The zone code is used as an index, so it must lie inside the table: with 5 entries, 4.0 is
    // accepted and 5.0 is not. Codes outside, negative ones included, leave the channel density at
    // 0.
    if (code >= 0.0 && code < static_cast<double>(zoneIndexTable_.size())) {
      const auto s = static_cast<std::size_t>(zoneIndexTable_[static_cast<std::size_t>(code)]);
      // A negative table entry would have become a huge unsigned number in the cast and fails this
      // test too.
      if (s < settings.subbasins.channelNetworkDensity.size())
        cell.channelDensity = settings.subbasins.channelNetworkDensity[s];
    }
  }
  // Level 0 stands for a cell without drainage, since valid levels start at 1. Level and distance
  // are changed together below, so a cell has either both or neither.
  cell.drainageLevel = 0;
  cell.drainageDistance = 0.0;
  if (drainageLevelGrid_ && drainageDistance != nodata && drainageDistance > 0.0) {
    const double level = drainageLevelGrid_[row][col];
    // The range is checked before the fraction is cut off: with 30 layers, 3.7 gives layer 3,
    // while 30.5 is refused and leaves the cell undrained.
    if (level >= 1.0 && level <= static_cast<double>(maxLayerCount)) {
      cell.drainageLevel = static_cast<int>(level);
      cell.drainageDistance = drainageDistance;
    }
  }
  cell.cellsize = cellsize;
  cell.reducedKSat = settings.reducedKSat;
  cell.topFrozen = false;
}

// Computes the heads alone. Drainage distance and clay layer are passed as 0 to the cell set-up,
// and the column gets no conductivities, so the kernel called here must not come to depend on any
// of them.
void unsatzonmodellklasse::ComputeHydraulicHeads(int row, int col, int it, int& lowerBound,
                                                 int soilType, double& meanSuction,
                                                 const double* src, const double* snk, double* psi0,
                                                 const double* theta0, const double* thetaIt,
                                                 double* h, const double* z, const double* liquid) {
  const soil_table_entry& soil = (*parameterTables.soilTable)[static_cast<std::size_t>(soilType)];
  torrix::HydraulicCell cell;
  FillHydraulicCell(row, col, 0.0, 0, cell);
  torrix::HydraulicColumn column = ColumnOf(soil, maxLayerCount, nullptr, z, liquid);
  meanSuction =
      torrix::ComputeHeads(column, cell, it, lowerBound, src, snk, psi0, theta0, thetaIt, h);
}

// Computes the fluxes for one set of heads, with the layer thicknesses and saturated contents
// given by the caller in place of those in the soil table. The residual contents and maxratio
// still come from the table.
void unsatzonmodellklasse::ComputeLayerFluxes(
    double drainageDistance, double qIn, double tau, int row, int col, int soilType, int lowerBound,
    int clayLayer, double* QI, double* q, double* src, double* snk, const double* thetaSat,
    const double* theta0, const double* thetaIt, const double* z, const double* h, const double* d,
    double& drainage, double& gwin, double& gwex, bool heatTransfer, const double* liquid,
    double* kSatUsed) {
  const soil_table_entry& soil = (*parameterTables.soilTable)[static_cast<std::size_t>(soilType)];
  torrix::HydraulicCell cell;
  FillHydraulicCell(row, col, drainageDistance, clayLayer, cell);
  // The null test must come first, as the grid is optional. Where the cell holds no thaw depth,
  // thaw is false and 0.0 is passed as a mere filler.
  const bool thaw = thawDepthGrid_ && thawDepthGrid_[row][col] > nodata;
  // kSatUsed is the caller's array; it is handed over here and then serves as the column's
  // conductivities, so this call must precede ComputeFluxes.
  cell.topFrozen = torrix::PermafrostConductivities(maxLayerCount, soil.ksat.data(), d, thaw,
                                                    thaw ? thawDepthGrid_[row][col] : 0.0,
                                                    settings.reducedKSat, kSatUsed);
  // Without heat transfer the liquid shares are dropped even if the caller passes an array, and
  // null means all water is liquid.
  torrix::HydraulicColumn column =
      ColumnOf(soil, maxLayerCount, kSatUsed, z, heatTransfer ? liquid : nullptr);
  // These two assignments must follow ColumnOf, which has just pointed both fields at the soil
  // table.
  column.d = d;
  column.thetaSat = thetaSat;
  // No river exchange in this version: the set-up refuses a surface water interaction.
  gwin = 0.0;
  gwex = 0.0;
  drainage = torrix::ComputeFluxes(column, cell, qIn, tau, lowerBound, src, snk, theta0, thetaIt, h,
                                   q, QI);
}

// Works with the conductivities of the soil table as they stand, without the permafrost step, and
// treats all water as liquid. No cell is filled because the kernel takes only the column.
double unsatzonmodellklasse::LimitLayerFlux(double thetaUpper, double thetaLower, double qAbove,
                                            double qk, double qBelow, double tau, int k,
                                            int soilType, const double* z, double* QI,
                                            const double* h) {
  const soil_table_entry& soil = (*parameterTables.soilTable)[static_cast<std::size_t>(soilType)];
  torrix::HydraulicColumn column = ColumnOf(soil, maxLayerCount, soil.ksat.data(), z, nullptr);
  return torrix::LimitLayerFlux(column, thetaUpper, thetaLower, qAbove, qk, qBelow, tau, k, QI, h);
}

double unsatzonmodellklasse::LayerDarcyFlux(double K, double hUpper, double hLower, double dUpper,
                                            double dLower) {
  return torrix::DarcyFlux(K, hUpper, hLower, dUpper, dLower);
}

// Runs the whole iteration for one cell and sub-step. The cell is filled first, then the
// conductivities and topFrozen are set, then the column is built on them; the kernel works in the
// caller's arrays. Unlike ComputeLayerFluxes, it takes thicknesses and saturated contents from the
// soil table. It returns the number of passes and hands the other results back through the
// reference parameters.
int unsatzonmodellklasse::RunRichardsIteration(
    double qIn, double drainageDistance, int clayLayer, double tau, int row, int col, int soilType,
    int& lowerBound, const double* theta0, double* theta, double* thetaIt, double* h,
    const double* z, double* q, double* QI, double* src, double* snk, double* psi0,
    const double* liquid, double* thetaWork, double* kSatUsed, double& drainage, double& gwin,
    double& gwex, double& lastChange) {
  const soil_table_entry& soil = (*parameterTables.soilTable)[static_cast<std::size_t>(soilType)];
  torrix::HydraulicCell cell;
  FillHydraulicCell(row, col, drainageDistance, clayLayer, cell);
  const bool thaw = thawDepthGrid_ && thawDepthGrid_[row][col] > nodata;
  cell.topFrozen = torrix::PermafrostConductivities(
      maxLayerCount, soil.ksat.data(), soil.thickness.data(), thaw,
      thaw ? thawDepthGrid_[row][col] : 0.0, settings.reducedKSat, kSatUsed);
  torrix::HydraulicColumn column = ColumnOf(soil, maxLayerCount, kSatUsed, z, liquid);
  const torrix::IterationLimits limits{settings.maxError, settings.maxIterations};
  const torrix::IterationResult result =
      torrix::RichardsIteration(column, cell, limits, qIn, tau, lowerBound, theta0, theta, thetaIt,
                                h, q, QI, src, snk, psi0, thetaWork);
  drainage = result.drainage;
  gwin = result.gwin;
  gwex = result.gwex;
  lastChange = result.lastChange;
  // Both the setting and the count must exceed 100. With a limit of 500, a cell that needs 101
  // passes is reported and one that needs 100 is not; with a limit of 80 no cell is reported. The
  // caller still gets the count either way.
  if (settings.maxIterations > kReportedPasses && result.iterations > kReportedPasses)
    ReportNonConvergence(row, col, result.iterations, result.lastChange);
  return result.iterations;
}

// Writes the same line to the run log and to the diagnostics stream. A report does not stop the
// run; only a log that cannot be opened throws.
void unsatzonmodellklasse::ReportNonConvergence(int row, int col, int iterations,
                                                double lastChange) {
  // The text must end in exactly one space and a line feed: the diagnostics message below cuts off
  // the last two characters, while the log file keeps them.
  const std::string line =
      torrix::FormatText("%2d.%2d., %2d h r=%3d, c=%3d : ziter=%3d, max_err = %lg \n",
                         static_cast<int>(currentDate.day), static_cast<int>(currentDate.month),
                         static_cast<int>(currentDate.hour), row, col, iterations, lastChange);
  // The process number in the name gives each process its own log file.
  const std::string logName = torrix::FormatText("modell_%d.log", processNumber);
  // Each append opens its own handle, so that lines of different threads never interleave in
  // one buffer; the diagnostics stream is not thread-safe and takes the program's lock.
  std::FILE* f = std::fopen(logName.c_str(), "a");
  if (!f) {
#pragma omp critical
    { *log << "FATAL: error opening log-file " << logName << "[end-entry]"; }
    // The throw stands after the critical block, because an exception must not leave an OpenMP
    // critical region.
    throw kRunLogError;
  }
  std::fputs(line.c_str(), f);
  std::fclose(f);
#pragma omp critical
  {
    *log << "ERROR: soil model: Richards iteration not converged at row " << row << ", column "
         << col << ": " << line.substr(0, line.size() - 2) << "[end-entry]";
  }
}
