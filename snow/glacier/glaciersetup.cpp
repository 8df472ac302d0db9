// The glaciers' set-up (section "[ice_firn]", switched on by the grid "ice_firn" or
// "GlacierizedCells"): their settings, grids and tables, and the glacier share of every
// subbasin.
#include "core/calendar.h"
#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"
#include "core/teilmod.h"
#include "snow/glacier/glaciers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

namespace {

// Upper bounds of the counts of [ice_firn]: each firn level is a grid of the whole basin, each
// band and unit of extra weight a pass over a glacier's cells in every iteration of the yearly
// update; no glacier needs more.
constexpr int kMaxFirnLevels = 1000;
constexpr int kMaxElevationBands = 1000;
constexpr int kMaxExtraWeight = 1000;

// qglac.txt -> qglac_qsgl_.txt; a name without '.' gets the tag at its end.
std::string SnowOnIceName(const std::string& name) {
  // The last dot decides, so a name with several keeps the earlier ones: "basin.a.txt" gives
  // "basin.a_qsgl_.txt". The tag goes before the extension, which leaves the file type as the user
  // named it.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + "_qsgl_";
  return name.substr(0, dot) + "_qsgl_" + name.substr(dot);
}

// Reads up to and including the next line break, or to the end of the file. A plain fscanf stops
// right behind its last number, so without this call the remark at the end of that line would be
// taken as the start of the next entry.
void SkipRestOfLine(FILE* file) {
  int ch;
  while ((ch = std::fgetc(file)) != EOF && ch != '\n') {
  }
}

using torrix::EntryHolding;
using torrix::snow::kGlacierSectionCode;

} // namespace

// Needs RankSubbasins before it, because the code check, the subbasin tables and the glacier
// shares all use the subbasin grid and index. The glacier grids are looked up in two rounds: first
// the two switches, then, once the section has named the method, the inputs of that method.
void torrix::snow::Glaciers::SetUp() {
  using Id = torrix::GlacierGrid;
  torrix::GridSet<Id> grids(torrix::kGlacierGrids);
  grids.Need(Id::iceFirnSwitch);
  grids.Need(Id::glacierizedSwitch);
  grids.Resolve(base_);
  // With neither switch grid present the glacier grid pointer stays null. On() then answers false,
  // and MakeGrids returns at once by the same test.
  if (!grids.Has(Id::iceFirnSwitch) && !grids.Has(Id::glacierizedSwitch)) return;
  ReadIceFirnSection();
  const int m = settings_.cell.method;
  // The method names the share grid it needs, whichever grid switched the glaciers on.
  const bool dynamic = torrix::snow::IsDynamicGlacierMethod(m);
  grids.Need(Id::debris);
  grids.Need(dynamic ? Id::glacierized : Id::iceFirn);
  if (dynamic) grids.Need(Id::glacierCodes);
  if (torrix::snow::IsRadiationGlacierMethod(m)) grids.Need(Id::radiation);
  // The second round runs on the same grid set, now that the method has added its needs. A basin
  // switched on by "ice_firn" but set to method 11 asks for "GlacierizedCells" and "GlacierCodes"
  // here, although the first round was content without them.
  grids.Resolve(base_);
  grids_.debrisGrid = grids[Id::debris];
  // From this assignment on, On() is true and the rest of the class reads the share through this
  // one pointer, whether the method is static or dynamic.
  grids_.glacierGrid = grids[dynamic ? Id::glacierized : Id::iceFirn];
  grids_.glacierCodesGrid = grids[Id::glacierCodes];
  grids_.glacierRadiationGrid = grids[Id::radiation];
  // Stands before the tables and shares, so that a map the yearly update could not work with ends
  // the set-up before output files are opened for it.
  if (dynamic) CheckGlacierCodes();

  const std::string& sub = base_.name;
  OpenSubbasinTable(qfirnTable_, settings_.qfirn, "glacier_melt_from_firn_areas__", 5);
  OpenSubbasinTable(qiceTable_, settings_.qice, "glacier_melt_from_ice_areas__", 5);
  OpenSubbasinTable(qSnowOnGlacTable_, settings_.qSnowOnGlac, "snow_melt_from_ice_areas__", 5);
  OpenSubbasinTable(qglacTable_, settings_.qglac, "glacier_melt_total(firn+ice)__", 5);
  // Unlike its neighbours this table is opened without the subbasin records, so it does not go
  // through OpenSubbasinTable. For static methods the section is read no further than the qglac
  // line, and the file entry used here still has its defaults.
  withoutGlaciersTable_.Open(
      base_, kit_.registry, kit_.registryCapacity, settings_.withoutGlaciersTable.fileName,
      settings_.withoutGlaciersTable.code, 3, "snow_storage_in_mm_WITHOUT_GLACIERS_", sub);
  if (torrix::snow::IsDynamicGlacierMethod(m)) {
    OpenSubbasinTable(firnWETable_, settings_.firnTable, "WE_in_firn_[mm_per_subbasin]", 4);
    OpenSubbasinTable(massBalanceTable1_, settings_.massBalanceTable1,
                      "glacier_mass_balance_[mm_per_subbasin]", 5);
    OpenSubbasinTable(massBalanceTable2_, settings_.massBalanceTable2,
                      "glacier_mass_balance_[mm_GlacierPartOfSubbasin]", 5);
  }
  BuildSubbasinGlacierRecords();
  // Index 0 is a filler, so that a subbasin index 1..n can be used directly. All subbasins start
  // with the same three contents from the section, those without a glacier included.
  storages_.assign(static_cast<std::size_t>(subbasinCount_) + 1,
                   {settings_.Qice_els, settings_.Qfirn_els, settings_.Qsnow_els});
}

// All processes must enter this together: the gathering and the agreement at the end are joint
// calls, and just the scan between them is left to process 0. A failure inside the scan is turned
// into a number first, so that the gathered grids can be freed and the others told before anything
// is thrown.
void torrix::snow::Glaciers::CheckGlacierCodes() {
  // The yearly update groups cells by their code over the whole grid, so process 0 checks the
  // whole grid; every process then fails or goes on with it.
  double** fraction = base_.MPIGatherGridStrips(0, grids_.glacierGrid);
  double** codes = base_.MPIGatherGridStrips(0, grids_.glacierCodesGrid);
  double** sub = base_.MPIGatherGridStrips(0, subbasinGrid_);
  int failure = 0;
  if (base_.processNumber == 0)
    failure = torrix::px::Attempt([&] {
      // Where the gathering handed back no separate grid, the process's own grid is used in its
      // place. The same null test decides below what has to be freed, so the module's own grids
      // are not released by mistake.
      double** f = fraction ? fraction : grids_.glacierGrid;
      double** g = codes ? codes : grids_.glacierCodesGrid;
      double** z = sub ? sub : subbasinGrid_;
      const std::string& codesFile = EntryHolding(base_, grids_.glacierCodesGrid)->fileName;
      const std::string& sharesFile = EntryHolding(base_, grids_.glacierGrid)->fileName;
      bool anyGlacier = false, anyCode = false;
      long sharesOutside = 0;
      int firstRowOutside = 0, firstColOutside = 0;
      for (int r = 1; r <= base_.nrows; ++r)
        for (int c = 1; c <= base_.ncols; ++c) {
          // A glacier number is a whole number: the list groups cells by it, and 1.5 would be
          // taken as glacier 1 in one place and as another glacier in the next.
          if (z[r][c] != base_.nodata && g[r][c] != base_.nodata &&
              g[r][c] != std::floor(g[r][c])) {
            *base_.log
                << "FATAL: the grid GlacierCodes (" << codesFile << ") holds " << g[r][c]
                << " at row " << r << " and col " << c
                << ": a glacier code is a whole number (the glacier's number; -1 a new glacier "
                   "cell)[end-entry]";
            throw kGlacierSectionCode;
          }
          // A share outside 0..1 does not stop the run, unlike a bad code. It is counted, and the
          // place of the first one is kept, so that a map with thousands of them gives one warning
          // instead of one per cell.
          if (z[r][c] != base_.nodata && f[r][c] != base_.nodata &&
              (f[r][c] < 0.0 || f[r][c] > 1.0)) {
            if (sharesOutside == 0) {
              firstRowOutside = r;
              firstColOutside = c;
            }
            ++sharesOutside;
          }
          if (f[r][c] != base_.nodata && f[r][c] > 0.0) {
            anyGlacier = true;
            // A code of -1 passes here, since it marks a new glacier cell; what is refused is a
            // glacierized cell with no code at all. The subbasin grid is not asked, so the rule
            // also holds for glacierized cells outside the subbasins.
            if (g[r][c] == base_.nodata) {
              *base_.log << "FATAL: \n-----------Fatal Error:----------\nThere is a cell in the "
                            "GlacierizedCells-grid having no valid value in \n"
                         << "GlacierCodes"
                         << " (must be an integer ID for each separate glacier) at row " << r
                         << " and col " << c << " (GlacierizedCells " << f[r][c] << ", grid "
                         << codesFile << ")[end-entry]";
              throw kGlacierSectionCode;
            }
          }
          // The code must be above 0 because the list is built from such cells alone. A grid
          // holding nothing but -1 and 0 gets through the cell checks above and is then refused
          // after the loop as having no glacier code.
          if (z[r][c] != base_.nodata && g[r][c] != base_.nodata && g[r][c] > 0.0) anyCode = true;
        }
      // The glacier model takes a share below 0 as 0 and above 1 as 1, as it always has; a
      // share outside is a map of something else, so it is told.
      if (sharesOutside > 0)
        *base_.log << "WARNING: the grid GlacierizedCells (" << sharesFile << ") holds "
                   << sharesOutside << " glacierized share(s) outside 0..1, the first "
                   << f[firstRowOutside][firstColOutside] << " at row " << firstRowOutside
                   << " and col " << firstColOutside
                   << ": each is taken as the nearest of 0 and 1[end-entry]";
      if (!anyGlacier) {
        *base_.log
            << "FATAL: \n-----------Fatal Error:----------\nThere are no glacierized cells in "
               "GlacierizedCells-grid (all nodata or equal to 0)!"
            << " (grid " << sharesFile << ")"
            << "[end-entry]";
        throw kGlacierSectionCode;
      }
      if (!anyCode) {
        *base_.log << "FATAL: \n----------- Fatal Error: ----------\nThe "
                   << "GlacierCodes"
                   << " grid (" << codesFile << ")contains nodata values only. \n"
                   << "Dynamic glacier modelling will not be possible without \n"
                   << "distinct glacier codes for each glacier"
                   << "[end-entry]";
        throw kGlacierSectionCode;
      }
    });
  // Freed before the failure is thrown, otherwise the whole-grid copies would be lost on the
  // failing path. The test leaves out processes that were given no copy.
  if (fraction) base_.FreeMatrix(fraction, 1, base_.nrows, 1, base_.ncols);
  if (codes) base_.FreeMatrix(codes, 1, base_.nrows, 1, base_.ncols);
  if (sub) base_.FreeMatrix(sub, 1, base_.nrows, 1, base_.ncols);
  torrix::px::ThrowAgreedFailure(failure);
}

// Runs first, and also in runs without glaciers. It sets five members that belong together: the
// grid, the records 1..n, the table from code to index, the count and the highest code. Later code
// goes from a cell to its code, from there to the index and then to the record, so the five must
// come from the same source.
void torrix::snow::Glaciers::RankSubbasins() {
  // Without a subbasin grid of its own the soil model takes the model's zones as its
  // subbasins; so does the glacier model.
  torrix::GridSet<torrix::GlacierGrid> grids(torrix::kGlacierGrids);
  grids.Need(torrix::GlacierGrid::subbasins);
  grids.Resolve(base_);
  if (grids.Has(torrix::GlacierGrid::subbasins)) {
    base_.RankZones(&subbasinGrid_, subbasins_, subbasinIndex_, &subbasinCount_, &maxSubbasinCode_);
    return;
  }
  // The grid is shared with the model, not copied, and must not be freed here; the records and the
  // index table below are copies of their own.
  subbasinGrid_ = base_.zoneGrid;
  // One more than the count, because the records begin at index 1. The index table below is as
  // long as the highest code plus one, because the code itself is the position in it: two zones
  // with the codes 3 and 7 give 3 records and 8 index entries.
  subbasins_.assign(base_.zoneTable.zoneRecords,
                    base_.zoneTable.zoneRecords + base_.zoneTable.zoneCount + 1);
  subbasinIndex_.assign(base_.zoneTable.zoneIndex,
                        base_.zoneTable.zoneIndex + base_.zoneTable.maxZoneCode + 1);
  subbasinCount_ = base_.zoneTable.zoneCount;
  maxSubbasinCode_ = base_.zoneTable.maxZoneCode;
}

void torrix::snow::Glaciers::OpenSubbasinTable(torrix::OwnedTable& table,
                                               const torrix::SnowTableFile& file, const char* title,
                                               int precision) {
  table.Open(base_, subbasins_, kit_.registry, kit_.registryCapacity, file.fileName, file.code,
             precision, title, base_.name);
}

// One open file is read from top to bottom, so the order of the calls is the order of the entries
// in the section. A call moved or added in between shifts all values after it. Static methods
// leave after the qglac line; the dynamic ones go on through their own entries.
void torrix::snow::Glaciers::ReadIceFirnSection() {
  torrix::ControlSection file(base_.log, base_.controlFileName, base_.name);
  file.FindSection("[ice_firn]", true);
  const torrix::SectionReader reader = file.Reader();
  FILE* const control = file.File();
  torrix::GlacierSection& g = settings_;
  std::string line;
  const std::string section = "ice_firn";
  auto value = [&](const char* format, torrix::ParameterTarget target, const char* label) {
    reader.ReadParameter(control, format, target, (std::string(label) + section).c_str(), line);
  };
  // A grid takes two reads, the file name and then its write code, whereas the table helper below
  // takes name and code in a single read. The two are not interchangeable, as the control file is
  // laid out to match.
  auto grid = [&](torrix::SnowGridFile& f, const char* nameLabel, const char* codeLabel) {
    value("%s", &f.fileName, nameLabel);
    value("%d", &f.writeCode, codeLabel);
  };
  auto table = [&](torrix::SnowTableFile& t, const char* label) {
    reader.ReadParameterPair(control, "%s%d", &t.fileName, &t.code,
                             (std::string(label) + section).c_str(), line);
  };
  // Writes the pieces as one diagnostics entry, closed by its end mark, and throws. It does not
  // return, so the code after a call can rely on the condition it guarded.
  auto fatal = [&](std::initializer_list<const char*> pieces) {
    *base_.log << "FATAL: ";
    for (const char* p : pieces)
      *base_.log << p;
    *base_.log << " (section [ice_firn] of " << base_.controlFileName << ")"
               << "[end-entry]";
    throw kGlacierSectionCode;
  };

  value("%d", &g.cell.method, "Glacier-Method for ");
  const int m = g.cell.method;
  if (m != 1 && m != 2 && m != 11 && m != 12 && m != 13)
    fatal({"\n-----------Fatal Error:----------\nMethod for glacier melt must be 1(resp 11 for "
           "dynamic model; t-index)\n or 2 (resp. 12 for dynamic model; t-index with correction "
           "by radiation) or 13 (dynamic glaciers with T-Index for ice and firn and the melt "
           "method used for snow as in the snow model)"});
  // A factor below 0 melts ice out of nothing, a storage constant of 0 or below lets the
  // storage grow each step: no basin has either.
  auto atLeastZero = [&](double* target, const char* label) {
    // The position is taken before the read, since afterwards the file already stands behind the
    // value and the message would point to the wrong place. The other checking helpers here do the
    // same.
    const long at = std::ftell(control);
    value("%lf", target, label);
    if (*target < 0.0)
      reader.RefuseValue(control, at, label, *target, "a melt factor must be 0 or above",
                         kGlacierSectionCode);
  };
  auto aboveZero = [&](double* target, const char* label) {
    const long at = std::ftell(control);
    value("%lf", target, label);
    // Written as "not above 0" instead of "0 or below", so that a value which is not a number is
    // refused too: each comparison with it is false.
    if (!(*target > 0.0))
      reader.RefuseValue(control, at, label, *target,
                         "a storage constant [time steps] must be above 0", kGlacierSectionCode);
  };
  // A value read at offset at that breaks rule (what is allowed and why) is refused.
  auto refuseUnless = [&](bool allowed, long at, const char* label, double v,
                          const std::string& rule) {
    if (!allowed) reader.RefuseValue(control, at, label, v, rule, kGlacierSectionCode);
  };
  atLeastZero(&g.cell.DDFice, "DDFice  for ");
  atLeastZero(&g.cell.DDFfirn, "DDFfirn for ");
  atLeastZero(&g.cell.DDFsnow, "DDFsnow for ");
  atLeastZero(&g.cell.MF, "MF  for ");
  // The seasonal radiation factors run between their minimum and maximum over the year.
  auto radiationPair = [&](double* low, double* high, const char* lowLabel, const char* highLabel) {
    atLeastZero(low, lowLabel);
    const long at = std::ftell(control);
    atLeastZero(high, highLabel);
    // Equal values are allowed and give a factor that stays the same all year. With a minimum of
    // 0.4, a maximum of 0.4 passes and 0.3 is refused, at the place of the maximum.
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
    const long at = std::ftell(control);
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
  // Static glaciers have no entries beyond this point. Their snow-on-glacier table has no line of
  // its own and borrows the name and write code of qglac. All later settings keep their defaults;
  // among them the read control stays 0, so MakeGrids fills the glacier grids instead of reading
  // them.
  if (!torrix::snow::IsDynamicGlacierMethod(m)) {
    g.qSnowOnGlac = {SnowOnIceName(g.qglac.fileName), g.qglac.code};
    file.Close();
    return;
  }
  table(g.qSnowOnGlac, "name of the qSnowOnGlac-statistic-file for ");
  {
    const long at = std::ftell(control);
    value("%d", &g.glacierReadControl, "read grid parameter for glacier model ");
    // The value itself is not changed. MakeGrids compares it with 1, so a 2 acts like a 0, as the
    // message says.
    if (g.glacierReadControl != 0 && g.glacierReadControl != 1)
      *base_.log
          << "WARNING: section [ice_firn], \"read grid parameter for glacier model\" "
          << g.glacierReadControl << " at " << reader.ControlFilePlace(control, at)
          << " is neither 0 (the glacier grids start from the glacier map) nor 1 (they start "
             "from their files): it is taken as 0"
          << "[end-entry]";
  }
  // The three values are scanned in one go and share this position in the messages. It is set anew
  // before each of the plain-scan lines that follow.
  long lineAt = std::ftell(control);
  // Any count other than 3 ends the set-up, the end of the file included. A text in place of the
  // second number gives 1, for instance, and leaves the other two at their defaults, which must
  // not be used as if they had been read.
  if (std::fscanf(control, "%d%lf%lf", &g.firn_levels, &g.firn_base, &g.deltafirnper100m) != 3)
    fatal({"\n------------- Fatal Error: -------------\n",
           "Could not read the three parameters firn_levels (int),\n",
           "firn_base (double), and deltafirnper100m (double)  \n",
           "for dynamic glacier modelling "});
  SkipRestOfLine(control);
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
  lineAt = std::ftell(control);
  if (std::fscanf(control, "%d%d", &g.GMBEvalDay, &g.GMBEvalMonth) != 2)
    fatal({"\n------------- Fatal Error: -------------\n",
           "Could not read the two parameters GMBEvalDay (int 1...31)\n",
           "and GMBEvalMonth (int 1..12) for dynamic glacier modelling "});
  SkipRestOfLine(control);
  // The yearly update comes on this date: a date no year has never comes.
  refuseUnless(g.GMBEvalMonth >= 1 && g.GMBEvalMonth <= 12, lineAt, "GMBEvalMonth", g.GMBEvalMonth,
               "the month of the yearly glacier update lies in 1 to 12");
  // The month is checked before the day because the limit of the day is looked up by month. The
  // year 2000 stands for a leap year: 29 February is accepted, 30 February and 31 April are not.
  refuseUnless(g.GMBEvalDay >= 1 && g.GMBEvalDay <= torrix::DaysInMonth(g.GMBEvalMonth, 2000),
               lineAt, "GMBEvalDay", g.GMBEvalDay,
               "the day of the yearly glacier update must exist in month " +
                   std::to_string(g.GMBEvalMonth) + " (1 to " +
                   std::to_string(torrix::DaysInMonth(g.GMBEvalMonth, 2000)) + ")");
  if (g.GMBEvalMonth == 2 && g.GMBEvalDay == 29)
    *base_.log << "WARNING: section [ice_firn], \"GMBEvalDay\" 29 of February at "
               << reader.ControlFilePlace(control, lineAt)
               << ": the glaciers are updated in leap years only[end-entry]";
  lineAt = std::ftell(control);
  if (std::fscanf(control, "%lf%lf%d%d", &g.VAscaling, &g.VAexponent, &g.numElevBands,
                  &g.extraWeightFactorBand0) != 4)
    fatal({"\n------------- Fatal Error: -------------\n",
           "Could not read the four parameters VAscaling, VAexponent, numElevBands and "
           "extraWeightFactorBand0\n",
           "for Volume-Area-Relation in dynamic glacier modelling "});
  SkipRestOfLine(control);
  // Volume and area follow V = c A^gamma: both must be above 0, or the area of a volume is
  // not a number; a glacier is cut into 1 or more elevation bands.
  refuseUnless(g.VAscaling > 0.0, lineAt, "VAscaling", g.VAscaling,
               "the volume-area scaling factor must be above 0");
  refuseUnless(g.VAexponent > 0.0, lineAt, "VAexponent", g.VAexponent,
               "the volume-area exponent must be above 0");
  refuseUnless(g.numElevBands >= 1 && g.numElevBands <= kMaxElevationBands, lineAt, "numElevBands",
               g.numElevBands,
               "a glacier has 1 to " + std::to_string(kMaxElevationBands) + " elevation bands");
  // 0 is a valid choice: the lowest band then changes once per pass like the others. A weight of 2
  // gives it three changes per pass, so the glacier gains or loses area faster at its tongue.
  refuseUnless(g.extraWeightFactorBand0 >= 0 && g.extraWeightFactorBand0 <= kMaxExtraWeight, lineAt,
               "extraWeightFactorBand0", g.extraWeightFactorBand0,
               "the extra weight of the lowest band lies in 0 to " +
                   std::to_string(kMaxExtraWeight));
  // Measured glaciers give exponents near 1.36 (1.375 in theory).
  if (g.VAexponent < 1.0 || g.VAexponent > 2.0)
    *base_.log << "WARNING: section [ice_firn], \"VAexponent\" " << g.VAexponent << " at "
               << reader.ControlFilePlace(control, lineAt)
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
  // The line must be present even in a run without a debris grid, because the entries are read by
  // position. Static glaciers do not get here and keep the default scaling of their cell settings.
  atLeastZero(&g.cell.debrisScaling,
              "global debris scaling factor (requirede when using a debris_on_glaciers grid) ");
  table(g.withoutGlaciersTable, "name of the sow statistics for snow on glacier for ");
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
  // Both temperature entries are read whatever the snow method is, as it is not known at this
  // point. MakeGrids receives it later and makes the two grids for energy-balance methods alone.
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
  const long at = std::ftell(control);
  // The scan fills temporaries that start with the defaults, and the number found decides what is
  // taken over. "1200 0.3" sets both values; "1200" followed by text sets the pack to 1200 and
  // leaves the size at 0.25; at the end of the file both defaults stay. The limits below are
  // checked in all three cases.
  double maxPack = g.maxSnowPackToCreateGlacier, relSize = g.relSizeNewGlacier;
  const int found = std::fscanf(control, "%lf%lf", &maxPack, &relSize);
  if (found >= 1) g.maxSnowPackToCreateGlacier = maxPack;
  if (found >= 2) g.relSizeNewGlacier = relSize;
  if (found != 2)
    *base_.log
        << "WARNING: \n------------- warning: -------------\n"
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
  if (found != EOF) SkipRestOfLine(control);
  file.Close();
}

// A joint call of all processes: gather, sum on process 0, broadcast. The counts of subbasins must
// agree everywhere, as they set the length of the buffer that is sent.
void torrix::snow::Glaciers::BuildSubbasinGlacierRecords(bool keepMarks) {
  // Process 0 sums the whole grid row by row, so that the shares do not depend on how the
  // cells are divided among processes; every process receives the records.
  std::vector<bool> marked(static_cast<std::size_t>(subbasinCount_) + 1, false);
  // The marks are saved before the records are cleared below. On the first call there are no
  // records yet, hence the limit on both lengths.
  if (keepMarks)
    for (std::size_t s = 0; s < records_.size() && s < marked.size(); ++s)
      marked[s] = records_[s].hasGlacier;
  // The sums must start from 0 again, or a later call would add the new shares on top of the old
  // ones.
  records_.assign(static_cast<std::size_t>(subbasinCount_) + 1, subbasinglacierrecord{});
  for (std::size_t s = 0; s < marked.size(); ++s)
    records_[s].hasGlacier = marked[s];
  double** fraction = base_.MPIGatherGridStrips(0, grids_.glacierGrid);
  double** sub = base_.MPIGatherGridStrips(0, subbasinGrid_);
  // Three numbers per record, with the mark as 1 or 0, so that one broadcast carries everything.
  // Record 0 travels along unused, which keeps the positions simple: subbasin 2 lies at 6, 7 and
  // 8.
  std::vector<double> packed(3 * records_.size(), 0.0);
  if (base_.processNumber == 0) {
    double** f = fraction ? fraction : grids_.glacierGrid;
    double** z = sub ? sub : subbasinGrid_;
    for (int r = 1; r <= base_.nrows; ++r)
      for (int c = 1; c <= base_.ncols; ++c) {
        // A cell without a share counts in neither sum, so the two sums of a subbasin together
        // give the number of its cells that have one. Cells with the shares 1, 0.25 and 0 give
        // 1.25 glacierized and 1.75 open, together 3.
        if (z[r][c] <= base_.nodata || f[r][c] == base_.nodata) continue;
        const int code = static_cast<int>(z[r][c]);
        // Keeps the look-up inside the index table. The test for an index of 0 or below then drops
        // codes that are no ranked subbasin.
        if (code < 0 || code > maxSubbasinCode_) continue;
        const int s = subbasinIndex_[static_cast<std::size_t>(code)];
        if (s <= 0) continue;
        const double g = std::clamp(f[r][c], 0.0, 1.0);
        subbasinglacierrecord& rec = records_[static_cast<std::size_t>(s)];
        // The mark is set here but not cleared, so one kept from the previous records outlives a
        // year in which the last glacier cell of the subbasin fell to 0.
        if (g > 0.0) rec.hasGlacier = true;
        rec.glacierFraction += g;
        rec.openFraction += 1.0 - g;
      }
    for (std::size_t s = 0; s < records_.size(); ++s) {
      packed[3 * s] = records_[s].hasGlacier ? 1.0 : 0.0;
      packed[3 * s + 1] = records_[s].glacierFraction;
      packed[3 * s + 2] = records_[s].openFraction;
    }
  }
  if (fraction) base_.FreeMatrix(fraction, 1, base_.nrows, 1, base_.ncols);
  if (sub) base_.FreeMatrix(sub, 1, base_.nrows, 1, base_.ncols);
  torrix::px::Barrier();
  torrix::px::Broadcast(packed, 0);
  for (std::size_t s = 0; s < records_.size(); ++s)
    records_[s] = {packed[3 * s] != 0.0, packed[3 * s + 1], packed[3 * s + 2]};
}

// Called after SetUp, whose method, file names and share grid it uses. The order inside matters as
// well: the firn and the packs are made first, then checked, then the copies of shares and codes
// are taken, and the glacier list comes at the end.
void torrix::snow::Glaciers::MakeGrids(int snowMethod) {
  if (!grids_.glacierGrid) return;
  const torrix::GlacierSection& g = settings_;
  const double* const* sub = subbasinGrid_;
  using Id = torrix::GlacierGrid;
  auto spec = [](Id id) -> const torrix::GridSpec& {
    return torrix::SpecOf(torrix::kGlacierGrids, id);
  };
  auto make = [&](Id id, const torrix::SnowGridFile& file, long first, long last, double value) {
    return kit_.grids
        .Make(spec(id), file.fileName, file.writeCode, first, last, value,
              torrix::OwnedGrids::Fill::ZoneCells, sub)
        .grid;
  };
  grids_.meltFirnGrid = make(Id::meltFirn, g.firn, base_.firstRow, base_.lastRow, 0.0);
  grids_.meltIceGrid = make(Id::meltIce, g.ice, base_.firstRow, base_.lastRow, 0.0);
  const bool dynamic = torrix::snow::IsDynamicGlacierMethod(g.cell.method);
  const bool energy = torrix::snow::IsEnergyBalanceMethod(snowMethod);
  const bool fromFiles = dynamic && g.glacierReadControl == 1;
  // One helper for both kinds of start. The third argument is the value of a grid made new, the
  // last one fills holes in a grid read from its file, and each call uses just one of the two.
  auto state = [&](Id id, const torrix::SnowGridFile& file, double value, double holeFill) {
    if (fromFiles) return kit_.grids.Read(spec(id), file.fileName, file.writeCode, holeFill).grid;
    return make(id, file, base_.firstRow, base_.lastRow, value);
  };
  if (dynamic) {
    // The firn stack: every level 1..L holds (z - firn_base) deltafirnper100m above firn_base,
    // the factor taken per metre as the section's users have always given it.
    torrix::OwnedGrid stack;
    stack.registryName = spec(Id::firnStack).name;
    stack.firstRow = base_.firstRow;
    stack.lastRow = base_.lastRow;
    // The entry is handed to the owner of the grids before it is filled, and the work goes on
    // through the reference to the kept entry. The local one has been moved from and is not used
    // again. The pointers stored in the class further down lend from this entry.
    torrix::OwnedGrid& kept = kit_.grids.Keep(std::move(stack));
    if (fromFiles) {
      kept.levels = base_.ReadStack(g.firnStack.fileName.c_str(), &kept.stack, false);
      // The number of levels in the file replaces the one in the section. The loops over the
      // levels, as in the value check below, would otherwise run past the stack or leave out its
      // upper levels.
      settings_.firn_levels = kept.levels;
    } else {
      kept.levels = g.firn_levels;
      kept.stack = base_.Alloc3DMatrix(base_.firstRow, base_.lastRow, 0, base_.ncols, g.firn_levels,
                                       base_.nrows);
      for (long r = base_.firstRow; r <= base_.lastRow; ++r)
        for (int c = 0; c <= base_.ncols; ++c) {
          double* level = kept.stack[r][c];
          // Column 0 exists in the stack but is no cell. The column test comes first, so the other
          // grids are not read there, and the column gets nodata in all levels.
          const bool cell = c >= 1 && sub[r][c] != base_.nodata &&
                            grids_.glacierGrid[r][c] != base_.nodata &&
                            grids_.glacierGrid[r][c] > 0.0;
          double total = 0.0;
          for (int k = 1; k <= g.firn_levels; ++k) {
            // With a firn base of 2000 m and an increase of 1, a cell at 2300 m gets 300 mm in
            // each level, and 1500 mm in total for 5 levels. At 1900 m the product is -100 and the
            // level becomes 0, not nodata, because the cell is still a glacier cell.
            level[k] = cell ? std::max(0.0, (base_.gridTable[2].data[r][c] - g.firn_base) *
                                                g.deltafirnper100m)
                            : base_.nodata;
            if (cell) total += level[k];
          }
          level[0] = cell ? total : base_.nodata;
        }
    }
    // A plain grid holding the same values as level 0, for users that know rows and columns but no
    // levels. It is a copy, so code that changes the firn total later must write both.
    kept.companion = base_.AllocMatrix(base_.firstRow, base_.lastRow, 0, base_.ncols, base_.nrows);
    for (long r = base_.firstRow; r <= base_.lastRow; ++r)
      for (int c = 0; c <= base_.ncols; ++c)
        kept.companion[r][c] = kept.stack[r][c][0];
    // Registered once the stack and its companion are complete, since the entry is passed on as it
    // stands here.
    kit_.grids.Register(kept, g.firnStack.fileName, g.firnStack.writeCode, fromFiles);
    grids_.firnStack = kept.stack;
    grids_.firnTotalGrid = kept.companion;
    grids_.massBalanceGrid = state(Id::massBalance, g.massBalance, 0.0, 0.0);
    grids_.oldMassBalanceGrid = state(Id::oldMassBalance, g.oldMassBalance, 0.0, 0.0);
    if (fromFiles)
      for (long r = base_.firstRow; r <= base_.lastRow; ++r)
        for (int c = 1; c <= base_.ncols; ++c) {
          double& now = grids_.massBalanceGrid[r][c];
          double& old = grids_.oldMassBalanceGrid[r][c];
          // Fills a gap in one balance from the other: nodata now and 120 before gives 120 in
          // both. If both are nodata, both stay so.
          if (now == base_.nodata && old != base_.nodata) now = old;
          if (old == base_.nodata && now != base_.nodata) old = now;
        }
  }
  // The snow on the glacierized part of a cell, for static glaciers too: the pack there is
  // another than the one beside the glacier.
  grids_.solidOnGlacierGrid = state(Id::solidOnGlacier, g.solidOnGlacier, 0.0, 0.0);
  grids_.liquidOnGlacierGrid = state(Id::liquidOnGlacier, g.liquidOnGlacier, 0.0, 0.0);
  grids_.totalOnGlacierGrid = state(Id::totalOnGlacier, g.totalOnGlacier, 0.0, 0.0);
  if (energy) {
    // A new grid starts with nodata, as no temperature has been computed yet, while a hole in a
    // file is filled with the melting point. With other snow methods the two pointers stay null.
    grids_.surfaceTemperatureOnGlacierGrid =
        state(Id::surfaceTemperatureOnGlacier, g.surftempOnGlacier, base_.nodata,
              torrix::snow::kMeltingPointK);
    grids_.packTemperatureOnGlacierGrid = state(Id::packTemperatureOnGlacier, g.snowtempOnGlacier,
                                                base_.nodata, torrix::snow::kMeltingPointK);
  }
  // Needs the firn stack, the three packs and the final number of levels, so it cannot move up.
  // For grids made new it looks at the debris factors alone.
  CheckGlacierGridValues(fromFiles);
  // A copy's file name is its own name: it is written only when a write code asks for it.
  auto copyOf = [&](Id id, double** from) {
    double** copy = make(id, torrix::SnowGridFile{std::string(spec(id).name), 0}, base_.firstRow,
                         base_.lastRow, 0);
    for (long r = base_.firstRow; r <= base_.lastRow; ++r)
      for (int c = 1; c <= base_.ncols; ++c)
        copy[r][c] = from[r][c];
    return copy;
  };
  // A copy of its own and not a second pointer to the same grid: the yearly update changes the
  // shares, and the old grid has to keep what they were before.
  grids_.glacierizedOldGrid = copyOf(Id::glacierizedOld, grids_.glacierGrid);
  if (dynamic) grids_.glacierCodesOldGrid = copyOf(Id::glacierCodesOld, grids_.glacierCodesGrid);
  grids_.meltOnGlacierGrid =
      make(Id::meltOnGlacier, g.meltOnGlacier, base_.firstRow, base_.lastRow, 0.0);
  grids_.evaporationOnGlacierGrid =
      make(Id::evaporationOnGlacier, g.evaporationOnGlacier, base_.firstRow, base_.lastRow, 0.0);
  // Comes last because the whole grids the list works on include the firn, the mass balances and
  // the old shares and codes made above.
  if (dynamic) SetUpGlacierList();
}

void torrix::snow::Glaciers::CheckGlacierGridValues(bool fromFiles) {
  // Each process checks the rows it computes; every process then fails or goes on.
  const int failure = torrix::px::Attempt([&] {
    auto refuse = [&](const std::string& what, const std::string& file, double v, long r, int c,
                      const char* rule) {
      *base_.log << "FATAL: the grid " << what << " (" << file << ") holds " << v << " at row " << r
                 << " and col " << c << ": " << rule << "[end-entry]";
      // The first bad value ends the scan of this process. Others may find one of their own in
      // their rows, so more than one message can appear for the same grid.
      throw kGlacierSectionCode;
    };
    auto inBasin = [&](long r, int c) { return subbasinGrid_[r][c] != base_.nodata; };
    // A debris factor scales the melt of ice: below 0 the ice would grow as it melts. Values
    // at or below nodata + 1 stand for no debris (factor 1).
    if (const gridentry* entry = EntryHolding(base_, grids_.debrisGrid)) {
      const gridentry& e = *entry;
      // The debris grid may cover other rows than the process computes, so the scan is cut to the
      // rows both have. With a nodata of -9999 a factor of -0.5 is refused, while -9999 and
      // -9998.5 count as no debris.
      for (long r = std::max<long>(base_.firstRow, e.firstRow);
           r <= std::min<long>(base_.lastRow, e.lastRow); ++r)
        for (int c = 1; c <= base_.ncols; ++c)
          if (inBasin(r, c) && grids_.debrisGrid[r][c] > base_.nodata + 1.0 &&
              grids_.debrisGrid[r][c] < 0.0)
            refuse("debris_on_glaciers", e.fileName, grids_.debrisGrid[r][c], r, c,
                   "the debris factor of ice melt is 0 or above");
    }
    // Leaves the scan and not the method, so the agreement below is still reached. Grids made new
    // hold 0 or, for the firn, at least 0 by construction and need no check.
    if (!fromFiles) return;
    // Water held as firn or snow on a glacier: none is 0, less than none is none a basin has.
    const torrix::GlacierSection& g = settings_;
    for (long r = base_.firstRow; r <= base_.lastRow; ++r)
      for (int c = 1; c <= base_.ncols; ++c) {
        if (!inBasin(r, c)) continue;
        // Runs to the number of levels taken from the file, which MakeGrids has stored before this
        // call.
        for (int k = 1; grids_.firnStack && k <= g.firn_levels; ++k)
          if (grids_.firnStack[r][c][k] != base_.nodata && grids_.firnStack[r][c][k] < 0.0)
            refuse(std::string(grids::kFirnWEStack) + ", level " + std::to_string(k),
                   g.firnStack.fileName, grids_.firnStack[r][c][k], r, c,
                   "the water equivalent of firn [mm] is 0 or above");
        const std::tuple<double**, const torrix::SnowGridFile*, const char*> packs[] = {
            {grids_.solidOnGlacierGrid, &g.solidOnGlacier, grids::kSolidSnowStorageOnGlacier},
            {grids_.liquidOnGlacierGrid, &g.liquidOnGlacier, grids::kLiquidSnowStorageOnGlacier},
            {grids_.totalOnGlacierGrid, &g.totalOnGlacier, grids::kTotalSnowStorageOnGlacier}};
        for (const auto& [grid, file, gridName] : packs)
          if (grid && grid[r][c] != base_.nodata && grid[r][c] < 0.0)
            refuse(gridName, file->fileName, grid[r][c], r, c,
                   "the snow on a glacier [mm] is 0 or above");
      }
  });
  // Each process must get here, with or without a failure of its own, because the agreement is a
  // joint call. A return placed outside the guarded part above would leave the others waiting.
  torrix::px::ThrowAgreedFailure(failure);
}
