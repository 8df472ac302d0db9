// schneemodellklasse: the set-up of the glacier model (section "[ice_firn]", switched on by the
// grid "ice_firn" or "GlacierizedCells") and of the permafrost thaw depth (section
// "[permafrost]", switched on by "ThawCoeffPermaFrost" with "PermafrostThawDepth"): their
// settings, grids and tables, and the glacier share of every subbasin.
#include "core/calendar.h"
#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/stringtools.h"
#include "snow/snowmod.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The code thrown for a refused value of either section. Where a check runs inside Attempt, the
// code is caught there and all processes then fail with it.
constexpr int kGlacierSectionCode = 80;
// Upper bounds of the counts of [ice_firn]: each firn level is a grid of the whole basin, each
// band and unit of extra weight a pass over a glacier's cells in every iteration of the yearly
// update; no glacier needs more.
constexpr int kMaxFirnLevels = 1000;
constexpr int kMaxElevationBands = 1000;
constexpr int kMaxExtraWeight = 1000;
// [permafrost]: beyond these a value is legal but told.
constexpr double kDaysPerYear = 366.0;
constexpr double kDeepestSnowFreePack = 100.0; // [mm]

// qglac.txt -> qglac_qsgl_.txt; a name without '.' gets the tag at its end.
std::string SnowOnIceName(const std::string& name) {
  // The last dot counts, so a.b.txt becomes a.b_qsgl_.txt.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + "_qsgl_";
  return name.substr(0, dot) + "_qsgl_" + name.substr(dot);
}

// While a section other than the module's own is read, its messages name that section.
struct HeaderFor {
  // The header is held by reference and put back by the destructor, so it is restored on every way
  // out of the reading function, a throw included. Copying is deleted because a second object
  // would restore the header too.
  std::string& header;
  std::string kept;
  HeaderFor(std::string& h, const char* section) : header(h), kept(h) { header = section; }
  ~HeaderFor() { header = kept; }
  HeaderFor(const HeaderFor&) = delete;
  HeaderFor& operator=(const HeaderFor&) = delete;
};

// fscanf stops right behind the last number it took. The remark and the line end left there must
// be dropped before the next line is read. ch is an int because EOF lies outside the range of a
// character.
void SkipRestOfLine(FILE* file) {
  int ch;
  while ((ch = std::fgetc(file)) != EOF && ch != '\n') {
  }
}

} // namespace

// Without either switching grid glacierGrid stays null, and MakeGlacierGrids tests exactly that.
// RankSubbasins must have run before, since the code check, the tables and the records use the
// subbasin grid and its index. The section is read first because the method decides which further
// grids and tables are needed.
void schneemodellklasse::SetUpGlaciers() {
  const int iceFirn = FindGrid("ice_firn", false);
  const int glacierized = FindGrid("GlacierizedCells", false);
  if (iceFirn <= 0 && glacierized <= 0) return;
  ReadIceFirnSection();
  const int m = glacier.cell.method;
  // The debris grid is optional. A null pointer makes StepCell use a debris factor of 1 in each
  // cell.
  const int debris = FindGrid("debris_on_glaciers", false);
  debrisGrid = debris > 0 ? gridTable[debris].data : nullptr;
  // The method picks the grid, whichever of the two switched the model on: a dynamic method takes
  // GlacierizedCells with its codes, a static one takes ice_firn. The codes are checked here,
  // before anything groups cells by them.
  if (torrix::snow::IsDynamicGlacierMethod(m)) {
    glacierGrid = gridTable[GetGridIndex("GlacierizedCells")].data;
    glacierCodesGrid = gridTable[GetGridIndex("GlacierCodes")].data;
    CheckGlacierCodes();
  } else {
    glacierGrid = gridTable[GetGridIndex("ice_firn")].data;
  }
  if (torrix::snow::IsRadiationGlacierMethod(m))
    glacierRadiationGrid =
        gridTable[GetGridIndexOf3("global_radiation", "Ieff_max", "ungueltiger_Name")].data;

  const std::string& sub = name;
  OpenSubbasinTable(qfirnTable, glacier.qfirn, "glacier_melt_from_firn_areas__", 5);
  OpenSubbasinTable(qiceTable, glacier.qice, "glacier_melt_from_ice_areas__", 5);
  OpenSubbasinTable(qSnowOnGlacTable, glacier.qSnowOnGlac, "snow_melt_from_ice_areas__", 5);
  OpenSubbasinTable(qglacTable, glacier.qglac, "glacier_melt_total(firn+ice)__", 5);
  // Unlike the other tables this one is opened without the subbasin list, because it is kept over
  // the model's zones. Its sums in StatisticsAndStorages are sized by the zone count to match.
  withoutGlaciersTable.Open(
      *this, registry, registryCapacity, glacier.withoutGlaciersTable.fileName,
      glacier.withoutGlaciersTable.code, 3, "snow_storage_in_mm_WITHOUT_GLACIERS_", sub);
  // These three tables get their file names from lines that only a dynamic section has. With a
  // static method they stay unopened, and the step skips a table without statistics.
  if (torrix::snow::IsDynamicGlacierMethod(m)) {
    OpenSubbasinTable(firnWETable, glacier.firnTable, "WE_in_firn_[mm_per_subbasin]", 4);
    OpenSubbasinTable(massBalanceTable1, glacier.massBalanceTable1,
                      "glacier_mass_balance_[mm_per_subbasin]", 5);
    OpenSubbasinTable(massBalanceTable2, glacier.massBalanceTable2,
                      "glacier_mass_balance_[mm_GlacierPartOfSubbasin]", 5);
  }
  // The records need glacierGrid, which is set above. Each subbasin then starts with the same
  // three contents, in the order ice, firn, snow; slot 0 is filled as well so that storages and
  // records share their index.
  BuildSubbasinGlacierRecords();
  glacierStorages.assign(static_cast<std::size_t>(subbasinCount) + 1,
                         {glacier.Qice_els, glacier.Qfirn_els, glacier.Qsnow_els});
}

void schneemodellklasse::CheckGlacierCodes() {
  // The yearly update groups cells by their code over the whole grid, so process 0 checks the
  // whole grid; every process then fails or goes on with it.
  const int codesIndex = GetGridIndex("GlacierCodes");
  // All processes take part in the gathering, though process 0 alone looks at the result. Where no
  // copy was gathered, the check below falls back to the own grid.
  double** fraction = MPIGatherGridStrips(0, glacierGrid);
  double** codes = MPIGatherGridStrips(0, glacierCodesGrid);
  double** sub = MPIGatherGridStrips(0, subbasinGrid);
  int failure = 0;
  // A throw on process 0 alone would leave the others waiting. Attempt turns it into a code, the
  // copies are freed, and the agreement at the end makes every process fail with the same code.
  if (processNumber == 0)
    failure = torrix::px::Attempt([&] {
      double** f = fraction ? fraction : glacierGrid;
      double** g = codes ? codes : glacierCodesGrid;
      double** z = sub ? sub : subbasinGrid;
      const std::string& codesFile = gridTable[codesIndex].fileName;
      const std::string& sharesFile = gridTable[GetGridIndex("GlacierizedCells")].fileName;
      bool anyGlacier = false, anyCode = false;
      long sharesOutside = 0;
      int firstRowOutside = 0, firstColOutside = 0;
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
          // A glacier number is a whole number: the list groups cells by it, and 1.5 would be
          // taken as glacier 1 in one place and as another glacier in the next.
          if (z[r][c] != nodata && g[r][c] != nodata && g[r][c] != std::floor(g[r][c])) {
            *log << "FATAL: the grid GlacierCodes (" << codesFile << ") holds " << g[r][c]
                 << " at row " << r << " and col " << c
                 << ": a glacier code is a whole number (the glacier's number; -1 a new glacier "
                    "cell)[end-entry]";
            throw kGlacierSectionCode;
          }
          // A share outside 0..1 does not stop the run, since the model clamps it wherever it is
          // used. The cells are counted and the first place is kept, so that one message tells of
          // all of them.
          if (z[r][c] != nodata && f[r][c] != nodata && (f[r][c] < 0.0 || f[r][c] > 1.0)) {
            if (sharesOutside == 0) {
              firstRowOutside = r;
              firstColOutside = c;
            }
            ++sharesOutside;
          }
          if (f[r][c] != nodata && f[r][c] > 0.0) {
            anyGlacier = true;
            // A glacierized cell without a code could not be given to any glacier of the list, so
            // the first such cell ends the check.
            if (g[r][c] == nodata) {
              *log << "FATAL: \n-----------Fatal Error:----------\nThere is a cell in the "
                      "GlacierizedCells-grid having no valid value in \n"
                   << "GlacierCodes"
                   << " (must be an integer ID for each separate glacier) at row " << r
                   << " and col " << c << " (GlacierizedCells " << f[r][c] << ", grid " << codesFile
                   << ")[end-entry]";
              throw kGlacierSectionCode;
            }
          }
          // Only a code above 0 names a glacier. A grid holding nothing but -1, the mark of a new
          // glacier cell, has no glacier to start from and is refused below.
          if (z[r][c] != nodata && g[r][c] != nodata && g[r][c] > 0.0) anyCode = true;
        }
      // The glacier model takes a share below 0 as 0 and above 1 as 1, as it always has; a
      // share outside is a map of something else, so it is told.
      if (sharesOutside > 0)
        *log << "WARNING: the grid GlacierizedCells (" << sharesFile << ") holds " << sharesOutside
             << " glacierized share(s) outside 0..1, the first "
             << f[firstRowOutside][firstColOutside] << " at row " << firstRowOutside << " and col "
             << firstColOutside << ": each is taken as the nearest of 0 and 1[end-entry]";
      if (!anyGlacier) {
        *log << "FATAL: \n-----------Fatal Error:----------\nThere are no glacierized cells in "
                "GlacierizedCells-grid (all nodata or equal to 0)!"
             << " (grid " << gridTable[GetGridIndex("GlacierizedCells")].fileName << ")"
             << "[end-entry]";
        throw kGlacierSectionCode;
      }
      if (!anyCode) {
        *log << "FATAL: \n----------- Fatal Error: ----------\nThe "
             << "GlacierCodes"
             << " grid (" << codesFile << ")contains nodata values only. \n"
             << "Dynamic glacier modelling will not be possible without \n"
             << "distinct glacier codes for each glacier"
             << "[end-entry]";
        throw kGlacierSectionCode;
      }
    });
  // The copies are freed before the agreement, because ThrowAgreedFailure leaves the function when
  // there is a failure.
  if (fraction) FreeMatrix(fraction, 1, nrows, 1, ncols);
  if (codes) FreeMatrix(codes, 1, nrows, 1, ncols);
  if (sub) FreeMatrix(sub, 1, nrows, 1, ncols);
  torrix::px::ThrowAgreedFailure(failure);
}

void schneemodellklasse::RankSubbasins() {
  // Without a subbasin grid of its own the soil model takes the model's zones as its
  // subbasins; so does the glacier model.
  if (FindGrid("zonegrid_soilmodel", false) > 0) {
    RankZones(&subbasinGrid, subbasins, subbasinIndex, &subbasinCount, &maxSubbasinCode);
    return;
  }
  // The grid pointer is shared with the zones, not copied, while the records and the index are
  // copies. The records include slot 0 and the index has an entry for every code from 0: with the
  // two zones 3 and 7 there are 3 records and 8 index entries.
  subbasinGrid = zoneGrid;
  subbasins.assign(zoneTable.zoneRecords, zoneTable.zoneRecords + zoneTable.zoneCount + 1);
  subbasinIndex.assign(zoneTable.zoneIndex, zoneTable.zoneIndex + zoneTable.maxZoneCode + 1);
  subbasinCount = zoneTable.zoneCount;
  maxSubbasinCode = zoneTable.maxZoneCode;
}

// Passing the subbasin list gives the table one record for each subbasin. The step copies
// subbasinCount + 1 records into it, so the list must be ranked before the table is opened.
void schneemodellklasse::OpenSubbasinTable(torrix::OwnedTable& table,
                                           const torrix::SnowTableFile& file, const char* title,
                                           int precision) {
  table.Open(*this, subbasins, registry, registryCapacity, file.fileName, file.code, precision,
             title, name);
}

// The lines have no keys that are searched for: they are read one after another, so the order of
// the calls below is the format of the section. A line added or moved here shifts all that follow.
// A static section ends after the qglac line; a dynamic one goes on with the firn, the yearly
// update and the grids on the glacier.
void schneemodellklasse::ReadIceFirnSection() {
  controlFile = std::fopen(controlFileName.c_str(), "r");
  if (!controlFile) {
    *log << "FATAL: error opening " << controlFileName << "[end-entry]";
    throw 28;
  }
  FindSection("[ice_firn]", true);
  const HeaderFor headerFor(sectionHeader, "[ice_firn]");
  torrix::GlacierSection& g = glacier;
  std::string line;
  const std::string section = "ice_firn";
  // The label and the section name together tell the reader of a message which line was meant.
  // line is one buffer shared by all the reads.
  auto value = [&](const char* format, ParameterTarget target, const char* label) {
    ReadParameter(controlFile, format, target, (std::string(label) + section).c_str(), line);
  };
  auto grid = [&](torrix::SnowGridFile& f, const char* nameLabel, const char* codeLabel) {
    value("%s", &f.fileName, nameLabel);
    value("%d", &f.writeCode, codeLabel);
  };
  auto table = [&](torrix::SnowTableFile& t, const char* label) {
    ReadParameterPair(controlFile, "%s%d", &t.fileName, &t.code,
                      (std::string(label) + section).c_str(), line);
  };
  // This throws and does not return, so the code behind a call may rely on the values having been
  // read.
  auto fatal = [&](std::initializer_list<const char*> pieces) {
    *log << "FATAL: ";
    for (const char* p : pieces)
      *log << p;
    *log << " (section [ice_firn] of " << controlFileName << ")"
         << "[end-entry]";
    throw kGlacierSectionCode;
  };

  value("%d", &g.cell.method, "Glacier-Method for ");
  // The method is needed before anything else, as it decides how many lines the section has. 1 and
  // 2 are the static methods; 11, 12 and 13 are the dynamic ones.
  const int m = g.cell.method;
  if (m != 1 && m != 2 && m != 11 && m != 12 && m != 13)
    fatal({"\n-----------Fatal Error:----------\nMethod for glacier melt must be 1(resp 11 for "
           "dynamic model; t-index)\n or 2 (resp. 12 for dynamic model; t-index with correction "
           "by radiation) or 13 (dynamic glaciers with T-Index for ice and firn and the melt "
           "method used for snow as in the snow model)"});
  // A factor below 0 melts ice out of nothing, a storage constant of 0 or below lets the
  // storage grow each step: no basin has either.
  auto atLeastZero = [&](double* target, const char* label) {
    // The position is taken before the read. Afterwards the file stands behind the value, and a
    // message could no longer point to the place it came from.
    const long at = std::ftell(controlFile);
    value("%lf", target, label);
    if (*target < 0.0)
      RefuseValue(controlFile, at, label, *target, "a melt factor must be 0 or above",
                  kGlacierSectionCode);
  };
  auto aboveZero = [&](double* target, const char* label) {
    const long at = std::ftell(controlFile);
    value("%lf", target, label);
    // Written as a negation so that a value that is not a number is refused as well; 0 is refused
    // too, unlike for the melt factors.
    if (!(*target > 0.0))
      RefuseValue(controlFile, at, label, *target,
                  "a storage constant [time steps] must be above 0", kGlacierSectionCode);
  };
  // A value read at offset at that breaks rule (what is allowed and why) is refused.
  auto refuseUnless = [&](bool allowed, long at, const char* label, double v,
                          const std::string& rule) {
    if (!allowed) RefuseValue(controlFile, at, label, v, rule, kGlacierSectionCode);
  };
  atLeastZero(&g.cell.DDFice, "DDFice  for ");
  atLeastZero(&g.cell.DDFfirn, "DDFfirn for ");
  atLeastZero(&g.cell.DDFsnow, "DDFsnow for ");
  atLeastZero(&g.cell.MF, "MF  for ");
  // The seasonal radiation factors run between their minimum and maximum over the year.
  auto radiationPair = [&](double* low, double* high, const char* lowLabel, const char* highLabel) {
    atLeastZero(low, lowLabel);
    const long at = std::ftell(controlFile);
    atLeastZero(high, highLabel);
    refuseUnless(*high >= *low, at, highLabel, *high,
                 "the seasonal maximum of a radiation factor must not lie below its minimum");
  };
  radiationPair(&g.Aice_min, &g.Aice_max, "Aice_min for ", "Aice_max for ");
  radiationPair(&g.Asnow_min, &g.Asnow_max, "Asnow_min for ", "Asnow_max for ");
  aboveZero(&g.k.kice, "kice_els for ");
  aboveZero(&g.k.kfirn, "kfirn_els ");
  aboveZero(&g.k.ksnow, "ksnow_els for ");
  // A storage starts with water or empty: a negative content is runoff out of nothing.
  auto storageContent = [&](double* target, const char* label) {
    const long at = std::ftell(controlFile);
    value("%lf", target, label);
    refuseUnless(*target >= 0.0, at, label, *target,
                 "the content of a glacier storage [mm] must be 0 or above");
  };
  storageContent(&g.Qice_els, "initial Qice_els for ");
  storageContent(&g.Qfirn_els, "initial Qfirn_els ");
  storageContent(&g.Qsnow_els, "initial Qsnow_els for ");
  grid(g.firn, "name of the firn grid for ", "write code for firn grid for ");
  table(g.qfirn, "name of the qfirn-statistic-file for ");
  grid(g.ice, "name of the ice grid for ", "write code for ice grid for ");
  table(g.qice, "name of the qice-statistic-file for ");
  table(g.qglac, "name of the qglac-statistic-file for ");
  // A static section has no line for the snow on the glacier. Its table takes its name from the
  // qglac file, with the tag put in, and the same write code. The dynamic settings keep their
  // defaults, since their lines are not read.
  if (!torrix::snow::IsDynamicGlacierMethod(m)) {
    g.qSnowOnGlac = {SnowOnIceName(g.qglac.fileName), g.qglac.code};
    CloseControlFile();
    return;
  }
  table(g.qSnowOnGlac, "name of the qSnowOnGlac-statistic-file for ");
  {
    const long at = std::ftell(controlFile);
    // A wrong value is told and not refused. MakeGlacierGrids asks whether the value is 1, so a 2
    // makes new grids just as a 0 does.
    value("%d", &g.glacierReadControl, "read grid parameter for glacier model ");
    if (g.glacierReadControl != 0 && g.glacierReadControl != 1)
      *log << "WARNING: section [ice_firn], \"read grid parameter for glacier model\" "
           << g.glacierReadControl << " at " << ControlFilePlace(controlFile, at)
           << " is neither 0 (the glacier grids start from the glacier map) nor 1 (they start "
              "from their files): it is taken as 0"
           << "[end-entry]";
  }
  // The three values share one line, so one position serves the messages of all three checks.
  long lineAt = std::ftell(controlFile);
  if (std::fscanf(controlFile, "%d%lf%lf", &g.firn_levels, &g.firn_base, &g.deltafirnper100m) != 3)
    fatal({"\n------------- Fatal Error: -------------\n",
           "Could not read the three parameters firn_levels (int),\n",
           "firn_base (double), and deltafirnper100m (double)  \n",
           "for dynamic glacier modelling "});
  SkipRestOfLine(controlFile);
  // A firn stack of no level has nowhere to put the year's snow; each level is a grid.
  refuseUnless(g.firn_levels >= 1 && g.firn_levels <= kMaxFirnLevels, lineAt, "firn_levels",
               g.firn_levels,
               "the firn keeps 1 to " + std::to_string(kMaxFirnLevels) + " yearly levels");
  // The elevation of no firn: where the land of a basin lies.
  refuseUnless(g.firn_base >= torrix::kLowestElevation && g.firn_base <= torrix::kHighestElevation,
               lineAt, "firn_base", g.firn_base,
               "the elevation below which no firn lies [m] is one where land lies, " +
                   torrix::FormatText("%g", torrix::kLowestElevation) + " to " +
                   torrix::FormatText("%g", torrix::kHighestElevation));
  refuseUnless(g.deltafirnper100m >= 0.0, lineAt, "deltafirnper100m", g.deltafirnper100m,
               "the firn does not thin with elevation: its increase must be 0 or above");
  // The month is checked before the day because the number of days depends on it. The year 2000 is
  // a leap year, so 29 February passes with a warning, while 31 April is refused against a limit
  // of 30.
  lineAt = std::ftell(controlFile);
  if (std::fscanf(controlFile, "%d%d", &g.GMBEvalDay, &g.GMBEvalMonth) != 2)
    fatal({"\n------------- Fatal Error: -------------\n",
           "Could not read the two parameters GMBEvalDay (int 1...31)\n",
           "and GMBEvalMonth (int 1..12) for dynamic glacier modelling "});
  SkipRestOfLine(controlFile);
  // The yearly update comes on this date: a date no year has never comes.
  refuseUnless(g.GMBEvalMonth >= 1 && g.GMBEvalMonth <= 12, lineAt, "GMBEvalMonth", g.GMBEvalMonth,
               "the month of the yearly glacier update lies in 1 to 12");
  refuseUnless(g.GMBEvalDay >= 1 && g.GMBEvalDay <= torrix::DaysInMonth(g.GMBEvalMonth, 2000),
               lineAt, "GMBEvalDay", g.GMBEvalDay,
               "the day of the yearly glacier update must exist in month " +
                   std::to_string(g.GMBEvalMonth) + " (1 to " +
                   std::to_string(torrix::DaysInMonth(g.GMBEvalMonth, 2000)) + ")");
  if (g.GMBEvalMonth == 2 && g.GMBEvalDay == 29)
    *log << "WARNING: section [ice_firn], \"GMBEvalDay\" 29 of February at "
         << ControlFilePlace(controlFile, lineAt)
         << ": the glaciers are updated in leap years only[end-entry]";
  // The line holds two real numbers and then two whole numbers. All four must be read before any
  // is judged, since a count below 4 means that some of them still hold their defaults.
  lineAt = std::ftell(controlFile);
  if (std::fscanf(controlFile, "%lf%lf%d%d", &g.VAscaling, &g.VAexponent, &g.numElevBands,
                  &g.extraWeightFactorBand0) != 4)
    fatal({"\n------------- Fatal Error: -------------\n",
           "Could not read the four parameters VAscaling, VAexponent, numElevBands and "
           "extraWeightFactorBand0\n",
           "for Volume-Area-Relation in dynamic glacier modelling "});
  SkipRestOfLine(controlFile);
  // Volume and area follow V = c A^gamma: both must be above 0, or the area of a volume is
  // not a number; a glacier is cut into 1 or more elevation bands.
  refuseUnless(g.VAscaling > 0.0, lineAt, "VAscaling", g.VAscaling,
               "the volume-area scaling factor must be above 0");
  refuseUnless(g.VAexponent > 0.0, lineAt, "VAexponent", g.VAexponent,
               "the volume-area exponent must be above 0");
  refuseUnless(g.numElevBands >= 1 && g.numElevBands <= kMaxElevationBands, lineAt, "numElevBands",
               g.numElevBands,
               "a glacier has 1 to " + std::to_string(kMaxElevationBands) + " elevation bands");
  refuseUnless(g.extraWeightFactorBand0 >= 0 && g.extraWeightFactorBand0 <= kMaxExtraWeight, lineAt,
               "extraWeightFactorBand0", g.extraWeightFactorBand0,
               "the extra weight of the lowest band lies in 0 to " +
                   std::to_string(kMaxExtraWeight));
  // Measured glaciers give exponents near 1.36 (1.375 in theory).
  if (g.VAexponent < 1.0 || g.VAexponent > 2.0)
    *log << "WARNING: section [ice_firn], \"VAexponent\" " << g.VAexponent << " at "
         << ControlFilePlace(controlFile, lineAt)
         << " lies outside 1 to 2, where the exponents of measured glaciers lie (about 1.36)"
         << "[end-entry]";
  grid(g.firnStack, "name of the firn stack for ", "write code for the firn stack in ");
  table(g.firnTable, "name of the firn-statistic-file for ");
  grid(g.massBalance, "name of the glacier mass balance grid for ",
       "write code for glacier mass balance grid in ");
  grid(g.oldMassBalance, "name of the glacier mass balance grid (old reference) for ",
       "write code for glacier mass balance grid (old reference) in ");
  table(g.massBalanceTable1, "name of the glacier mass balance statistics file (1) for ");
  table(g.massBalanceTable2, "name of the glacier mass balance statistics file (2) for ");
  // The scaling goes through the same test as the melt factors: 0 is allowed, a negative value is
  // refused.
  atLeastZero(&g.cell.debrisScaling,
              "global debris scaling factor (requirede when using a debris_on_glaciers grid) ");
  table(g.withoutGlaciersTable, "name of the sow statistics for snow on glacier for ");
  // From here on only file names and write codes are stored. The grids are made or read later in
  // MakeGlacierGrids, which looks at glacierReadControl to choose between the two.
  grid(g.solidOnGlacier,
       "name of the snow storage grid (solid fraction of WE, glacierized fraction of cell) for ",
       "write code for snow storage grid (solid fraction of WE, glacierized fraction of cell) "
       "in ");
  grid(g.liquidOnGlacier,
       "name of the snow storage grid (liquid fraction of WE, glacierized fraction of cell) for ",
       "write code for snow storage grid (liquid fraction of WE, glacierized fraction of cell) "
       "in ");
  grid(g.totalOnGlacier,
       "name of the snow storage grid (total on glacierized fraction of cell) for ",
       "write code for snow storage grid (total on glacierized fraction of cell) in ");
  grid(g.meltOnGlacier,
       "name of the snow snow melt grid (incl. rain, total on glacierized fraction of cell) for ",
       "write code for snow melt grid (incl. rain, total on glacierized fraction of cell) in ");
  grid(g.surftempOnGlacier,
       "name of the snow surface temperature grid (incl. rain, total on glacierized fraction of "
       "cell) for ",
       "write code for snow surface temperature  (incl. rain, total on glacierized fraction of "
       "cell) in ");
  grid(g.snowtempOnGlacier,
       "name of the snow temperature grid (incl. rain, total on glacierized fraction of cell) "
       "for ",
       "write code for snow temperature grid (incl. rain, total on glacierized fraction of cell) "
       "in ");
  grid(g.evaporationOnGlacier,
       "name of the snow evaporation grid (incl. rain, total on glacierized fraction of cell) "
       "for ",
       "write code for snow evaporation grid (incl. rain, total on glacierized fraction of cell) "
       "in ");
  // The optional last line: a plain scan; what it does not hold keeps its default.
  const long at = std::ftell(controlFile);
  // The locals start from the defaults and are taken over one by one. A line holding just 800
  // gives found = 1: the snow limit becomes 800, the relative size keeps its default, and the
  // warning is still written.
  double maxPack = g.maxSnowPackToCreateGlacier, relSize = g.relSizeNewGlacier;
  const int found = std::fscanf(controlFile, "%lf%lf", &maxPack, &relSize);
  if (found >= 1) g.maxSnowPackToCreateGlacier = maxPack;
  if (found >= 2) g.relSizeNewGlacier = relSize;
  if (found != 2)
    *log << "WARNING: \n------------- warning: -------------\n"
         << "Could not read the two optional parameters maxSnowPackToCreateGlacier (double),\n"
         << "and relSizeNewGlacier (double) for dynamic glacier modelling that will be used for "
            "creating new glaciers\n"
         << "For cells with no existing glacier, the amount > 1000 will be used to create a "
            "glacier that encompasses 25% of the cell"
         << "[end-entry]";
  // A new glacier cell takes this share of the cell: none, or more than the cell, is no glacier.
  refuseUnless(g.relSizeNewGlacier > 0.0 && g.relSizeNewGlacier <= 1.0, at, "relSizeNewGlacier",
               g.relSizeNewGlacier, "the relative size of a new glacier cell must lie in (0, 1]");
  refuseUnless(g.maxSnowPackToCreateGlacier >= 0.0, at, "maxSnowPackToCreateGlacier",
               g.maxSnowPackToCreateGlacier,
               "the snow kept beside a new glacier [mm] must be 0 or above");
  // At the end of the file there is no rest of a line to drop.
  if (found != EOF) SkipRestOfLine(controlFile);
  CloseControlFile();
}

// keepMarks carries hasGlacier over from the records before. After a yearly update a subbasin may
// have lost its last ice while its storages still hold water; with the mark kept,
// StatisticsAndStorages goes on draining them, whereas without it the subbasin would be skipped.
// All processes must make this call together.
void schneemodellklasse::BuildSubbasinGlacierRecords(bool keepMarks) {
  // Process 0 sums the whole grid row by row, so that the shares do not depend on how the
  // cells are divided among processes; every process receives the records.
  std::vector<bool> marked(static_cast<std::size_t>(subbasinCount) + 1, false);
  // The marks are saved first because the assignment below clears the records. At set-up there are
  // no earlier records and the loop does nothing.
  if (keepMarks)
    for (std::size_t s = 0; s < glacierRecords.size() && s < marked.size(); ++s)
      marked[s] = glacierRecords[s].hasGlacier;
  glacierRecords.assign(static_cast<std::size_t>(subbasinCount) + 1, subbasinglacierrecord{});
  for (std::size_t s = 0; s < marked.size(); ++s)
    glacierRecords[s].hasGlacier = marked[s];
  double** fraction = MPIGatherGridStrips(0, glacierGrid);
  double** sub = MPIGatherGridStrips(0, subbasinGrid);
  // Three numbers for each record, in the order mark, glacier share, open share: record 2 lies at
  // places 6, 7 and 8. The mark travels as 0 or 1 so that one broadcast carries everything.
  std::vector<double> packed(3 * glacierRecords.size(), 0.0);
  if (processNumber == 0) {
    double** f = fraction ? fraction : glacierGrid;
    double** z = sub ? sub : subbasinGrid;
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        if (z[r][c] <= nodata || f[r][c] == nodata) continue;
        // The code is tested against the index before it is used. A rank of 0 or below means that
        // the code belongs to no subbasin.
        const int code = static_cast<int>(z[r][c]);
        if (code < 0 || code > maxSubbasinCode) continue;
        const int s = subbasinIndex[static_cast<std::size_t>(code)];
        if (s <= 0) continue;
        const double g = std::clamp(f[r][c], 0.0, 1.0);
        subbasinglacierrecord& rec = glacierRecords[static_cast<std::size_t>(s)];
        if (g > 0.0) rec.hasGlacier = true;
        // The sums count cells, not areas. Two cells with shares 0.3 and 1.0 give 1.3 glacier and
        // 0.7 open, from which the storage step later forms 1.3 / 2 = 0.65.
        rec.glacierFraction += g;
        rec.openFraction += 1.0 - g;
      }
    for (std::size_t s = 0; s < glacierRecords.size(); ++s) {
      packed[3 * s] = glacierRecords[s].hasGlacier ? 1.0 : 0.0;
      packed[3 * s + 1] = glacierRecords[s].glacierFraction;
      packed[3 * s + 2] = glacierRecords[s].openFraction;
    }
  }
  if (fraction) FreeMatrix(fraction, 1, nrows, 1, ncols);
  if (sub) FreeMatrix(sub, 1, nrows, 1, ncols);
  torrix::px::Barrier();
  torrix::px::Broadcast(packed, 0);
  // Every process, process 0 too, takes its records from the broadcast, so they are equal to the
  // last bit. The braces fill the fields in the order in which they were packed.
  for (std::size_t s = 0; s < glacierRecords.size(); ++s)
    glacierRecords[s] = {packed[3 * s] != 0.0, packed[3 * s + 1], packed[3 * s + 2]};
}

// Runs after SetUpGlaciers, which sets glacierGrid and the section's values. The order inside
// matters too: the state grids come first, then the check of their values, then the copies, and at
// the end the glacier list, which reads the shares, the codes and the firn stack.
void schneemodellklasse::MakeGlacierGrids() {
  if (!glacierGrid) return;
  const torrix::GlacierSection& g = glacier;
  const double* const* sub = subbasinGrid;
  // A new grid gets value in its cells, with the subbasin grid passed on to tell which cells those
  // are.
  auto make = [&](const char* registryName, const torrix::SnowGridFile& file, long first, long last,
                  double value) {
    return ownedGrids
        .Make(registryName, file.fileName, file.writeCode, first, last, value,
              torrix::OwnedGrids::Fill::ZoneCells, sub)
        .grid;
  };
  meltFirnGrid = make("melt_from_firn", g.firn, firstRow, lastRow, 0.0);
  meltIceGrid = make("melt_from_ice", g.ice, firstRow, lastRow, 0.0);
  const bool dynamic = torrix::snow::IsDynamicGlacierMethod(g.cell.method);
  const bool energy = torrix::snow::IsEnergyBalanceMethod(method);
  // A static section has no read control, so the dynamic method is asked for as well.
  const bool fromFiles = dynamic && g.glacierReadControl == 1;
  // value fills a new grid, holeFill the gaps of one read from its file. For the temperatures they
  // differ: a new grid starts as nodata, while a gap in a file gets the melting point.
  auto state = [&](const char* registryName, const torrix::SnowGridFile& file, double value,
                   double holeFill) {
    if (fromFiles)
      return ownedGrids.Read(registryName, file.fileName, file.writeCode, holeFill).grid;
    return make(registryName, file, firstRow, lastRow, value);
  };
  if (dynamic) {
    // The firn stack: every level 1..L holds (z - firn_base) deltafirnper100m above firn_base,
    // the factor taken per metre as the section's users have always given it.
    torrix::OwnedGrid stack;
    stack.registryName = "firn_WE_stack";
    stack.firstRow = firstRow;
    stack.lastRow = lastRow;
    torrix::OwnedGrid& kept = ownedGrids.Keep(std::move(stack));
    if (fromFiles) {
      // The file decides the number of levels and overrides the one from the section. g refers to
      // the same settings, so the value check further down and the glacier list see the new count.
      kept.levels = ReadStack(g.firnStack.fileName.c_str(), &kept.stack, false);
      glacier.firn_levels = kept.levels;
    } else {
      kept.levels = g.firn_levels;
      kept.stack = Alloc3DMatrix(firstRow, lastRow, 0, ncols, g.firn_levels, nrows);
      for (long r = firstRow; r <= lastRow; ++r)
        for (int c = 0; c <= ncols; ++c) {
          double* level = kept.stack[r][c];
          // Column 0 is allocated but is no cell. The test of c comes first, so the grids are not
          // read there and the column gets nodata.
          const bool cell = c >= 1 && sub[r][c] != nodata && glacierGrid[r][c] != nodata &&
                            glacierGrid[r][c] > 0.0;
          double total = 0.0;
          for (int k = 1; k <= g.firn_levels; ++k) {
            // At 3000 m with a firn_base of 2800 m and an increase of 2, each level gets 200 * 2 =
            // 400. At 2700 m the product is negative and the level gets 0. With 10 levels the
            // first cell's total is 4000.
            level[k] = cell
                           ? std::max(0.0, (elevationGrid[r][c] - g.firn_base) * g.deltafirnper100m)
                           : nodata;
            if (cell) total += level[k];
          }
          // Level 0 is not a year's firn but the sum of levels 1 to L. GlacierYear relies on this
          // when it copies level 0 into firnTotalGrid.
          level[0] = cell ? total : nodata;
        }
    }
    // The companion is a plain grid with the totals of level 0, for code that wants one number for
    // each cell. It is a copy, so whoever changes level 0 must renew it.
    kept.companion = AllocMatrix(firstRow, lastRow, 0, ncols, nrows);
    for (long r = firstRow; r <= lastRow; ++r)
      for (int c = 0; c <= ncols; ++c)
        kept.companion[r][c] = kept.stack[r][c][0];
    ownedGrids.Register(kept, g.firnStack.fileName, g.firnStack.writeCode, fromFiles);
    firnStack = kept.stack;
    firnTotalGrid = kept.companion;
    massBalanceGrid = state("GlacierMassBalance", g.massBalance, 0.0, 0.0);
    oldMassBalanceGrid = state("OldGlacierMassBalance", g.oldMassBalance, 0.0, 0.0);
    if (fromFiles)
      for (long r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
          // A gap in one of the two balances is closed with the value of the other: nodata beside
          // -250 makes both -250. If both are nodata they stay so, and AddGlacierMassBalance
          // passes over the cell.
          double& now = massBalanceGrid[r][c];
          double& old = oldMassBalanceGrid[r][c];
          if (now == nodata && old != nodata) now = old;
          if (old == nodata && now != nodata) old = now;
        }
  }
  // The snow on the glacierized part of a cell, for static glaciers too: the pack there is
  // another than the one beside the glacier.
  solidOnGlacierGrid = state("SolidSnowStorage_onGlacier", g.solidOnGlacier, 0.0, 0.0);
  liquidOnGlacierGrid = state("LiquidSnowStorage_onGlacier", g.liquidOnGlacier, 0.0, 0.0);
  totalOnGlacierGrid = state("TotalSnowStorage_onGlacier", g.totalOnGlacier, 0.0, 0.0);
  // For the other melt methods these pointers stay null, and StepCell then neither reads nor
  // writes temperatures.
  if (energy) {
    surfaceTemperatureOnGlacierGrid =
        state("surftemp_onGlacier", g.surftempOnGlacier, nodata, torrix::snow::kMeltingPointK);
    packTemperatureOnGlacierGrid =
        state("snowtemp_onGlacier", g.snowtempOnGlacier, nodata, torrix::snow::kMeltingPointK);
  }
  // Checked before the copies and the glacier list are made, so that neither is built from a
  // refused value.
  CheckGlacierGridValues(fromFiles);
  // The copy takes the value of each cell, nodata included, so both grids have the same gaps. It
  // is registered under its own name with a write code of 0.
  auto copyOf = [&](const char* registryName, double** from) {
    double** copy = make(registryName, torrix::SnowGridFile{registryName, 0}, firstRow, lastRow, 0);
    for (long r = firstRow; r <= lastRow; ++r)
      for (int c = 1; c <= ncols; ++c)
        copy[r][c] = from[r][c];
    return copy;
  };
  // At the start the old state is the present one. StepCell renews the old shares at each step,
  // while the old codes are changed in the yearly update.
  glacierizedOldGrid = copyOf("GlacierizedCellsOld", glacierGrid);
  if (dynamic) glacierCodesOldGrid = copyOf("GlacierCodesOld", glacierCodesGrid);
  meltOnGlacierGrid = make("SnowMelt_onGlacier", g.meltOnGlacier, firstRow, lastRow, 0.0);
  evaporationOnGlacierGrid =
      make("SnowEvaporation_onGlacier", g.evaporationOnGlacier, firstRow, lastRow, 0.0);
  if (dynamic) SetUpGlacierList();
}

// The debris grid is checked for every method, as it is an input. The firn and the packs are
// checked only when they come from files, since the grids made here start from 0 or from the firn
// formula, which is cut off at 0.
void schneemodellklasse::CheckGlacierGridValues(bool fromFiles) {
  // Each process checks the rows it computes; every process then fails or goes on.
  const int failure = torrix::px::Attempt([&] {
    // This throws, so the first bad cell ends the check on its process. Another process may find a
    // cell of its own; the agreement at the end settles on one failure for all.
    auto refuse = [&](const std::string& what, const std::string& file, double v, long r, int c,
                      const char* rule) {
      *log << "FATAL: the grid " << what << " (" << file << ") holds " << v << " at row " << r
           << " and col " << c << ": " << rule << "[end-entry]";
      throw kGlacierSectionCode;
    };
    auto inBasin = [&](long r, int c) { return subbasinGrid[r][c] != nodata; };
    // A debris factor scales the melt of ice: below 0 the ice would grow as it melts. Values
    // at or below nodata + 1 stand for no debris (factor 1).
    const int debris = FindGrid("debris_on_glaciers", false);
    if (debrisGrid && debris > 0) {
      const gridentry& e = gridTable[debris];
      // The debris grid may hold other rows than this process computes, so the loop runs over the
      // rows both have. Own rows 10 to 20 and grid rows 1 to 15 give 10 to 15.
      for (long r = std::max<long>(firstRow, e.firstRow); r <= std::min<long>(lastRow, e.lastRow);
           ++r)
        for (int c = 1; c <= ncols; ++c)
          if (inBasin(r, c) && debrisGrid[r][c] > nodata + 1.0 && debrisGrid[r][c] < 0.0)
            refuse("debris_on_glaciers", e.fileName, debrisGrid[r][c], r, c,
                   "the debris factor of ice melt is 0 or above");
    }
    if (!fromFiles) return;
    // Water held as firn or snow on a glacier: none is 0, less than none is none a basin has.
    const torrix::GlacierSection& g = glacier;
    for (long r = firstRow; r <= lastRow; ++r)
      for (int c = 1; c <= ncols; ++c) {
        if (!inBasin(r, c)) continue;
        // Level 0 is left out because it is the sum of the others. Without a firn stack the
        // condition fails at once and the loop is skipped.
        for (int k = 1; firnStack && k <= g.firn_levels; ++k)
          if (firnStack[r][c][k] != nodata && firnStack[r][c][k] < 0.0)
            refuse("firn_WE_stack, level " + std::to_string(k), g.firnStack.fileName,
                   firnStack[r][c][k], r, c, "the water equivalent of firn [mm] is 0 or above");
        const std::pair<double**, const torrix::SnowGridFile*> packs[] = {
            {solidOnGlacierGrid, &g.solidOnGlacier},
            {liquidOnGlacierGrid, &g.liquidOnGlacier},
            {totalOnGlacierGrid, &g.totalOnGlacier}};
        // The address of the file entry tells which of the three packs is being checked, and the
        // message takes its grid name from that.
        for (const auto& [grid, file] : packs)
          if (grid && grid[r][c] != nodata && grid[r][c] < 0.0)
            refuse(file == &g.solidOnGlacier    ? "SolidSnowStorage_onGlacier"
                   : file == &g.liquidOnGlacier ? "LiquidSnowStorage_onGlacier"
                                                : "TotalSnowStorage_onGlacier",
                   file->fileName, grid[r][c], r, c, "the snow on a glacier [mm] is 0 or above");
      }
  });
  torrix::px::ThrowAgreedFailure(failure);
}

// Both grids are needed; with one alone the function returns and the permafrost pointers set below
// stay as they were. Nothing here depends on the glaciers, though the error code is shared.
void schneemodellklasse::SetUpPermafrost() {
  const int coefficient = FindGrid("ThawCoeffPermaFrost", false);
  const int depth = FindGrid("PermafrostThawDepth", false);
  if (coefficient <= 0 || depth <= 0) return;
  // A grid that is already registered is used as it is, so the day counts can go on from given
  // values. Otherwise a grid of zeros is made, and the counting starts anew.
  auto takeOrMake = [&](const char* registryName) {
    const int index = FindGrid(registryName, false);
    if (index > 0) return gridTable[index].data;
    return ownedGrids.Make(registryName, "", 0, firstRow, lastRow, 0.0).grid;
  };
  snowFreeDaysGrid = takeOrMake("SnowFreeDaysGrid");
  snowCoverDaysGrid = takeOrMake("SnowCoverDaysGrid");
  thawCoefficientGrid = gridTable[coefficient].data;
  thawDepthGrid = gridTable[depth].data;
  char rootName[64];
  // Gives root_depth1, the name under which the root depth grid is looked up.
  std::snprintf(rootName, sizeof rootName, "%s%d", "root_depth", 1);
  rootDepthGrid = gridTable[GetGridIndex(rootName)].data;

  controlFile = std::fopen(controlFileName.c_str(), "r");
  if (!controlFile) {
    *log << "FATAL: error opening " << controlFileName << "[end-entry]";
    throw 28;
  }
  FindSection("[permafrost]", true);
  const HeaderFor headerFor(sectionHeader, "[permafrost]");
  std::string line;
  const std::string section = "permafrost";
  auto value = [&](const char* format, ParameterTarget target, const char* label) {
    ReadParameter(controlFile, format, target, (std::string(label) + section).c_str(), line);
  };
  value("%d", &permafrost.method, "Permafrost-Method for ");
  if (permafrost.method != 1) {
    *log << "FATAL: method for permafrost melt must be 1 (alpha*sqrt(time))"
         << " (section [permafrost] of " << controlFileName << ")"
         << "[end-entry]";
    throw kGlacierSectionCode;
  }
  // Days of snow cover and a snow pack [mm] count from 0; the ground thaws and refreezes within
  // a year, and a pack that hides the ground is a few millimetres.
  auto counted = [&](double* target, const char* key, const char* refusal, double usual,
                     const std::string& warning) {
    const long at = std::ftell(controlFile);
    // The read gets the key with " for " behind it, to be joined to the section name; the messages
    // below use the bare key.
    value("%lf", target, (std::string(key) + " for ").c_str());
    if (*target < 0.0) RefuseValue(controlFile, at, key, *target, refusal, kGlacierSectionCode);
    if (*target > usual)
      *log << "WARNING: section [permafrost], \"" << key << "\" " << *target << " at "
           << ControlFilePlace(controlFile, at) << ": " << warning << "[end-entry]";
  };
  counted(&permafrost.cell.Min_Snow_Age_Refreeze, "Min_Snow_Age_Refreeze",
          "the days of snow cover after which the ground refreezes are 0 or more", kDaysPerYear,
          "a snow cover longer than a year before the ground refreezes; the thaw depth is kept "
          "through every winter");
  counted(&permafrost.cell.Max_SWE_SnowFree, "Max_SWE_SnowFree",
          "the snow pack [mm] that still counts as no snow cover is 0 or more",
          kDeepestSnowFreePack,
          "a snow pack of up to that many mm counts as no snow cover, more than " +
              torrix::FormatText("%g", kDeepestSnowFreePack) + " mm hides the ground");
  ReadParameterPair(controlFile, "%s%d", &permafrost.thawDepthTable.fileName,
                    &permafrost.thawDepthTable.code,
                    ("name of thaw depth statistics file " + section).c_str(), line);
  value("%lf", &permafrost.reducedKsat, "reduced k_sat (in m/s)");
  // The table is made last because it needs the file name and code read above, and the thaw depth
  // grid it summarises.
  MakeTable(permafrost.thawDepthTable, "thaw_depth_in_m_", 4, thawDepthGrid);
  CloseControlFile();
}
