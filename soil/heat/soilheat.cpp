// The soil heat of the soil model; see soil/heat/soilheat.h.
#include "soil/heat/soilheat.h"

#include "core/diagstream.h"
#include "core/modelobject.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace torrix {

namespace {

// What a basin's soil can have, per value of [heat_transfer]; the bounds are in the units of
// the section. Values of water and ice are constants of nature: another value is legal (a
// calibration may move them) but unusual, and warned about beyond kNaturalSpread of nature's.
struct HeatTransferRule {
  // The key does double duty: ReadHeatTransferSection hands it to ReadParameter for the line it
  // reads, and CheckHeatTransferValues names it in refusals and warnings. The blanks at both ends
  // belong to the text.
  const char* key;
  double low, high; // refused outside [low, high]; low itself refused with lowOpen
  bool lowOpen;
  const char* rule; // why, for the refusal
  double natural;   // the value of nature, 0 for none
};

// A share of the natural value, not an absolute distance. For the heat capacity of water, 4187,
// the tolerance is 837.4, so values from about 3350 to 5024 pass without a warning.
constexpr double kNaturalSpread = 0.2;

// The position of an entry is its only link to the setting it describes: the same index picks the
// rule, the target pointer and the recorded line start. A new or moved entry needs the same change
// in the targets array of ReadHeatTransferSection. Two entries swapped here alone would still
// compile, and each value would then be held against the other's bounds.
const HeatTransferRule kHeatTransferRules[] = {
    {" dTModLowBoundBase ", -60.0, 60.0, false,
     "the temperature of the deep soil at sea level lies within -60 and 60 degC", 0.0},
    {" dTModLapseRate ", -0.1, 0.1, false,
     "the lower boundary changes by at most 0.1 K per m of elevation (100 K per km)", 0.0},
    {" dTModCDrySoil ", 0.0, HUGE_VAL, true,
     "a heat capacity [J/(kg K)] is above 0; it stands for every soil layer without its own", 0.0},
    {" dTModRhoDrySoil ", 0.0, HUGE_VAL, true,
     "a density [kg/m3] is above 0; it stands for every soil layer without its own", 0.0},
    {" dTModLamDrySoil ", 0.0, HUGE_VAL, true,
     "a thermal conductivity [W/(m K)] is above 0; it stands for every soil layer without its "
     "own",
     0.0},
    {" dTModKmin ", 0.0, HUGE_VAL, true,
     "a conductivity of frozen soil [m/s] is above 0: its logarithm is taken", 0.0},
    {" dTModLamWat ", 0.0, HUGE_VAL, true,
     "the thermal conductivity of water [W/(m K)] is above 0; 0 or less gives NaN temperatures",
     0.5562},
    {" dTModLamIce ", 0.0, HUGE_VAL, true, "the thermal conductivity of ice [W/(m K)] is above 0",
     2.33},
    {" dTModCWater ", 0.0, HUGE_VAL, true,
     "the heat capacity of water [J/(kg K)] is above 0; 0 divides the heat step by 0", 4187.0},
    {" dTModCIce20 ", 0.0, HUGE_VAL, true, "the heat capacity of ice [J/(kg K)] is above 0",
     1940.0},
    {" dTModCIce0 ", 0.0, HUGE_VAL, true, "the heat capacity of ice [J/(kg K)] is above 0", 2090.0},
    {" dTModLatHeat ", 0.0, HUGE_VAL, true,
     "the latent heat of fusion [J/kg] is above 0; a negative one releases heat on thawing",
     334000.0},
    {" dTModRhoWater ", 0.0, HUGE_VAL, true,
     "the density of water [kg/m3] is above 0; 0 takes the water out of the heat balance", 1000.0},
    {" dTModFactor ", 0.0, HUGE_VAL, true,
     "the factor of the freezing curves is above 0; with 0 the soil never freezes", 0.0},
    {" dTModSEForStat ", 0.0, 1.0, false,
     "the liquid share that marks a frozen layer lies within 0 and 1", 0.0},
    {" dTModShortestStep ", 0.0, HUGE_VAL, true,
     "the heat sub-steps of a cell are bounded by a length in seconds above 0; with 0 or less "
     "their division would never end",
     0.0},
    {" dTModLongestStep ", 0.0, HUGE_VAL, true,
     "the heat sub-steps of a cell are bounded by a length in seconds above 0; with 0 or less "
     "their division would never end",
     0.0},
    {" dTModNFactorFreezing ", 0.0, HUGE_VAL, false,
     "an n-factor scales the air temperature to the surface's and is 0 or above", 0.0},
    {" dTModNFactorThawing ", 0.0, HUGE_VAL, false,
     "an n-factor scales the air temperature to the surface's and is 0 or above", 0.0},
};

// The doubles of [heat_transfer] (targets, in the order of kHeatTransferRules; at, where each
// line starts) against what a basin's soil can have: a value outside is refused naming its key,
// value and line (code 17); a constant of water or ice more than 20 % from nature's is warned
// about.
void CheckHeatTransferValues(const SectionReader& module, const SoilHeatSettings& settings,
                             double* const* targets, const long* at) {
  // The reader built below copies the module's log, file and names but carries this header, so
  // that its messages name the section.
  const std::string header = "[heat_transfer]";
  FILE* const controlFile = module.controlFile;
  const SectionReader reader{module.log, controlFile, module.controlFileName, module.name, header};
  // Both positions are found in the loop by comparing addresses with the settings, so the later
  // check of the pair doesn't depend on where the two step lengths stand in the table.
  std::size_t shortest = 0, longest = 0;
  for (std::size_t i = 0; i < std::size(kHeatTransferRules); ++i) {
    const HeatTransferRule& r = kHeatTransferRules[i];
    const double v = *targets[i];
    if (targets[i] == &settings.dTModShortestStep) shortest = i;
    if (targets[i] == &settings.dTModLongestStep) longest = i;
    // The upper bound is inclusive, and so is the lower one unless lowOpen is set: 0 passes for "
    // dTModSEForStat " but is refused for " dTModKmin ". An upper bound of HUGE_VAL leaves the
    // value unlimited above.
    if (v < r.low || v > r.high || (r.lowOpen && v == r.low))
      reader.RefuseValue(controlFile, at[i], r.key, v, r.rule, kControlFileErrorCode);
    // Entries with natural 0 skip this test. For the density of water the tolerance is 0.2 x 1000
    // = 200: 1100 passes silently, while 1250 is logged and still used.
    if (r.natural > 0.0 && std::fabs(v - r.natural) > kNaturalSpread * r.natural)
      *module.log << "WARNING: section " << header << ", \"" << std::string(r.key) << "\" " << v
                  << " at " << reader.ControlFilePlace(controlFile, at[i]) << " is more than "
                  << 100.0 * kNaturalSpread << " % from nature's " << r.natural << "[end-entry]";
  }
  // The sub-steps are divided until they are no longer than the longest and kept at least the
  // shortest: a shortest above the longest leaves no length for them.
  if (settings.dTModShortestStep > settings.dTModLongestStep)
    reader.RefuseValue(controlFile, at[shortest], kHeatTransferRules[shortest].key,
                       settings.dTModShortestStep,
                       "the shortest heat sub-step is at most the longest (" +
                           FormatText("%.10g", settings.dTModLongestStep) + " s at " +
                           reader.ControlFilePlace(controlFile, at[longest]) + ")",
                       kControlFileErrorCode);
}

} // namespace

// The calls follow the order of the lines in the section, because each read continues where the
// one before left the file. Inserting, dropping or moving a call shifts what the later ones get.
void SoilHeat::ReadHeatTransferSection(const SectionReader& module,
                                       const std::string& outputDirectory) {
  // With false as the second argument a missing section is no error here; the method returns and
  // the settings keep their defaults. ReadPermafrostSection passes true, as its section must
  // exist.
  if (!module.FindSection("[heat_transfer]", false)) return;
  SoilHeatSettings& h = settings;
  FILE* const controlFile = module.controlFile;
  std::string line;
  // The first value goes into a local variable, so that a mode of 0 or less leaves
  // heatTransferMode and the other settings untouched. On() then stays false on default settings,
  // and the rest of the section isn't read.
  int mode = 0;
  module.ReadParameter(controlFile, "%d", &mode, "", line);
  if (mode <= 0) return;
  h.heatTransferMode = mode;
  module.ReadParameter(controlFile, "%d", &h.heatTransferMethod,
                       " method of heat transfer modelling ", line);
  // Two values of the section have no use here but must still be read, or the parameters after
  // them would be taken from the wrong lines.
  int unused = 0;
  module.ReadParameter(controlFile, "%d", &unused, "", line);
  module.ReadParameter(controlFile, "%d", &unused, "", line);
  // In the section's order, the order of kHeatTransferRules, which holds their keys.
  double* const targets[] = {&h.dTModLowBoundBase,  &h.dTModLapseRate,   &h.dTModCDrySoil,
                             &h.dTModRhoDrySoil,    &h.dTModLamDrySoil,  &h.dTModKmin,
                             &h.dTModLamWat,        &h.dTModLamIce,      &h.dTModCWater,
                             &h.dTModCIce20,        &h.dTModCIce0,       &h.dTModLatHeat,
                             &h.dTModRhoWater,      &h.dTModFactor,      &h.dTModSEForStat,
                             &h.dTModShortestStep,  &h.dTModLongestStep, &h.dTModNFactorFreezing,
                             &h.dTModNFactorThawing};
  // This catches a target or rule added on one side only. It compares the counts, not the order,
  // which has to be kept by hand.
  static_assert(std::size(targets) == std::size(kHeatTransferRules));
  long at[std::size(targets)] = {};
  for (std::size_t i = 0; i < std::size(targets); ++i) {
    // The position is taken before the read, so it marks the start of the line that holds value i.
    // After the read the file would already stand at the next parameter, and a refusal would name
    // the wrong place.
    at[i] = std::ftell(controlFile);
    module.ReadParameter(controlFile, "%lf", targets[i], kHeatTransferRules[i].key, line);
  }
  // The check waits until all values are in, because the shortest sub-step is also compared with
  // the longest, which is read after it. The values already stand in settings by then.
  CheckHeatTransferValues(module, h, targets, at);
  module.ReadParameter(controlFile, "%s", &h.temperatureFileName,
                       "Name of the temperature-file in ", line);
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
  // Of the file names read here, this one alone gets the output directory in front; those of the
  // statistics, stack and thaw-depth grid stay as written in the section.
  modelobject::ExpandFileName(outputDirectory, h.temperatureFileName);
}

bool SoilHeat::ReadsPermafrostSection(modelobject& module) const {
  // An active heat transfer settles the answer before any lookup. This needs heatTransferMode as
  // read, so ReadHeatTransferSection has to come first.
  if (settings.heatTransferMode > 0) return false;
  // A local grid set is used for the question, so the member grids_ and the pointers for the step
  // stay unchanged.
  GridSet<SoilHeatGrid> permafrost(kSoilHeatGrids);
  for (SoilHeatGrid id : {SoilHeatGrid::permafrostThawDepth, SoilHeatGrid::snowFreeDays,
                          SoilHeatGrid::thawCoefficient})
    permafrost.Need(id);
  permafrost.Resolve(module);
  // One missing grid is enough for false: with the thaw depth and the snow-free days present but
  // no thaw coefficient, the section isn't read.
  return permafrost.Has(SoilHeatGrid::permafrostThawDepth) &&
         permafrost.Has(SoilHeatGrid::snowFreeDays) &&
         permafrost.Has(SoilHeatGrid::thawCoefficient);
}

void SoilHeat::ReadPermafrostSection(const SectionReader& module) {
  module.FindSection("[permafrost]", true);
  FILE* const controlFile = module.controlFile;
  std::string line, text;
  // The placeholders take the values that stand before the reduced conductivity. They are read
  // with the types the lines hold, to bring the file to the one parameter that is kept.
  int unusedInt = 0;
  double unused = 0.0;
  module.ReadParameter(controlFile, "%d", &unusedInt, "", line);
  module.ReadParameter(controlFile, "%lf", &unused, "", line);
  module.ReadParameter(controlFile, "%lf", &unused, "", line);
  module.ReadParameterPair(controlFile, "%s%d", &text, &unusedInt, "", line);
  // As in the heat section, the line start is noted before reading, for use in a refusal.
  const long kSatAt = std::ftell(controlFile);
  module.ReadParameter(controlFile, "%lf", &settings.reducedKSat, "reduced k_sat (in m/s)", line);
  const std::string header = "[permafrost]";
  // 0 is accepted, unlike for " dTModKmin ", whose logarithm is taken. A value of 0 makes the
  // frozen layers conduct nothing.
  if (settings.reducedKSat < 0.0)
    SectionReader{module.log, controlFile, module.controlFileName, module.name, header}.RefuseValue(
        controlFile, kSatAt, "reduced k_sat (in m/s)", settings.reducedKSat,
        "a conductivity of frozen ground [m/s] is 0 or above", kControlFileErrorCode);
  // Set after the check, so the flag stands for a section that was read to its end with a usable
  // conductivity.
  settings.permafrostRead = true;
}

} // namespace torrix
