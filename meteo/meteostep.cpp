// meteointerpol: the interpolation time step and its cell loop.
#include "meteo/meteoint.h"

#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/procexchange.h"
#include "core/zonalstatistic.h"

#include <omp.h>

#include <cmath>
#include <iomanip>
#include <new>

void meteointerpol::InterpolateTimeStep(long hour, long day, long month, long year) {
  if (currentDate.hour != hour || currentDate.day != day || currentDate.month != month ||
      currentDate.year != year) {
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
  if (!omp_in_parallel() &&
      (outputInterval <= 1 || (hour + static_cast<long>(timeShiftHours)) % outputInterval == 0)) {
    *log << std::setw(20) << name << " " << day << "." << month << "." << year << " " << hour
         << ". h " << (SzenUse == 1 ? "using scenarios!" : "") << "[end-entry]";
  }
  if (SzenUse == 1) {
    if (SzenMeth == 5 || SzenMeth == 6) {
      const int m = static_cast<int>(((month - 1) % 12 + 12) % 12 + 1);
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
    ReadGrid(lastValidGridName.c_str(), &resultGrid, 0, false, false, false, true, false, false,
             nodata);
  }
  if (!MPIRegions) MPIRegions = gridTable[GetGridIndex("MPIRegions")].data;
  statistics->ResetSums();

  const bool stationMethod = method != 2 && method != 9;
  equalValue = stationMethod ? FirstValidValue(0) : Missing();
  anyValidStation = stationMethod && equalValue != Missing();

  long missingCells = 0;
  loopFailure = 0;
  const int first = firstRow, last = lastRow;
#pragma omp parallel for schedule(runtime) default(none) shared(first, last)                      \
    reduction(+ : missingCells)
  for (int row = first; row <= last; ++row)
    missingCells += InterpolateCells(row);
  if (loopFailure != 0) AllocError(loopFailure);

  CollectStatistics(year, month, day, hour);
  ReportMissingCells(missingCells, stationMethod && !anyValidStation, hour, day, month, year);
}

long meteointerpol::InterpolateCells(int row) {
  const torrix::ColumnRange range = columnRanges[row];
  if (range.last < range.first) return 0;
  double* result = resultGrid[row];
  const double* zone = zones[row];
  const double* owner = MPIRegions[row];
  const double* master = (SpinUp != 0 && hruMasterGrid) ? hruMasterGrid[row] : nullptr;
  const double* xr = xCells[row];
  const double* yr = yCells[row];
  const double* x = coordX[row];
  const double* y = coordY[row];
  const double* z = elevation ? elevation[row] : nullptr;
  const double* scale = scalingGrid ? scalingGrid[row] : nullptr;
  const double missing = Missing();
  const double processValue = processNumber;
  std::vector<double> w;
  try {
    w.resize(static_cast<std::size_t>(files.empty() ? 1 : files[0].n + 1));
  } catch (const std::bad_alloc&) {
#pragma omp atomic write
    loopFailure = 81;
    return 0;
  }
  const bool inversion = upperLapseRate > -9998.0;
  const double height = inversion ? inversionHeight : -9999.0;
  const double upper = inversion ? upperLapseRate : -9999.0;
  const bool equal =
      method != 2 && method != 9 && method != 10 && !files.empty() && files[0].equalValues != 0;
  auto idw = [&](int c) {
    return anisotropyRatio < 1.0 ? InterpolateIDWAnisotropic(0, w.data(), xr[c], yr[c])
                                 : InterpolateIDW(0, w.data(), xr[c], yr[c]);
  };

  long missingCells = 0;
  for (int c = range.first; c <= range.last; ++c) {
    if (zone[c] == nodata || owner[c] != processValue || (master && master[c] == nodata)) {
      result[c] = nodata;
      continue;
    }
    double v = missing;
    if (method == 2 || method == 10) {
      if (regression.current.a[1] < -N) {
        // Method 2: the file has no regression for the step, the cell keeps its value.
        // Method 10: no station had a valid value.
        if (method == 10) {
          result[c] = nodata;
          ++missingCells;
        }
        continue;
      }
      v = InterpolateRegression(row, c, x[c], y[c], z[c]);
    } else if (equal) {
      if (!anyValidStation)
        v = missing;
      else if (method == 12)
        v = InterpolateThiessenLapseRate(x[c], y[c], z[c], lapseRate, height, upper);
      else
        v = equalValue;
    } else {
      switch (method) {
      case 1:
        v = idw(c);
        break;
      case 3:
      case 11: {
        const double i = idw(c);
        if (regression.current.a[1] < -N) {
          v = i;
        } else {
          const double g = InterpolateRegression(row, c, x[c], y[c], z[c]);
          v = i == missing ? g : (g == missing ? i : idwFraction * i + (1.0 - idwFraction) * g);
        }
        break;
      }
      case 4:
        v = InterpolateThiessen(0, w.data(), x[c], y[c]);
        break;
      case 9:
        if (result[c] == nodata) continue; // the grid has no value here
        v = result[c];
        break;
      default: // 12
        v = InterpolateThiessenLapseRate(x[c], y[c], z[c], lapseRate, height, upper);
        break;
      }
    }
    if (v == missing) {
      result[c] = nodata;
      ++missingCells;
      continue;
    }
    v = Corrected(v, row, c, x[c], y[c]);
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

void meteointerpol::CollectStatistics(long year, long month, long day, long hour) {
  if (SpinUp != 0) {
    int failure = 0;
    const double processValue = processNumber;
    const long units = hruData ? static_cast<long>(hruData->size()) - 1 : 0;
    for (int row = firstRow; row <= lastRow && failure == 0; ++row) {
      const torrix::ColumnRange range = columnRanges[row];
      double* result = resultGrid[row];
      const double* zone = zones[row];
      const double* owner = MPIRegions[row];
      for (int c = range.first; c <= range.last; ++c) {
        if (zone[c] == nodata || owner[c] != processValue || hruMasterGrid[row][c] != nodata)
          continue;
        // A member cell of a response unit takes the value of the unit's master cell.
        const long unit = static_cast<long>(hruGrid[row][c]);
        const hrurecord* record =
            unit >= 1 && unit <= units ? (*hruData)[static_cast<std::size_t>(unit)] : nullptr;
        const int mr = record ? record->masterRow : 0, mc = record ? record->masterColumn : 0;
        if (!record || mr < firstRow || mr > lastRow || mc < 1 || mc > ncols ||
            MPIRegions[mr][mc] != processValue) {
          *log << "FATAL: the cell in row " << row << ", column " << c << " of " << name
               << " belongs to the hydrologic response unit " << unit
               << (record ? ", whose master cell (row " + std::to_string(mr) + ", column " +
                                std::to_string(mc) + ") is not computed by this process"
                          : ", which is not in the response-unit table of " +
                                std::to_string(units) + " units")
               << "[end-entry]";
          failure = 1051;
          break;
        }
        result[c] = resultGrid[mr][mc];
      }
    }
    failure = torrix::px::AgreedFailure(failure);
    if (failure != 0) throw failure;
  }
  // Cells without a value (nodata) are left out of the statistics.
  statistics->AddGrid(resultGrid, zones, zoneIndex, maxZoneCode, columnRanges, firstRow, lastRow,
                      MPIRegions, processNumber, nodata);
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
