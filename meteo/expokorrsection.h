// The section [radiation_correction] of expokorrklasse after its two module lines (flow
// control and time interval, read by the module base), one value per line, the rest of each
// line a comment:
//    3 "methode of correction for "      method: 1 shading, 2 shading and temperature,
//                                        3 neither, 4 temperature
//    4 "name of the TKORR-Grid for"      file of "corr_temperature"
//    5 "Writegrid EXKORR for "           its write code
//    6 "scaling factor for Tkorr for "   c of the temperature correction [deg C]
//    7 "name of the EXKORR-Grids for"    file of "radiation_correction"
//    8 "Writegrid EXKORR for "           its write code
//    9 "name of the SHAPE-Grid for"      file of "Shadow"
//   10 "Writegrid SHAPE for "            its write code
//   11 "number if timesteps for "        compute every n-th step (1 or less: every step)
//   12 "number of splittings for "       sub-intervals per step, at least 1
// Failures: the control-file reader's code 17 for a line that cannot be read, and 17 for a
// method outside 1 to 4 or a number of splittings below 1 (a message naming the section, the
// key, the value and the file).
#pragma once

#include <string>

namespace torrix {
struct SectionReader;
}

namespace torrix {

struct RadiationCorrectionSettings {
  int method = 2;
  std::string temperatureFile; // of "corr_temperature"
  int temperatureWriteCode = 0;
  double temperatureScaling = 0.0; // c [deg C]
  std::string factorFile;          // of "radiation_correction"
  int factorWriteCode = 0;
  std::string shadowFile; // of "Shadow"
  int shadowWriteCode = 0;
  int stepsPerComputation = 1; // compute in every n-th step
  int splittings = 1;          // sub-intervals per step

  bool Shading() const { return method == 1 || method == 2; }
  bool CorrectsTemperature() const { return method == 2 || method == 4; }
};

// Reads lines 3 to 12 from the reader's open control file (positioned after line 2).
void ReadRadiationCorrectionSection(const torrix::SectionReader& reader,
                                    RadiationCorrectionSettings& s);

} // namespace torrix
