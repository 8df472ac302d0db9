// The file name and write code of one output line (or line pair) of a soil section, shared by
// the soil model's settings, its parts' settings and the band grids that register them.
#pragma once

#include <string>

namespace torrix {

// A file name and write code of one output line (or line pair) of the section.
struct SoilOutputName {
  std::string fileName;
  int writeCode = 0;
};

} // namespace torrix
