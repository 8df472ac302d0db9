// LakeSettings: the section "[lake_model]", read once by the application and handed to every
// module in its context (core/modulecontext.h). The section is shared: its lines belong to
// different modules, in this order:
//
//   1  flow control parameter for   0 no lakes, 1 lakes
//   1  initialization method for    1 keep the grids, 2 lower the DEM and flatten the lakes
//   0.08  Albedo_OpenWater for      of the lake cells, in the evapotranspiration
//   0.001  z0_OpenWater for         roughness length of open water [m]
//   0  readgrids for                the routing reads the lakes' grids of a start state
//
// Reading refuses nothing: only a module with a lake grid needs the section, and each needs a
// different number of its lines. The reader takes the values in order up to the first one
// that cannot be read (or the end of the section's file); a module that needs a value that is
// not there raises the error the key names (LakeKey), and a value out of its range is refused
// by the module that knows the range, with that module's code.
#pragma once

#include <string>

class diagstream;

namespace torrix {

inline constexpr const char* kLakeSection = "[lake_model]";

// The values of the section, in the order of their lines.
enum class LakeValue { Flow = 1, InitMethod, OpenWaterAlbedo, OpenWaterRoughness, ReadGrids };

struct LakeSettings {
  bool present = false;            // the section stands in the control file
  int valuesRead = 0;              // how many of its values, from the first on, were read
  int flowControl = 0;             // the lake switch
  int initMethod = 0;              // how the lake cells are initialised
  double openWaterAlbedo = 0.0;    // of the lake cells
  double openWaterRoughness = 0.0; // [m]
  int readGrids = 0;               // of the routing's lakes
  std::string flowPlace;           // "line <n> of <file>" of the switch, for messages
  std::string initMethodPlace;     // the same of the initialisation method

  // Whether the value was read.
  bool Has(LakeValue value) const { return valuesRead >= static_cast<int>(value); }
};

// The key of a value in messages, e.g. "flow control parameter for [lake_model]".
std::string LakeKey(LakeValue value);

// Reads the section from the (preprocessed) control file. A file that cannot be opened or
// without the section gives settings with present false; a section that stands twice ends the
// run (code 17), as every section does.
LakeSettings ReadLakeSettings(diagstream* log, const std::string& controlFileName);

} // namespace torrix
