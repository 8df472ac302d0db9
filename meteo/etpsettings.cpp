// The [evapotranspiration] section read into the module's settings: the method and where it may
// be used, the monthly tables, the grid and table output and the other values, with their checks.
#include "meteo/etpsettings.h"

#include "core/constants.h"
#include "core/diagstream.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"
#include "meteo/potentialet.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace torrix::et {

namespace {

// These codes are thrown as plain ints once the reason is in the log: 10 for values that break a
// rule of the section, 44 for a method that does not fit the layers or the time step, 45 for
// incomplete monthly tables. RefuseValue is handed 46 for an unknown method number and 45 for a
// negative monthly factor.
constexpr int kSectionCode = 10;
constexpr int kMethodCode = 44;
constexpr int kMonthlyCode = 45;
constexpr int kInputCode = 46;
constexpr const char* kFrame =
    "\n\n-----------------------------------------------------------------------\n";

// The next line that holds anything (blank lines are passed over), line end included; offset
// receives where it starts in the file.
std::string NextLine(FILE* file, long& offset) {
  // An int, so that EOF stays distinct from every character. The loop passes over line ends as
  // well as blanks, so the indentation of the line that is found is dropped too.
  int c = 0;
  while ((c = std::getc(file)) != EOF && std::isspace(c)) {
  }
  if (c == EOF) {
    // At the end of the file the result is an empty string. Numbers finds no words in it and
    // returns 0, which callers that insist on a count treat as an error.
    offset = std::ftell(file);
    return {};
  }
  // The character that ended the loop belongs to the line. It must go back before the position is
  // taken and the line is read; otherwise a line "12.5" would arrive as "2.5".
  std::ungetc(c, file);
  offset = std::ftell(file);
  std::string line;
  ReadLine(file, line);
  return line;
}

// Up to count numbers from the start of the next line that holds anything; returns how many
// were read. Unread values keep what they hold; the first word that is no number ends the
// values (the rest of the line is a comment). A number that is not finite ("nan", "1e400") is
// an error of the control file naming the section, what the line holds, the word and its line.
int Numbers(const torrix::SectionReader& r, const char* what, double* values, int count) {
  long offset = 0;
  // One line is used up whatever it holds, and values never continue on the next one. Twelve
  // monthly values split over two lines therefore count as too few, and numbers beyond count are
  // ignored.
  const std::string line = NextLine(r.controlFile, offset);
  std::vector<std::string> words;
  SplitTokens(line, " \t\r\n", words, false);
  int n = 0;
  for (; n < count && n < static_cast<int>(words.size()); ++n) {
    const std::string& word = words[static_cast<std::size_t>(n)];
    if (ParseDouble(word, values[n])) continue;
    // A second look at the refused word tells text from a number that is not finite. For "1e400"
    // strtod uses the whole word and yields infinity, which is an error; for "12abc" it stops at
    // the "a", so the word merely ends the values.
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (end != word.c_str() && *end == '\0' && !std::isfinite(v)) {
      *r.log << "FATAL: error in control file, section " << r.sectionHeader << ", " << what
             << ": \"" << word << "\" is not a finite number ("
             << r.ControlFilePlace(r.controlFile, offset) << ")"
             << "[end-entry]";
      throw kControlFileErrorCode;
    }
    break;
  }
  return n;
}

// Months sit at indices 1 to 12; December is repeated at 0 and January at 13, so month - 1 and
// month + 1 are valid indices for every month. Call it only after 1 to 12 are filled.
void Wrap(double table[14]) {
  table[0] = table[12];
  table[13] = table[1];
}

// Reads one output group in a fixed order: grid file, write code, then statistics file with its
// code. The header is appended directly to each key, so the keys must bring their own trailing
// blank.
void ReadOutput(const torrix::SectionReader& r, const std::string& header, const char* fileKey,
                const char* codeKey, const char* statisticsKey, OutputSettings& o) {
  std::string line;
  const std::string k1 = fileKey + header, k2 = codeKey + header, k3 = statisticsKey + header;
  r.ReadParameter(r.controlFile, "%s", &o.gridFile, k1.c_str(), line);
  r.ReadParameter(r.controlFile, "%d", &o.writeCode, k2.c_str(), line);
  r.ReadParameterPair(r.controlFile, "%s%d", &o.statisticsFile, &o.statisticsCode, k3.c_str(),
                      line);
}

void ReadMonthly(const torrix::SectionReader& r, double table[14], const char* what,
                 const char* values) {
  // Filling starts at table + 1 to leave index 0 for Wrap. A short line throws before Wrap runs,
  // so a table that comes back is complete.
  if (Numbers(r, values, table + 1, 12) != 12) {
    *r.log
        << "FATAL: \n---------------------- error in evapotranspiration model ------------------- "
           "\nthere have to be 12 (monthly) values for the "
        << what << " in the control file." << kFrame << "[end-entry]";
    throw kMonthlyCode;
  }
  Wrap(table);
}

} // namespace

// The tag goes before the last dot, so the extension survives: "etp.grd" with layer 2 becomes
// "etp_Layer_2.grd", and "etp" without a dot becomes "etp_Layer_2".
std::string LayerFileName(const std::string& name, int layer) {
  const std::string tag = "_Layer_" + std::to_string(layer);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + tag;
  return name.substr(0, dot) + tag + name.substr(dot);
}

// The reads share one file position, so their order has to match the order of the lines in the
// section. Some checks come only after the last read; when one throws, s is already partly filled.
void ReadEvapotranspirationSection(const torrix::SectionReader& r, int layers, double timeInterval,
                                   EvapotranspirationSettings& s) {
  diagstream& log = *r.log;
  const std::string& h = r.sectionHeader;
  std::string line;
  const std::string methodKey = "Methode fuer " + h;
  // Taken before the read, so that a refusal can point to the place of the value rather than
  // behind it.
  const long methodAt = std::ftell(r.controlFile);
  r.ReadParameter(r.controlFile, "%d", &s.method, methodKey.c_str(), line);
  // An unknown method links no input; it would surface later as a missing input or step that
  // points away from the typing error.
  if (s.method < 1 || s.method > 4)
    r.RefuseValue(r.controlFile, methodAt, "Methode fuer ", s.method,
                  "the methods are 1 (Penman-Monteith), 2 (Hamon), 3 (Wendling) and 4 (Haude)",
                  kInputCode);
  // Methods 2 to 4 need a single vegetation layer and steps of at least a day; method 1 is free of
  // both limits.
  if (s.method > 1) {
    if (layers > 1) {
      log << "FATAL: \n---------------------- error in evapotranspiration model "
             "------------------- "
             "\n\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only "
             "possible\nfor "
             "unlayered Vegetation. Actual parameters: method: "
          << s.method << ", number of layers: " << layers << kFrame << "[end-entry]";
      throw kMethodCode;
    }
    // A step of exactly 1440 minutes passes, one of 60 is refused.
    if (timeInterval < kMinutesPerDay) {
      log << "FATAL: \n---------------------- error in evapotranspiration model "
             "------------------- "
             "\n\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only "
             "possible\nfor "
             "daily time steps or larger. The actual time step is less than 1440 min.\nactual "
             "parameters: method: "
          << s.method << ", timestep: " << timeInterval << " minutes" << kFrame << "[end-entry]";
      throw kMethodCode;
    }
  }
  const long pecAt = std::ftell(r.controlFile);
  // Both monthly tables are read for every method to keep the position in step with the file. A
  // run with method 1 therefore also stops if either line has fewer than 12 numbers.
  ReadMonthly(r, s.pec, "PEC-parameter for \nHAMON-evaporation", "Hamon's monthly factors");
  // A factor of 0 is a month without evapotranspiration; below 0 Hamon's formula would make
  // water. Other methods leave the line unused.
  for (int month = 1; month <= 12 && s.method == 2; ++month)
    if (s.pec[month] < 0.0)
      r.RefuseValue(r.controlFile, pecAt, "Hamon's monthly factors", s.pec[month],
                    "the factor of month " + std::to_string(month) +
                        " is below 0, which turns the potential evapotranspiration of method 2 "
                        "(Hamon) into a gain of water; the factors must be 0 or above",
                    kMonthlyCode);
  ReadMonthly(r, s.fh, "fh-parameter for \nHAUDE-evaporation", "Haude's monthly factors");
  const std::string fkKey = "fk - Coastfactor (WENDLING) for" + h;
  r.ReadParameter(r.controlFile, "%lf", &s.fk, fkKey.c_str(), line);

  ReadOutput(r, h, "Name of the ETP-Grids for ", "Writegrid ETP for ", "Name of ETP-stat.file for ",
             s.potentialTranspiration);
  ReadOutput(r, h, "Name of the ETR-Grids for ", "Writegrid ETR for    ",
             "Name of the ETR-stat.file for ", s.realTranspiration);
  ReadOutput(r, h, "Name of the evaporation_potential-grid for ", "Writegrid EVAP for    ",
             "Name of the evaporation_potential-stat.files for ", s.potentialEvaporation);
  ReadOutput(r, h, "Name of the evaporation_real grid for ", "Writegrid evaporation real for    ",
             "Name of the evaporation_real-stat.files for ", s.realEvaporation);
  ReadOutput(r, h, "Name of the snow evaporation grid for ", "Writegrid snow evaporation for    ",
             "Name of the evaporation_real-stat.files for ", s.snowEvaporation);
  ReadOutput(r, h, "Name of the EIP-Grids for ", "Writegrid ETP for ", "Name of EIP-stat.file for ",
             s.interception);
  // The corrected radiation takes only a statistics file and its code, no grid output.
  const std::string radiationKey = "Name of the RGEX-stat.file for " + h;
  r.ReadParameterPair(r.controlFile, "%s%d", &s.correctedRadiation.statisticsFile,
                      &s.correctedRadiation.statisticsCode, radiationKey.c_str(), line);

  // The count is not tested here: after a short line the remaining coefficients keep what s held
  // before, and the checks at the end judge the resulting set.
  Numbers(r, "the coefficients C0 C1 C2 C3 of the radiation", s.c, 4);
  Numbers(r, "the coefficients CS0 CS1 CS2 CS3 of the sunshine", s.cs, 4);
  // Starting from zero, a value absent from the line ends up as 0 instead of keeping the earlier
  // setting.
  double tau[2] = {};
  Numbers(r, "the clear-sky transmissivity", tau, 2);
  s.tauMean = tau[0];
  s.tauAmplitude = tau[1];
  Numbers(r, "the elevation scale of the temperature amplitude", &s.amplitudeScaleHeight, 1);
  Numbers(r, "the monthly temperature amplitudes", s.amplitude + 1, 12);
  Wrap(s.amplitude);
  double share[2] = {};
  // Unlike the lines just before, this one must deliver both numbers.
  if (Numbers(r, "the day share of the temperature amplitude", share, 2) != 2) {
    log << "FATAL: error reading fraction for temperature amplitude for day/night\n"
        << "or the annual variability\n"
        << "[end-entry]";
    throw kSectionCode;
  }
  s.dayShare = share[0];
  s.shareVariability = share[1];
  // ReadLine does not pass over blank lines as NextLine does, so an empty line here is taken as
  // this entry left out and the defaults set below stay.
  ReadLine(r.controlFile, line);
  s.cloudiness.statisticsFile = "cloudiness";
  s.cloudiness.statisticsCode = 0;
  // The line end is part of the line, so a blank line ending in "\r\n" has two characters and
  // still counts as empty.
  if (line.size() >= 3) {
    std::vector<std::string> words;
    SplitTokens(line, " \t\r\n", words, false);
    int code = 0;
    if (!words.empty()) s.cloudiness.statisticsFile = words[0];
    // A missing or non-integer second word gives code 0, while the file name from the first word
    // is kept.
    s.cloudiness.statisticsCode = words.size() >= 2 && ParseInt(words[1], code) ? code : 0;
  }

  if (s.dayShare < 0.0 || s.dayShare > 1.0) {
    log << "FATAL: \n---------------------------- error in control file "
           "--------------------\n\nThe "
           "splitting of the temperature amplitude between day and night\nhas to be done in a way "
           "that the fraction for the bright day is between 0..1\nread: amplitude_fraction_day: "
        << s.dayShare << kFrame << "[end-entry]";
    throw kSectionCode;
  }
  // Both bounds are allowed; the inner test only picks the wording for the side that was missed.
  if (s.c[0] < 0.05 || s.c[0] > 0.5) {
    log << (s.c[0] < 0.05 ? "FATAL: fraction of diffuse radiation is too small: "
                          : "FATAL: fraction of diffuse radiation is too large: ")
        << s.c[0] << " (should be 0.05 ... 0.5)\n"
        << "[end-entry]";
    throw kSectionCode;
  }
  // The four coefficients may miss 1 by up to 0.01, which leaves room for rounded input: a sum of
  // 0.995 passes, 0.98 is refused.
  const double sum = s.c[0] + s.c[1] + s.c[2] + s.c[3];
  if (std::fabs(sum - 1.0) > 0.01) {
    log << "FATAL: die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer "
           "Summe 1 ergeben\n"
        << " derzeitige Summe: " << s.c[0] << " + " << s.c[1] << " + " << s.c[2] << " + " << s.c[3]
        << " = " << sum << "[end-entry]";
    throw kSectionCode;
  }
  // Stores the threshold in s and reports failure by its result: 1 when the coefficients lack even
  // a linear relationship, 2 when there is no root between 0 and 1. Any other result is accepted.
  const int threshold = SunshineThreshold(s.cs, &s.sunshineThreshold);
  if (threshold == 1) {
    log << "FATAL: The coefficients for sunshine duration modelling are wrong!\nThere must be at "
           "minimum a linear relationship\nbetween radiation and sunshine duration\nCS[0]="
        << s.cs[0] << ", CS[1]=" << s.cs[1] << ", CS[2]=" << s.cs[2] << ", CS[3]=" << s.cs[3]
        << "\n\n"
        << "[end-entry]";
    throw kSectionCode;
  }
  if (threshold == 2) {
    log << "FATAL: \n----------------------------!! Error !! -----------------------\nThe "
           "coefficients for sunshine duration modelling are wrong!\nNo null point (root) was "
           "found between 0 and 1!\nCS[0]="
        << s.cs[0] << ", CS[1]=" << s.cs[1] << ", CS[2]=" << s.cs[2] << ", CS[3]=" << s.cs[3]
        << "\n\nuse e.g.: CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n"
           "----------------------------------------------------------------"
        << "[end-entry]";
    throw kSectionCode;
  }
}

} // namespace torrix::et
