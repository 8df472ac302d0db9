// The soil model's water in the run logs (soil/dumps/waterlog.h): the lines of the start and of
// the end of the run.
#include "soil/dumps/waterlog.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/procexchange.h"
#include "core/stringtools.h"
#include "core/teilmod.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace torrix {

namespace {

// The grid holds the soil type as a number that is cast to an index into the soil table. Callers
// first make sure that the cell belongs to this process.
const soil_table_entry& SoilOf(const SoilWaterLogHost& host, int row, int col) {
  return (*host.grids.module.parameterTables
               .soilTable)[static_cast<std::size_t>(host.soilTypes[row][col])];
}

} // namespace

// Gives the water column of the control cell in mm, or nothing when theta is missing or the cell
// is not this process's own. So the callers can ask on every process and only the owner writes a
// line.
std::optional<double> SoilWaterLog::ControlPointWater(const SoilWaterLogHost& host) const {
  const teilmodellklasse& module = host.grids.module;
  const OwnedGrid* theta = host.grids.Find("theta");
  const int row = host.controlRow, col = host.controlCol;
  // The range tests stand before IsOwnCell so that it is asked only about a row of this band and a
  // column of the grid. A control row or column below 1 also ends here.
  if (!theta || row < 1 || row < module.firstRow || row > module.lastRow || col < 1 ||
      col > module.ncols || !module.IsOwnCell(row, col))
    return std::nullopt;
  const soil_table_entry& soil = SoilOf(host, row, col);
  double water = 0.0;
  // Layers count from 1. Water content times thickness in metres gives metres of water, and 1000
  // turns them into mm: a content of 0.3 in a layer of 0.1 m adds 30 mm.
  for (int k = 1; k <= host.grids.layers; ++k)
    water += theta->stack[row][col][k] * soil.thickness[static_cast<std::size_t>(k)] * 1000.0;
  return water;
}

// Runs on every process: the owner of the control cell writes its line to its own log, then the
// sums of all bands meet on process 0, which writes the means.
void SoilWaterLog::WriteStart(const SoilWaterLogHost& host) const {
  const teilmodellklasse& module = host.grids.module;
  const OwnedGrid* theta = host.grids.Find("theta");
  const int n = host.grids.layers;
  const double nodata = module.nodata;
  double** const zoneGrid = module.zoneGrid;
  double** const RelCellArea = module.RelCellArea;
  double** const glacierFraction = host.glacier;
  if (const std::optional<double> water = ControlPointWater(host)) {
    const std::string logName = FormatText("modell_%d.log", module.processNumber);
    // Opened for appending, so earlier lines stay. A log that cannot be opened costs only this
    // line and the run goes on.
    if (std::FILE* f = std::fopen(logName.c_str(), "a+")) {
      std::fprintf(f, "soil water content (for control point r=%d c=%d) at model-start: %lf mm\n",
                   host.controlRow, host.controlCol, *water);
      std::fclose(f);
    }
  }
  // Sums per row, added in row order: the same with any number of threads.
  struct Sums {
    // su and sg collect the water of the glacier-free and of the glacier-covered shares, wu and wg
    // the weights that divide them after the reduction.
    double wu = 0.0, su = 0.0, wg = 0.0, sg = 0.0;
    Sums& operator+=(const Sums& o) {
      wu += o.wu;
      su += o.su;
      wg += o.wg;
      sg += o.sg;
      return *this;
    }
  };
  // Each call works on one row and writes only to its own s, while the grids are just read, so
  // rows can be summed on different threads.
  const Sums sums = SumOverRows(OwnCells(module), Sums{}, [&](int r, int c0, int c1) {
    Sums s;
    for (int c = c0; c <= c1; ++c) {
      // Written as a negated comparison so that a zone value that is not a number is skipped as
      // well as zero and negative ones.
      if (!module.IsOwnCell(r, c) || !(zoneGrid[r][c] > 0.0)) continue;
      const soil_table_entry& soil = SoilOf(host, r, c);
      const double area = RelCellArea && RelCellArea[r][c] != nodata ? RelCellArea[r][c] : 1.0;
      // The glacier share is held between 0 and 1, so that 1 - g cannot turn negative. Without a
      // glacier grid the whole cell counts as glacier-free.
      const double g = glacierFraction ? std::min(1.0, std::max(0.0, glacierFraction[r][c])) : 0.0;
      for (int k = 1; k <= n; ++k) {
        const double d = soil.thickness[static_cast<std::size_t>(k)];
        s.su += theta->stack[r][c][k] * d * (1.0 - g);
        // Under ice the soil counts as saturated: theta_sat stands in for the computed water
        // content.
        s.sg += soil.theta_sat[static_cast<std::size_t>(k)] * d * g;
      }
      s.wu += area * (1.0 - g) + g;
      s.wg += g * area + (1.0 - g);
    }
    return s;
  });
  double local[4] = {sums.wu, sums.su, sums.wg, sums.sg}, total[4] = {};
  // Every process must take part, which is why the return for the others comes only afterwards.
  // The totals are valid on process 0 alone.
  px::Reduce(local, total, 4, px::Type::Double, px::Op::Sum, 0);
  if (module.processNumber != 0) return;
  // A weight of zero, as when no cell was counted, gives a mean of 0 instead of a division by
  // zero.
  const double unglacierized = total[0] > 0.0 ? total[1] / total[0] : 0.0;
  const double glacierized = total[2] > 0.0 ? total[3] / total[2] : 0.0;
  if (std::FILE* f = std::fopen("modell_0.log", "a+")) {
    std::fprintf(f, "mean soil water content for all cells at model-start: %lf m^3/m^2\n",
                 unglacierized + glacierized);
    std::fprintf(f,
                 "mean soil water content for unglacierized or only partly unglacierized cells "
                 "at model-start: %lf m^3/m^2\n",
                 unglacierized);
    std::fprintf(f,
                 "mean soil water content for partly or completely glacierized cells at "
                 "model-start: %lf m^3/m^2\n",
                 glacierized);
    std::fclose(f);
  }
}

// The counterpart of WriteStart for the end of the run. It also adds up the caller's count of
// layers below their residual content, which travels as the fourth element of the same reduction.
void SoilWaterLog::WriteEnd(const SoilWaterLogHost& host, long layersBelowResidual) const {
  const teilmodellklasse& module = host.grids.module;
  const OwnedGrid* theta = host.grids.Find("theta");
  if (!theta) return;
  const int n = host.grids.layers;
  const double nodata = module.nodata;
  const int processNumber = module.processNumber;
  double** const zoneGrid = module.zoneGrid;
  double** const RelCellArea = module.RelCellArea;
  double** const glacierFraction = host.glacier;
  if (const std::optional<double> water = ControlPointWater(host)) {
    const std::string logName = FormatText("modell_%d.log", processNumber);
    if (std::FILE* f = std::fopen(logName.c_str(), "a+")) {
      std::fprintf(f,
                   "(mpi_rank %d) soil water content (control point r=%d c=%d) at model-end: "
                   "%lf mm\n",
                   processNumber, host.controlRow, host.controlCol, *water);
      std::fclose(f);
    }
  }

  // The water of the glacier-free share of every cell and, as saturated soil, of its glacier
  // share [m], each weighted by the cell's area, the area, and the layers found below their
  // residual content over the run (a whole number, exact as a double).
  double sums[4] = {0.0, 0.0, 0.0, static_cast<double>(layersBelowResidual)};
  // A plain serial loop in fixed row and column order, so the sums do not depend on the number of
  // threads. The band is cut to rows 1 to nrows.
  for (int r = std::max(module.firstRow, 1); r <= std::min(module.lastRow, module.nrows); ++r)
    for (int c = 1; c <= module.ncols; ++c) {
      if (!module.IsOwnCell(r, c) || !(zoneGrid[r][c] > 0.0)) continue;
      const soil_table_entry& soil = SoilOf(host, r, c);
      const double g = glacierFraction ? std::clamp(glacierFraction[r][c], 0.0, 1.0) : 0.0;
      // The weight of a cell: its "RelCellArea" value, 1 without that grid (or where it holds
      // none).
      const double a = RelCellArea && RelCellArea[r][c] > nodata ? RelCellArea[r][c] : 1.0;
      // Depths of water in metres over all layers: free from the current water content, saturated
      // from the pore space filled completely.
      double free = 0.0, saturated = 0.0;
      for (int k = 1; k <= n; ++k) {
        const std::size_t l = static_cast<std::size_t>(k);
        free += theta->stack[r][c][k] * soil.thickness[l];
        saturated += soil.theta_sat[l] * soil.thickness[l];
      }
      // The cell is split by its glacier share. With a = 1, g = 0.25, free = 0.4 and saturated =
      // 0.5 it adds 0.3 to the first sum, 0.125 to the second and 1 to the area.
      sums[0] += a * (1.0 - g) * free;
      sums[1] += a * g * saturated;
      sums[2] += a;
    }
  double total[4] = {};
  // Reached by every process before the others leave, since the reduction needs them all.
  px::Reduce(sums, total, 4, px::Type::Double, px::Op::Sum, 0);
  if (processNumber != 0) return;
  *module.log << "INFO: " << module.name << ": soil layers found below their residual content "
              << "(theta_res) after a cell sub-step, over all cells and steps of the run: "
              << static_cast<long>(total[3]) << "[end-entry]";
  // Both parts are divided by the same total area, so they add up to the mean over all cells: the
  // cell traced above alone would give 0.3 + 0.125 = 0.425 m. Each is therefore a contribution to
  // that mean and not a mean over its own share of the area.
  const double unglacierized = total[2] > 0.0 ? total[0] / total[2] : 0.0;
  const double glacierized = total[2] > 0.0 ? total[1] / total[2] : 0.0;
  // The layer count has already gone to the diagnostics stream, so a run log that cannot be opened
  // loses only the three means.
  std::FILE* f = std::fopen("modell_0.log", "a+");
  if (!f) return;
  std::fprintf(f, "mean soil water content for all cells at model-end: %lf m^3/m^2\n",
               unglacierized + glacierized);
  std::fprintf(f,
               "mean soil water content for unglacierized or only partly unglacierized cells at "
               "model-end: %lf m^3/m^2\n",
               unglacierized);
  std::fprintf(f,
               "mean soil water content for partly or completely glacierized cells at "
               "model-end: %lf m^3/m^2\n",
               glacierized);
  std::fclose(f);
}

} // namespace torrix
