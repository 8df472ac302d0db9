// What the grid and stack file helpers (core/gridfileio.h) take besides the geometry: where
// relative file names lead and in which form grids are written, and how a GIF raster maps
// onto the model grid.
#pragma once

#include <string>

namespace torrix {

// The grid-file lines of the settings section.
struct GridFileSettings {
  bool WriteAsciiGrids = false;       // grids written as text
  bool WriteDoubleGrids = false;      // binary grids in double precision
  std::string InitialStateDirectory;  // put in front of relative names of read files
  std::string DefaultOutputDirectory; // put in front of relative names of written files
};

// GIF input, set by the reading component before it reads a GIF: the georeference in the
// model grid's coordinates (a cell size of 0 means none, and a GIF is refused) and the
// palette index to value conversion (torrix::ConvertGifValues). The conversion holds the
// usual values for radar composites until the meteorological interpolation reads its own.
struct GifInput {
  double xOrigin = 0.0, yOrigin = 0.0;        // lower-left corner of the image [m]
  double cellSize = 0.0;                      // [m]
  double** mask = nullptr;                    // cells at -9999 or lower keep the mask value
  double f1 = 8.916787e-5, x1 = 0.0767528404; // up to the threshold: f1 * exp(x1 * v)
  int threshold = 127;
  double f2 = 6.00e-006, x2 = 0.098; // up to 250: f2 * exp(x2 * v)
};

} // namespace torrix
