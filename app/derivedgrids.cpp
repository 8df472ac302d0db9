// The grid header of the zone grid and the grids the defaults derive from the input grids:
// cell sizes and relative cell areas, cell coordinates, slope and aspect, the soil grids of
// model version 1, and the report of a missing ice and firn grid.
#include "app/defltuzr.h"

#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridexchange.h"
#include "core/gridfile.h"
#include "core/gridtable.h"
#include "core/signals.h"
#include "tables/soiltable.h"

#include <cmath>
#include <cstdio>
#include <tuple>

namespace {

// Derives the grids that later code expects but the input may not list, and stores them in the
// shared grid table. Each maker looks its names up first, keeps a listed grid, creates a missing
// one under a file name derived from its source grid, fills it and writes it once. The coordinates
// are the exception: they are created without a lookup. They also need the cell size indices that
// MakeCellSizeGrids leaves in derived, so that method must run first. Coordinates, slope and
// aspect are computed by process 0 on whole grids and then scattered to the bands; cell sizes and
// soil grids are computed by each process on its own rows.
constexpr double kDegreesPerRadian = torrix::kGeometryDegreesPerRadian;

// Step of a coordinate: the cell size where one is given, else the header's.
double Step(double size, double nodata, double cellsize) {
  // The comparison needs a nodata value below every real size: with nodata -9999 a size of 110 is
  // returned as it is, while -9999 gives the header's cell size.
  return size > nodata ? size : cellsize;
}

} // namespace

// Fills the six outputs only after all checks have passed, so a throw before that leaves them
// untouched. The errors carry 21 for opening, 22 for an unreadable or impossible header and 23 for
// closing.
void defaultini::ReadGridHeader(int& headerColumns, int& headerRows, double& headerX,
                                double& headerY, double& headerCellSize, double& headerNodata) {
  torrix::SigintHold hold;
  // A copy, so that expanding the path does not change the name kept in the grid table.
  std::string fileName = gridTable[1].fileName;
  // The same file that the grid reader reads afterwards.
  ExpandFileName(gridFiles.InitialStateDirectory, fileName);
  torrix::FilePointer file(std::fopen(fileName.c_str(), "rb"));
  if (!file) Fatal("error opening " + fileName, 21);

  double header[torrix::kFileHeaderValues] = {};
  const torrix::FileForm form = torrix::DetectFileForm(file.get(), "ncol", false);
  if (!form.recognised)
    Fatal("could not recognise file format (ascii, double or double) for " + fileName, 22);
  // Only a text header still has to be parsed here; for the binary forms DetectFileForm has
  // already delivered the values in form.header.
  if (form.format == torrix::GridFormat::Ascii) {
    torrix::TextScanner scanner(file.get());
    if (torrix::ReadAsciiGridHeader(scanner, header).pair != 0)
      Fatal("error reading " + fileName, 22);
  } else {
    // A short binary header must stop here, since the copy below would otherwise pass on values
    // that were never read.
    if (form.headerValues < torrix::kFileHeaderValues) {
      if (form.format == torrix::GridFormat::Double)
        Fatal("error reading double value from the header of " + fileName, 22);
      *log << "FATAL: error reading double value #" << form.headerValues + 1
           << " from the header of " << fileName << "[end-entry]";
      throw 22;
    }
    std::copy(form.header.begin(), form.header.end(), header);
  }
  // Measures that no grid can have would only fail later, far from their cause.
  if (!(header[0] >= 1.0 && header[0] < 1e9 && header[1] >= 1.0 && header[1] < 1e9) ||
      !(header[4] > 0.0) || !std::isfinite(header[2]) || !std::isfinite(header[3]) ||
      !std::isfinite(header[4]) || !std::isfinite(header[5])) {
    *log << "FATAL: error reading " << fileName << ": the header gives ncols " << header[0]
         << ", nrows " << header[1] << ", xllcorner " << header[2] << ", yllcorner " << header[3]
         << ", cellsize " << header[4] << " and nodata " << header[5]
         << "; ncols and nrows must be at least 1, the cell size above 0 and all finite"
         << "[end-entry]";
    throw 22;
  }
  // The limit of 1e9 checked above keeps both casts within the range of int. A fractional count is
  // rounded down, so 250.7 becomes 250. NaN does not get this far, because the check is written as
  // a negated comparison.
  headerColumns = static_cast<int>(std::floor(header[0]));
  headerRows = static_cast<int>(std::floor(header[1]));
  headerX = header[2];
  headerY = header[3];
  headerCellSize = header[4];
  headerNodata = header[5];
  // release() gives up ownership first, so the file is not closed a second time when the pointer
  // is destroyed, and a failed close can still be reported.
  if (std::fclose(file.release()) != 0) Fatal("error closing grid " + fileName, 23);
}

// Completes the three grids so that x size times y size equals relative area times the regular
// cell area in every zone cell. Whatever is listed is kept and the rest is solved from it; if all
// three are listed they are only checked against each other.
void defaultini::MakeCellSizeGrids() {
  const std::string& zoneFile = gridTable[1].fileName;
  // Process 0 holds the cell sizes whole (the coordinates and the modules' zone rankings).
  const long first = HeldFirst(true), last = HeldLast(true);
  derived.cellSizeXIndex = Lookup("CellSizeX");
  derived.cellSizeYIndex = Lookup("CellSizeY");
  derived.relCellAreaIndex = Lookup("RelCellArea");
  // These flags keep the difference between read and created grids, which the indices lose below
  // once CreateGrid has filled them all in.
  derived.cellSizeXListed = derived.cellSizeXIndex > 0;
  derived.cellSizeYListed = derived.cellSizeYIndex > 0;
  derived.relCellAreaListed = derived.relCellAreaIndex > 0;
  const char* full = "no free grid found in memory (at position ";
  if (!derived.cellSizeXListed)
    derived.cellSizeXIndex = CreateGrid(DerivedName(zoneFile, ".$csx"), "CellSizeX", first, last,
                                        0.0, FullTable(full, ")"));
  if (!derived.cellSizeYListed)
    derived.cellSizeYIndex = CreateGrid(DerivedName(zoneFile, ".$csy"), "CellSizeY", first, last,
                                        0.0, FullTable(full, ")"));
  if (!derived.relCellAreaListed)
    derived.relCellAreaIndex = CreateGrid(DerivedName(zoneFile, ".$rca"), "RelCellArea", first,
                                          last, 0.0, FullTable(full, ")"));
  double** X = gridTable[derived.cellSizeXIndex].data;
  double** Y = gridTable[derived.cellSizeYIndex].data;
  double** R = gridTable[derived.relCellAreaIndex].data;
  const std::string& fileX = gridTable[derived.cellSizeXIndex].fileName;
  const std::string& fileY = gridTable[derived.cellSizeYIndex].fileName;
  const std::string& fileR = gridTable[derived.relCellAreaIndex].fileName;

  // With nothing listed, every zone cell counts as a regular one. The grid was created with 0, and
  // without this step the square root below would turn that into cell sizes of 0.
  if (!derived.relCellAreaListed && !derived.cellSizeXListed && !derived.cellSizeYListed)
    for (long row = first; row <= last; ++row)
      for (int column = 1; column <= ncols; ++column)
        R[row][column] = sharedGrids.zoneGrid[row][column] != nodata ? 1.0 : nodata;
  *log << "Checking cell sizes for variable Cells..."
       << "[end-entry]";

  const double area = cellsize * cellsize; // of a regular cell [m2]
  // Each process sees only the rows it holds, so a bad cell may make just one of them throw; the
  // loop therefore runs inside Collectively.
  Collectively(true, [&] {
    for (long row = first; row <= last; ++row) {
      double* x = X[row];
      double* y = Y[row];
      double* r = R[row];
      const double* zone = sharedGrids.zoneGrid[row];
      for (int column = 1; column <= ncols; ++column) {
        // Cells outside the zone grid are blanked in all three grids in memory, including listed
        // ones, so their sizes are neither checked nor used.
        if (zone[column] == nodata) {
          x[column] = y[column] = r[column] = nodata;
          continue;
        }
        // A listed size is a divisor further down when the other size is solved from the relative
        // area, so zero has to be stopped before that.
        if (derived.cellSizeXListed && x[column] == 0.0) {
          *log << "FATAL: cell size in x direction is zero at row " << static_cast<int>(row)
               << ", column " << column << ",\nread from file " << fileX << "\n"
               << "[end-entry]";
          throw 66;
        }
        if (derived.cellSizeYListed && y[column] == 0.0) {
          *log << "FATAL: cell size in y direction is zero at row " << static_cast<int>(row)
               << ", column " << column << ",\nread from file " << fileY << "\n"
               << "[end-entry]";
          throw 66;
        }
        if (derived.cellSizeXListed && derived.cellSizeYListed) {
          // With a cell size of 100, x = 110 and y = 90 give 9900 / 10000 = 0.99. A listed
          // relative area may differ from this by at most 0.00001, taken as an absolute
          // difference.
          const double product = x[column] * y[column] / area;
          if (!derived.relCellAreaListed) {
            r[column] = product;
          } else if (std::fabs(r[column] - product) > 1e-5) {
            *log << "FATAL: Cell size Y (" << y[column] << ", from " << fileY
                 << ") times\ncell size X (" << x[column] << ", from " << fileX
                 << ") \ndivided by the mean cell area is " << product
                 << " and differs from \nthe relative grid cell size " << r[column] << " (from "
                 << fileR << ") by more than 0.001%\n(at row " << static_cast<int>(row)
                 << ", column " << column << ")"
                 << "[end-entry]";
            throw 66;
          }
        } else if (derived.cellSizeXListed) {
          // Without a relative cell area the missing size is the regular one.
          if (derived.relCellAreaListed) {
            // Solves for the missing side: relative area 0.99, cell size 100 and x = 110 give 0.99
            // * 10000 / 110 = 90.
            y[column] = r[column] * area / x[column];
          } else {
            y[column] = cellsize;
            r[column] = x[column] * y[column] / area;
          }
        } else if (derived.cellSizeYListed) {
          if (derived.relCellAreaListed) {
            x[column] = r[column] * area / y[column];
          } else {
            x[column] = cellsize;
            r[column] = x[column] * y[column] / area;
          }
        } else {
          // Neither side is known, so the cell is taken as a square of the given area: relative
          // area 1.21 with cell size 100 gives sqrt(12100) = 110 for both sides.
          x[column] = y[column] = std::sqrt(area * r[column]);
        }
      }
    }
  });
  // Shares the rows of the table's grid and is no copy, so a later change to either shows in both.
  RelCellArea = R;
  if (!derived.cellSizeXListed) WriteOnce(derived.cellSizeXIndex);
  if (!derived.cellSizeYListed) WriteOnce(derived.cellSizeYIndex);
  if (!derived.relCellAreaListed) WriteOnce(derived.relCellAreaIndex);
}

// Gives each zone cell the coordinates of its lower-left corner, found by adding up cell sizes
// from the lower-left corner of the grid.
void defaultini::MakeCoordinateGrids() {
  const std::string& zoneFile = gridTable[1].fileName;
  // The band only; one process holds every row.
  const long first = processCount < 2 ? 1 : firstRow;
  const long last = processCount < 2 ? nrows : lastRow;
  const char* full = "no free grid found in memory (at position ";
  derived.coordXIndex = CreateGrid(DerivedName(zoneFile, ".$cx"), "CoordX", first, last, nodata,
                                   FullTable(full, ")"));
  derived.coordYIndex = CreateGrid(DerivedName(zoneFile, ".$cy"), "CoordY", first, last, nodata,
                                   FullTable(full, ")"));
  double** coordXHeld = gridTable[derived.coordXIndex].data;
  double** coordYHeld = gridTable[derived.coordYIndex].data;

  // Process 0 computes every row on the whole cell sizes: the sums of the cell sizes run
  // across the bands. With several processes it computes into whole scratch grids and keeps its
  // band.
  double** X = gridTable[derived.cellSizeXIndex].data;
  double** Y = gridTable[derived.cellSizeYIndex].data;
  const bool scratch = processNumber == 0 && processCount > 1;
  double** coordX = coordXHeld;
  double** coordY = coordYHeld;
  Collectively(scratch, [&] {
    coordX = NewWholeGrid(nodata);
    coordY = NewWholeGrid(nodata);
  });
  if (processNumber == 0) {
    for (int row = 1; row <= nrows; ++row)
      for (int column = 1; column <= ncols; ++column) {
        // Regular starting values, with rows counted from the top: for 3 rows, cell size 100 and
        // yllcorner 5000, row 3 gets 5000 and row 1 gets 5200. The sums below overwrite all but
        // the cells that start them.
        coordX[row][column] = xllcorner + (column - 1) * cellsize;
        coordY[row][column] = yllcorner + (nrows - row) * cellsize;
      }
    // From the lower-left cell upward and to the right, each cell by the size of the cell
    // before it; the last row keeps its regular y and column 1 its regular x and y.
    for (int row = nrows; row >= 1; --row) {
      // The order matters, as each cell reads the finished x to its left and the finished y of the
      // row below. If column 1 is 110 wide, column 2 starts at xllcorner + 110.
      for (int column = 2; column <= ncols; ++column) {
        coordX[row][column] = coordX[row][column - 1] + Step(X[row][column - 1], nodata, cellsize);
        if (row < nrows)
          coordY[row][column] =
              coordY[row + 1][column] + Step(Y[row + 1][column], nodata, cellsize);
      }
    }
    // Blanking has to wait until the sums are complete, because they run through cells outside the
    // zone grid and would otherwise add sizes to nodata.
    for (int row = 1; row <= nrows; ++row)
      for (int column = 1; column <= ncols; ++column)
        if (sharedGrids.zoneGrid[row][column] == nodata)
          coordX[row][column] = coordY[row][column] = nodata;
  }
  const torrix::GridLayout layout = Layout();
  torrix::ScatterWholeGrid(layout, coordX, coordXHeld);
  torrix::ScatterWholeGrid(layout, coordY, coordYHeld);
  // The pointers differ only where a scratch grid was allocated; elsewhere they are the table's
  // own rows, which must not be freed here.
  if (coordX != coordXHeld) FreeMatrix(coordX, 1, nrows, 1, ncols);
  if (coordY != coordYHeld) FreeMatrix(coordY, 1, nrows, 1, ncols);
  WriteOnce(derived.coordXIndex);
  WriteOnce(derived.coordYIndex);
}

// Replaces one cell by the mean of those of its eight neighbours that hold a value. Positions off
// the grid, rows not held and nodata are left out of both sum and count; if nothing remains, the
// cell keeps its value.
void defaultini::FillFromNeighbours(int row, int column, double** grid) {
  static constexpr int kNeighbours[8][2] = {{-1, 1}, {0, 1},  {1, 1},   {1, 0},
                                            {1, -1}, {0, -1}, {-1, -1}, {-1, 0}};
  double sum = 0.0;
  int found = 0;
  for (const auto& step : kNeighbours) {
    const int r = row + step[0], c = column + step[1];
    if (r < 1 || r > nrows || c < 1 || c > ncols || !grid[r]) continue;
    if (grid[r][c] == nodata) continue;
    sum += grid[r][c];
    ++found;
  }
  if (found > 0) grid[row][column] = sum / found;
}

// Derives whichever of the two grids is not listed from central differences of the elevations. It
// does nothing without an elevation model or when both are listed.
void defaultini::make_Slope_and_Aspect() {
  if (Lookup("[elevation_model]") == 0) return;
  derived.slopeIndex = Lookup("slope_angle");
  derived.aspectIndex = Lookup("slope_aspect");
  const bool slopeListed = derived.slopeIndex > 0, aspectListed = derived.aspectIndex > 0;
  if (slopeListed && aspectListed) return;
  const std::string& demFile = gridTable[2].fileName;
  // Process 0 holds them whole where snow slides may run: they work on the whole slope there.
  // Otherwise both are held in the band alone.
  const bool keepWhole = IsWholeForModules("slope_angle");
  const long first = HeldFirst(keepWhole), last = HeldLast(keepWhole);
  if (!slopeListed)
    derived.slopeIndex =
        CreateGrid(DerivedName(demFile, ".$sl"), "slope_angle", first, last, nodata,
                   FullTable("no free grid found in memeory (at position ", ")"));
  if (!aspectListed)
    derived.aspectIndex =
        CreateGrid(DerivedName(demFile, ".$ex"), "slope_aspect", HeldFirst(), HeldLast(), nodata,
                   FullTable("no free grid left (at position ", ")\n"));
  *log << "calculating the lokal topography (aspect, slope ...).. "
       << "[end-entry]";

  // Process 0 computes on the whole elevation model, so that a cell at the border of a band
  // sees the same neighbours as with one process (the others hold the elevations of the
  // basin's cells only, and the hollows are filled in the order of the whole grid); the others
  // receive their cells.
  double** slopeHeld = slopeListed ? nullptr : gridTable[derived.slopeIndex].data;
  double** aspectHeld = aspectListed ? nullptr : gridTable[derived.aspectIndex].data;
  double** slope = slopeHeld;
  double** aspect = aspectHeld;
  // With several processes process 0 computes into whole scratch grids and keeps its band.
  Collectively(processNumber == 0 && processCount > 1, [&] {
    if (aspectHeld) aspect = NewWholeGrid(nodata);
    // When the slope is kept whole, process 0 already holds every row of it and computes straight
    // into the table's grid.
    if (slopeHeld && !keepWhole) slope = NewWholeGrid(nodata);
  });
  if (processNumber == 0) {
    double** z = gridTable[2].data;
    const double twoCells = 2.0 * cellsize;
    // The outermost rows and columns lack a neighbour on one side, so they stay nodata here and
    // are left to the filling pass.
    for (int row = 2; row < nrows; ++row) {
      const double* above = z[row - 1];
      const double* here = z[row];
      const double* below = z[row + 1];
      for (int column = 2; column < ncols; ++column) {
        const double left = here[column - 1], right = here[column + 1];
        const double up = above[column], down = below[column];
        double slopeValue = nodata, aspectValue = nodata;
        if (up != nodata && left != nodata && right != nodata && down != nodata) {
          const double dzdx = (right - left) / twoCells;
          const double dzdy = (up - down) / twoCells;
          // Slope in degrees: a rise of 200 over two cells of 100 in x alone gives a gradient of 1
          // and so 45 degrees.
          slopeValue = dzdx == 0.0 && dzdy == 0.0
                           ? 0.0
                           : std::atan(std::sqrt(dzdx * dzdx + dzdy * dzdy)) * kDegreesPerRadian;
          // Handled apart because dzdx is the divisor in the other branch. Ground rising towards
          // the upper rows gets 180; falling that way, or flat, it gets 0.
          if (dzdx == 0.0)
            aspectValue = dzdy > 0.0 ? 180.0 : 0.0;
          else
            aspectValue = 180.0 - std::atan(dzdy / dzdx) * kDegreesPerRadian +
                          90.0 * (dzdx > 0.0 ? 1.0 : -1.0);
        }
        if (slope) slope[row][column] = slopeValue;
        if (aspect) aspect[row][column] = aspectValue;
      }
    }
    // Cells of the elevation model whose neighbours did not allow a value take the mean of
    // their neighbours, in row order (a filled cell counts for the cells after it).
    for (double** grid : {aspect, slope}) {
      if (!grid) continue;
      for (int row = 1; row <= nrows; ++row)
        for (int column = 1; column <= ncols; ++column)
          if (z[row][column] != nodata && grid[row][column] == nodata)
            FillFromNeighbours(row, column, grid);
    }
  }
  const torrix::GridLayout layout = Layout();
  // Index 0 stands for a listed grid, which is neither scattered nor written. The scratch grid is
  // freed last, since both the scatter and the file output read from it.
  for (auto [index, whole, held] :
       {std::tuple{aspectListed ? 0 : derived.aspectIndex, aspect, aspectHeld},
        std::tuple{slopeListed ? 0 : derived.slopeIndex, slope, slopeHeld}}) {
    if (index == 0) continue;
    torrix::ScatterWholeGrid(layout, whole, held);
    MPIExchangeHalo(index, nullptr);
    // From the whole grid: the bands hold the basin's cells only.
    WriteOnceWhole(index, whole);
    if (whole != held) FreeMatrix(whole, 1, nrows, 1, ncols);
  }
}

// Translates the soil type of each zone cell into up to three soil grids through the soil table.
// Each grid is derived on its own, so a listed one is kept while the others are still made.
void defaultini::make_nFK_kWert_and_Na() {
  const int soilIndex = Lookup("soil_types");
  if (soilIndex == 0) return;
  struct SoilGrid {
    const char* registryName;
    const char* suffix;
  };
  // The order is tied to the switch on g below and to the root depth fetched for g == 0; a moved
  // entry would fill a grid with another one's values.
  static constexpr SoilGrid kGrids[3] = {{"available_soil_moisture", ".$fk"},
                                         {"hydraulic_conductivity", ".$k"},
                                         {"fillable_porosity", ".$na"}};
  const std::string soilFile = gridTable[soilIndex].fileName;
  double** soil = gridTable[soilIndex].data;
  // Entry 0 of the table carries the highest valid position in its code field, and the soil
  // records start at 1. With no table the count is 0, so the range check refuses every code before
  // the table is dereferenced.
  const int soilCount = parameterTables.soilTable && !parameterTables.soilTable->empty()
                            ? (*parameterTables.soilTable)[0].code
                            : 0;
  for (int g = 0; g < 3; ++g) {
    if (Lookup(kGrids[g].registryName) > 0) continue;
    double** rootDepth = g == 0 ? gridTable[GetGridIndex("root_depth1")].data : nullptr;
    const int index =
        CreateGrid(DerivedName(soilFile, kGrids[g].suffix), kGrids[g].registryName, 1, nrows,
                   nodata, FullTable("no free grid found in memeory (at position ", ")"));
    double** grid = gridTable[index].data;
    Collectively(true, [&] {
      for (int row = 1; row <= nrows; ++row) {
        const torrix::ColumnRange range = zoneTable.columnRanges[row];
        // Skips rows without a column range and rows that this process does not hold.
        if (range.first <= 0 || !soil[row] || !sharedGrids.zoneGrid[row]) continue;
        for (int column = range.first; column <= range.last; ++column) {
          if (sharedGrids.zoneGrid[row][column] == nodata) continue;
          const double code = soil[row][column];
          // The upper bound allows for the truncation in the index below: with 12 soils, 12.9
          // still selects entry 12 and 13 is refused. The negated form refuses NaN as well.
          if (!(code >= 1.0 && code < soilCount + 1.0)) {
            *log << "FATAL: soil type " << code << " in grid " << soilFile
                 << " (soil_types) at row " << row << ", column " << column
                 << " is not a position of the soil table (1 to " << soilCount << ")"
                 << "[end-entry]";
            throw 32;
          }
          const soil_table_entry& record =
              (*parameterTables.soilTable)[static_cast<std::size_t>(code)];
          switch (g) {
          case 0:
            // A root depth of 0.5 and an FCap of 20 give 0.5 * 20 * 10 = 100. Without a root depth
            // row the cell stays nodata.
            grid[row][column] =
                rootDepth && rootDepth[row] ? rootDepth[row][column] * record.FCap * 10.0 : nodata;
            break;
          case 1:
            grid[row][column] = record.ksat_topmodel;
            break;
          default:
            // Scales by a hundredth: an mSB of 15 is stored as 0.15.
            grid[row][column] = record.mSB * 0.01;
            break;
          }
        }
      }
    });
    WriteOnce(index);
  }
}

// Only reports and never stops the run. The search ends at the first free entry, so it relies on
// the used entries lying without gaps from position 1; the position logged is that free entry, or
// kGridTableLimit when the table is full.
void defaultini::check_ice_firn_grid() {
  int position = 1;
  for (; position < kGridTableLimit; ++position) {
    const gridentry& entry = gridTable[position];
    if (entry.IsFree()) break;
    if (entry.registryName == "ice_firn") return;
  }
  *log << "INFO: ice-grid not found in memory (at position " << position << ")"
       << "[end-entry]";
}
