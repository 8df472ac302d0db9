#include "meteo/precicorrsection.h"

#include "core/modelobject.h"
#include "meteo/catchcorrection.h"

namespace torrix {

void ReadCatchCorrectionSection(modelobject& reader, CatchCorrectionSettings& s) {
  const std::string& section = reader.sectionHeader;
  auto key = [&](const char* label) { return std::string(label) + section; };
  std::string line;
  std::FILE* file = reader.controlFile;
  reader.ReadParameter(file, "%d", &s.doIt, key("do_it fuer ").c_str(), line);
  reader.ReadParameter(file, "%lf", &s.thresholdTemperature, key("Grenztemperatur fuer ").c_str(),
                       line);
  reader.ReadParameter(file, "%lf", &s.rainConstant, key("Konstante Regen fuer ").c_str(), line);
  reader.ReadParameter(file, "%lf", &s.rainSlope, key("Anstieg Regen fuer ").c_str(), line);
  reader.ReadParameter(file, "%lf", &s.snowConstant, key("Konstante Schnee fuer ").c_str(), line);
  reader.ReadParameter(file, "%lf", &s.snowSlope, key("Anstieg Schnee fuer ").c_str(), line);
}

} // namespace torrix
