// Reading [soil_table]: old one-line entries and keyed entries of method MultipleHorizons.
#include "tables/soiltable.h"

#include "core/diagstream.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"
#include "tables/keyedblock.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// Turns the soil section of the control file into one record per soil type. ReadSoilTable finds
// the form of each entry and hands it to ParseSoilEntry (keyed block) or ParseSoilEntryOldFormat
// (values in a fixed order on one line). For a layered entry both check the values through
// EntryValues, size the layers, fill them and call BuildTables, and both lower the conductivity
// with depth. A failure is written to the log first and then leaves as a thrown int; the parsers
// catch the codes of the inner checks, add the text of the entry and throw 29 or 30.
constexpr const char* kSection = "[soil_table]";
constexpr int kKeyedFailure = 29;
constexpr int kOldFailure = 30;
constexpr double kTopLayer = 0.05;          // thickness of the top layer of an old entry [m]
constexpr double kMmPerHourToMPerS = 3.6e6; // mm/h = m/s * 3.6e6
using Occurrence = torrix::KeyedBlock::Occurrence;

// "FATAL: Soil table code <code>: some values could not be read\n<text>", code 29.
[[noreturn]] void KeyedEntryUnreadable(diagstream* log, int code, const std::string& text) {
  *log << "FATAL: Soil table code " << code << ": some values could not be read\n"
       << text << "[end-entry]";
  throw kKeyedFailure;
}

// "FATAL: soil table code <code>: some values could not be read\n<line>", code 30.
[[noreturn]] void OldEntryUnreadable(diagstream* log, int code, const std::string& line) {
  *log << "FATAL: soil table code " << code << ": some values could not be read\n"
       << line << "[end-entry]";
  throw kOldFailure;
}

// Both call sites fill it by position, so the order of the fields matters: with two of them
// swapped the code would still compile and check the wrong value.
struct LayerValues {
  double ksat;     // [m/s]
  double thetaSat; // [m3/m3]
  double thetaRes; // [m3/m3]
  double alpha;    // [1/m]
  double n;        // [-]
};

// The soil type and where its entry stands, for the messages that refuse one of its values.
struct EntryValues {
  const soil_table_entry& entry;
  diagstream* log;
  torrix::SoilEntryPlace place;
  long textAt = 0; // offset in the control file of the text that the offsets given count in

  // "line <n> of <control file>" of the text at offset at.
  std::string Where(std::size_t at) const {
    if (!place.reader) return "the entry";
    return place.reader->ControlFilePlace(place.reader->controlFile,
                                          textAt + static_cast<long>(at));
  }
  // "FATAL: [soil_table] soil type <code> <name>, key "<key>" at <line>: <what>; <rule>", then
  // code; the entry parsers add their closing message.
  [[noreturn]] void Refuse(const std::string& key, std::size_t at, const std::string& what,
                           const std::string& rule, int code) const {
    *log << "FATAL: " << kSection << " soil type " << entry.code << " " << entry.name << ", key \""
         << key << "\" at " << Where(at) << ": " << what << "; " << rule << "[end-entry]";
    throw code;
  }
  // The bounds of the column (kMaxSoilLayers, kMaxSoilDepth).
  void CheckColumn(const std::string& key, std::size_t at, int layers, double depth,
                   int code) const {
    // Called twice per layered entry: with depth 0 as soon as the count is known, which tests the
    // count alone, and again once the thicknesses give the real depth. A NaN depth fails the
    // comparison and is refused. If the count is in range the depth must be the cause, which picks
    // the message.
    if (layers >= 1 && layers <= torrix::kMaxSoilLayers && depth <= torrix::kMaxSoilDepth) return;
    const std::string what =
        layers >= 1 && layers <= torrix::kMaxSoilLayers
            ? torrix::FormatText("the %d layers reach %g m deep", layers, depth)
            : torrix::FormatText("%d layers", layers);
    Refuse(key, at, what,
           torrix::FormatText("a soil column holds 1 to %d layers and reaches at most %g m deep "
                              "(below lies the aquifer, which the groundwater model holds; %d "
                              "layers give the top %g m in layers of 1 cm)",
                              torrix::kMaxSoilLayers, torrix::kMaxSoilDepth, torrix::kMaxSoilLayers,
                              torrix::kMaxSoilLayers * 0.01),
           code);
  }
  // The conductivity and van Genuchten parameters of a layer as written; which tells the
  // horizon (empty for an old entry), at(key) where its key stands.
  template <class At>
  void CheckLayer(const LayerValues& v, const std::string& which, const char* ksatKey, At at,
                  int code) const {
    auto refuse = [&](const char* key, double value, const std::string& rule) {
      Refuse(key, at(key), torrix::FormatText("%g", value) + which, rule, code);
    };
    // The conditions are negated so that a NaN is refused too. theta_sat is tested before
    // theta_res, whose rule quotes it.
    if (!(v.ksat >= 0.0))
      refuse(ksatKey, v.ksat, std::string(ksatKey) + " [m/s] must be 0 or above");
    if (!(v.thetaSat <= 1.0))
      refuse("theta_sat", v.thetaSat, "theta_sat [m3/m3] must not be above 1");
    if (!(v.thetaRes < v.thetaSat))
      refuse("theta_res", v.thetaRes,
             torrix::FormatText("theta_res [m3/m3] must be below theta_sat (%g)", v.thetaSat));
    if (!(v.alpha > 0.0)) refuse("alpha", v.alpha, "alpha [1/m] must be above 0");
    if (!(v.n > 1.0))
      refuse("Par_n", v.n,
             "Par_n must be above 1 (with m = 1 - 1/n at 0 or below a layer never drains or "
             "holds more water than its pores)");
  }
};

// Reads a per-horizon list (the last occurrence of the key) into values[1..nLayers]: each
// horizon's number goes to all its layers, horizons beyond the list take its last number,
// index 0 takes the first. False when the key is absent.
bool ReadSoilLayerList(soil_table_entry& entry, const torrix::KeyedBlock& block,
                       const std::string& key, std::vector<double>& values) {
  // values must already have nLayers + 1 elements, because the loop below writes as many layers as
  // horizonLayers adds up to. A list shorter than the number of horizons is accepted, a longer one
  // is not.
  const std::optional<std::vector<double>> list = block.DoubleList(key, Occurrence::Last);
  if (!list) return false;
  if (static_cast<int>(list->size()) > entry.nHorizons)
    block.Fail(key, std::to_string(list->size()) + " values for " +
                        std::to_string(entry.nHorizons) +
                        " horizons (give one value per horizon, top down)");
  values[0] = list->front();
  int layer = 1;
  for (int h = 1; h <= entry.nHorizons; ++h) {
    // With three horizons and the list 0.4, 0.3, horizon 3 reads index min(3, 2) - 1 = 1 and so
    // repeats 0.3.
    const double value = (*list)[std::min<std::size_t>(h, list->size()) - 1];
    for (int l = 0; l < entry.horizonLayers[h]; ++l)
      values[layer++] = value;
  }
  return true;
}

// The "layers" list: layers per horizon, top down. Returns the number of layers, refused
// above kMaxSoilLayers before anything is sized by it.
int ReadSoilLayerCount(soil_table_entry& entry, const torrix::KeyedBlock& block,
                       const EntryValues& check) {
  const std::optional<std::vector<int>> list = block.IntList("layers", Occurrence::Last);
  if (!list) block.Fail("layers", "not found; the entry needs it");
  // Summed in long long and cut to INT_MAX before the cast, so that a list of huge counts is
  // refused as too many layers instead of wrapping round to a small number.
  long long total = 0;
  for (int layers : *list) {
    if (layers < 1)
      block.Fail("layers", "every horizon needs at least one layer, not " + std::to_string(layers));
    total += layers;
  }
  check.CheckColumn("layers", *block.KeyAt("layers", Occurrence::Last),
                    static_cast<int>(std::min<long long>(total, INT_MAX)), 0.0, kKeyedFailure);
  // For "layers = 2, 3" horizonLayers becomes 5, 2, 3: the total at index 0, then one count per
  // horizon. Each count is at least 1, on which ReadSoilKeys relies when it checks the first layer
  // of each horizon.
  entry.nHorizons = static_cast<int>(list->size());
  entry.horizonLayers.assign(1, static_cast<int>(total));
  entry.horizonLayers.insert(entry.horizonLayers.end(), list->begin(), list->end());
  return static_cast<int>(total);
}

// An absent key leaves value as it is, which is why the callers store a default first where they
// need one.
void ReadSoilValue(const torrix::KeyedBlock& block, const std::string& key, double& value) {
  if (const std::optional<double> read = block.Double(key)) value = *read;
}

// GrainSizeDist: up to seven fractions (sand, silt, clay, stones 1 to 4); fractions missing at
// the end keep their values. Checks the whole distribution.
void ReadGrainSizeDistribution(soil_table_entry& entry, diagstream* log,
                               const torrix::KeyedBlock& block, const std::string& text) {
  const std::string key = "GrainSizeDist";
  if (const std::optional<std::vector<double>> list = block.DoubleList(key)) {
    if (list->size() > entry.GrainSizeDist.size())
      block.Fail(key, std::to_string(list->size()) +
                          " fractions; at most 7 (sand, silt, clay, stones 1 to 4)");
    std::copy(list->begin(), list->end(), entry.GrainSizeDist.begin());
  }
  // The sum covers the whole array, including fractions the list left at their earlier values. A
  // list of three that adds up to 1 therefore passes only if the other four add up to 0 within the
  // tolerance.
  const auto& g = entry.GrainSizeDist;
  double sum = 0.0;
  bool negative = false;
  for (std::size_t k = 0; k < g.size(); ++k) {
    sum += g[k];
    negative = negative || (k > 0 && g[k] < 0.0);
  }
  // A NaN for sand fails here; a NaN in a later fraction makes the sum NaN, which the last test
  // refuses.
  if (!(g[0] > 0.0)) {
    *log << "FATAL: Grainsize distribution: fraction of sand must be > 0 \nsoil type: "
         << entry.code << "\n"
         << text << "[end-entry]";
    throw kKeyedFailure;
  }
  if (negative) {
    *log << "FATAL: Grainsize distribution: all grain size fractions must be >= 0 (sand must be "
            ">0)\nsoil type: "
         << entry.code << "\n"
         << text << "[end-entry]";
    throw kKeyedFailure;
  }
  if (!(std::fabs(sum - 1.0) <= 0.0001)) {
    *log << "FATAL: Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) "
            "must be 1.0\n soil type: "
         << entry.code << "\n"
         << text << "[end-entry]";
    throw kKeyedFailure;
  }
}

// ksat falls inside each horizon by k_recession to the power of the depth below the horizon's
// top, down to MaxInterflowDepth below the surface (depths of the layer middles).
void ApplyConductivityRecession(soil_table_entry& entry) {
  const std::vector<double>& d = entry.thickness;
  int layer = 1;
  double depth = 0.0; // of the layer middle below the surface [m]
  for (int h = 1; h <= entry.nHorizons; ++h) {
    double inHorizon = 0.0; // of the layer middle below the horizon's top [m]
    for (int l = 0; l < entry.horizonLayers[h]; ++l, ++layer) {
      // From middle to middle is half of each neighbour. Two layers of 0.1 m at the top have their
      // middles at 0.05 and 0.15 m, so a k_recession of 0.5 multiplies their ksat by 0.966 and
      // 0.901. inHorizon starts again in each horizon, while depth runs on.
      inHorizon = l == 0 ? d[layer] / 2 : inHorizon + d[layer] / 2 + d[layer - 1] / 2;
      depth = layer == 1 ? d[1] / 2 : depth + d[layer] / 2 + d[layer - 1] / 2;
      // Leaves both loops at once: this layer and those after it keep ksat as written.
      if (depth > entry.MaxInterflowDepth) return;
      entry.ksat[layer] *= std::pow(entry.k_recession[layer], inHorizon);
    }
  }
}

// Starts at layer 0, so the van Genuchten parameters, Par_m and Par_tau must be filled for that
// index as well.
void BuildTables(soil_table_entry& entry) {
  entry.nKrelPoints = soil_table_entry::kTablePoints;
  entry.nSuctionPoints = soil_table_entry::kTablePoints;
  for (int i = 0; i <= entry.nLayers; ++i)
    entry.BuildHydraulicTables(i);
}

// The keys of a keyed entry, in their reading order.
void ReadSoilKeys(soil_table_entry& e, diagstream* log, const torrix::KeyedBlock& block,
                  const std::string& text, const EntryValues& check) {
  // Sizing comes first: the list readers below write into these vectors, and AllocateLayers would
  // erase what they had stored.
  e.AllocateLayers(ReadSoilLayerCount(e, block, check));
  const std::pair<const char*, std::vector<double>*> required[] = {
      {"ksat", &e.ksat},   {"theta_sat", &e.theta_sat}, {"theta_res", &e.theta_res},
      {"alpha", &e.alpha}, {"Par_n", &e.Par_n},         {"thickness", &e.thickness}};
  for (const auto& [key, values] : required)
    if (!ReadSoilLayerList(e, block, key, *values))
      block.Fail(key, "not found; the entry needs it");
  // Per horizon, as written (before the recession of ksat).
  auto keyAt = [&](const char* key) { return *block.KeyAt(key, Occurrence::Last); };
  // layer has to move on by horizonLayers[h] before h does. With horizons of 2 and 3 layers the
  // loop looks at layers 1 and 3; the other layers of a horizon hold the same values.
  for (int h = 1, layer = 1; h <= e.nHorizons; layer += e.horizonLayers[h], ++h) {
    const std::size_t l = static_cast<std::size_t>(layer);
    const std::string which =
        e.nHorizons > 1 ? torrix::FormatText(" in horizon %d of %d", h, e.nHorizons) : "";
    check.CheckLayer({e.ksat[l], e.theta_sat[l], e.theta_res[l], e.alpha[l], e.Par_n[l]}, which,
                     "ksat", keyAt, kKeyedFailure);
  }

  // The default is the thickness of the top layer as written, since the scaling follows further
  // down.
  e.EvapMaxDepth = e.thickness[1];
  ReadSoilValue(block, "EvapMaxDepth", e.EvapMaxDepth);
  e.ThicknessScaling = 1.0;
  ReadSoilValue(block, "ThicknessScaling", e.ThicknessScaling);
  if (e.ThicknessScaling != 1.0)
    *log << "INFO: Soil layers for landuse " << e.code << " will be scaled by a factor of "
         << e.ThicknessScaling << "[end-entry]";
  // Index 0 is scaled too but does not count towards the depth. The limit is tested on the scaled
  // column: 2 m as written with a factor of 1.5 counts as 3 m.
  e.totalDepth = 0.0;
  for (int i = 0; i <= e.nLayers; ++i) {
    e.thickness[i] *= e.ThicknessScaling;
    if (i > 0) e.totalDepth += e.thickness[i];
  }
  check.CheckColumn("thickness", keyAt("thickness"), e.nLayers, e.totalDepth, kKeyedFailure);

  ReadGrainSizeDistribution(e, log, block, text);
  for (int k = 0; k < soil_table_entry::kSiltingUpParameters; ++k)
    ReadSoilValue(block, torrix::FormatText("SU_PAR%.02d", k), e.SU_PAR[k]);
  // Par_tau and k_recession are optional: the value filled in stands when the key is absent. A
  // k_recession of 1 leaves ksat unchanged at any depth.
  e.Par_tau.assign(e.Par_tau.size(), 0.5);
  ReadSoilLayerList(e, block, "Par_tau", e.Par_tau);
  e.k_recession.assign(e.k_recession.size(), 1.0);
  ReadSoilLayerList(e, block, "k_recession", e.k_recession);
  // Default and read value are both in mm/h, so the division has to follow the read: 1000 mm/h
  // become 2.78e-4 m/s. MacroCapacity goes the same way.
  e.PMacroThresh = 1000.0;
  ReadSoilValue(block, "PMacroThresh", e.PMacroThresh);
  e.PMacroThresh /= kMmPerHourToMPerS;
  e.MacroCapacity = 0.0;
  ReadSoilValue(block, "MacroCapacity", e.MacroCapacity);
  e.MacroCapacity /= kMmPerHourToMPerS;
  e.CapacityRedu = 1.0;
  ReadSoilValue(block, "CapacityRedu", e.CapacityRedu);
  e.MacroDepth = 1.0;
  ReadSoilValue(block, "MacroDepth", e.MacroDepth);
  // Without their keys these three lists keep the -1 that AllocateLayers put in.
  ReadSoilLayerList(e, block, "DryHeatCapacity", e.DryHeatCapacity);
  ReadSoilLayerList(e, block, "DryDensity", e.DryDensity);
  ReadSoilLayerList(e, block, "DryThermalConduct", e.DryThermalConduct);
  if (const std::optional<double> kMin = block.Double("KMinFrozenSoil"))
    e.SetMinFrozenConductivity(*kMin);
  e.maxratio = 1000.0;
  ReadSoilValue(block, "maxratio", e.maxratio);
  e.FCap = 25.0;
  ReadSoilValue(block, "FCap", e.FCap);
  e.mSB = 35.0;
  ReadSoilValue(block, "mSB", e.mSB);
  e.ksat_topmodel = 1e-5;
  ReadSoilValue(block, "ksat_topmodel", e.ksat_topmodel);
  e.suction = 300.0;
  ReadSoilValue(block, "suction", e.suction);
  // Needs the final mSB and FCap; the defaults give (35 - 25) * 0.01 = 0.1.
  e.FCapRange = (e.mSB - e.FCap) * 0.01;
  // Without the key m follows from n as 1 - 1/n, for example 1/3 for n = 1.5. It has to be in
  // place before BuildTables, which runs after this function.
  if (!ReadSoilLayerList(e, block, "Par_m", e.Par_m))
    for (int i = 0; i <= e.nLayers; ++i)
      e.Par_m[i] = e.Par_n[i] == 0.0 ? 0.0 : 1.0 - 1.0 / e.Par_n[i];
  e.MaxInterflowDepth = 2.0;
  ReadSoilValue(block, "MaxInterflowDepth", e.MaxInterflowDepth);
}

} // namespace

namespace torrix {

// The checks go from the outside in: the block, the method, code and name, then the keys. text is
// the caller's string and is cut down to the block on the way, so later messages quote the block
// alone.
void ParseSoilEntry(soil_table_entry& entry, diagstream* log, std::string& text,
                    const std::string& method, const SoilEntryPlace& place) {
  // The result is judged only after the method, so that a missing block or a wrong method is
  // reported first.
  const bool headRead = ReadCodeAndName(text, entry.code, entry.name);
  const std::size_t open = text.find('{');
  if (open == std::string::npos) {
    *log << "FATAL: " << kSection << " code " << entry.code
         << ": the entry has no block \"{ method = " << method << "; key = value; ... }\""
         << "[end-entry]";
    KeyedEntryUnreadable(log, entry.code, text);
  }
  KeyedBlock block(log, kSection, entry.code, kKeyedFailure, text.substr(open));
  std::optional<std::string> given;
  bool malformed = false; // reported by the block
  // The throw of a malformed value is held back here: given stays empty, the branch below is
  // taken, and its closing message still appears before the code 29.
  try {
    given = block.Value("method");
  } catch (int) {
    malformed = true;
  }
  if (!given || Trimmed(*given) != method) {
    if (!malformed)
      block.Report("method",
                   given ? "unknown method \"" + Trimmed(*given) + "\" (known: " + method + ")"
                         : "not found (write method = " + method + ";)");
    *log << "FATAL: soil table definition method unknown " << text << "[end-entry]";
    throw kKeyedFailure;
  }
  text.erase(0, open);
  if (!headRead) KeyedEntryUnreadable(log, entry.code, text);
  // Offsets within the block count from its opening brace, so the position of the brace in the
  // entry is added to that of the entry in the file.
  const EntryValues check{entry, log, place, place.offset + static_cast<long>(open)};
  try {
    ReadSoilKeys(entry, log, block, text, check);
  } catch (int) {
    KeyedEntryUnreadable(log, entry.code, text);
  }
  // The tables hold conductivity relative to ksat, so lowering ksat afterwards leaves them valid.
  // The recession needs the scaled thicknesses, k_recession and MaxInterflowDepth, which
  // ReadSoilKeys has set by now.
  BuildTables(entry);
  ApplyConductivityRecession(entry);
}

void ParseSoilEntryOldFormat(soil_table_entry& entry, diagstream* log, const std::string& line,
                             int modelVersion, const SoilEntryPlace& place) {
  std::istringstream in(line);
  // A failed read can store 0 in its target, so the code goes through a local variable: entry.code
  // keeps its earlier number for the message. The failed stream then makes the next read fail too,
  // which refuses the entry.
  int code = 0;
  if (in >> code) entry.code = code;
  if (!(in >> entry.name >> entry.FCap >> entry.mSB >> entry.ksat_topmodel >> entry.suction))
    OldEntryUnreadable(log, entry.code, line);
  entry.FCapRange = (entry.mSB - entry.FCap) * 0.01;
  // For other model versions the entry ends here, without layers or tables.
  if (modelVersion != 2) return;

  if (!(in >> entry.method)) OldEntryUnreadable(log, entry.code, line);
  if (entry.method != 1) {
    *log << "FATAL: error reading soil parameters for soil type " << entry.code
         << ": only old method 1 (van-Genuchten Parameter) is supported in this version of "
            "Torrix.\n"
         << "Use the new soil type table format instead."
         << "[end-entry]";
    OldEntryUnreadable(log, entry.code, line);
  }
  double thetaSat = 0.0, thetaRes = 0.0, alpha = 0.0, parN = 0.0;
  int layers = 0;
  if (!(in >> thetaSat >> thetaRes >> alpha >> parN >> layers))
    OldEntryUnreadable(log, entry.code, line);
  const EntryValues check{entry, log, place, place.offset};
  // The entry is a single line, so each key is placed at offset 0, the start of that line.
  auto atLine = [](const char*) { return std::size_t{0}; };
  try {
    check.CheckColumn("layers", 0, layers, 0.0, kOldFailure);
  } catch (int) {
    OldEntryUnreadable(log, entry.code, line);
  }
  double d = 0.0;
  if (!(in >> d)) {
    *log << "FATAL: error reading layer thickness for soiltype " << entry.code << "[end-entry]";
    OldEntryUnreadable(log, entry.code, line);
  }
  if (!(in >> entry.maxratio)) {
    *log << "FATAL: error reading maxratio for soil type " << entry.code << "[end-entry]";
    OldEntryUnreadable(log, entry.code, line);
  }
  if (!(in >> entry.kReduction)) {
    *log << "FATAL: error reading k reduction for soil type " << entry.code << "[end-entry]";
    OldEntryUnreadable(log, entry.code, line);
  }
  // With d at 0.1 m or more, layer 2, which gets d - 0.05 m, is at least as thick as the top
  // layer. The negated test also refuses a NaN.
  if (!(d >= 2 * kTopLayer)) {
    *log << "FATAL: \nerror soil type " << entry.code << ":\nthickness of single layers (here " << d
         << " m)\nhas to be at minimum twice as thick as the\nthickness of the top layer (here "
         << kTopLayer << " m)"
         << "[end-entry]";
    OldEntryUnreadable(log, entry.code, line);
  }
  try {
    // ksat_topmodel takes the place of ksat, since the layers' conductivities are derived from it
    // below. For two or more layers the thicknesses 0.05, d - 0.05 and (layers - 2) * d add up to
    // (layers - 1) * d: ten layers with d = 0.1 m reach 0.9 m.
    check.CheckLayer({entry.ksat_topmodel, thetaSat, thetaRes, alpha, parN}, "", "ksat_topmodel",
                     atLine, kOldFailure);
    // Layer 1 of 0.05 m, layer 2 of d - 0.05 m, every further layer d.
    check.CheckColumn("thickness", 0, layers, layers == 1 ? kTopLayer : (layers - 1) * d,
                      kOldFailure);
  } catch (int) {
    OldEntryUnreadable(log, entry.code, line);
  }

  entry.AllocateLayers(layers);
  // The one set of parameters on the line serves each layer and index 0. CheckLayer has made sure
  // that n is above 1, so m comes out above 0.
  for (int i = 0; i <= layers; ++i) {
    entry.theta_sat[i] = thetaSat;
    entry.theta_res[i] = thetaRes;
    entry.alpha[i] = alpha;
    entry.Par_n[i] = parN;
    entry.Par_m[i] = 1.0 - 1.0 / parN;
    entry.Par_tau[i] = 0.5;
  }
  BuildTables(entry);

  const double k0 = entry.ksat_topmodel;
  const double kr = entry.kReduction;
  entry.thickness[1] = kTopLayer;
  // The conductivity is taken at the middle of a layer: at 0.025 m for layer 1 and, with d = 0.1
  // m, at 0.05 + 0.025 = 0.075 m for layer 2.
  entry.ksat[1] = k0 * std::pow(kr, kTopLayer / 2);
  if (layers >= 2) {
    entry.thickness[2] = d - kTopLayer;
    entry.ksat[2] = k0 * std::pow(kr, kTopLayer + (d - kTopLayer) / 2);
  }
  for (int k = 3; k <= layers; ++k) {
    entry.thickness[k] = d;
    // Layer k reaches from (k - 2) d to (k - 1) d. With d = 0.5 m the middle of layer 5 is at 1.75
    // m and that of layer 6 at 2.25 m, so from layer 6 on the ksat of layer 5 is carried down.
    const double z = (k - 1.5) * d; // depth of the layer middle [m]
    entry.ksat[k] = z <= 2.0 ? k0 * std::pow(kr, z) : entry.ksat[k - 1];
  }
  // Index 0 copies layer 1 and stays out of the total depth.
  entry.thickness[0] = entry.thickness[1];
  entry.ksat[0] = entry.ksat[1];
  entry.totalDepth = 0.0;
  for (int k = 1; k <= layers; ++k)
    entry.totalDepth += entry.thickness[k];
}

// The records are elements 1 to n of the table. The returned pointer owns them, so a throw on the
// way releases those already read.
std::unique_ptr<std::vector<soil_table_entry>> ReadSoilTable(const torrix::SectionReader& reader,
                                                             int modelVersion) {
  int n = 0;
  ReadTableCount(reader, kSection, true, n);
  auto table = NumberedEntries<soil_table_entry>(n);
  diagstream* log = reader.log;
  for (int i = 1; i <= n; ++i) {
    soil_table_entry& entry = (*table)[i];
    std::string text;
    // The position has to be taken before the line is read; afterwards it would lie behind that
    // line, and the places named in messages would be off.
    const SoilEntryPlace place{&reader, std::ftell(reader.controlFile)};
    ReadEntryLine(reader, kSection, i, n, kOldFailure, text);
    // One of the three marks in the first line is enough for a keyed entry, whose further lines
    // are then read up to the closing brace.
    const bool keyed = text.find("MultipleHorizons") != std::string::npos ||
                       text.find("method") != std::string::npos ||
                       text.find('{') != std::string::npos;
    if (keyed) {
      if (!ReadToClosingBrace(reader.controlFile, text)) {
        *log << "FATAL: " << kSection << " code " << i
             << ": the entry's block is not closed by \"}\" before the end of the control file"
             << "[end-entry]";
        // The entry's own code has not been parsed yet, so its position i in the table is
        // reported.
        KeyedEntryUnreadable(log, i, text);
      }
      ParseSoilEntry(entry, log, text, "MultipleHorizons", place);
    } else {
      ParseSoilEntryOldFormat(entry, log, text, modelVersion, place);
    }
    // Comparing neighbours is enough, because equality carries on from entry to entry. The thrown
    // code is 30 for both forms.
    if (i > 1 && entry.nLayers != (*table)[i - 1].nLayers) {
      const soil_table_entry& previous = (*table)[i - 1];
      *log << "FATAL: the numbers of soil layers has to be equal for all soil types\n(here: soil "
              "type "
           << entry.code << ": " << entry.nLayers << " layers, but soil type " << previous.code
           << ": " << previous.nLayers << " layers)\n\n"
           << "[end-entry]";
      throw kOldFailure;
    }
  }
  return table;
}

} // namespace torrix
