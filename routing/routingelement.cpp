// routingclass: construction, its reservoirs and lakes, the set-up of its channels and the check
// of their areas, the channel routing of a step and the flush of the element's outputs.
#include "routing/routingelement.h"

#include "routing/reservoir/abstraction.h"

#include "core/diagstream.h"
#include "core/modulecontext.h"
#include "core/stringtools.h"
#include "core/tracertools.h"
#include "routing/lake/lakeelement.h"
#include "routing/reservoir/reservoir.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

namespace {
// Thrown as ints after the FATAL message, like the codes of the description parser.
constexpr int kChannelValueCode = 17;
constexpr double kAreaTolerance = 0.001; // [km2]
// Between kAreaTolerance and this share of the zone grid's area a difference is corrected with a
// notice; above it the run stops.
constexpr double kAreaMisfit = 0.01;     // largest relative difference that is adjusted
constexpr int kAreaMisfitCode = 41;
} // namespace

routingclass::routingclass(const torrix::ModuleContext& context, int subbasinCode, double area,
                           double outletAreaFactor, int zones, int intervals, double stepMinutes,
                           int upstreamCount, int sumTributaryCount, int inflowCount, int tracers,
                           const tracerdefinition* definitions)
    : modelobject(context), tgCode(subbasinCode), catchmentArea(area), areaFactor(outletAreaFactor),
      zoneCount(zones), subIntervals(intervals), timeStep(stepMinutes), olCount(upstreamCount),
      sumtribCount(sumTributaryCount), zlCount(inflowCount),
      tracerCount(definitions ? std::max(tracers, 0) : 0) {
  name = "routingmodel";
  TakeRunSettings(*context.settings);
  // Slot 0 stands for the routing subbasin itself and the channels begin at 1, hence the extra
  // slot in each of these arrays.
  const auto n = static_cast<std::size_t>(Channels() + 1);
  channelCode.assign(n, 0);
  channelCode[0] = tgCode;
  joinedCodes.assign(n, {});
  areaShare.assign(n, 0.0);
  params.assign(n, {});
  tableSettings.assign(n, {});
  recession.assign(n, {});
  channels.assign(n, {});
  states.assign(n, {});
  places.assign(n, {});
  // The channels are entered first; AddReservoir appends its stores behind them.
  for (int k = 1; k <= Channels(); ++k)
    parts.push_back({torrix::ElementKind::channel, k});
  const auto inflows = static_cast<std::size_t>(zlCount + 1);
  zlNumbers.assign(inflows, 0);
  zlModes.assign(inflows, 0);
  zlValues.assign(inflows, 0.0);
  zlFiles.resize(inflows);
  const auto t1 = static_cast<std::size_t>(tracerCount + 1);
  zlConcentrations.assign(inflows, std::vector<double>(t1, 0.0));
  tracerList.assign(t1, tracerdefinition{});
  // Factor 1 means no decay and stays in slot 0, as the tracers count from 1. definitions is read
  // from index 1 as well.
  decay.assign(t1, 1.0);
  for (int t = 1; t <= tracerCount; ++t) {
    tracerList[static_cast<std::size_t>(t)] = definitions[t];
    // The routing's own step: the channels and reservoirs decay by it once per step.
    decay[static_cast<std::size_t>(t)] = torrix::TracerDecayFactor(timeStep, definitions[t]);
  }
  elementFlow.assign(t1, 0.0);
}

// Destroying the owned reservoirs and abstractions needs their complete types, which are included
// here.
routingclass::~routingclass() = default;

void routingclass::AddReservoir(int code, const std::string& text, std::size_t position,
                                const std::string& place, const torrix::LakeGrids* lakeGrids,
                                int readGrids) {
  // With lake grids the store is a lake, its own kind; else a plain reservoir.
  std::unique_ptr<SP_class> reservoir;
  // A second, non-owning pointer for the steps only a lake has. It stays valid when the unique_ptr
  // is moved, since the object itself does not move.
  torrix::Lake* lake = nullptr;
  if (lakeGrids) {
    auto made = std::make_unique<torrix::Lake>();
    lake = made.get();
    reservoir = std::move(made);
  } else {
    reservoir = std::make_unique<SP_class>();
  }
  reservoir->Init(*log, tracerCount, tracerList.data(), tgCode, gridFiles.DefaultOutputDirectory);
  // The reservoir decays by the routing's step, as the channels do.
  reservoir->decay = decay;
  // The grids are attached before the parameters are read, and InitLake follows once both are
  // there.
  if (lake) lake->AttachLake(*lakeGrids);
  reservoir->ReadParameters(code, text, position, place);
  if (lake) lake->InitLake();
  reservoir->OpenOutputTable();
  if (lake) {
    // Decides which side sets the start state. With grids read in, the lake's volume follows from
    // the ponding grid; otherwise its own volume is first checked against the crest and then
    // written into the grid.
    if (readGrids != 0) {
      lake->VolumeFromPondingGrid();
    } else {
      lake->CheckStartBelowCrest();
      lake->LevelToPondingGrid(lake->Volume());
    }
  }
  reservoirs.push_back(std::move(reservoir));
  // The size after push_back is the store's number from 1, shared by lakes and plain reservoirs;
  // LakeOf subtracts the 1 again.
  parts.push_back({lake ? torrix::ElementKind::lake : torrix::ElementKind::reservoir,
                   static_cast<int>(reservoirs.size())});
}

// The cast is not checked at run time, so a part of another kind must not be passed.
torrix::Lake& routingclass::LakeOf(const torrix::ElementPart& part) const {
  // A part of the kind lake was added as one (AddReservoir).
  return static_cast<torrix::Lake&>(*reservoirs[static_cast<std::size_t>(part.number - 1)]);
}

// The lakes come in the order in which they were added; the pointers remain owned by reservoirs.
std::vector<torrix::Lake*> routingclass::Lakes() const {
  std::vector<torrix::Lake*> lakes;
  for (const torrix::ElementPart& part : parts)
    if (part.kind == torrix::ElementKind::lake) lakes.push_back(&LakeOf(part));
  return lakes;
}

void routingclass::InitReservoirRules(FILE* rulesFile, const std::string& rulesFileName,
                                      const long start[4]) {
  for (auto& r : reservoirs) {
    r->ReadRules(rulesFile, rulesFileName);
    // dTmin is in seconds and timeStep in minutes: a step of 15 min compares as 900 s.
    if (r->dTmin > 60.0 * timeStep)
      *log << "WARNING: reservoir " << r->code << " (SP " << r->code << " of routing subbasin "
           << tgCode << "): its dTmin of " << r->dTmin << " s is longer than the routing step of "
           << 60.0 * timeStep << " s; the rules are evaluated once per step[end-entry]";
    const double release =
        r->EvaluateRules(nullptr, 0.0, timeStep, {}, start[0], start[1], start[2], start[3]);
    // The first outflow cannot take more than the store holds in one step: a volume of 9000 over
    // 900 s allows at most 10. std::clamp needs an upper limit not below the lower one, so
    // Volume() must not be negative here.
    r->Qout = std::clamp(release, 0.0, r->Volume() / 60.0 / timeStep);
  }
}

void routingclass::InitChannel(int k, int code, const std::vector<int>& joined,
                               const torrix::ChannelParameters& values,
                               const torrix::WQTableSettings& table, const std::string& place) {
  const auto i = static_cast<std::size_t>(k);
  channelCode[i] = code;
  // The number k alone fixes the kind: 1..olCount is OL, then the SUMTRIB channels, then ZL. With
  // olCount 2 and sumtribCount 1 only k = 3 keeps joined codes; for other channels they are
  // dropped.
  joinedCodes[i] = k > olCount && k <= olCount + sumtribCount ? joined : std::vector<int>{};
  // params holds the bounded values, while the warnings and the WQ table below work from the
  // values as given.
  params[i] = torrix::WithLowerBounds(values);
  tableSettings[i] = table;
  places[i] = place;

  std::string label = k <= olCount ? "OL " : k <= olCount + sumtribCount ? "SUMTRIB " : "ZL ";
  label += std::to_string(code);
  // GCC 12 at -O3 warns of an overlapping copy in "literal" + std::string, which cannot
  // overlap (its bug 105329): a false warning that a user's Release build would stop on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int c : joinedCodes[i])
    label += "&" + std::to_string(c);
#pragma GCC diagnostic pop
  // The bounds keep the table buildable, but a channel 1 m long or 0.1 m wide routes nothing
  // like the river meant: the user is told which value was taken for which.
  for (int key : torrix::KeysBelowBounds(values)) {
    // kChannelLowerBounds and kChannelKeys share the index key. For the slope the message gives
    // the root of the bound, since the bound is stated for the square root.
    const double bound = torrix::kChannelLowerBounds[key];
    *log << "WARNING: routing subbasin " << tgCode << ", channel " << k << ": the "
         << torrix::kChannelKeys[key] << " is " << torrix::ChannelValue(values, key)
         << ", not a positive number; "
         << (key == torrix::kSlope
                 ? torrix::FormatText("its square root takes the lower bound %g", std::sqrt(bound))
                 : torrix::FormatText("its lower bound %g is taken", bound))
         << " instead (" << label << ", " << place << ")"
         << "[end-entry]";
  }

  // Always throws, so the code behind a call can rely on the tested condition.
  auto refuse = [&](int key, const std::string& why) {
    *log << "FATAL: routing subbasin " << tgCode << ", channel " << k << " (" << place << "): the "
         << torrix::kChannelKeys[key] << " " << why << "[end-entry]";
    throw kChannelValueCode;
  };
  const double given[2] = {params[i].storageMain, params[i].storageFlood};
  double factors[2] = {};
  for (int s = 0; s < 2; ++s) {
    factors[s] = torrix::RecessionFactor(given[s], timeStep);
    // Written as a negation so that a NaN factor is refused too. s serves as the key as well,
    // since the two storage values are the first two channel keys.
    if (!(factors[s] < 1.0))
      refuse(s, torrix::FormatText("%g h gives no recession over a step of %g min", given[s],
                                   timeStep));
  }
  recession[i] = {factors[0], factors[1]};

  const torrix::ChannelFault fault = torrix::BuildWQTable(values, table, channels[i]);
  if (fault.Failed()) {
    // Indexed by fault.key, so the order must be that of the channel keys. The slope is shown as
    // written, the others with their bounds applied.
    const double value[10] = {params[i].storageMain,    params[i].storageFlood,
                              params[i].widthMain,      params[i].widthFlood,
                              params[i].depthMain,      params[i].stricklerMain,
                              params[i].stricklerFlood, values.slope,
                              params[i].length,         params[i].area};
    // Key 8 is the length, the one value whose fault is reported as a travel time; the others are
    // reported as a velocity.
    const bool travel = fault.key == 8;
    refuse(fault.key,
           torrix::FormatText("%g gives %s %g at %g l/s/km2 (table point %d); a finite positive "
                              "%s is needed",
                              value[fault.key],
                              travel ? "a travel time [h] of" : "a velocity [m/s] of", fault.value,
                              channels[i].q[static_cast<std::size_t>(fault.point)], fault.point,
                              travel ? "travel time within the translation buffer" : "velocity"));
  }
  // Starts the channel without flow. It has to follow BuildWQTable, whose table it uses.
  InitChannelStorages(k, 0.0);
}

// Besides checking, this overwrites the subbasin's own abfrel entry with its whole catchment.
// Routing subbasins must therefore be handled from upstream to downstream, so that a tributary
// already contributes its full area, and each only once, or its tributaries would be added twice.
void routingclass::CheckAreas(double** abfrel, const int* zoneSlots) {
  // The negated comparison also catches NaN; infinity needs the second test.
  if (!(areaFactor > 0.0) || !std::isfinite(areaFactor)) {
    *log << "FATAL: routing subbasin " << tgCode << " (" << tgPlace << "): the area factor is "
         << areaFactor << "; a positive number is needed"
         << "[end-entry]";
    throw kChannelValueCode;
  }
  const int own = zoneSlots[tgCode];
  double sum = 0.0;
  for (int k = 0; k <= olCount; ++k) {
    const int z = zoneSlots[channelCode[static_cast<std::size_t>(k)]];
    // k = 0 is the subbasin's own area. A channel that leads to the same zone adds nothing, so
    // that this area is not counted twice.
    areaShare[static_cast<std::size_t>(k)] = k >= 1 && z == own ? 0.0 : abfrel[0][z];
    sum += areaShare[static_cast<std::size_t>(k)];
  }
  for (int k = olCount + 1; k <= olCount + sumtribCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    // A joined channel carries the areas of its first and all further tributaries. Inflow channels
    // have no area and keep the share 0.
    areaShare[i] = abfrel[0][zoneSlots[channelCode[i]]];
    for (int c : joinedCodes[i])
      areaShare[i] += abfrel[0][zoneSlots[c]];
    sum += areaShare[i];
  }
  // Scales the shares so that they add up to areaFactor: own 0.2 and a tributary of 0.3 give 0.4
  // and 0.6 with factor 1, or 0.8 and 1.2 with factor 2.
  for (int k = 0; k <= olCount + sumtribCount; ++k)
    areaShare[static_cast<std::size_t>(k)] =
        areaShare[static_cast<std::size_t>(k)] / sum * areaFactor;
  abfrel[0][own] = sum;
  abfrel[1][own] = areaFactor;

  // abfrel[0][0] is the area of the whole basin in km2; where it is not positive there is nothing
  // to compare with. A basin of 200 km2 and a sum of 0.5 give a zoneArea of 100.
  if (abfrel[0][0] > 0.0) {
    const double zoneArea = abfrel[0][0] * sum;
    if (catchmentArea < zoneArea - kAreaTolerance || catchmentArea > zoneArea + kAreaTolerance) {
      // For a zoneArea of 100 km2, a description with 100.5 is adjusted and one with 102 is
      // refused.
      if (!(std::fabs(catchmentArea - zoneArea) <= kAreaMisfit * zoneArea)) {
        std::string drains = std::to_string(tgCode);
        // Names the codes that entered the sum, so that the user can see which tributary is
        // missing or too many.
        for (int k = 1; k <= olCount + sumtribCount; ++k) {
          drains += ", " + std::to_string(channelCode[static_cast<std::size_t>(k)]);
          for (int c : joinedCodes[static_cast<std::size_t>(k)])
            drains += ", " + std::to_string(c);
        }
        *log << "FATAL: routing subbasin " << tgCode << " (" << tgPlace
             << "): its catchment area is " << catchmentArea << " km2 in the description, but "
             << zoneArea << " km2 in the zone grid (subbasins " << drains
             << " with their catchments); a tributary is missing or too many are named"
             << "[end-entry]";
        throw kAreaMisfitCode;
      }
      *log << "INFO: Basin " << tgCode << ": area in contr.file: " << catchmentArea
           << " <-> zone-grid " << zoneArea << " (adjusted to the latter)"
           << "[end-entry]";
      // The abstractions' limits keep their m3/s: their mm follow the new area.
      for (std::size_t i = 1; i < abstractions.size(); ++i) {
        AL_class& al = *abstractions[i];
        // A flow spread over a smaller area is a larger depth: 100.5 km2 adjusted to 100
        // multiplies the limits by 1.005. This must come before catchmentArea is overwritten, and
        // reaches only abstractions added before this call.
        al.Qmin *= catchmentArea / zoneArea;
        al.Qmax *= catchmentArea / zoneArea;
        al.areaValue = zoneArea;
      }
      catchmentArea = zoneArea;
    }
  }
}

// Resets the state of channel k: first the storages for a steady start with flow, then the
// concentrations. The channel's table must have been built by InitChannel.
void routingclass::InitChannelStorages(int k, double flow, const double* concentrations) {
  const auto i = static_cast<std::size_t>(k);
  torrix::InitChannelStorages(channels[i], subIntervals, timeStep, flow, states[i]);
  torrix::InitChannelConcentrations(tracerCount, concentrations, states[i]);
}

void routingclass::RouteChannel(int k, double* flow, double* const* concentrations) {
  const auto i = static_cast<std::size_t>(k);
  // Without tracers the concentrations are withheld, so the caller's pointer is then not used.
  torrix::RouteChannel(channels[i], recession[i], timeStep, states[i], flow,
                       tracerCount > 0 ? concentrations : nullptr, decay.data());
}

// Uses the recession factors along with the state, so InitChannel must have run for k.
double routingclass::ChannelWater(int k) const {
  const auto i = static_cast<std::size_t>(k);
  return torrix::ChannelWater(recession[i], states[i]);
}

double routingclass::ChannelTracer(int k, int t) const {
  const auto i = static_cast<std::size_t>(k);
  return torrix::ChannelTracer(recession[i], states[i], t);
}

double routingclass::WeightedMean(double x, double y, double a, double b) {
  // Absolute weights keep flows of opposite sign from cancelling, so the result lies between x and
  // y: x = 2, y = 5, a = 1, b = -3 gives (2 + 15) / 4 = 4.25. Two zero weights give 0 instead of a
  // division by zero.
  const double w = std::fabs(a) + std::fabs(b);
  return w == 0.0 ? 0.0 : (std::fabs(a) * x + std::fabs(b) * y) / w;
}

void routingclass::SetAblaufModus(int code, const std::string& description,
                                  const std::string& place, long year, long month, long day,
                                  long hour) {
  auto al = std::make_unique<AL_class>();
  // Passes the catchment area as it stands now. CheckAreas later corrects the limits of the
  // abstractions, so they should be added before it.
  al->Init(log, &tracerList, tracerCount, tgCode, gridFiles.InitialStateDirectory,
           gridFiles.DefaultOutputDirectory, catchmentArea, areaFactor, timeStep);
  std::istringstream text(description);
  al->ReadModus(code, text, place, year, month, day, hour);
  if (abstractions.empty()) abstractions.emplace_back(); // index 0 holds no element
  // The plain pointer has to be taken before the move below, which leaves al empty.
  abstractionView.push_back(al.get());
  abstractions.push_back(std::move(al));
  // Rebuilt in full each time, with 0 in front, so that alCodes[i] belongs to abstractions[i].
  alCodes.assign(1, 0);
  for (std::size_t i = 1; i < abstractions.size(); ++i)
    alCodes.push_back(abstractions[i]->code);
}

void routingclass::ReadAbstractionRules(FILE* file, const std::string& fileName) {
  // Starts at 1 because slot 0 holds a null pointer; with no abstractions the loop does not run.
  for (std::size_t i = 1; i < abstractions.size(); ++i)
    abstractions[i]->ReadRules(file, fileName);
}

void routingclass::FlushElementOutputs() {
  for (std::size_t i = 1; i < abstractions.size(); ++i)
    abstractions[i]->FlushBuffers(1);
  // Unlike the abstractions, the reservoirs are stored from index 0 without an empty slot, so all
  // entries are visited.
  for (auto& reservoir : reservoirs)
    reservoir->FlushBuffers(1);
}
