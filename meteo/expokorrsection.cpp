// The [radiation_correction] section read into the settings of expokorrklasse.
#include "meteo/expokorrsection.h"

#include "core/diagstream.h"
#include "core/sectionreader.h"

#include <cstdio>

namespace torrix {

// Every call takes the next line of the file, so the order of the calls is the order of the lines:
// swapping two would put values into the wrong settings. Values go straight into s, which is
// therefore partly filled when a later line fails.
void ReadRadiationCorrectionSection(const torrix::SectionReader& reader,
                                    RadiationCorrectionSettings& s) {
  const std::string& section = reader.sectionHeader;
  auto key = [&](const char* label) { return std::string(label) + section; };
  std::string line;
  std::FILE* file = reader.controlFile;
  // Taken before the read, so that a refused method is reported with the position where its line
  // starts, not the one after it.
  const long methodAt = std::ftell(file);
  reader.ReadParameter(file, "%d", &s.method, key("methode of correction for ").c_str(), line);
  // The lines that follow do not depend on the method, but a number outside the list is a
  // typing error whose result nobody chose.
  if (s.method < 1 || s.method > 4)
    reader.RefuseValue(file, methodAt, "methode of correction for ", s.method,
                       "the methods are 1 (terrain shading), 2 (terrain shading and temperature "
                       "correction), 3 (neither) and 4 (temperature correction)",
                       17);
  reader.ReadParameter(file, "%s", &s.temperatureFile, key("name of the TKORR-Grid for").c_str(),
                       line);
  reader.ReadParameter(file, "%d", &s.temperatureWriteCode, key("Writegrid EXKORR for ").c_str(),
                       line);
  reader.ReadParameter(file, "%lf", &s.temperatureScaling,
                       key("scaling factor for Tkorr for ").c_str(), line);
  reader.ReadParameter(file, "%s", &s.factorFile, key("name of the EXKORR-Grids for").c_str(),
                       line);
  // Same label as the write code of the temperature grid above; only the position in the file
  // tells the two apart.
  reader.ReadParameter(file, "%d", &s.factorWriteCode, key("Writegrid EXKORR for ").c_str(), line);
  reader.ReadParameter(file, "%s", &s.shadowFile, key("name of the SHAPE-Grid for").c_str(), line);
  reader.ReadParameter(file, "%d", &s.shadowWriteCode, key("Writegrid SHAPE for ").c_str(), line);
  // Not range-checked: 0 or a negative number is accepted and means computing in every step.
  reader.ReadParameter(file, "%d", &s.stepsPerComputation, key("number if timesteps for ").c_str(),
                       line);
  reader.ReadParameter(file, "%d", &s.splittings, key("number of splittings for ").c_str(), line);
  // Only the lower bound is checked: 0 or -3 ends in code 17, while 1 passes and leaves the step
  // as a single sub-interval.
  if (s.splittings < 1) {
    *reader.log << "FATAL: error in control file " << reader.controlFileName << ", section "
                << section << ": \"number of splittings for \" is " << s.splittings
                << "; a step needs at least 1 sub-interval[end-entry]";
    throw 17;
  }
}

} // namespace torrix
