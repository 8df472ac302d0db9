// The [precipitation_correction] section read into the catch-correction settings.
#include "meteo/precicorrsection.h"

#include "core/sectionreader.h"
#include "core/stringtools.h"
#include "meteo/catchcorrection.h"

#include <cstdio>

namespace torrix {

// Fills the settings from six consecutive values of the control file and then, if the correction
// is on, tests the rain pair and the snow pair of constant and slope with the same rules. The file
// offset noted before each read links the two stages: a refused value is reported with the offset
// where its own read began.
void ReadCatchCorrectionSection(const torrix::SectionReader& reader, CatchCorrectionSettings& s,
                                bool windInput) {
  const std::string& section = reader.sectionHeader;
  auto key = [&](const char* label) { return std::string(label) + section; };
  std::string line;
  std::FILE* file = reader.controlFile;
  long at[6] = {};
  auto read = [&](int i, const char* format, torrix::ParameterTarget value, const char* label) {
    // Taken before the read moves the file on; afterwards the offset would point past the value.
    at[i] = std::ftell(file);
    // The temporary string from key lives until this call ends, so its c_str() stays valid
    // throughout.
    reader.ReadParameter(file, format, value, key(label).c_str(), line);
  };
  read(0, "%d", &s.doIt, "do_it fuer ");
  read(1, "%lf", &s.thresholdTemperature, "Grenztemperatur fuer ");
  read(2, "%lf", &s.rainConstant, "Konstante Regen fuer ");
  read(3, "%lf", &s.rainSlope, "Anstieg Regen fuer ");
  read(4, "%lf", &s.snowConstant, "Konstante Schnee fuer ");
  read(5, "%lf", &s.snowSlope, "Anstieg Schnee fuer ");
  // Leaves only after all six reads, so the values are stored unchecked and the file stands behind
  // them.
  if (s.doIt == 0) return;

  // The factor slope W + constant multiplies the measured amount at every wind speed W >= 0:
  // it stays above 0 for all of them only with a constant above 0 and a slope not below 0.
  auto check = [&](int constantLine, double constant, const char* constantLabel, int slopeLine,
                   double slope, const char* slopeLabel, const char* kind) {
    // Written as a negated comparison so that a NaN constant is refused too.
    if (!(constant > 0.0))
      reader.RefuseValue(file, at[constantLine], constantLabel, constant,
                         std::string("the factor of ") + kind +
                             " in calm air is this constant, and a factor of 0 or below makes "
                             "the corrected precipitation 0 or negative; it must be above 0",
                         kControlFileErrorCode);
    // For example, constant 1.2 with slope -0.1 gives a factor of 0 at 1.2 / 0.1 = 12 m/s.
    if (slope < 0.0)
      reader.RefuseValue(file, at[slopeLine], slopeLabel, slope,
                         std::string("the gauges' catch loss of ") + kind +
                             " grows with the wind, and with a slope below 0 the factor reaches "
                             "0 at a wind of " +
                             FormatText("%.4g", constant / -slope) +
                             " m/s and makes the precipitation negative above it; the slope "
                             "must be 0 or above",
                         kControlFileErrorCode);
    if (slope != 0.0 && !windInput)
      reader.RefuseValue(file, at[slopeLine], slopeLabel, slope,
                         "the run has no wind speed (\"wind_speed\" is neither among "
                         "[meteo_names] nor a grid of the control file), so the slope would "
                         "be left out; give the wind speed, or set both slopes to 0 for a "
                         "correction by the constants alone",
                         kControlFileErrorCode);
  };
  // The numbers 2 to 5 index the offsets noted above and must match those of the read calls.
  check(2, s.rainConstant, "Konstante Regen fuer ", 3, s.rainSlope, "Anstieg Regen fuer ", "rain");
  check(4, s.snowConstant, "Konstante Schnee fuer ", 5, s.snowSlope, "Anstieg Schnee fuer ",
        "snow");
}

} // namespace torrix
