// unsatzonmodellklasse: reading "[unsatzon_model]" with its per-subbasin block and the
// optional section "[unsatzon_tuning]" ("[heat_transfer]" and "[permafrost]" are the soil
// heat's, soil/heat/soilheat.cpp).
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// ReadControlSection indexes these words by torrix::SoilStatistic, so they must stand in the order
// of that enum and there must be at least SoilStatistic::Count of them; a missing word would be
// read past the end of the array. Each word becomes the middle of a key: "SB_1" gives "name of the
// SB_1statfiles in ", followed by the section header.
constexpr const char* kStatisticWords[] = {"QDRAIN", "GWSTAND", "GWN",   "SB_1",  "SB_2", "ROOT",
                                           "INFEX",  "POND",    "QD",    "QI",    "QB",   "Qg",
                                           "GWIN",   "GWEX",    "MACRO", "INFILT"};

// Name key and write-code key of each grid line pair, in the order of the section.
constexpr const char* kGridKeys[][2] = {
    {"name of the SB05-Grids in ", "Writegrid SB05-Grid in   "},
    {"name of the SB1_-Grids in ", "Writegrid SB1_-Grid in   "},
    {"name of the WURZ-Grids in ", "Writegrid WURZ-Grid in   "},
    {"name of the Theta_stacks in ", "Writecode Theta in "},
    {"name of the hh-stacks in ", "Writecode hh in "},
    {"name of the hgeo-stacks in ", "Writecode hgeo  in "},
    {"name of the q_unten-stacks in ", "Writecode qunten in "},
    {"name of the GWSTAND-Grids in ", "Writegrid GWSTAND-Grid in   "},
    {"name of the GWtheta-Grids in ", "Writegrid GWtheta-Grid in   "},
    {"name of the GWN-Grids in ", "Writegrid GWN-Grid in   "},
    {"name of the GWLEVEL-Grids in ", "Writegrid GWLEVEL-Grid in   "},
    {"name of the QDRAIN-Grids in ", "Writegrid QDRAIN-Grid in   "},
    {"name of the saturation grid in ", "Writegrid Satt-Merker in "},
    {"name of the infiltration excess grid in ", "Writegrid INFEX in "},
    {"name of the QD-Grids in ", "Writegrid QD-Grid in   "},
    {"name of the QI-Grids in ", "Writegrid QI-Grid in   "},
    {"name of the DELTAGW-Grids in ", "Writegrid DELTAGW-Grid in   "},
    {"name of the GWIN-Grids in ", "Writegrid GWIN-Grid in   "},
    {"name of the GWEX-Grids in ", "Writegrid GWEX-Grid in   "},
    {"name of the POND-Grids in ", "Writegrid POND-Grid in   "},
    {"name of the GWN-Uprise-Grids in ", "Writegrid GWN-Uprise-Grid in   "},
    {"name of the GWN-PERCOL-Grids in ", "Writegrid GWN-PERCOL-Grid in   "},
    {"name of MACROPORE-Infiltration-Grids for ", "Writegrid MACROPORE-Infiltration-Grid in   "},
    {"name of the IRRIG-Grids in ", "Writegrid IRRIG-Grid in   "}};

// Indexed by torrix::SoilPointTable, so the order has to follow that enum. The blank at the end of
// each key is part of it, because the section header is appended directly.
constexpr const char* kPointKeys[] = {
    "Name of the Qbottom-file in ",    "Name of the Theta-file in ",
    "Name of the hhyd-file in ",       "Name of the Otherdata file in ",
    "Name of the etr-detail file in ", "Name of the interflow file in "};

// Iterations of a cell's Richards solve per sub-step, at most.
constexpr double kMaxRichardsIterations = 1.0e6;

// Ends the messages about a code or value that cannot be read and about a code that is unknown or
// out of order. The refusals of a readable value that is out of range give their own reason
// instead.
constexpr const char* kSubbasinHint =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first "
    "AND the last subbasin code have\nto be specified with all their parameters like this:\n(if "
    "the smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t"
    "0.01\n0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes ranging from 1 to 7 the "
    "\nparameters of subbasin 1 will be assigned!";

constexpr const char* kBlockError = "FATAL: \n-----------------error------------\n";

// A whole word that is an integer (sign and digits only).
bool ParseInteger(const std::string& word, long& value) {
  // strtol would take an empty word for 0 with its end on the terminator, so the test at the end
  // of this function would accept it.
  if (word.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an error left by an earlier call would
  // refuse a good number.
  errno = 0;
  value = std::strtol(word.c_str(), &end, 10);
  // The end must be the terminator: "12" passes, "12a" and "3.5" do not. The value has been
  // overwritten even when the result is false.
  return errno == 0 && *end == '\0';
}

// A whole word that is a finite number.
bool ParseNumber(const std::string& word, double& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  // strtod accepts "inf" and "nan" and turns "1e999" into infinity; the finite test refuses all
  // three, so errno is not needed here.
  return *end == '\0' && std::isfinite(value);
}

// The number after the first '=' of a line; false when there is none.
bool NumberAfterEquals(const std::string& line, double& value) {
  // Text behind the number is ignored, so "max_error = 0.1 mm" gives 0.1. On a false result value
  // is left untouched, and ReadTuningSection relies on that to keep the setting it already has.
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  const char* start = line.c_str() + equals + 1;
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  if (end == start || !std::isfinite(v)) return false;
  value = v;
  return true;
}

} // namespace

// The reads follow the order of the lines in the section and share one file position with
// ReadSubbasinBlock, which takes plain words from where the file stands. Moving a read therefore
// means moving its line in the control file. The checks throw as soon as a value is out of range,
// and zoneTable, nrows and ncols must be set before the call.
void unsatzonmodellklasse::ReadControlSection() {
  torrix::SoilModelSettings& s = settings;
  std::string line;
  // Returns a temporary string; its c_str() lives until the end of the full expression, long
  // enough for the call it is passed to but not for a pointer kept beyond it.
  auto key = [&](const char* text) { return std::string(text) + sectionHeader; };
  FILE* f = controlFile;

  ReadParameter(f, "%d", &s.method, key(" methode of ").c_str(), line);
  ReadParameter(f, "%d", &s.surfaceInteraction,
                key(" surface water interaction parameter of ").c_str(), line);
  ReadParameter(f, "%d", &s.pondMode, key(" pond parameter of ").c_str(), line);
  ReadParameter(f, "%d", &s.drainageMode, key(" drainage parameter of ").c_str(), line);
  ReadParameter(f, "%d", &s.clayMode, key(" clay parameter ").c_str(), line);
  ReadParameter(f, "%lf", &s.kSatClay, key(" k_sat. for clay  ").c_str(), line);
  ReadParameter(f, "%lf", &s.iniGwLevel, key(" ini_gw_level  ").c_str(), line);
  for (int i = 0; i < static_cast<int>(torrix::SoilStatistic::Count); ++i) {
    torrix::SoilOutputName& out = s.statistics[static_cast<std::size_t>(i)];
    const std::string k = std::string("name of the ") + kStatisticWords[i] + "statfiles in ";
    ReadParameterPair(f, "%s%d", &out.fileName, &out.writeCode, key(k.c_str()).c_str(), line);
  }
  // Each grid takes two lines, the file name and then its write code, unlike the statistics above,
  // which have both on one line.
  for (int i = 0; i < static_cast<int>(torrix::SoilGrid::Count); ++i) {
    torrix::SoilOutputName& out = s.grids[static_cast<std::size_t>(i)];
    ReadParameter(f, "%s", &out.fileName, key(kGridKeys[i][0]).c_str(), line);
    ReadParameter(f, "%d", &out.writeCode, key(kGridKeys[i][1]).c_str(), line);
  }
  ReadParameterPair(f, "%d%d", &s.controlRow, &s.controlCol,
                    key("control_row/column for control point in ").c_str(), line);
  for (int i = 0; i < static_cast<int>(torrix::SoilPointTable::Count); ++i) {
    std::string& file = s.pointFiles[static_cast<std::size_t>(i)];
    ReadParameter(f, "%s", &file, key(kPointKeys[i]).c_str(), line);
    ExpandFileName(gridFiles.DefaultOutputDirectory, file);
  }
  // 0 passes besides the rows 1 to nrows: with 200 rows, 0 and 200 are accepted, while -1 and 201
  // throw 8. The column is held to the same rule with ncols.
  if (s.controlRow < 0 || s.controlRow > nrows) {
    *log << "FATAL: in modul " << name << ":\n"
         << "row index (" << s.controlRow << ") for output-cell must be between " << 1 << " and "
         << nrows << " (Input as row col) or 0 0 "
         << "[end-entry]";
    throw 8;
  }
  if (s.controlCol < 0 || s.controlCol > ncols) {
    *log << "FATAL: in modul " << name << ":\n"
         << "column index (" << s.controlCol << ") for output-cell must be between " << 1 << " and "
         << ncols << " (Input as row col) "
         << "[end-entry]";
    throw 9;
  }
  if (s.method != 2 && s.method != 3) {
    *log << "FATAL: in modul " << name << ":\n"
         << "invalid method (" << s.method << ")\n"
         << "possible values are:\n 2 for Finite Differences with fixed timestep\n 3 for Finite "
            "Differences with dynamically calculated timestep\n"
         << "[end-entry]";
    throw 91;
  }
  // The base class has a method field of its own. It is set after the check, so it receives 2 or 3
  // and agrees with the settings.
  teilmodellklasse::method = s.method;
  // The block stands between the point file names and the storage lines, so it has to be read
  // here, and it must leave the file at the start of the line after its last row.
  ReadSubbasinBlock();
  // 1 and 3 read the start state, 2 its groundwater distances; any other value computes it.
  ReadParameter(f, "%d", &s.storageReadControl,
                key("read control parameter for storage grids for ").c_str(), line);
  storageReadControl = s.storageReadControl;
  ReadParameter(f, "%s", &s.storageFileName, key("name of the storage content file ").c_str(),
                line);
  // These lines belong to the dynamic time step and are read for method 3 alone; with method 2 the
  // fields keep what they held before.
  if (s.method == 3) {
    ReadParameter(f, "%lf", &s.dParameterMinStep,
                  key("minimum dynamic time step in secounds ").c_str(), line);
    ReadParameterPair(f, "%s%d", &s.subStepStatistics.fileName, &s.subStepStatistics.writeCode,
                      key("name of the SUBSTEPSstatfiles in ").c_str(), line);
    ReadParameter(f, "%s", &s.subStepGrid.fileName, key("name of SUBSTEPS-Grids for ").c_str(),
                  line);
    ReadParameter(f, "%d", &s.subStepGrid.writeCode, key("Writegrid SUBSTEPS-Grid in   ").c_str(),
                  line);
  }
  // The process number keeps the processes from sharing a state file: "storage" becomes
  // "storage_0" on process 0 and "storage_2" on process 2. The settings keep the name as it was
  // read.
  storageFileName = torrix::FormatText("%s_%d", s.storageFileName.c_str(), processNumber);
}

// Reads a row of subbasin codes and then six rows of values, matched to the codes by their place
// in the row. Codes are turned into zone indices at once, and the parameter vectors are addressed
// by index, not by code. Groups of subbasins can be given by listing only some codes, as long as
// the lowest and the largest are among them; the last loop fills the gaps. Any error throws 10.
void unsatzonmodellklasse::ReadSubbasinBlock() {
  torrix::SubbasinParameters& p = settings.subbasins;
  // Indices run from 1 to zoneCount, so slot 0 is spare and the vectors are one longer than the
  // number of subbasins.
  const std::size_t size = static_cast<std::size_t>(zoneTable.zoneCount) + 1;
  p.subbasinCode.assign(size, 0);
  p.listed.assign(size, false);
  for (auto* values : {&p.kelsqd, &p.kelsqi, &p.channelNetworkDensity, &p.kelsqlat,
                       &p.qbReductionFactor, &p.SnowRunoff_fraction})
    values->assign(size, 0.0);

  // The code row: listed codes up to the largest.
  std::vector<int> listedIndices;
  long code = 0;
  long lastCode = 0;
  std::string word;
  // The row carries no count: the loop ends at the largest code and nowhere else but in an error,
  // which is why that code has to be listed.
  while (true) {
    if (!torrix::ReadWord(controlFile, word, kMaxWordLength) || !ParseInteger(word, code)) {
      *log << kBlockError << "error reading code[" << lastCode << "] for " << name << kSubbasinHint
           << "[end-entry]";
      throw 10;
    }
    // The range is tested first because zoneIndex is addressed by the code itself. Within the
    // range, an entry of 0 marks a code that no subbasin has.
    const bool inRange = code >= 1 && code <= zoneTable.maxZoneCode;
    if (!inRange || zoneTable.zoneIndex[code] == 0) {
      *log << kBlockError << "error! there is no code " << code << " (from " << controlFileName
           << ") for a subbasin in " << name << kSubbasinHint << "[end-entry]";
      throw 10;
    }
    const int index = zoneTable.zoneIndex[code];
    // Codes in ascending order, the lowest first: otherwise the values of the rows would no
    // longer belong to their codes.
    if ((listedIndices.empty() && index != 1) ||
        (!listedIndices.empty() && index <= listedIndices.back())) {
      *log << kBlockError << "error! the code " << code << " (from " << controlFileName
           << ") for a subbasin in " << name
           << " is not in ascending order after the lowest subbasin code "
           << static_cast<long>(zoneTable.zoneRecords[1].zonenwert) << kSubbasinHint
           << "[end-entry]";
      throw 10;
    }
    // Keeps the columns of the row: the n-th value of every following row belongs to the n-th
    // index stored here.
    listedIndices.push_back(index);
    p.listed[static_cast<std::size_t>(index)] = true;
    lastCode = code;
    if (code == zoneTable.maxZoneCode) break;
  }
  std::string rest;
  // Drops what is left of the code line, so that the first value is taken from the next line;
  // words behind the largest code are ignored.
  torrix::ReadLine(controlFile, rest);

  // Six rows of one value per listed subbasin.
  const char* rowWords[] = {"kelsqd[",   "kelsqi[",        "channel network density[",
                            "kelsqlat[", "QB-Red.Faktor[", "SnowRunoff_fraction["};
  // Must stay in step with rowWords and with the rows in the file, since the checks and
  // conversions below choose by the row number r.
  std::vector<double>* rows[] = {&p.kelsqd,
                                 &p.kelsqi,
                                 &p.channelNetworkDensity,
                                 &p.kelsqlat,
                                 &p.qbReductionFactor,
                                 &p.SnowRunoff_fraction};
  for (int r = 0; r < 6; ++r) {
    for (const int index : listedIndices) {
      const long zoneCode = static_cast<long>(zoneTable.zoneRecords[index].zonenwert);
      double value = 0.0;
      // Taken before the word is read, so that a refusal can name the place of the value in the
      // control file.
      const long at = std::ftell(controlFile);
      if (!torrix::ReadWord(controlFile, word, kMaxWordLength) || !ParseNumber(word, value)) {
        *log << kBlockError << "error reading " << rowWords[r] << zoneCode << "] for " << name
             << kSubbasinHint << (r == 4 ? "\n" : "") << "[end-entry]";
        throw 10;
      }
      // A negative recession constant would be taken for a short one (0.06 min); a negative
      // channel density makes the interflow negative, water that comes from nowhere.
      if ((r == 0 || r == 2) && value < 0.0) {
        *log << kBlockError << rowWords[r] << zoneCode << "] is " << value << " for " << name
             << " at " << ControlFilePlace(controlFile, at) << ": "
             << (r == 0 ? "the recession constant of direct runoff [h] must be 0 or above"
                        : "the channel network density [1/m] must be 0 or above")
             << "[end-entry]";
        throw 10;
      }
      double stored = value;
      if (r <= 1) {
        // The recession constants are given in hours and stored in minutes: 20 becomes 1200.
        // Values under 0.001 h are held at 0.06 min, which is 0.001 h, so a 0 in the file is never
        // stored as 0.
        stored = value < 0.001 ? 0.06 : value * 60.0;
      } else if (r == 3) {
        // Its reciprocal is the lateral drainage term: a length of 0 would make it infinite.
        if (value == 0.0) {
          *log << kBlockError << "kelsqlat[" << zoneCode << "] is 0 for " << name << " in "
               << controlFileName
               << ": the lateral length scale [m] must be above 0 (a negative value switches "
                  "the lateral term off)"
               << "[end-entry]";
          throw 10;
        }
        // Stored as the reciprocal of the length: 50 m gives 0.02 1/m. A negative length gives 0,
        // which makes the lateral term vanish.
        stored = value >= 0.0 ? 1.0 / value : 0.0;
      }
      (*rows[r])[static_cast<std::size_t>(index)] = stored;
    }
    torrix::ReadLine(controlFile, rest);
  }
  // An unlisted subbasin takes the values of the index just below it, so of the next lower
  // listed code.
  for (int s = 1; s <= zoneTable.zoneCount; ++s) {
    p.subbasinCode[static_cast<std::size_t>(s)] =
        static_cast<int>(zoneTable.zoneRecords[s].zonenwert);
    // Going upwards, the slot below is already final, whether it was listed or filled a step
    // earlier, and index 1 is always listed, so slot 0 is never copied. With subbasins 1, 3, 5 and
    // 8 and the codes 1, 5 and 8 listed with 10, 20 and 30, subbasin 3 takes 10.
    if (p.listed[static_cast<std::size_t>(s)]) continue;
    for (std::vector<double>* values : rows)
      (*values)[static_cast<std::size_t>(s)] = (*values)[static_cast<std::size_t>(s) - 1];
  }
}

// ReadTuningSection calls this before its search, so that finding the section does not depend on
// where the reading of the main section left the file.
void unsatzonmodellklasse::ReopenControlFile() {
  CloseControlFile();
  torrix::ControlSection(log, controlFileName, name, controlFile).Keep();
}

void unsatzonmodellklasse::ReadTuningSection() {
  ReopenControlFile();
  // The section is optional: without it the function returns and the settings keep their present
  // values.
  if (!FindSection("[unsatzon_tuning]", false)) return;
  std::string line;
  const std::string header = "[unsatzon_tuning]";
  const torrix::SectionReader reader{log, controlFile, controlFileName, name, header};
  // Up to the first empty line (or a last line without line end), past the section's end.
  for (long at = std::ftell(controlFile); torrix::ReadLine(controlFile, line);
       at = std::ftell(controlFile)) {
    // Leading blanks and tabs are removed first, so a line holding nothing else counts as empty
    // and ends the reading. Lines that name neither setting are passed over.
    const std::size_t start = line.find_first_not_of(" \t");
    const std::string text = start == std::string::npos ? std::string() : line.substr(start);
    if (text.size() < 2 || text.find('\n') == std::string::npos) break;
    if (text.find("max_error") != std::string::npos) {
      // When no number follows the '=', the earlier value stays and is the one checked next. A
      // bound of exactly 0 is accepted.
      NumberAfterEquals(text, settings.maxError);
      // A negative bound is never met: every cell would make all its iterations.
      if (settings.maxError < 0.0)
        reader.RefuseValue(controlFile, at, "max_error", settings.maxError,
                           "the bound of the Richards iteration is 0 or above",
                           torrix::kControlFileErrorCode);
    } else if (text.find("max_iterations") != std::string::npos) {
      // The limit is held as a floating-point number and must lie from 1 to 1.0e6, both ends
      // included: 0 and 2000000 are refused, 1 and 1000000 pass.
      NumberAfterEquals(text, settings.maxIterations);
      // Without an iteration the soil water never moves; beyond the bound a cell that does not
      // converge holds the run for ever.
      if (!(settings.maxIterations >= 1.0 && settings.maxIterations <= kMaxRichardsIterations))
        reader.RefuseValue(controlFile, at, "max_iterations", settings.maxIterations,
                           torrix::FormatText("the Richards iteration of a cell makes 1 to %g "
                                              "iterations",
                                              kMaxRichardsIterations),
                           torrix::kControlFileErrorCode);
    }
  }
}
