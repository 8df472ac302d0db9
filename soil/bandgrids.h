// The grids and stacks that the soil model and its parts own over the process's band: made
// with a value on the cells this process owns and nodata elsewhere, or read from their files,
// and registered in the model's kit, so that they are written and released in one order with
// the model's other grids. A view made where it is used: the layers and the halo rows are known
// only once the soil table is read.
#pragma once

#include "core/modulekit.h"
#include "soil/outputname.h"

#include <string>

class teilmodellklasse;

namespace torrix {

struct SoilBandGrids {
  teilmodellklasse& module;         // rows, columns, nodata, the cells this process owns, the files
  OwnedGrids& kit;                  // the soil model's, in its registration order
  int layers = 0;                   // levels 0..layers of every stack
  long haloFirst = 0, haloLast = 0; // the band's rows with the neighbours' halo rows

  // A grid of rows first..last: ownValue on the cells this process owns (own: every band cell
  // of the zone grid that the process owns), nodata elsewhere.
  double** Grid(long first, long last, double ownValue) const;
  // A stack of the band's rows and levels 0..layers, filled as Grid.
  double*** Stack(double ownValue) const;
  // Registers grid under registryName with the output's file name (its registry name when the
  // output names none) and write code.
  OwnedGrid& Register(const std::string& registryName, const SoilOutputName& output,
                      OwnedGrid grid) const;
  OwnedGrid& RegisterGrid(const std::string& registryName, const SoilOutputName& output, long first,
                          long last, double ownValue) const;
  OwnedGrid& RegisterStack(const std::string& registryName, const SoilOutputName& output,
                           double ownValue) const;
  // A grid read from the output's file as start state: the band's rows (halo: with the halo
  // rows; wholeOnZero: every row on process 0).
  OwnedGrid& ReadAndRegister(const std::string& registryName, const SoilOutputName& output,
                             bool halo, bool wholeOnZero) const;
  // A stack read from the output's file as start state (code 13 when its levels are not
  // 0..layers).
  OwnedGrid& ReadAndRegisterStack(const std::string& registryName,
                                  const SoilOutputName& output) const;
  // Writes a grid now under fileName, whole, by process 0 (collective).
  void WriteWhole(const OwnedGrid& grid, const std::string& fileName) const;
  // The grid or stack registered under registryName; null when the model has none.
  const OwnedGrid* Find(const std::string& registryName) const { return kit.Find(registryName); }
};

} // namespace torrix
