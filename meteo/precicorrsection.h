// The section [precipitation_correction] of precicorrclass, one value per line, the rest of
// each line a comment:
//   1 "do_it fuer "               0 switches the correction off, any other value on
//   2 "Grenztemperatur fuer "     threshold temperature [deg C]: above it rain
//   3 "Konstante Regen fuer "     rain constant [-]
//   4 "Anstieg Regen fuer "       rain slope [1 / (m/s)]
//   5 "Konstante Schnee fuer "    snow constant [-]
//   6 "Anstieg Schnee fuer "      snow slope [1 / (m/s)]
// Every line is read, also with the correction off. Failures: the control-file reader's
// code 17.
#pragma once

class modelobject;

namespace torrix {

struct CatchCorrectionSettings;

// Reads the six lines from the reader's open control file, positioned after the header.
void ReadCatchCorrectionSection(modelobject& reader, CatchCorrectionSettings& s);

} // namespace torrix
