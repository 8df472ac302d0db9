// The soil heat of the soil model; see soil/soilheat.h.
#include "soil/soilheat.h"

#include "core/modelobject.h"
#include "core/sectionreader.h"

#include <cstdio>
#include <string>

namespace torrix {

// Reads the section's entries one after another from the shared control file, so the order of the
// calls is the order of the entries. Without the section, or with a mode of 0 or less, the
// settings keep the values they had.
void SoilHeat::ReadHeatTransferSection(modelobject& module) {
  if (!module.FindSection("[heat_transfer]", false)) return;
  SoilHeatSettings& h = settings;
  FILE* const controlFile = module.controlFile;
  std::string line;
  // The mode goes into a local first, so that a value of 0 or less ends the reading before any
  // setting is touched.
  int mode = 0;
  module.ReadParameter(controlFile, "%d", &mode, "", line);
  if (mode <= 0) return;
  h.heatTransferMode = mode;
  module.ReadParameter(controlFile, "%d", &h.heatTransferMethod,
                       " method of heat transfer modelling ", line);
  // These two integers are read only to move past them; without the two calls the values below
  // would be taken from the wrong entries.
  int unused = 0;
  module.ReadParameter(controlFile, "%d", &unused, "", line);
  module.ReadParameter(controlFile, "%d", &unused, "", line);
  // Pairs the label of an entry with the setting it fills. The rows are read from first to last,
  // so moving a row changes which entry lands in which setting.
  struct Value {
    const char* key;
    double* target;
  };
  const Value values[] = {{" dTModLowBoundBase ", &h.dTModLowBoundBase},
                          {" dTModLapseRate ", &h.dTModLapseRate},
                          {" dTModCDrySoil ", &h.dTModCDrySoil},
                          {" dTModRhoDrySoil ", &h.dTModRhoDrySoil},
                          {" dTModLamDrySoil ", &h.dTModLamDrySoil},
                          {" dTModKmin ", &h.dTModKmin},
                          {" dTModLamWat ", &h.dTModLamWat},
                          {" dTModLamIce ", &h.dTModLamIce},
                          {" dTModCWater ", &h.dTModCWater},
                          {" dTModCIce20 ", &h.dTModCIce20},
                          {" dTModCIce0 ", &h.dTModCIce0},
                          {" dTModLatHeat ", &h.dTModLatHeat},
                          {" dTModRhoWater ", &h.dTModRhoWater},
                          {" dTModFactor ", &h.dTModFactor},
                          {" dTModSEForStat ", &h.dTModSEForStat},
                          {" dTModShortestStep ", &h.dTModShortestStep},
                          {" dTModLongestStep ", &h.dTModLongestStep},
                          {" dTModNFactorFreezing ", &h.dTModNFactorFreezing},
                          {" dTModNFactorThawing ", &h.dTModNFactorThawing}};
  long shortestAt = 0, longestAt = 0;
  for (const Value& v : values) {
    // The position is taken before the read, so that a refusal further down can refer to the place
    // where the value stands. The two step bounds are recognised by the address of their target,
    // not by their label.
    const long at = std::ftell(controlFile);
    if (v.target == &h.dTModShortestStep) shortestAt = at;
    if (v.target == &h.dTModLongestStep) longestAt = at;
    module.ReadParameter(controlFile, "%lf", v.target, v.key, line);
  }
  // A cell's heat sub-steps are divided until they are no longer than the longest: a bound of
  // 0 or less would never let that end.
  const std::string header = "[heat_transfer]";
  const SectionReader reader{module.log, controlFile, module.controlFileName, module.name, header};
  // This table copies the two bounds, so it has to be built after the loop above has filled them.
  const struct {
    const char* key;
    double value;
    long at;
  } bounds[] = {{" dTModShortestStep ", h.dTModShortestStep, shortestAt},
                {" dTModLongestStep ", h.dTModLongestStep, longestAt}};
  // Written as a negated comparison so that a NaN is refused as well as 0 and negative values; a
  // plain test for 0 or less would let NaN through.
  for (const auto& b : bounds)
    if (!(b.value > 0.0))
      reader.RefuseValue(controlFile, b.at, b.key, b.value,
                         "the heat sub-steps of a cell are bounded by a length in seconds above "
                         "0; with 0 or less their division would never end",
                         17);
  module.ReadParameter(controlFile, "%s", &h.temperatureFileName,
                       "Name of the temperature-file in ", line);
  // File name and write code are taken by one call here, whereas the stack and the thaw depth grid
  // below use a separate call for each.
  module.ReadParameterPair(controlFile, "%s%d", &h.thawStatistics.fileName,
                           &h.thawStatistics.writeCode, "name of the temperstatfiles in ", line);
  module.ReadParameter(controlFile, "%s", &h.temperatureStack.fileName,
                       "name of the temper-stacks in ", line);
  module.ReadParameter(controlFile, "%d", &h.temperatureStack.writeCode, "Writecode temper in ",
                       line);
  module.ReadParameter(controlFile, "%s", &h.thawDepthGrid.fileName,
                       "name of the thawdepth-grid (heat-tr.mod.) in ", line);
  module.ReadParameter(controlFile, "%d", &h.thawDepthGrid.writeCode,
                       "Writecode thawdepth (heat-tr.mod.) in ", line);
  // Only the temperature file's name is expanded with the default output directory at this point,
  // and only after it has been read; the other names stay as read.
  modelobject::ExpandFileName(module.gridFiles.DefaultOutputDirectory, h.temperatureFileName);
}

// Depends on the heat transfer mode, so ReadHeatTransferSection has to run first. With heat
// transfer on, the answer is false without a grid lookup; otherwise all three grids must be found.
bool SoilHeat::ReadsPermafrostSection(modelobject& module) const {
  return settings.heatTransferMode <= 0 && module.FindGrid("PermafrostThawDepth", false) > 0 &&
         module.FindGrid("SnowFreeDaysGrid", false) > 0 &&
         module.FindGrid("ThawCoeffPermaFrost", false) > 0;
}

// Keeps a single value of the section, the reduced conductivity. The four reads before it go to
// throwaway variables and serve to bring the file position to that entry.
void SoilHeat::ReadPermafrostSection(modelobject& module) {
  module.FindSection("[permafrost]", true);
  FILE* const controlFile = module.controlFile;
  std::string line, text;
  int unusedInt = 0;
  double unused = 0.0;
  module.ReadParameter(controlFile, "%d", &unusedInt, "", line);
  module.ReadParameter(controlFile, "%lf", &unused, "", line);
  module.ReadParameter(controlFile, "%lf", &unused, "", line);
  module.ReadParameterPair(controlFile, "%s%d", &text, &unusedInt, "", line);
  module.ReadParameter(controlFile, "%lf", &settings.reducedKSat, "reduced k_sat (in m/s)", line);
  // Set last, after the conductivity has been read, so the flag marks reducedKSat as coming from
  // the control file.
  settings.permafrostRead = true;
}

} // namespace torrix
