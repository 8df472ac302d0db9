// The permafrost part's set-up (section "[permafrost]") and its share of a cell's step.
#include "snow/permafrost.h"

#include "core/diagstream.h"
#include "core/modulekit.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"
#include "core/teilmod.h"

#include <cstdio>
#include <string>

namespace {

// [permafrost]: beyond these a value is legal but told.
constexpr double kDaysPerYear = 366.0;
constexpr double kDeepestSnowFreePack = 100.0; // [mm]

} // namespace

// Looks up the grids in two stages. When either switching grid is absent it returns before the
// section is read, and snowFreeDaysGrid_ stays null, which is what On() tests. Otherwise it takes
// or makes the day counters, reads the section and registers the thaw-depth table.
void torrix::snow::Permafrost::SetUp() {
  teilmodellklasse& base = kit_.base;
  using Id = torrix::PermafrostGrid;
  torrix::GridSet<Id> grids(torrix::kPermafrostGrids);
  grids.Need(Id::thawCoefficient);
  grids.Need(Id::thawDepth);
  grids.Resolve(base);
  if (!grids.Has(Id::thawCoefficient) || !grids.Has(Id::thawDepth)) return;
  // These grids are asked for only once the part is known to be on, so a run without permafrost
  // does not need them.
  for (Id id : {Id::snowFreeDays, Id::snowCoverDays, Id::rootDepth})
    grids.Need(id);
  grids.Resolve(base);
  // A day counter that another module has registered is shared; only a missing one is made, for
  // the rows of this process's band.
  auto takeOrMake = [&](Id id) {
    if (double** taken = grids[id]) return taken;
    return kit_.grids
        .Make(torrix::SpecOf(torrix::kPermafrostGrids, id), "", 0, base.firstRow, base.lastRow, 0.0)
        .grid;
  };
  snowFreeDaysGrid_ = takeOrMake(Id::snowFreeDays);
  snowCoverDaysGrid_ = takeOrMake(Id::snowCoverDays);
  thawCoefficientGrid_ = grids[Id::thawCoefficient];
  thawDepthGrid_ = grids[Id::thawDepth];
  rootDepthGrid_ = grids[Id::rootDepth];

  torrix::ControlSection file(base.log, base.controlFileName, base.name);
  file.FindSection("[permafrost]", true);
  const torrix::SectionReader reader = file.Reader();
  FILE* const control = file.File();
  std::string line;
  const std::string section = "permafrost";
  // Each call reads on from the current position in the control file, so the order of the calls
  // below is the order of the entries in the section.
  auto value = [&](const char* format, torrix::ParameterTarget target, const char* label) {
    reader.ReadParameter(control, format, target, (std::string(label) + section).c_str(), line);
  };
  value("%d", &settings_.method, "Permafrost-Method for ");
  // The message goes to the log before the throw, since the exception carries only the code.
  if (settings_.method != 1) {
    *base.log << "FATAL: method for permafrost melt must be 1 (alpha*sqrt(time))"
              << " (section [permafrost] of " << base.controlFileName << ")"
              << "[end-entry]";
    throw torrix::snow::kGlacierSectionCode;
  }
  // Days of snow cover and a snow pack [mm] count from 0; the ground thaws and refreezes within
  // a year, and a pack that hides the ground is a few millimetres.
  auto counted = [&](double* target, const char* key, const char* refusal, double usual,
                     const std::string& warning) {
    // The position is taken before the read, so that a message can point to the place of the value
    // and not to what follows it.
    const long at = std::ftell(control);
    value("%lf", target, (std::string(key) + " for ").c_str());
    if (*target < 0.0)
      reader.RefuseValue(control, at, key, *target, refusal, torrix::snow::kGlacierSectionCode);
    if (*target > usual)
      *base.log << "WARNING: section [permafrost], \"" << key << "\" " << *target << " at "
                << reader.ControlFilePlace(control, at) << ": " << warning << "[end-entry]";
  };
  counted(&settings_.cell.Min_Snow_Age_Refreeze, "Min_Snow_Age_Refreeze",
          "the days of snow cover after which the ground refreezes are 0 or more", kDaysPerYear,
          "a snow cover longer than a year before the ground refreezes; the thaw depth is kept "
          "through every winter");
  counted(&settings_.cell.Max_SWE_SnowFree, "Max_SWE_SnowFree",
          "the snow pack [mm] that still counts as no snow cover is 0 or more",
          kDeepestSnowFreePack,
          "a snow pack of up to that many mm counts as no snow cover, more than " +
              torrix::FormatText("%g", kDeepestSnowFreePack) + " mm hides the ground");
  reader.ReadParameterPair(control, "%s%d", &settings_.thawDepthTable.fileName,
                           &settings_.thawDepthTable.code,
                           ("name of thaw depth statistics file " + section).c_str(), line);
  value("%lf", &settings_.reducedKsat, "reduced k_sat (in m/s)");
  // The table can be added only now, because its file name and write code were read just above.
  kit_.addTable(settings_.thawDepthTable, "thaw_depth_in_m_", 4, thawDepthGrid_);
  file.Close();
}

// Copies the cell's state into a PermafrostCell, lets PermafrostThaw change it and writes all four
// values back, the root depth included. The grids are used without a test, so it may be called
// only when On() is true.
void torrix::snow::Permafrost::StepCell(int r, int c, double total, double stepsPerDay) const {
  PermafrostCell p{snowCoverDaysGrid_[r][c], snowFreeDaysGrid_[r][c], thawDepthGrid_[r][c],
                   rootDepthGrid_[r][c]};
  // The thaw coefficient is passed by itself and not as part of p; it is not written back.
  PermafrostThaw(settings_.cell, total, stepsPerDay, thawCoefficientGrid_[r][c], p);
  snowCoverDaysGrid_[r][c] = p.coverDays;
  snowFreeDaysGrid_[r][c] = p.freeDays;
  thawDepthGrid_[r][c] = p.thawDepth;
  rootDepthGrid_[r][c] = p.rootDepth;
}
