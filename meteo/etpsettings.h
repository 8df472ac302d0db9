// The section [evapotranspiration] as the evapotranspiration module reads it, after the two lines
// of the module base (flow control, time interval [min]). One value or group per line, the
// rest of each line a comment:
//    3  method: 1 Penman-Monteith, 2 Hamon, 3 Wendling, 4 Haude                 "Methode fuer "
//    4  PEC[1..12], Hamon's monthly factors [-]
//    5  fh[1..12], Haude's monthly factors [mm/hPa]
//    6  fk, Wendling's coast factor [-]            "fk - Coastfactor (WENDLING) for"
//    7  file of the potential transpiration (layer 0)        "Name of the ETP-Grids for "
//    8  its write code (every layer)                          "Writegrid ETP for "
//    9  statistics file and code                              "Name of ETP-stat.file for "
//   10  file of the real transpiration (layer 0)              "Name of the ETR-Grids for "
//   11  its write code                                        "Writegrid ETR for    "
//   12  statistics file and code                              "Name of the ETR-stat.file for "
//   13  file of the potential soil evaporation   "Name of the evaporation_potential-grid for "
//   14  its write code                                        "Writegrid EVAP for    "
//   15  statistics file and code      "Name of the evaporation_potential-stat.files for "
//   16  file of the real soil evaporation         "Name of the evaporation_real grid for "
//   17  its write code                           "Writegrid evaporation real for    "
//   18  statistics file and code          "Name of the evaporation_real-stat.files for "
//   19  file of the snow evaporation          "Name of the snow evaporation grid for "
//   20  its write code                           "Writegrid snow evaporation for    "
//   21  statistics file and code          "Name of the evaporation_real-stat.files for "
//   22  file of the potential interception evaporation (layer 0)  "Name of the EIP-Grids for "
//   23  its write code (every layer)                          "Writegrid ETP for "
//   24  statistics file and code                              "Name of EIP-stat.file for "
//   25  statistics file and code of the corrected radiation   "Name of the RGEX-stat.file for "
//   26  C0 C1 C2 C3: global over clear-sky radiation as a cubic of the relative sunshine
//   27  CS0 CS1 CS2 CS3: relative sunshine as a cubic of that ratio
//   28  clear-sky transmissivity: mean and amplitude
//   29  amplitude elevation scale H [m]
//   30  A[1..12], monthly temperature amplitude [K]
//   31  day share of the amplitude (0..1) and its annual variability
//   32  statistics file and code of the cloudiness (a line shorter than 3 characters: none)
// Lines 26 to 30 are not checked for their count: a value missing on its line is 0.
//
// Errors (FATAL message, then the code): 17 a labelled value that cannot be read, or a number
// that is not finite ("nan", "inf", "1e400") on any line, named with its line; 46 a method
// outside 1 to 4 (checked first); 44 methods 2 to 4 with several vegetation layers or steps
// shorter than 1440 min; 45 fewer than twelve monthly factors, or with method 2 a Hamon
// factor below 0; 10 line 31, the day share, C0 outside 0.05 .. 0.5, C0 + C1 + C2 + C3 not
// within 0.01 of 1, or coefficients CS without a sunshine threshold in [0, 1].
#pragma once

#include <cstdio>
#include <string>

namespace torrix {
struct SectionReader;
}

namespace torrix::et {

// A grid written by the module: file name, write code, statistics file and code.
struct OutputSettings {
  std::string gridFile;
  int writeCode = 0;
  std::string statisticsFile;
  int statisticsCode = 0;
};

struct EvapotranspirationSettings {
  int method = 0;                        // 1 Penman-Monteith, 2 Hamon, 3 Wendling, 4 Haude
  double pec[14] = {};                   // Hamon [1..12]; [0] = [12], [13] = [1]
  double fh[14] = {};                    // Haude [1..12] [mm/hPa], wrapped the same way
  double fk = 0.0;                       // Wendling's coast factor
  OutputSettings potentialTranspiration; // layer 0; layers k >= 1 insert "_Layer_k"
  OutputSettings realTranspiration;
  OutputSettings potentialEvaporation;
  OutputSettings realEvaporation;
  OutputSettings snowEvaporation;
  OutputSettings interception;       // potential interception evaporation
  OutputSettings correctedRadiation; // statistics only
  OutputSettings cloudiness;         // statistics only
  double c[4] = {};                  // C0..C3
  double cs[4] = {};                 // CS0..CS3
  double sunshineThreshold = 0.0;    // x0 in [0, 1]
  double tauMean = 0.0;              // clear-sky transmissivity
  double tauAmplitude = 0.0;
  double amplitudeScaleHeight = 0.0; // H [m]
  double amplitude[14] = {};         // A [K], wrapped as pec
  double dayShare = 0.0;             // of the temperature amplitude (0..1)
  double shareVariability = 0.0;     // annual variability of the share
};

// Reads the section from the reader's open control file, which stands after the time interval.
// layers: the vegetation layer count N; timeInterval [min].
void ReadEvapotranspirationSection(const torrix::SectionReader& reader, int layers,
                                   double timeInterval, EvapotranspirationSettings& s);

// "etp.asc" and 2 give "etp_Layer_2.asc"; a name without '.' gets "_Layer_2" appended.
std::string LayerFileName(const std::string& name, int layer);

} // namespace torrix::et
