// meteointerpol: the interpolation time step. The grids are looked up once per step, the cell
// loop of core/cellloop.h runs the rows, and every number a cell gets comes from the kernels
// of meteo/interpolation_kernels.h.
#include "meteo/meteoint.h"

#include "core/cellloop.h"
#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/procexchange.h"
#include "core/responseunits.h"
#include "core/zonalstatistic.h"

#include <omp.h>

#include <cmath>
#include <iomanip>
#include <optional>

void meteointerpol::InterpolateTimeStep(long hour, long day, long month, long year) {
  CheckStepDate(hour, day, month, year);
  WriteProgressLine(hour, day, month, year);
  ReadBeforeCellLoop();
  CellPass pass = StartCellPass();
  const long missingCells =
      torrix::SumOverRows(torrix::BandCells(*this), 0L, [&](int row, int first, int last) {
        return PassRow(pass, row, first, last);
      });
  EndCellPass(pass, missingCells, hour, day, month, year);
}

namespace {

// Whether two spans hand out the same rows with the same columns.
bool SameCells(const torrix::CellSpan& a, const torrix::CellSpan& b) {
  if (a.firstRow != b.firstRow || a.lastRow != b.lastRow) return false;
  for (int row = a.firstRow; row <= a.lastRow; ++row) {
    const torrix::ColumnRange x = torrix::ColumnsOf(a, row), y = torrix::ColumnsOf(b, row);
    const bool emptyX = x.last < x.first, emptyY = y.last < y.first;
    if (emptyX != emptyY || (!emptyX && (x.first != y.first || x.last != y.last))) return false;
  }
  return true;
}

} // namespace

void meteointerpol::InterpolateTogether(const std::vector<meteointerpol*>& inputs, long hour,
                                        long day, long month, long year) {
  // Only what logs nothing and fails nothing runs ahead of an earlier object's end: otherwise
  // the objects go one after the other, so that every message keeps its place.
  bool together = inputs.size() > 1;
  for (meteointerpol* m : inputs)
    together = together && m->AtDate(hour, day, month, year) && !m->ReadsBeforeCellLoop() &&
               SameCells(torrix::BandCells(*inputs.front()), torrix::BandCells(*m));
  if (!together) {
    for (meteointerpol* m : inputs)
      m->InterpolateTimeStep(hour, day, month, year);
    return;
  }
  std::vector<CellPass> passes;
  passes.reserve(inputs.size());
  for (meteointerpol* m : inputs)
    passes.push_back(m->StartCellPass());
  const torrix::CellSpan cells = torrix::BandCells(*inputs.front());
  const std::size_t rows =
      static_cast<std::size_t>(std::max(cells.lastRow - cells.firstRow + 1, 0));
  // Per object and row: the row's cells without a value, added in row order afterwards.
  std::vector<long> missing(inputs.size() * rows, 0);
  torrix::ForEachRow(cells, [&](int row, int first, int last) {
    const std::size_t at = static_cast<std::size_t>(row - cells.firstRow);
    for (std::size_t i = 0; i < inputs.size(); ++i)
      missing[i * rows + at] = inputs[i]->PassRow(passes[i], row, first, last);
  });
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    long missingCells = 0;
    for (std::size_t at = 0; at < rows; ++at)
      missingCells += missing[i * rows + at];
    inputs[i]->WriteProgressLine(hour, day, month, year);
    inputs[i]->EndCellPass(passes[i], missingCells, hour, day, month, year);
  }
}

bool meteointerpol::AtDate(long hour, long day, long month, long year) const {
  return currentDate.hour == hour && currentDate.day == day && currentDate.month == month &&
         currentDate.year == year;
}

void meteointerpol::CheckStepDate(long hour, long day, long month, long year) {
  if (AtDate(hour, day, month, year)) return;
  *log << "FATAL: "
          "-----------------------------------------------------------------------------\n"
          "error in date columns of "
       << name << "\n\nfirst Meteo data set (this is the set from which data is get:\n"
       << day << "." << month << "." << year << " " << hour << ". h\n\nbut in " << name << ":\n"
       << currentDate.day << "." << currentDate.month << "." << currentDate.year << " "
       << currentDate.hour
       << ". h\n\n-----------------------------------------------------------------------------"
          "\n"
       << "[end-entry]";
  throw 52;
}

void meteointerpol::WriteProgressLine(long hour, long day, long month, long year) {
  if (!omp_in_parallel() &&
      (outputInterval <= 1 || (hour + static_cast<long>(timeShiftHours)) % outputInterval == 0)) {
    *log << std::setw(20) << name << " " << day << "." << month << "." << year << " " << hour
         << ". h " << (settings.SzenUse == 1 ? "using scenarios!" : "") << "[end-entry]";
  }
}

void meteointerpol::ReadBeforeCellLoop() {
  if (settings.SzenUse == 1) {
    if (settings.SzenMeth == 5 || settings.SzenMeth == 6) {
      const int m = static_cast<int>(((currentDate.month - 1) % 12 + 12) % 12 + 1);
      if (m != scenarioMonth) LoadScenarioGrid(m);
    } else {
      UpdateScenarioDayValues();
    }
  }
  if (method == 9) {
    if (currentGridName == "-9999") {
      if (lastValidGridName.empty()) {
        *log << "FATAL: interpolation method 9 (read from grid) no valid grid name was found "
                "(-9999 as input) and no last valid grid name present (i.e., simulation starts, "
                "when input list file contains -9999 only)"
             << "[end-entry]";
        throw 1050;
      }
    } else {
      lastValidGridName = currentGridName;
    }
    ReadGrid(lastValidGridName.c_str(), &resultGrid, {.keepWhole = true, .fillValue = nodata});
  }
  if (method == 7 || method == 8) {
    EvaluateSplines(0, resultGrid);
    if (method == 8) EvaluateSplines(1, secondSplineGrid);
  }
}

meteointerpol::CellPass meteointerpol::StartCellPass() {
  CellPass pass;
  pass.grids = ResolveStepGrids();
  pass.stationMethod = method != 2 && method != 9;
  equalValue = pass.stationMethod ? FirstValidValue(0) : Missing();
  anyValidStation = pass.stationMethod && equalValue != Missing();
  pass.point = PointMethod();
  // Unless response units copy values afterwards, a row's statistics are summed while the row
  // is still in the cache, and without a pass of their own.
  if (SpinUp == 0) pass.rows.emplace(zonalstatistic::CellsOf(*this, zones), StatisticsGrids());
  return pass;
}

long meteointerpol::PassRow(CellPass& pass, int row, int first, int last) {
  const long missing = InterpolateRow(pass.grids, pass.point, row, first, last);
  if (pass.rows) pass.rows->Row(row, first, last);
  return missing;
}

void meteointerpol::EndCellPass(CellPass& pass, long missingCells, long hour, long day, long month,
                                long year) {
  // The sums go into the zone table's records, which every object of the table shares: they
  // start only now, when no other object's sums are still open.
  statistics->ResetSums();
  if (pass.rows) pass.rows->End();
  CollectStatistics(year, month, day, hour, pass.rows.has_value());
  ReportMissingCells(missingCells, pass.stationMethod && !anyValidStation, hour, day, month, year);
  ReportLimitedCells(hour, day, month, year);
}

void meteointerpol::ReportLimitedCells(long hour, long day, long month, long year) {
  // Told once: later steps ask no process again, and every process stops asking together.
  if (limitsReported) return;
  // The first cell tells every process whether any was replaced; only then are they counted.
  const long first =
      torrix::px::AllReduce(firstLimitedCell.exchange(LONG_MAX), torrix::px::Op::Min);
  const long mine = limitedCells.exchange(0);
  if (first == LONG_MAX) return;
  const long cells = torrix::px::AllReduce(mine, torrix::px::Op::Sum);
  // The limits replace results on purpose; that they had to shows a setting (a lapse rate, a
  // scaling factor, a station) that gives what no cell can have.
  limitsReported = true;
  const torrix::ValueLimits& l = settings.limits;
  *log << "WARNING: " << name << " " << day << "." << month << "." << year << " " << hour
       << ". h: the results of " << cells << " cells lie outside the limits " << l.lower << " to "
       << l.upper << " of " << sectionHeader << " in " << controlFileName
       << " and are replaced (by " << l.lowerReplacement << " below, " << l.upperReplacement
       << " above), the first at row " << first / (ncols + 1) << " and col " << first % (ncols + 1)
       << "; check what gave them (method, lapse rate, scaling factor, station values). "
          "Later steps that replace results are not told"
       << "[end-entry]";
}

meteointerpol::StepGrids meteointerpol::ResolveStepGrids() {
  StepGrids g;
  g.result = resultGrid;
  g.zones = zones;
  g.owners = partition.MPIRegions;
  g.master = SpinUp != 0 ? hruMasterGrid : nullptr;
  g.xCells = xCells;
  g.yCells = yCells;
  g.x = coordX;
  g.y = coordY;
  g.z = elevation;
  g.scale = scalingGrid;
  return g;
}

long meteointerpol::InterpolateRow(const StepGrids& g, const torrix::StationMethod& m, int row,
                                   int first, int last) {
  double* result = g.result[row];
  const double* zone = g.zones[row];
  const double* owner = g.owners ? g.owners[row] : nullptr; // null: one process, all own
  const double* master = g.master ? g.master[row] : nullptr;
  const double* xr = g.xCells[row];
  const double* yr = g.yCells[row];
  const double* x = g.x[row];
  const double* y = g.y[row];
  const double* z = g.z ? g.z[row] : nullptr;
  const double* scale = g.scale ? g.scale[row] : nullptr;
  const double missing = Missing();
  const double processValue = processNumber;
  const bool noRegression = regression.current.a[1] < -settings.bound.bound;
  const bool mesh = method >= 5 && method <= 8;
  // Methods 6 and 8 add the second file's value times the elevation, which equal values of the
  // first do not make one value.
  const bool equal = method != 2 && method != 6 && method != 8 && method != 9 && method != 10 &&
                     !files.empty() && files[0].equalValues != 0;

  long missingCells = 0;
  for (int c = first; c <= last; ++c) {
    if (zone[c] == nodata || (owner && owner[c] != processValue) ||
        (master && master[c] == nodata)) {
      result[c] = nodata;
      continue;
    }
    double v = missing;
    if (method == 9) {
      if (result[c] == nodata) continue; // the grid has no value here
      v = result[c];
    } else if ((method == 2 || method == 10) && noRegression) {
      // Method 2: the file has no regression for the step, the cell keeps its value.
      // Method 10: no station had a valid value.
      if (method == 10) {
        result[c] = nodata;
        ++missingCells;
      }
      continue;
    } else if (equal) {
      if (!anyValidStation)
        v = missing;
      else if (method == 12)
        v = torrix::NearestStationLapseRateValue(m.stations, m.bound, m.lapse, x[c], y[c],
                                                 z ? z[c] : 0.0);
      else
        v = equalValue;
    } else if (mesh) {
      v = MeshValue(m, row, c, x[c], y[c], xr[c], yr[c], z ? z[c] : 0.0, result[c]);
    } else {
      v = torrix::StationMethodValue(m, x[c], y[c], xr[c], yr[c], z ? z[c] : 0.0, nullptr);
    }
    if (v == missing) {
      result[c] = nodata;
      ++missingCells;
      continue;
    }
    bool limited = false;
    v = Corrected(v, row, c, x[c], y[c], &limited);
    if (limited) {
      limitedCells.fetch_add(1, std::memory_order_relaxed);
      const long cell = static_cast<long>(row) * (ncols + 1) + c;
      long seen = firstLimitedCell.load(std::memory_order_relaxed);
      while (cell < seen && !firstLimitedCell.compare_exchange_weak(seen, cell)) {
      }
    }
    if (scale && scale[c] != nodata) v *= scale[c];
    if (!std::isfinite(v)) {
      result[c] = nodata;
      ++missingCells;
      continue;
    }
    result[c] = v;
  }
  return missingCells;
}

std::vector<zonalstatistic::GridSum> meteointerpol::StatisticsGrids() {
  // Cells without a value (nodata) are left out of the statistics.
  return {{statistics.get(), resultGrid, nodata}};
}

void meteointerpol::CollectStatistics(long year, long month, long day, long hour, bool rowsAdded) {
  torrix::CopyMemberCells(*this, zones, hruGrid, hruMasterGrid, {resultGrid});
  if (!rowsAdded)
    zonalstatistic::AddGrids(zonalstatistic::CellsOf(*this, zones), StatisticsGrids());
  statistics->MPIReduce(year, month, day, hour, 1);
}

void meteointerpol::ReportMissingCells(long cells, bool noValidStation, long hour, long day,
                                       long month, long year) {
  const long total = torrix::px::AllReduce(cells, torrix::px::Op::Sum);
  if (total == 0 || !(warningsFlag != 0 || noValidStation)) return;
  *log << "WARNING: " << name << " " << day << "." << month << "." << year << " " << hour
       << ". h: " << total << " cells hold nodata: "
       << (noValidStation ? "no station has a valid value"
                          : "no station within the specified search radius!")
       << "[end-entry]";
}
