// meteointerpol: construction, the control-file section (read into the settings struct) and the
// operations around the time loop. The file readers are in meteofiles.cpp, the shell around the
// kernels outside the cell loop in meteomethods.cpp, the time step in meteostep.cpp; the
// numerics are in interpolation_kernels.cpp.
#include "meteo/meteoint.h"

#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/modulecontext.h"
#include "core/modulekit.h"
#include "core/runsettings.h"
#include "core/sectionreader.h"
#include "core/statisticsregistry.h"
#include "core/stringtools.h"
#include "core/zonalstatistic.h"
#include "meteo/splines.h"

#include <cmath>
#include <cstring>

namespace {

using torrix::FirstWord;
using torrix::FormatText;

// Method 12: a height or upper lapse rate at or below this says "no inversion" (-9999).
constexpr double kNoInversion = -9998.0;
// No quantity of the weather changes by its whole unit per metre of elevation; temperature
// changes by more than 0.01 deg C per m only in air that is not in balance.
constexpr double kSteepestLapseRate = 1.0;
constexpr double kUnusualLapseRate = 0.01;

// Methods 2 and 9 are the two exceptions: 2 works from a regression file and 9 from a list of
// grids, so neither has station rows to buffer. Numbers above 12 would also pass, but
// ReadMethodAndStationFiles has refused them before this is asked.
bool IsStationMethod(int method) {
  return method == 1 || (method >= 3 && method <= 8) || method >= 10;
}

} // namespace

// The steps in the body build on each other. The control section supplies the method, the file
// names and the limits; the result grid needs the method for its row range; the statistics need
// the result settings and the cell areas; the input files come last because they set the date at
// which the run begins. A step moved forward would work with settings not read yet.
meteointerpol::meteointerpol(int* status, const torrix::ModuleContext& context,
                             const torrix::RegionTable& regions)
    : modelobject(context), regionTable(regions), registry(context.registry),
      registryCapacity(context.registryCapacity) {
  torrix::GuardConstruction(status, *this, [&] {
    const torrix::RunSettings& runSettings = *context.settings;
    *log << "file meteoint, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    *log << "DEBUG: initializing interpolator for " << name << "[end-entry]";

    TakeRunSettings(runSettings);
    minToIntEndHours = minToIntEnd / torrix::kMinutesPerHour;
    startDate = runSettings.startDate;
    // A first value only. For the station methods and method 9, PrepareInputFiles replaces it with
    // the date found in files[0].
    currentDate = startDate;

    LookUpInputGrids();
    ReadControlSection();

    // Methods 10 and 11 have no regression until the first fit.
    for (int j = 1; j <= 3; ++j)
      regression.current.a[j] = regression.current.b[j] = Missing();
    regression.current.c0 = regression.current.cx = regression.current.cy = Missing();
    CreateResultGrid();

    // Scenario methods 5 and 6 work with one grid per month, so the grid of the start month is
    // loaded here. The name built in this block is also what FreeScenarioGrid compares with the
    // table entry before it releases that entry.
    if (settings.SzenUse == 1 && (settings.SzenMeth == 5 || settings.SzenMeth == 6)) {
      scenarioGridName = "scenariogrid_" + name;
      LoadScenarioGrid(static_cast<int>(startDate.month));
    }

    // Placeholder until a start date is found. It lies just beyond the range of valid station
    // values: with a nodata value of 9999 each part of the date becomes -10000, which no real date
    // holds.
    for (stationfile& f : files)
      f.date = {-(settings.nodataInt + 1), -(settings.nodataInt + 1), -(settings.nodataInt + 1),
                -(settings.nodataInt + 1)};
    endOfData = false;

    // Must follow ReadControlSection, since the text uses files[0] and, for methods 6 and 8,
    // files[1]. The call also has a side effect for method 9: it clears the two remembered grid
    // names.
    description = DescriptionLine();

    // The statistics object reports a failure through err instead of throwing, so the code is
    // thrown on here, before WriteHeader can use an object that was not set up.
    int err = 0;
    statistics = std::make_unique<zonalstatistic>(
        &err, log, registry, registryCapacity, RelCellArea, nrows, ncols, zoneTable.zoneRecords,
        zoneTable.zoneCount, settings.statisticsCode, 3, settings.statisticsFileName,
        gridFiles.DefaultOutputDirectory, outputList.count, outputList.codes);
    if (err != 0) throw err;
    statistics->WriteHeader(description, name, registry, registryCapacity);

    PrepareInputFiles();

    // Taken after PrepareInputFiles, which may have moved currentDate from the start date of the
    // run to the first date of the data.
    lastDate = currentDate;
    // The scaling grid is optional. An index of 0 or less leaves the pointer null, so code that
    // uses it has to test for null first.
    const int scalingIndex = FindGrid(("ScalingGrid_" + name).c_str(), false);
    scalingGrid = scalingIndex > 0 ? gridTable[scalingIndex].data : nullptr;
  });
}

// The grids are resolved in two rounds. The cell areas come first, so that their absence ends with
// its own message and code 74 before the coordinates are asked for.
void meteointerpol::LookUpInputGrids() {
  using Id = torrix::InterpolationGrid;
  torrix::GridSet<Id> grids(torrix::kInterpolationGrids);
  // The two HRU grids are requested only when SpinUp is set; otherwise the members are not
  // assigned here. The condition is repeated after Resolve because a grid can be taken from the
  // set only if it was requested.
  if (SpinUp != 0) {
    grids.Need(Id::hru);
    grids.Need(Id::hruMaster);
  }
  grids.Need(Id::relCellArea);
  grids.Resolve(*this);
  if (SpinUp != 0) {
    hruGrid = grids[Id::hru];
    hruMasterGrid = grids[Id::hruMaster];
  }
  if (!grids.Has(Id::relCellArea)) {
    *log << "FATAL: \n-----------------------------------------------------------\n"
            "Torrix-Kavel no longer works without a RelCellArea-Grid.\n"
            "If this message appears, then something is wrong with the code,\n"
            "so please contact the author.\n"
            "-----------------------------------------------------------\n\n"
         << "[end-entry]";
    throw 74;
  }
  RelCellArea = grids[Id::relCellArea];
  grids.Need(Id::coordX);
  grids.Need(Id::coordY);
  grids.Resolve(*this);
  coordX = grids[Id::coordX];
  coordY = grids[Id::coordY];
  // These two pointers start at the unrotated coordinates and own nothing: DeleteModule only sets
  // them to null, while the rotated grids are freed through xRotGrid and yRotGrid.
  xCells = coordX;
  yCells = coordY;
  // Zones and elevation are taken by their fixed places 1 and 2 in the grid table, not by name.
  // DescriptionLine relies on the same place 1 for the name of the zone file.
  zones = gridTable[1].data;
  elevation = gridTable[2].data;
}

// Allocates the result grid, fills it with nodata and enters it in the grid table under the name
// of this object. The row bounds are kept in members because FreeAll must hand the same bounds to
// FreeMatrix; working them out again from firstRow and lastRow would be wrong for method 9 on
// process 0.
void meteointerpol::CreateResultGrid() {
  // The result grid: whole on process 0 for method 9 (the grid reader keeps it so).
  resultFirstRow = (processNumber == 0 && method == 9) ? 1 : firstRow;
  resultLastRow = (processNumber == 0 && method == 9) ? nrows : lastRow;
  resultGrid = AllocMatrix(resultFirstRow, resultLastRow, 1, ncols, nrows);
  // A cell that no later step writes keeps nodata and so cannot pass for a computed value.
  for (long r = resultFirstRow; r <= resultLastRow; ++r)
    for (int c = 1; c <= ncols; ++c)
      resultGrid[r][c] = nodata;
  resultIndex = RegisterAtFreeEntry(settings.resultFileName.c_str(), resultGrid, nullptr, 1,
                                    name.c_str(), settings.resultWriteCode, resultFirstRow,
                                    resultLastRow, FullTableMessage());
}

// Builds the one-line text that the constructor writes into the header of the statistics file. It
// relies on files having at least one entry, which ReadMethodAndStationFiles ensures for every
// method, 2 and 9 included.
std::string meteointerpol::DescriptionLine() {
  const std::string zoneFile = gridTable[1].fileName;
  const char* cf = controlFileName.c_str();
  const stationfile& f0 = files[0];
  std::string text;
  switch (method) {
  case 1:
    // With an exponent of 2 ReadControlSection has squared the maximum distance, so the root
    // brings back the number the user wrote: 50000 is stored as 2.5e9 and printed as 50000. Method
    // 3 below does the same.
    text = FormatText("%s interpolated with idw from %s, zones from %s, weighting = %4.1f,  "
                      "maxentf = %8.0f, control file %s, additional columns: %d",
                      name.c_str(), f0.fileName.c_str(), zoneFile.c_str(), settings.idw.exponent,
                      settings.idw.exponent == 2.0 ? std::sqrt(settings.idw.maxDistance)
                                                   : settings.idw.maxDistance,
                      cf, f0.additionalColumns);
    break;
  case 2:
    // The empty arguments leave blanks in the text: for a regression file r.txt it reads
    // "regression from r.txt , zones from ...", with a blank before the comma. A program that
    // parses the header would notice a change here.
    text = FormatText("%s interpolated with regression from ", name.c_str()) +
           FormatText("%s %s,", settings.regressionFileName.c_str(), "") +
           FormatText("%s zones from %s, control file: %s", "", zoneFile.c_str(), cf);
    break;
  case 3:
    text = FormatText("%s interpolated with idw+regression from %s, zones from %s,weighting "
                      "= %4.1f, fraction distance: = %4.1f max distance = %8.0f, control "
                      "file %s, additional columns: %d",
                      name.c_str(), f0.fileName.c_str(), zoneFile.c_str(), settings.idw.exponent,
                      settings.idwFraction,
                      settings.idw.exponent == 2.0 ? std::sqrt(settings.idw.maxDistance)
                                                   : settings.idw.maxDistance,
                      cf, f0.additionalColumns);
    break;
  case 4:
    text =
        FormatText("%s interpolated with Thiessen from %s, zones from %s, control file "
                   "%s, additional columns: %d",
                   name.c_str(), f0.fileName.c_str(), zoneFile.c_str(), cf, f0.additionalColumns);
    break;
  case 5:
    text =
        FormatText("%s interpolated with bilinear interpolation from %s, zones from %s, control "
                   "file %s, additional columns: %d",
                   name.c_str(), f0.fileName.c_str(), zoneFile.c_str(), cf, f0.additionalColumns);
    break;
  // These two methods read two station files: files[0] holds the gradients and files[1] the
  // residuals. The order is that of the lines in the control file, and files[1] exists only
  // because stationFileCount is 2 for them.
  case 6:
  case 8:
    text = FormatText("%s interpolated with %s of gradients (%s, add. col.: %d) and residuals "
                      "(%s, add. col.: %d), linearly combined, zones from %s, control file %s",
                      name.c_str(),
                      method == 6 ? "bilinear interpolation" : "bicubic spline interpolation",
                      f0.fileName.c_str(), f0.additionalColumns, files[1].fileName.c_str(),
                      files[1].additionalColumns, zoneFile.c_str(), cf);
    break;
  case 7:
    text =
        FormatText("%s interpolated with bicubic spline interpolation (%s, add. col.: %d), "
                   "zones from %s, control file %s",
                   name.c_str(), f0.fileName.c_str(), f0.additionalColumns, zoneFile.c_str(), cf);
    break;
  case 9:
    text =
        FormatText("%s read in from grids containing already interpolated data (%s, "
                   "add. col.: %d) zones from %s, control file %s",
                   name.c_str(), f0.fileName.c_str(), f0.additionalColumns, zoneFile.c_str(), cf);
    // Not part of the text: method 9 starts with no grid remembered as current or as last valid.
    currentGridName.clear();
    lastValidGridName.clear();
    break;
  case 10:
    text = FormatText("%s interpolated with elevation dependent regression for values "
                      "taken from %s, control file %s",
                      name.c_str(), f0.fileName.c_str(), cf);
    break;
  case 11:
    text = FormatText("%s interpolated with elevation dependent regression + idw, all "
                      "values taken from %s, control file %s",
                      name.c_str(), f0.fileName.c_str(), cf);
    break;
  default: // 12
    text = FormatText("%s interpolated with Thiessen plus elevation lapserate, all values "
                      "taken from %s, control file %s",
                      name.c_str(), f0.fileName.c_str(), cf);
    break;
  }
  return text;
}

// Opens the way to the first data row. Method 3 passes through two blocks, the one for station
// files and the one for the regression file; method 2 passes only through the second and method 9
// only through the last.
void meteointerpol::PrepareInputFiles() {
  if (IsStationMethod(method)) {
    // All descriptions are read before the second file is checked, and both come before the
    // buffers, whose size depends on the number f.n found in the description.
    for (int i = 0; i < settings.stationFileCount; ++i)
      ReadStationDescription(i);
    if (settings.stationFileCount == 2) CheckSecondStationFile();
    for (int i = 0; i < settings.stationFileCount; ++i) {
      stationfile& f = files[static_cast<std::size_t>(i)];
      FindStationStartDate(i);
      // The number of rows that fit in a fixed amount of memory, counting 8 bytes per value and 32
      // more per row. With f.n = 9 a row takes 8 * 10 + 32 = 112 bytes. A file with very many
      // columns still gets room for one row.
      f.capacity = std::max(1L, kStationBufferBytes / (8L * (f.n + 1) + 32L));
      // One element more than the capacity, because rows are counted from 1. The values lie in one
      // flat block with f.n + 1 places per row, so row and column numbers can both be used without
      // subtracting 1.
      f.rowDates.assign(static_cast<std::size_t>(f.capacity + 1), {});
      f.rowLines.assign(static_cast<std::size_t>(f.capacity + 1), 0);
      f.rowValues.assign(static_cast<std::size_t>((f.capacity + 1) * (f.n + 1)), 0.0);
      f.rowsInBuffer = 0;
      // The buffer starts empty with its position behind the last possible row, so no row counts
      // as current before one has been read. The regression buffer below starts in the same way.
      f.currentRow = f.capacity + 1;
    }
    if (method >= 5 && method <= 8) EstimateMeshOrientation();
    // The control file gives the slope in degrees; 90 becomes about 1.57. The setting is
    // overwritten in place, so this must run once only and before the rotation steps that follow.
    settings.anisotropySlope *= torrix::kGeometryRadiansPerDegree;
    RotateStationCoordinates();
    CreateRotatedCoordinateGrids();
    AverageStationDistances(0);
    if (method == 5 || method == 6) ChooseLookUpStations(settings.stationFileCount);
    if (method == 7 || method == 8) StationMeshToGrid(0);
    // The first station file sets the model date of this input. CheckInputsTogether later compares
    // that date with those of the other inputs.
    currentDate = files[0].date;
  }
  // For method 3 this runs after the station block, so currentDate already holds the date of the
  // station file when the start of the regression data is looked for.
  if (method == 2 || method == 3) {
    FindRegressionStartDate(1);
    regression.capacity = kRegressionCapacity;
    regression.rowDates.assign(static_cast<std::size_t>(regression.capacity + 1), {});
    regression.rows.assign(static_cast<std::size_t>(regression.capacity + 1), {});
    regression.rowsInBuffer = 0;
    regression.currentRow = regression.capacity + 1;
  }
  // The list of grids is read with the same description reader as a station file. Its first column
  // stands for the grids as a whole: x, y and altitude of entry 1 give the georeference for the
  // GIF images instead of the place of a station.
  if (method == 9) {
    ReadStationDescription(0);
    FindGridListStartDate();
    const stationfile& list = files[0];
    SetGifGeoreference(zones, list.x[1], list.y[1], list.altitude[1]);
    files[0].equalValues = 0;
    currentDate = list.date;
  }
}

// FreeAll may already have run through DeleteModule. That does no harm, because it sets each
// pointer to null after freeing and skips what is null.
meteointerpol::~meteointerpol() {
  torrix::ReleaseInDestructor([this] { FreeAll(); });
}

std::string meteointerpol::FullTableMessage() {
  return "no more free grids in memeory, (max. " + std::to_string(kGridTableLimit) + ")!";
}

// Does not return: callers go on as if the condition they tested holds, without an else branch.
// The code is thrown as a plain int, as elsewhere in this class.
void meteointerpol::Fail(const std::string& text, int code) {
  *log << "FATAL: " << text << "[end-entry]";
  throw code;
}

// Returns an empty string for a blank line as well as for the end of the file or a file that is
// not open. Callers cannot tell these apart and treat them all as a missing entry.
std::string meteointerpol::ReadControlLine(const char* what) {
  std::string line;
  if (!controlFile || !torrix::ReadLine(controlFile, line)) return "";
  // Removes a carriage return as well as the newline, so a control file with Windows line ends
  // gives the same text and the same length as one without.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  // A line that is too long is refused, not cut, since a shortened file name or number could still
  // look valid. The message quotes the first 60 characters only.
  if (line.size() > kMaxControlLine)
    Fail("the line of the " + std::string(what) + " in " + sectionHeader + " of " +
             controlFileName + " is " + std::to_string(line.size()) + " characters long; at most " +
             std::to_string(kMaxControlLine) + " are read: \"" + line.substr(0, 60) + "...\"",
         49);
  return line;
}

// Needed after sscanf with %lf, which accepts the words nan and inf and turns a number that is too
// large into infinity. A nan would also slip through later tests of the form "value > limit",
// because every such comparison with it is false. The offset is the file position before the line
// was read and serves the message only.
void meteointerpol::RequireFinite(std::initializer_list<double> values, const char* what,
                                  const std::string& text, long offset) {
  for (double v : values)
    if (!std::isfinite(v))
      Fail("error in control file, " + std::string(what) + " in " + sectionHeader + ": \"" + text +
               "\" at " + ControlFilePlace(controlFile, offset) +
               " holds no finite number (a number beyond +-1.8e308, nan or inf cannot be used)",
           torrix::kControlFileErrorCode);
}

// Reads the section strictly from top to bottom: the lines carry no keys, so the order of the
// calls is the format of the file. A call moved or left out would make each later setting take the
// value of a neighbouring line.
void meteointerpol::ReadControlSection() {
  torrix::ControlSection file(log, controlFileName, name, controlFile);
  // The name ends at its first blank: "wind speed" gives the section [wind]. The search starts at
  // position 1 so that a leading blank cannot leave the name empty.
  const std::size_t blank = name.find(' ', 1);
  if (blank != std::string::npos) name.resize(blank);
  sectionHeader = "[" + name + "]";
  FindSection(sectionHeader.c_str(), true);
  ReadMethodAndStationFiles();
  ReadMethodParameters();
  ReadResultAndLimitSettings();
  // The scenario lines are read only if SzenUse, the last value read before, is 1; otherwise they
  // may be absent.
  if (settings.SzenUse == 1) ReadScenarioSettings();
  // Done last, once both values are known. From here on maxDistance holds a squared distance if
  // the exponent is 2 and a plain one otherwise, so any use of it has to look at the exponent as
  // well.
  if (settings.idw.exponent == 2.0) settings.idw.maxDistance *= settings.idw.maxDistance;

  file.Close();
}

void meteointerpol::ReadMethodAndStationFiles() {
  const std::string& s = sectionHeader;
  std::string line;
  auto key = [&](const char* label) { return std::string(label) + s; };

  // The position is noted before the read, so that an error message can point at the line itself
  // and not at the one after it. The other ftell calls in the section readers serve the same end.
  const long methodAt = std::ftell(controlFile);
  ReadParameter(controlFile, "%d", &method,
                key("1 [idw], 2 [regress], [3] [idw+regr], 4 [thiessen] 5 [bilinear] 6 [BIGRES] "
                    "7 [bicubic spline] 8 [SPLINERES] 9 [ReadGrid] 10 [EDR from station data] 11 "
                    "[IDW + EDR from station data] 12 [Thiessen combines with elevation gradient] "
                    "for ")
                    .c_str(),
                line);
  // Which lines follow depends on the method: one out of range would have them read as
  // something else.
  if (method < 1 || method > 12) {
    *log << "FATAL: error! interpolation method has to range from 1..12 (here: " << method << ")\n"
         << "the method is the first line of " << s << ", at "
         << ControlFilePlace(controlFile, methodAt)
         << "; the methods are 1 [idw], 2 [regression], 3 [idw+regression], 4 [thiessen], "
            "9 [grids], 10 and 11 [elevation regression from the stations], 12 [thiessen with "
            "lapse rate]"
         << "[end-entry]";
    throw 53;
  }
  // Methods 6 and 8 name two files, all others one. Method 2 has the line too, though its data
  // come from the regression file, so the line has to be there for the following ones to be read
  // in step.
  settings.stationFileCount = (method == 6 || method == 8) ? 2 : 1;
  files.assign(static_cast<std::size_t>(settings.stationFileCount), stationfile{});
  for (int i = 0; i < settings.stationFileCount; ++i) {
    stationfile& f = files[static_cast<std::size_t>(i)];
    f.controlLine = ReadControlLine("station data file name");
    // Only the first word is the file name. The whole line is kept because options such as
    // "AdditionalColumns=2" may follow the name.
    f.fileName = FirstWord(f.controlLine);
    if (f.fileName.empty()) {
      *log << "FATAL: error reading station data file name nr. " << i << " for interpolation of "
           << name << "[end-entry]";
      throw 49;
    }
    const std::size_t at = f.controlLine.find("AdditionalColumns=");
    if (at != std::string::npos) {
      const std::string rest = f.controlLine.substr(at + std::strlen("AdditionalColumns="));
      // A missing, unreadable or negative number is refused. Without the option the field keeps
      // the value it was created with.
      if (std::sscanf(rest.c_str(), "%d", &f.additionalColumns) != 1 || f.additionalColumns < 0)
        Fail("the number after \"AdditionalColumns=\" on the station file line of " + s + " in " +
                 controlFileName + " must be a whole number of 0 or more: \"" + f.controlLine +
                 "\"",
             49);
    }
  }
}

// Reads the line whose meaning depends on the method: a regression file name for 1 to 8, GIF
// mapping numbers for 9, fit parameters for 10 and 11, lapse rates for 12. Each method has exactly
// one such line, so the settings that follow stand at the same place for all.
void meteointerpol::ReadMethodParameters() {
  const std::string& s = sectionHeader;
  std::string line;
  auto key = [&](const char* label) { return std::string(label) + s; };

  // Methods 1 to 8 all have this line, although PrepareInputFiles looks for regression data only
  // with methods 2 and 3.
  if (method >= 1 && method <= 8) {
    ReadParameter(controlFile, "%s", &settings.regressionFileName,
                  key("name of the regression file in ").c_str(), line);
    regression.fileName = settings.regressionFileName;
  } else if (method == 9) {
    const long at = std::ftell(controlFile);
    const std::string text = ReadControlLine("GIF-Mapping parameters");
    if (std::sscanf(text.c_str(), "%lf%lf%d%lf%lf", &gif.f1, &gif.x1, &gif.threshold, &gif.f2,
                    &gif.x2) < 5) {
      *log << "FATAL: error reading the required 5 GIF-Mapping parameters f1 "
              "(default=8.916787e-5), x1 (0.0767528404), threshold (127), f2 (default=6.00e-006), "
              "x2 (0.098) for interpolation of "
           << name << "[end-entry]";
      throw 49;
    }
    RequireFinite({gif.f1, gif.x1, gif.f2, gif.x2}, "GIF-Mapping parameters", text, at);
  } else if (method == 10 || method == 11) {
    const long at = std::ftell(controlFile);
    const std::string text = ReadControlLine("regression parameters");
    // The sixth number is optional and -9999 stands for "not given". The line "400 800 0.5 1 200"
    // yields five values and leaves the lapse rate at -9999. As -9999 is finite, it passes the
    // check below.
    double rate = -9999.0;
    torrix::RegressionFitSettings& fit = settings.fit;
    const int read =
        std::sscanf(text.c_str(), "%lf%lf%lf%d%lf%lf", &fit.lowerInversion, &fit.upperInversion,
                    &fit.tolerance, &fit.overlap, &fit.clusterRange, &rate);
    if (read < 5) {
      *log << "FATAL: error reading the required 5 or 6 regression parameters <lower inversion> "
              "<upper inversion> <tolerance> <overlap> <clusterrange> [<lapse rate above upper "
              "inversion>] for interpolation of "
           << name << "[end-entry]";
      throw 49;
    }
    RequireFinite({fit.lowerInversion, fit.upperInversion, fit.tolerance, fit.clusterRange, rate},
                  "regression parameters", text, at);
    fit.lapseRate = read >= 6 ? rate : -9999.0;
    // The layer between the inversions is a segment of its own: it needs a height.
    if (!(fit.upperInversion > fit.lowerInversion))
      Fail("the upper inversion " + std::to_string(fit.upperInversion) +
               " m must lie above the lower "
               "inversion " +
               std::to_string(fit.lowerInversion) + " m in " + s + " of " + controlFileName +
               ": \"" + text + "\"",
           49);
  } else if (method == 12) {
    const long at = std::ftell(controlFile);
    const std::string text = ReadControlLine("lapse rate");
    char word[1001] = "";
    // The count of values read decides the case. One is a lapse rate alone; two are refused, since
    // an inversion height needs the rate above it; three give an inversion; four add a word. The
    // word is seen only after three numbers, so a line without an inversion must write -9999 twice
    // before it.
    double rate = 0.0, height = -9999.0, upper = -9999.0;
    const int read = std::sscanf(text.c_str(), "%lf%lf%lf%1000s", &rate, &height, &upper, word);
    if (read == 2 || read < 1) {
      *log << "FATAL: error reading the required parameter \"lapse rate\" and/or optional "
              "parameters inversion_hight and fix upper lapse rate for interpolation of "
           << name << "[end-entry]";
      throw 49;
    }
    RequireFinite({rate, height, upper}, "lapse rate", text, at);
    // Runs after RequireFinite, so the range tests inside never meet a nan, which would pass all
    // of them.
    if (read >= 3) CheckInversion(height, upper, text, at);
    settings.lapse.lapseRate = rate;
    settings.lapse.inversionHeight = read >= 3 ? height : -9999.0;
    settings.lapse.upperLapseRate = read >= 3 ? upper : -9999.0;
    settings.method12Text = read >= 4 ? word : "";
    // The text "P-type" is looked for anywhere in the word and with exactly this spelling. Any
    // other word is kept in method12Text but does not set the flag.
    settings.lapse.zeroStaysZero = settings.method12Text.find("P-type") != std::string::npos;
  }
}

// Refuses heights and rates that cannot be meant and warns about rates that are merely unusual.
// Both signs are treated alike: -0.0065 passes silently, 0.02 and -0.02 give a warning, 1.5 is
// refused.
void meteointerpol::CheckInversion(double height, double upper, const std::string& text,
                                   long offset) {
  // -9999 (or below -9998) for either value says that there is no inversion.
  if (height <= kNoInversion || upper <= kNoInversion) return;
  const std::string place =
      " in " + sectionHeader + ": \"" + text + "\" at " + ControlFilePlace(controlFile, offset);
  if (height < torrix::kLowestElevation || height > torrix::kHighestElevation)
    Fail("error in control file, the inversion height " + FormatText("%g", height) + " m" + place +
             " is refused: it lies within " + FormatText("%g", torrix::kLowestElevation) + " and " +
             FormatText("%g", torrix::kHighestElevation) +
             " m, where the land of a basin lies (-9999 for no inversion)",
         49);
  if (std::fabs(upper) > kSteepestLapseRate)
    Fail("error in control file, the lapse rate above the inversion " + FormatText("%g", upper) +
             place +
             " is refused: a lapse rate [unit per m] lies within -1 and 1 (-9999 for no inversion)",
         49);
  if (std::fabs(upper) > kUnusualLapseRate)
    *log << "WARNING: the lapse rate above the inversion " << FormatText("%g", upper) << place
         << " changes the value by more than 0.01 per m (1 per 100 m; the air "
            "cools by 0.0098 deg C per m when it rises dry)"
         << "[end-entry]";
}

// Reads the lines that all methods share, in file order, and ends with SzenUse, which decides
// whether scenario lines follow.
void meteointerpol::ReadResultAndLimitSettings() {
  const std::string& s = sectionHeader;
  std::string line;
  auto key = [&](const char* label) { return std::string(label) + s; };

  // A value read from the next line that is refused unless allowed; rule says what is allowed.
  auto checked = [&](double* target, const char* label, const char* shortLabel,
                     bool (*allowed)(double), const char* rule) {
    // Returns the position of the line so that a caller can name it in a warning of its own, as
    // the scaling factor does. Because the test is "not allowed" and comparisons with nan are
    // false, a nan is refused by each of the rules below.
    const long at = std::ftell(controlFile);
    ReadParameter(controlFile, "%lf", target, key(label).c_str(), line);
    if (!allowed(*target))
      RefuseValue(controlFile, at, shortLabel, *target, rule, torrix::kControlFileErrorCode);
    return at;
  };
  ReadParameter(controlFile, "%s", &settings.resultFileName,
                key("name of the result grid in ").c_str(), line);
  ReadParameter(controlFile, "%d", &settings.resultWriteCode,
                key("grid write code for result grid in ").c_str(), line);
  const long scaleAt = checked(
      &settings.limits.scale, "scaling factor for ", "scaling factor",
      [](double v) { return v >= 0.0; },
      "every result is multiplied by it: a negative factor turns the values' sign");
  // Zero is accepted, since it may be wanted to switch a quantity off, but it is reported because
  // it wipes out every result.
  if (settings.limits.scale == 0.0)
    *log << "WARNING: section " << s << ", \"scaling factor\" 0 at "
         << ControlFilePlace(controlFile, scaleAt) << " makes every result of " << name << " 0"
         << "[end-entry]";
  ReadParameterPair(controlFile, "%s%d", &settings.statisticsFileName, &settings.statisticsCode,
                    key("name of the statistic result file in ").c_str(), line);
  checked(
      &settings.bound.bound, "nodata value in ", "nodata value", [](double v) { return v > 0.0; },
      "station values within -N to N are valid: the bound N must be above 0");
  // The fraction is dropped: 9999.9 becomes 9999. The constructor builds the placeholder dates
  // from this whole number, while the bound itself keeps its fraction.
  settings.nodataInt = static_cast<int>(settings.bound.bound);
  checked(
      &settings.idw.exponent, "idw-weight in ", "idw-weight", [](double v) { return v >= 0.0; },
      "a negative weight exponent gives the farthest station the largest weight");
  checked(
      &settings.idwFraction, "fraction of idw on weighted interpolation (method 3) in ",
      "fraction of idw", [](double v) { return v >= 0.0 && v <= 1.0; },
      "the share of the inverse distance weighting lies in 0 to 1");
  checked(
      &settings.idw.maxDistance, "maximum distance in ", "maximum distance",
      [](double v) { return v > 0.0; }, "a station search radius [m] must be above 0");
  // The slope and b/a are checked with the anisotropy (code 54).
  ReadParameter(controlFile, "%lf", &settings.anisotropySlope,
                key("slope of the main axis of the anisotropy ellipse in ").c_str(), line);
  ReadParameter(controlFile, "%lf", &settings.idw.anisotropyRatio,
                key("anisotropy b/a in ").c_str(), line);
  ReadParameter(controlFile, "%lf", &settings.limits.lower,
                key("lower limit of results in ").c_str(), line);
  ReadParameter(controlFile, "%lf", &settings.limits.lowerReplacement,
                key("upper limit of results in ").c_str(), line);
  // An upper limit below the lower one would have every result replaced from one side.
  const long upperAt = std::ftell(controlFile);
  ReadParameter(controlFile, "%lf", &settings.limits.upper,
                key("lower replacement for limit-exceeding results in ").c_str(), line);
  // Equal limits are accepted; only an upper limit strictly below the lower one is refused.
  if (settings.limits.upper < settings.limits.lower)
    RefuseValue(controlFile, upperAt, "upper limit of the results", settings.limits.upper,
                "it lies below the lower limit " + FormatText("%.10g", settings.limits.lower) +
                    ": every result would be replaced",
                torrix::kControlFileErrorCode);
  ReadParameter(controlFile, "%lf", &settings.limits.upperReplacement,
                key("upper replacement for limit-exceeding results in ").c_str(), line);
  ReadParameter(controlFile, "%d", &settings.SzenUse, key("SzenUse in ").c_str(), line);
}

// The lines have two forms. Methods 5 and 6 expect twelve grid names, one per line; methods 0 to 4
// expect a count followed by that many rows of 14 numbers. The method is therefore checked first,
// before either form is read.
void meteointerpol::ReadScenarioSettings() {
  const std::string& s = sectionHeader;
  std::string line;
  auto key = [&](const char* label) { return std::string(label) + s; };

  int& SzenMeth = settings.SzenMeth;
  ReadParameter(controlFile, "%d", &SzenMeth, key("SzenMeth in ").c_str(), line);
  if (SzenMeth < 0 || SzenMeth > 6)
    Fail("error in control file, SzenMeth in " + s + " of " + controlFileName + " is " +
             std::to_string(SzenMeth) + "; the scenario methods are 0 to 6",
         torrix::kControlFileErrorCode);
  if (SzenMeth == 5 || SzenMeth == 6) {
    for (int m = 1; m <= 12; ++m) {
      // Stored at 1 to 12, so that a month number is the index without a shift; place 0 is not
      // filled.
      settings.scenarioGridNames[static_cast<std::size_t>(m)] =
          FirstWord(ReadControlLine("scenario grid name"));
      if (settings.scenarioGridNames[static_cast<std::size_t>(m)].empty()) {
        *log << "FATAL: error in control file: scenario grid for month " << m << " in " << name
             << " not found!\nThere have to be exactly 12 filenames after the sceario "
                "application mode\nreferring to each of the 12 months if using scenario "
                "method 5.\nHowever, if methods 0..4 are used, NO FILENAMES are allowed there\n "
                "(for backwards compatibility reasons)"
             << "[end-entry]";
        throw torrix::kControlFileErrorCode;
      }
    }
  } else {
    int& SzenNum = settings.SzenNum;
    ReadCount(controlFile, SzenNum, key("SzenNum in ").c_str(), line);
    // Row 0 is left unused, as rows count from 1. A count of 0 or less gives a table with that one
    // row, and the loop below does not run.
    scenariotable.assign(static_cast<std::size_t>(std::max(SzenNum, 0) + 1), {});
    for (int r = 1; r <= SzenNum; ++r) {
      torrix::ScenarioRow& row = scenariotable[static_cast<std::size_t>(r)];
      for (int c = 1; c <= 14; ++c) {
        // fscanf skips blanks and line ends alike, so a row with too few numbers takes the missing
        // ones from the next line. A word in between, the end of the file or a number that is not
        // finite stops the run with code 48.
        if (std::fscanf(controlFile, "%lf", &row[static_cast<std::size_t>(c)]) != 1 ||
            !std::isfinite(row[static_cast<std::size_t>(c)])) {
          *log << "FATAL: error! scenario-data row " << r << ", column " << c << " in " << name
               << ": read error!"
               << "[end-entry]";
          throw 48;
        }
        // Method 3 gives changes in percent, turned here into factors: 10 becomes 1.1 and -20
        // becomes 0.8. Columns 1 and 2 are kept as they were read.
        if (SzenMeth == 3 && c >= 3)
          row[static_cast<std::size_t>(c)] = 1.0 + row[static_cast<std::size_t>(c)] / 100.0;
      }
      // fscanf stops right behind the 14th number. Reading the rest of the line away allows a
      // remark at its end and puts the next read at the start of a line.
      std::string rest;
      torrix::ReadLine(controlFile, rest);
    }
  }
}

void meteointerpol::SetWarnings(int flag) {
  warningsFlag = flag;
}

void meteointerpol::SetTimeShiftHours(double hours) {
  timeShiftHours = hours;
}

// The four results come in the order hour, day, month, year, whereas SetEndDate takes year, month,
// day, hour. All are long pointers, so the compiler does not notice a mix-up.
void meteointerpol::GetActualDate(long* hour, long* day, long* month, long* year) {
  *hour = currentDate.hour;
  *day = currentDate.day;
  *month = currentDate.month;
  *year = currentDate.year;
}

bool meteointerpol::IsEndOfData() {
  return endOfData;
}

void meteointerpol::SetEndDateToCurrent() {
  modelobject::SetEndDate(currentDate.year, currentDate.month, currentDate.day, currentDate.hour);
}

void meteointerpol::FlushBuffers() {
  if (statistics) statistics->FlushBuffers();
}

void meteointerpol::WriteResultGrid() {
  WriteGridOutput(resultIndex, 1, 0);
}

// Can be called again without effect, since the pointer is null after the first time. The table
// entry is released only if it still carries the name of this object's scenario grid; an entry
// that has passed to another grid is left alone.
void meteointerpol::FreeScenarioGrid() {
  if (!scenarioGrid) return;
  FreeMatrix(scenarioGrid, 1, nrows, 1, ncols);
  scenarioGrid = nullptr;
  if (gridTable && scenarioGridIndex > 0 &&
      gridTable[scenarioGridIndex].registryName == scenarioGridName)
    ReleaseGrid(scenarioGridIndex);
}

// Releases everything this object has allocated or opened and can run more than once: each part is
// guarded by its own pointer, which is cleared afterwards. Each matrix must be freed with the row
// bounds it was created with, and these differ: 1 to nrows for the scenario grid, the stored
// bounds for the result grid, firstRow to lastRow for the rotated coordinates.
void meteointerpol::FreeAll() {
  FreeScenarioGrid();
  FreeMeshes();
  if (resultGrid) {
    FreeMatrix(resultGrid, resultFirstRow, resultLastRow, 1, ncols);
    resultGrid = nullptr;
    // The index alone is not enough to release the entry: it must lie within the table, and the
    // entry must still bear the name under which CreateResultGrid registered it.
    if (gridTable && resultIndex > 0 && resultIndex < kGridTableLimit &&
        gridTable[resultIndex].registryName == name)
      ReleaseGrid(resultIndex);
  }
  if (xRotGrid) {
    FreeMatrix(xRotGrid, firstRow, lastRow, 1, ncols);
    xRotGrid = nullptr;
    if (gridTable) ReleaseGrid(xRotIndex);
  }
  if (yRotGrid) {
    FreeMatrix(yRotGrid, firstRow, lastRow, 1, ncols);
    yRotGrid = nullptr;
    if (gridTable) ReleaseGrid(yRotIndex);
  }
  for (stationfile& f : files)
    if (f.file) {
      std::fclose(f.file);
      f.file = nullptr;
    }
  // May be null if construction stopped before the statistics were created. FlushBuffers tests for
  // the same reason.
  if (statistics) {
    statistics->Free();
    statistics.reset();
  }
}

// FreeAll has to come before files.clear(), because it closes the station files through the
// handles kept in that list; cleared first, they could no longer be reached there. The base class
// comes last, after the grid table entries of this object have been released.
void meteointerpol::DeleteModule() {
  *log << "DEBUG: deleting interpolator for " << name << "[end-entry]";
  FreeAll();
  files.clear();
  scenariotable.clear();
  regression = regressionset{};
  xCells = yCells = nullptr;
  modelobject::DeleteModule();
}
