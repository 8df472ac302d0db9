// The section [precipitation_correction] of precicorrclass, one value per line, the rest of
// each line a comment:
//   1 "do_it fuer "               0 switches the correction off, any other value on
//   2 "Grenztemperatur fuer "     threshold temperature [deg C]: above it rain
//   3 "Konstante Regen fuer "     rain constant [-]
//   4 "Anstieg Regen fuer "       rain slope [1 / (m/s)]
//   5 "Konstante Schnee fuer "    snow constant [-]
//   6 "Anstieg Schnee fuer "      snow slope [1 / (m/s)]
// Every line is read, also with the correction off. Failures, all code 17: the control-file
// reader's; with the correction on, a constant of 0 or below or a slope below 0 (the factor
// would make precipitation 0 or negative at some wind speed), and a slope other than 0 in a
// run without a wind speed.
#pragma once

namespace torrix {
struct SectionReader;
}

namespace torrix {

struct CatchCorrectionSettings;

// Reads the six lines from the reader's open control file, positioned after the header, and
// checks them; windInput: the run has a wind speed (an input or a grid "wind_speed").
void ReadCatchCorrectionSection(const torrix::SectionReader& reader, CatchCorrectionSettings& s,
                                bool windInput);

} // namespace torrix
