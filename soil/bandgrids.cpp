// The band grids of the soil model and its parts: made, read, registered and written whole.
#include "soil/bandgrids.h"

#include "core/diagstream.h"
#include "core/teilmod.h"

#include <utility>

namespace torrix {

// Allocates, fills, reads and writes the soil model's grids and stacks and hands them to the kit.
// Grid and Stack only make filled memory; RegisterGrid and RegisterStack wrap it and pass it
// through Register. The reading methods go another way: the kit keeps the entry first, the file is
// read into the kept entry, and registration follows.
double** SoilBandGrids::Grid(long first, long last, double ownValue) const {
  teilmodellklasse& m = module;
  double** g = m.AllocMatrix(first, last, 0, m.ncols, m.nrows);
  // The row test comes first, so IsOwnCell is not asked about rows outside the band: with band
  // rows 11 to 20 and a grid of rows 10 to 21, rows 10 and 21 become nodata, as does column 0.
  for (long r = first; r <= last; ++r)
    for (int c = 0; c <= m.ncols; ++c)
      g[r][c] = (r >= m.firstRow && r <= m.lastRow && c >= 1 && m.IsOwnCell(static_cast<int>(r), c))
                    ? ownValue
                    : m.nodata;
  return g;
}

double*** SoilBandGrids::Stack(double ownValue) const {
  teilmodellklasse& m = module;
  double*** s = m.Alloc3DMatrix(m.firstRow, m.lastRow, 0, m.ncols, layers, m.nrows);
  // No row test is needed as in Grid, since the loop stays within the band; level 0 is filled like
  // the others.
  for (long r = m.firstRow; r <= m.lastRow; ++r)
    for (int c = 0; c <= m.ncols; ++c)
      for (int k = 0; k <= layers; ++k)
        s[r][c][k] = (c >= 1 && m.IsOwnCell(static_cast<int>(r), c)) ? ownValue : m.nodata;
  return s;
}

OwnedGrid& SoilBandGrids::Register(const std::string& registryName, const SoilOutputName& output,
                                   OwnedGrid grid) const {
  grid.registryName = registryName;
  return kit.Adopt(std::move(grid), output.fileName.empty() ? registryName : output.fileName,
                   output.writeCode);
}

OwnedGrid& SoilBandGrids::RegisterGrid(const std::string& registryName,
                                       const SoilOutputName& output, long first, long last,
                                       double ownValue) const {
  OwnedGrid g;
  g.firstRow = first;
  g.lastRow = last;
  g.grid = Grid(first, last, ownValue);
  return Register(registryName, output, g);
}

OwnedGrid& SoilBandGrids::RegisterStack(const std::string& registryName,
                                        const SoilOutputName& output, double ownValue) const {
  teilmodellklasse& m = module;
  OwnedGrid g;
  g.firstRow = m.firstRow;
  g.lastRow = m.lastRow;
  g.levels = layers;
  g.stack = Stack(ownValue);
  g.companion = m.AllocMatrix(m.firstRow, m.lastRow, 0, m.ncols, m.nrows);
  return Register(registryName, output, g);
}

OwnedGrid& SoilBandGrids::ReadAndRegister(const std::string& registryName,
                                          const SoilOutputName& output, bool halo,
                                          bool wholeOnZero) const {
  teilmodellklasse& m = module;
  OwnedGrid g;
  // Takes precedence over halo on process 0: with 100 rows and a band of 1 to 25 it holds rows 1
  // to 100, while the other processes hold their band, with halo rows if asked.
  const bool whole = wholeOnZero && m.processNumber == 0;
  g.firstRow = whole ? 1 : (halo ? haloFirst : m.firstRow);
  g.lastRow = whole ? m.nrows : (halo ? haloLast : m.lastRow);
  g.grid = Grid(g.firstRow, g.lastRow, 0.0);
  g.registryName = registryName;
  // From here on only kept may be used, as g has been moved from. ReadGrid gets the address of the
  // kept pointer, so the kit's entry sees the grid even if the pointer is replaced.
  OwnedGrid& kept = kit.Keep(std::move(g));
  m.ReadGrid(output.fileName.c_str(), &kept.grid,
             {.verbose = true, .keepWhole = wholeOnZero, .haloRows = halo});
  kit.Register(kept, output.fileName, output.writeCode, true);
  return kept;
}

OwnedGrid& SoilBandGrids::ReadAndRegisterStack(const std::string& registryName,
                                               const SoilOutputName& output) const {
  teilmodellklasse& m = module;
  OwnedGrid g;
  g.firstRow = m.firstRow;
  g.lastRow = m.lastRow;
  g.levels = layers;
  g.registryName = registryName;
  OwnedGrid& kept = kit.Keep(std::move(g));
  const int levels = m.ReadStack(output.fileName.c_str(), &kept.stack, false);
  // ReadStack's result is compared with the highest level, not the number of levels: for 10 layers
  // it must be 10, though the stack then has levels 0 to 10.
  if (levels != layers) {
    *m.log << "FATAL: wrong number of levels in stack " << output.fileName << " (there are "
           << levels << " level, it must be " << layers << "[end-entry]";
    throw 13;
  }
  kept.companion = m.AllocMatrix(m.firstRow, m.lastRow, 0, m.ncols, m.nrows);
  kit.Register(kept, output.fileName, output.writeCode, true);
  return kept;
}

void SoilBandGrids::WriteWhole(const OwnedGrid& g, const std::string& fileName) const {
  teilmodellklasse& m = module;
  // Every process has to make this call, though only process 0 writes. Where no gathered grid
  // comes back, process 0 writes its own grid instead.
  double** whole = m.MPIGatherGridStrips(g.index, g.grid);
  if (m.processNumber == 0)
    m.WriteGrid(fileName.c_str(), whole ? whole : g.grid, m.gridFiles.WriteAsciiGrids,
                m.gridFiles.WriteDoubleGrids);
  if (whole) m.FreeMatrix(whole, 1, m.nrows, 1, m.ncols);
}

} // namespace torrix
