// unsatzonmodellklasse: the output at a flush and at the end of the run: the buffered table
// rows, the soil water content of the end of the run in the run logs, and the release.
#include "core/diagstream.h"
#include "core/procexchange.h"
#include "core/stringtools.h"
#include "core/zonalstatistic.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cstdio>

void unsatzonmodellklasse::FlushBuffers() {
  if (flowControl == 0) return;
  for (OwnedStatistics& s : statistics_)
    s.Flush();
  for (SoilTracer& tracer : soilTracers)
    tracer.statistics.Flush();
  FlushPointTables();
}

void unsatzonmodellklasse::FinishModel(bool routingActive) {
  // A state file that cannot be written ends the run, but only after the end log, whose sums
  // every process takes part in.
  int failure = 0;
  // A soil model switched on with -1 runs as with 1, so it leaves its block as well: the next
  // run, started from the state, needs it.
  if (flowControl != 0 && initialised) {
    try {
      WriteStorageFile(routingActive);
    } catch (int code) {
      failure = code;
    }
  }
  if (flowControl != 0 && initialised) WriteEndLog();
  // Free writes what the tables still buffer.
  ReleaseAll(true);
  teilmodellklasse::DeleteModule();
  if (failure != 0) throw failure;
}

std::optional<double> unsatzonmodellklasse::ControlPointWater() const {
  const OwnedGrid* theta = Owned("theta");
  const int row = settings.controlRow, col = settings.controlCol;
  if (!theta || row < 1 || row < firstRow || row > lastRow || col < 1 || col > ncols ||
      !IsOwnCell(row, col))
    return std::nullopt;
  const soil_table_entry& soil = SoilOf(row, col);
  double water = 0.0;
  for (int k = 1; k <= maxLayerCount; ++k)
    water += theta->stack[row][col][k] * soil.thickness[static_cast<std::size_t>(k)] * 1000.0;
  return water;
}

void unsatzonmodellklasse::WriteEndLog() {
  const OwnedGrid* theta = Owned("theta");
  if (!theta) return;
  const int n = maxLayerCount;
  if (const std::optional<double> water = ControlPointWater()) {
    const std::string logName = torrix::FormatText("modell_%d.log", processNumber);
    if (std::FILE* f = std::fopen(logName.c_str(), "a+")) {
      std::fprintf(f,
                   "(mpi_rank %d) soil water content (control point r=%d c=%d) at model-end: "
                   "%lf mm\n",
                   processNumber, settings.controlRow, settings.controlCol, *water);
      std::fclose(f);
    }
  }

  // The water of the glacier-free share of every cell and, as saturated soil, of its glacier
  // share [m], each weighted by the cell's area, the area, and the layers found below their
  // residual content over the run (a whole number, exact as a double).
  double sums[4] = {0.0, 0.0, 0.0, static_cast<double>(layersBelowResidual_)};
  for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows); ++r)
    for (int c = 1; c <= ncols; ++c) {
      if (!IsOwnCell(r, c) || !(zoneGrid[r][c] > 0.0)) continue;
      const soil_table_entry& soil = SoilOf(r, c);
      const double g = glacierFraction_ ? std::clamp(glacierFraction_[r][c], 0.0, 1.0) : 0.0;
      const double a = RelativeCellArea(r, c);
      double free = 0.0, saturated = 0.0;
      for (int k = 1; k <= n; ++k) {
        const std::size_t l = static_cast<std::size_t>(k);
        free += theta->stack[r][c][k] * soil.thickness[l];
        saturated += soil.theta_sat[l] * soil.thickness[l];
      }
      sums[0] += a * (1.0 - g) * free;
      sums[1] += a * g * saturated;
      sums[2] += a;
    }
  double total[4] = {};
  torrix::px::Reduce(sums, total, 4, torrix::px::Type::Double, torrix::px::Op::Sum, 0);
  if (processNumber != 0) return;
  *log << "INFO: " << name << ": soil layers found below their residual content "
       << "(theta_res) after a cell sub-step, over all cells and steps of the run: "
       << static_cast<long>(total[3]) << "[end-entry]";
  const double unglacierized = total[2] > 0.0 ? total[0] / total[2] : 0.0;
  const double glacierized = total[2] > 0.0 ? total[1] / total[2] : 0.0;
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
