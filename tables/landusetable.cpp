// The land-use table: an entry in either of its formats, its keys, sample days, tillage days and
// phenology parameters with their checks, and the section read into its entries.
#include "tables/landusetable.h"

#include "core/diagstream.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"
#include "tables/keyedblock.h"

#include <algorithm>
#include <sstream>

namespace {

constexpr const char* kSection = "[landuse_table]";
// Thrown as a plain int, so the catch (int) blocks below can add the entry's text to the log and
// throw the same code again.
constexpr int kFailure = 29;
constexpr int kOldSampleDays = 4; // sample days of a one-line entry
// Twelve months at index 1 to 12, plus a copy of December at 0 and of January at 13, so that both
// ends of the year have a neighbour.
constexpr int kMonthlyValues = 14;

// Pairs a keyword of the control file with the method number the code branches on. Number 1
// belongs to the one-line format and has no keyword; 0 stands for an unknown keyword in
// ParseLanduseEntry.
struct MethodName {
  const char* keyword;
  int method;
};
// The method number is not the digit in the keyword: DynamicPhenology_3 is method 5, for example.
// Keywords are compared exactly, including upper and lower case.
constexpr MethodName kMethods[] = {{"VariableDayCount", 2},
                                   {"DynamicPhenology_1", 3},
                                   {"DynamicPhenology_2", 4},
                                   {"DynamicPhenology_3", 5},
                                   {"DynamicPhenology_4", 6}};

// Method 5 is left out although it is dynamic too: its sample days are pinned to 1 and 366 in
// ReadJulDays, and it works with ForcingThreshold in place of F* and a start marker.
bool IsDynamicStartMethod(int method) {
  return method == 3 || method == 4 || method == 6;
}

// "FATAL: parameter "<key>" not found for land use <code>", then code 29.
[[noreturn]] void PhenologyKeyMissing(diagstream* log, const std::string& key, int code) {
  *log << "FATAL: parameter \"" << key << "\" not found for land use " << code << "[end-entry]";
  throw kFailure;
}

// Gives the value of a key the chosen method cannot do without. A missing key ends in the throw of
// PhenologyKeyMissing, so the dereference below is reached with a value present.
double RequiredPhenologyDouble(diagstream* log, const torrix::KeyedBlock& block,
                               const std::string& key) {
  const std::optional<double> value = block.Double(key);
  if (!value) PhenologyKeyMissing(log, key, block.Code());
  return *value;
}

int RequiredPhenologyInt(diagstream* log, const torrix::KeyedBlock& block, const std::string& key) {
  const std::optional<int> value = block.Int(key);
  if (!value) PhenologyKeyMissing(log, key, block.Code());
  return *value;
}

// A chilling limit of method 4 that may be left to its default, with an INFO message.
double PhenologyDoubleOrDefault(diagstream* log, const torrix::KeyedBlock& block,
                                const std::string& key, double byDefault) {
  if (const std::optional<double> value = block.Double(key)) return *value;
  *log << "INFO: parameter \"" << key << "\" not found for land use " << block.Code()
       << "; Using default of " << byDefault << "[end-entry]";
  return byDefault;
}

// The mask of useInternalParameters: characters 1 to 8 of the text give the bits 128 to 1,
// each set by a "1".
int MaskOf(const std::string& text) {
  // A text shorter than eight characters leaves its missing bits at 0, and characters after the
  // eighth are ignored. For example "10100000" gives 128 + 32 = 160, and "01" gives 64.
  int mask = 0;
  for (std::size_t k = 0; k < 8 && k < text.size(); ++k)
    if (text[k] == '1') mask += 128 >> k;
  return mask;
}

// The sample days are where the parameters are interpolated between: a day before the one in
// front of it would have the parameters run backwards in time. Methods with a dynamic start
// leave out the start marker and the day counted from it. text is the entry as read from
// offset entryAt of the control file.
void CheckSampleDayOrder(diagstream* log, const landuse_table_entry& entry, const std::string& text,
                         FILE* file, long entryAt, const std::string& fileName) {
  const int n = entry.GetSampleDayCount();
  // With -1 no day is skipped, which also covers a dynamic method whose list holds no start
  // marker.
  const int start = IsDynamicStartMethod(entry.GetMethod()) ? entry.GetTStartIndex() : -1;
  // Index of the last day that took part in the check; 0 means none yet. Skipped days do not move
  // it, so the days on both sides of the gap are compared with each other.
  int previous = 0;
  for (int i = 1; i <= n; ++i) {
    // For example, days 1, -1, 30, 200 with the marker at index 2: indices 2 and 3 are passed over
    // and 200 is compared with 1.
    if (start > 0 && (i == start || i == start + 1)) continue;
    // Equal neighbours pass; a strictly smaller day is refused.
    if (previous > 0 && entry.GetJulDay(i) < entry.GetJulDay(previous)) {
      std::string days;
      // GCC 12 at -O3 warns of an overlapping copy in "literal" + std::string, which cannot
      // overlap (its bug 105329): a false warning that a user's Release build would stop on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      for (int k = 1; k <= n; ++k)
        days += (k > 1 ? " " : "") + std::to_string(entry.GetJulDay(k));
#pragma GCC diagnostic pop
      // The entry may span several lines, so the newlines in front of the key are added to the
      // line the entry starts on. A one-line entry has no such key and reports its own line.
      const std::size_t key = text.find("JulDays");
      const long line =
          torrix::LineNumberAt(file, entryAt) +
          (key == std::string::npos
               ? 0
               : static_cast<long>(std::count(text.begin(), text.begin() + key, '\n')));
      *log << "FATAL: " << kSection << " code " << entry.GetCode() << ", key \"JulDays\", line "
           << line << " of " << fileName << ": the sample days must not decrease, but day "
           << entry.GetJulDay(i) << " (number " << i << " of the list) follows day "
           << entry.GetJulDay(previous) << " (number " << previous << "): \"" << days << "\""
           << "[end-entry]";
      throw kFailure;
    }
    previous = i;
  }
}

} // namespace

// Days are numbered from 1 to sampleDayCount, and index 0 is valid too: it holds the last day
// moved back by 366. A stored day can itself be negative, so a result of -1 does not prove that
// the index was out of range.
int landuse_table_entry::GetJulDay(int i) const {
  if (i < 0 || i > sampleDayCount || i >= static_cast<int>(JulDays.size())) return -1;
  return JulDays[i];
}

// Takes the same index range as GetJulDay, but answers 0.0 outside it.
double landuse_table_entry::GetAltDep(int i) const {
  if (i < 0 || i > sampleDayCount || i >= static_cast<int>(AltDep.size())) return 0.0;
  return AltDep[i];
}

// The thresholds are filled for method 5 alone, so another method gets -1.0 whatever the index.
double landuse_table_entry::GetForcingThreshold(int i) const {
  if (method != 5 || i < 0 || i > sampleDayCount || i >= static_cast<int>(ForcingThreshold.size()))
    return -1.0;
  return ForcingThreshold[i];
}

// The three coefficients sit at index 1 to 3, which is why four elements are needed. With fewer,
// all three outputs are set to 0.0 and none is left unset.
void landuse_table_entry::GetSRRoughCoeff1(double& first, double& second, double& third) const {
  const bool given = SR_rough_coeff1.size() >= 4;
  first = given ? SR_rough_coeff1[1] : 0.0;
  second = given ? SR_rough_coeff1[2] : 0.0;
  third = given ? SR_rough_coeff1[3] : 0.0;
}

void landuse_table_entry::GetSRRoughCoeff2(double& first, double& second, double& third) const {
  const bool given = SR_rough_coeff2.size() >= 4;
  first = given ? SR_rough_coeff2[1] : 0.0;
  second = given ? SR_rough_coeff2[2] : 0.0;
  third = given ? SR_rough_coeff2[3] : 0.0;
}

// The pointer leads to index 0 of the list, so the tillage days are days[1] to days[count]. With a
// count of 0 it may still point to the single marker -9999, so callers must go by count. It refers
// to the entry's own storage and is valid until that list changes.
void landuse_table_entry::GetSoilTillageDays(int& count, const int*& days) const {
  count = soilTillageCount;
  days = SoilTillage.empty() ? nullptr : SoilTillage.data();
}

// Reads a list of exactly count values into index 1 to count. A missing key returns false and
// leaves values as it was, so the caller decides between a default and a failure; a wrong number
// of values is reported as a failure here.
bool landuse_table_entry::ReadLanduseParameterList(diagstream* log, const std::string& block,
                                                   const std::string& key,
                                                   std::vector<double>& values, int count) {
  const torrix::KeyedBlock keyed(log, kSection, code, kFailure, block);
  const std::optional<std::vector<double>> list = keyed.DoubleList(key);
  if (!list) return false;
  if (static_cast<int>(list->size()) != count)
    keyed.Fail(key, std::to_string(list->size()) + " values where " + std::to_string(count) +
                        " are needed (one per sample day of JulDays)");
  values.resize(static_cast<std::size_t>(count) + 1);
  std::copy(list->begin(), list->end(), values.begin() + 1);
  // Index 0 repeats the last value, to go with JulDays[0], the last sample day one year earlier.
  // For example, the four values 1, 2, 3, 4 are stored as 4, 1, 2, 3, 4.
  values[0] = values[count];
  return true;
}

// Sets sampleDayCount, which fixes the length of the per-day lists, so it has to run before they
// are read. It also depends on method being set already.
void landuse_table_entry::ReadJulDays(diagstream* log, const std::string& block) {
  const torrix::KeyedBlock keyed(log, kSection, code, kFailure, block);
  const std::optional<std::vector<int>> days = keyed.IntList("JulDays");
  if (!days) keyed.Fail("JulDays", "not found; the entry needs it");
  const int n = static_cast<int>(days->size());
  sampleDayCount = n;
  JulDays.assign(1, 0);
  JulDays.insert(JulDays.end(), days->begin(), days->end());
  // Places the last sample day in the year before, so that a day ahead of the first sample day
  // still lies between two samples. A last day of 350 gives -16, and 366 gives 0.
  JulDays[0] = JulDays[n] - 366;
  // Method 5 has to cover the whole year with its own samples: the first day must be 1 and the
  // last 366.
  if (method == 5 && JulDays[1] != 1) {
    *log << "FATAL: Error in Landuse Table (Code: " << code
         << "): for Method DynamicPhenology_3 the first sample day (JulDay) must be 1 and not "
         << JulDays[1] << "[end-entry]";
    throw kFailure;
  }
  if (method == 5 && JulDays[n] != 366) {
    *log << "FATAL: Error in Landuse Table (Code: " << code
         << "): for Method DynamicPhenology_3 the last sample day (JulDay) must be 366 and not "
         << JulDays[n] << "[end-entry]";
    throw kFailure;
  }
}

// The days are optional. Without the key the count is 0 and the list keeps one element, -9999, so
// that it is not empty.
void landuse_table_entry::ReadSoilTillageDays(diagstream* log, const std::string& block) {
  const torrix::KeyedBlock keyed(log, kSection, code, kFailure, block);
  const std::optional<std::vector<int>> days = keyed.IntList("SoilTillage");
  if (!days) {
    soilTillageCount = 0;
    SoilTillage.assign(1, -9999);
    return;
  }
  soilTillageCount = static_cast<int>(days->size());
  SoilTillage.assign(1, 0);
  SoilTillage.insert(SoilTillage.end(), days->begin(), days->end());
  // Same wrap as for JulDays: tillage days 90 and 280 are stored as -86, 90, 280.
  SoilTillage[0] = SoilTillage[soilTillageCount] - 366;
}

// Fills the entry from the text of its block. The code and method must be set beforehand, and the
// order inside matters: the sample days come before the start marker, the DP4_SPSLF check and the
// per-day lists, which all depend on their number.
void landuse_table_entry::ReadBlockKeys(diagstream* log, const std::string& block) {
  const torrix::KeyedBlock keyed(log, kSection, code, kFailure, block);
  RootDist = keyed.RequiredDouble("RootDist");
  TReduWet = keyed.RequiredDouble("TReduWet");
  // Without the key all eight bits are set; the text and the mask are kept in step.
  useInternalParameters = "11111111";
  internalParameterMask = 255;
  if (const std::optional<std::string> text = keyed.Value("useInternalParameters")) {
    // Anything in front of the first digit is dropped, since MaskOf counts its characters from the
    // start of the text.
    const std::size_t first = text->find_first_of("01");
    if (first == std::string::npos)
      keyed.Fail("useInternalParameters",
                 "\"" + torrix::Trimmed(*text) +
                     "\" holds no 0 or 1 (write eight digits 0 or 1, e.g. 11111111)");
    useInternalParameters = text->substr(first);
    internalParameterMask = MaskOf(useInternalParameters);
  }
  LimitReduWet = keyed.Double("LimitReduWet").value_or(0.0);
  HReduDry = keyed.RequiredDouble("HReduDry");
  StartVegetationPeriodForBalance = keyed.Int("StartVegetationPeriodForBalance").value_or(0);
  StopVegetationPeriodForBalance = keyed.Int("StopVegetationPeriodForBalance").value_or(0);
  // A default of -1 marks the day as not given: ReadLanduseTable takes over values above 0 when it
  // fills entry 0.
  JDVegetationResetForBalance = keyed.Int("JDVegetationResetForBalance").value_or(-1);
  JDVegetationWriteForBalance = keyed.Int("JDVegetationWriteForBalance").value_or(-1);
  IntercepCap = keyed.Double("IntercepCap").value_or(-1.0);
  StressFactorDynPhen = keyed.Double("StressFactorDynPhen").value_or(0.0);
  ReadJulDays(log, block);
  const int n = sampleDayCount;

  if (IsDynamicStartMethod(method)) FStar = RequiredPhenologyDouble(log, keyed, "F*");
  // Methods 3 to 6 share these keys, including method 5, which has no F*.
  if (method >= 3) {
    DP1_t1_dorm = RequiredPhenologyInt(log, keyed, "DP1_t1_dorm");
    DP1_T_Bf = RequiredPhenologyDouble(log, keyed, "DP1_T_Bf");
    JDReset_TStart = RequiredPhenologyInt(log, keyed, "JDReset_TStart");
    maxStartJDforDP1 = RequiredPhenologyInt(log, keyed, "maxStartJDforDP1");
  }
  if (IsDynamicStartMethod(method)) {
    // A negative day in the list is the start marker, and the first one counts. The last position
    // is not searched, so the day after the marker, which CheckSampleDayOrder also skips, exists.
    // Days 1, -1, 30, 200 give index 2; without a marker the index stays -1.
    TStartIndex = -1;
    for (int i = 1; i <= n - 1 && TStartIndex < 0; ++i)
      if (JulDays[i] < 0) TStartIndex = i;
  }
  if (method == 4) {
    DP2_t0_dorm = RequiredPhenologyInt(log, keyed, "DP2_t0_dorm");
    DP2_t1_dorm = RequiredPhenologyInt(log, keyed, "DP2_t1_dorm");
    DP2_T_Bf = RequiredPhenologyDouble(log, keyed, "DP2_T_Bf");
    DP2_T_Bc = RequiredPhenologyDouble(log, keyed, "DP2_T_Bc");
    DP2_Par_a = RequiredPhenologyDouble(log, keyed, "DP2_Par_a");
    DP2_Par_b = RequiredPhenologyDouble(log, keyed, "DP2_Par_b");
    // Unlike the keys above, the two offsets may be missing; the default then goes to the log as
    // an INFO message.
    DP2_Offset_1 = PhenologyDoubleOrDefault(log, keyed, "DP2_Offset_1", -3.4);
    DP2_Offset_2 = PhenologyDoubleOrDefault(log, keyed, "DP2_Offset_2", 12.0);
  }
  if (method == 6) {
    DP4_t0_dorm = RequiredPhenologyInt(log, keyed, "DP4_t0_dorm");
    DP4_t1_dorm = RequiredPhenologyInt(log, keyed, "DP4_t1_dorm");
    DP4_T0 = RequiredPhenologyDouble(log, keyed, "DP4_T0");
    DP4_T1 = RequiredPhenologyDouble(log, keyed, "DP4_T1");
    DP4_Par_a = RequiredPhenologyDouble(log, keyed, "DP4_Par_a");
    DP4_Par_b = RequiredPhenologyDouble(log, keyed, "DP4_Par_b");
    DP4_T_xylstop = RequiredPhenologyDouble(log, keyed, "DP4_T_xylstop");
    DP4_t_xs1 = RequiredPhenologyInt(log, keyed, "DP4_t_xs1");
    DP4_SPSLF = RequiredPhenologyInt(log, keyed, "DP4_SPSLF");
    // The value is an index into JulDays, counted from 1, and not a day of the year.
    if (DP4_SPSLF < 1 || DP4_SPSLF > n)
      keyed.Fail("DP4_SPSLF", std::to_string(DP4_SPSLF) +
                                  " is not one of the entry's sample days (give an index from 1 "
                                  "to " +
                                  std::to_string(n) + " of JulDays)");
  }
  // The exact comparison is enough to keep the divisor from being zero. With a stress factor of 0
  // the value 150 is accepted.
  if (method >= 3 && StressFactorDynPhen > 0.0 && HReduDry == 150.0)
    keyed.Fail("HReduDry", "150 with StressFactorDynPhen > 0: the dryness factor of the dynamic "
                           "phenology divides by 150 - HReduDry (give another HReduDry or "
                           "StressFactorDynPhen = 0)");

  // One element more than there are sample days, for the wrapped value at index 0. All lists get
  // this length before reading, so that each has its full size whatever keys follow.
  const std::size_t size = static_cast<std::size_t>(n) + 1;
  for (std::vector<double>* list :
       {&rsc, &rs_interception, &rs_evaporation, &Albedo, &LAI, &Z0, &VCF, &RootDepth, &AltDep,
        &SR_StemDiameter, &SR_ResidCovrg, &nFactor})
    list->assign(size, 0.0);
  SR_rough_coeff1.assign(4, 0.0);
  SR_rough_coeff2.assign(4, 0.0);
  if (method == 5) {
    ForcingThreshold.assign(size, 0.0);
    if (!ReadLanduseParameterList(log, block, "ForcingThreshold", ForcingThreshold, n))
      keyed.Fail("ForcingThreshold", "not found; the entry needs it");
  }
  // Keys without a default: a missing one ends the entry. The keys read after this loop fall back
  // to a default instead.
  const std::pair<const char*, std::vector<double>*> required[] = {
      {"Albedo", &Albedo},       {"rsc", &rsc},      {"LAI", &LAI}, {"Z0", &Z0}, {"VCF", &VCF},
      {"RootDepth", &RootDepth}, {"AltDep", &AltDep}};
  for (const auto& [key, list] : required)
    if (!ReadLanduseParameterList(log, block, key, *list, n))
      keyed.Fail(key, "not found; the entry needs it");
  // The read leaves the list at zeros when the key is missing, so the default is written to every
  // element, including index 0.
  if (!ReadLanduseParameterList(log, block, "rs_interception", rs_interception, n))
    rs_interception.assign(size, 20.0);
  if (!ReadLanduseParameterList(log, block, "rs_evaporation", rs_evaporation, n))
    rs_evaporation.assign(size, 200.0);
  ReadSoilTillageDays(log, block);

  // The number falls from 3 for "other" to 1 for "conserving". A missing key means 3, whereas an
  // unknown word is a failure and does not fall back to it.
  SR_cultivation = 3;
  if (const std::optional<std::string> text = keyed.Value("SR_cultivation")) {
    const std::string word = torrix::Trimmed(*text);
    if (word == "other")
      SR_cultivation = 3;
    else if (word == "nonconserving")
      SR_cultivation = 2;
    else if (word == "conserving")
      SR_cultivation = 1;
    else {
      *log << "FATAL: no valid value for parameter \"SR_cultivation\" for land use " << code
           << "[end-entry]";
      throw kFailure;
    }
  }
  SR_CropDistX = keyed.Double("SR_CropDistX").value_or(0.3);
  SR_CropDistY = keyed.Double("SR_CropDistY").value_or(0.3);
  SR_K_ST = keyed.Double("SR_K_ST").value_or(10.0);
  SR_C_WR = keyed.Double("SR_C_WR").value_or(1.5);
  const std::pair<const char*, std::vector<double>*> roughness[] = {
      {"SR_rough_coeff1", &SR_rough_coeff1}, {"SR_rough_coeff2", &SR_rough_coeff2}};
  // These lists have three coefficients whatever the number of sample days. The 0.0 at the front
  // of the default fills index 0, which the getters do not read.
  for (const auto& [key, coefficients] : roughness)
    if (!ReadLanduseParameterList(log, block, key, *coefficients, 3))
      *coefficients = {0.0, 0.0198, 0.712, 0.142};
  if (!ReadLanduseParameterList(log, block, "SR_StemDiameter", SR_StemDiameter, n))
    SR_StemDiameter.assign(size, 0.01);
  if (!ReadLanduseParameterList(log, block, "SR_ResidCovrg", SR_ResidCovrg, n))
    SR_ResidCovrg.assign(size, 0.01);
  if (!ReadLanduseParameterList(log, block, "n-factor", nFactor, n)) nFactor.assign(size, -1.0);
  nf_freezing = keyed.Double("nf_freezing").value_or(-1.0);
  nf_thawing = keyed.Double("nf_thawing").value_or(-1.0);
}

// Reads a block entry whose method keyword the caller has already taken from the text. An unknown
// keyword is refused before any member is changed; every later failure throws an int that is
// caught below, logged with the block's text and thrown on.
void landuse_table_entry::ParseLanduseEntry(diagstream* log, const std::string& block,
                                            const std::string& methodKeyword) {
  int methodRead = 0;
  for (const MethodName& known : kMethods)
    if (methodKeyword == known.keyword) methodRead = known.method;
  if (methodRead == 0) {
    // Read into locals so that the message can name the code while the entry itself stays as it
    // was.
    int codeRead = code;
    std::string nameRead;
    torrix::ReadCodeAndName(block, codeRead, nameRead);
    const torrix::KeyedBlock keyed(log, kSection, codeRead, kFailure, block);
    keyed.Report("method", methodKeyword.empty()
                               ? std::string("not found (write method = VariableDayCount; or "
                                             "one of DynamicPhenology_1 to DynamicPhenology_4)")
                               : "unknown method \"" + methodKeyword +
                                     "\" (known: VariableDayCount, DynamicPhenology_1, "
                                     "DynamicPhenology_2, DynamicPhenology_3, DynamicPhenology_4)");
    *log << "FATAL: landuse table method unknown " << block << "[end-entry]";
    throw kFailure;
  }
  // Has to precede ReadBlockKeys, which chooses the required keys by it.
  method = methodRead;
  dynamicStartInitialised = false;
  TStart = -1;
  // The keys are looked up from the brace on, so the code and name in front of it are not taken
  // for part of the block. Without a brace the whole text is kept for the error message.
  const std::size_t open = block.find('{');
  const std::string cut = open == std::string::npos ? block : block.substr(open);
  // The failures thrown inside pass through the handler as well, so the log shows the specific
  // message first and the general one with the text after it.
  try {
    if (!torrix::ReadCodeAndName(block, code, name)) {
      *log << "FATAL: " << kSection << " code " << code
           << ": the entry does not begin with its code and name"
           << "[end-entry]";
      throw kFailure;
    }
    if (open == std::string::npos) {
      *log << "FATAL: " << kSection << " code " << code
           << ": the entry has no block \"{ method = " << methodKeyword << "; key = value; ... }\""
           << "[end-entry]";
      throw kFailure;
    }
    ReadBlockKeys(log, cut);
  } catch (int) {
    *log << "FATAL: landuse table code " << code << ": some values could not be read\n"
         << cut << "[end-entry]";
    throw kFailure;
  }
}

// Reads an entry of blank-separated fields in fixed order: code, name, albedo, 12 monthly rsc
// values, 4 sample days, then 4 values each of LAI, Z0, VCF and RootDepth. That makes 35 fields;
// variant 2 adds RootDist and HReduDry for 37.
void landuse_table_entry::ParseLanduseEntryOldFormat(diagstream* log, const std::string& line,
                                                     int variant) {
  method = 1;
  sampleDayCount = kOldSampleDays;
  const int n = kOldSampleDays;
  const std::size_t size = n + 1;
  JulDays.assign(size, 0);
  for (std::vector<double>* list : {&rsc, &rs_interception, &rs_evaporation})
    list->assign(kMonthlyValues, 0.0);
  for (std::vector<double>* list : {&Albedo, &LAI, &Z0, &VCF, &RootDepth, &AltDep})
    list->assign(size, 0.0);

  std::istringstream in(line);
  auto unreadable = [&] {
    *log << "FATAL: landuse table code " << code << ": some values could not be read\n"
         << line << "[end-entry]";
    throw kFailure;
  };
  int codeRead = 0;
  // If the code cannot be read, the old one is kept for the message. The stream then stays failed,
  // so the next read leads to unreadable().
  if (in >> codeRead) code = codeRead;
  double albedo = 0.0;
  if (!(in >> name >> albedo)) unreadable();
  // The format has a single albedo, which holds for all sample days and for index 0.
  Albedo.assign(size, albedo);
  // These reads are not checked one by one: a stream that has failed stays failed, so the single
  // test after the last field catches a bad or missing number anywhere.
  for (int m = 1; m <= 12; ++m)
    in >> rsc[m];
  for (int i = 1; i <= n; ++i)
    in >> JulDays[i];
  for (std::vector<double>* list : {&LAI, &Z0, &VCF, &RootDepth})
    for (int i = 1; i <= n; ++i)
      in >> (*list)[i];
  // In other variants RootDist and HReduDry keep the values the entry already had.
  if (variant == 2) in >> RootDist >> HReduDry;
  if (!in) unreadable();

  // January and December are each other's neighbours across the turn of the year. This must come
  // before the copy to rs_evaporation, which takes over the wrapped ends too.
  rsc[0] = rsc[12];
  rsc[13] = rsc[1];
  rs_evaporation = rsc;
  rs_interception.assign(kMonthlyValues, 20.0); // no monthly values in this format
  JulDays[0] = JulDays[n] - 366;
  for (std::vector<double>* list : {&LAI, &Z0, &VCF, &RootDepth})
    (*list)[0] = (*list)[n];
  TReduWet = 0.95;
  LimitReduWet = 0.0;
  // Five fixed values for index 0 to 4, with index 0 equal to index 4 as in the other lists. Their
  // number is tied to kOldSampleDays and has to change with it.
  AltDep = {-0.025, 0.025, 0.025, -0.025, -0.025};
  // The format has none of these; they take the values a block entry gets without its keys.
  soilTillageCount = 0;
  SoilTillage.assign(1, -9999);
  SR_StemDiameter.assign(size, 0.01);
  SR_ResidCovrg.assign(size, 0.01);
  SR_rough_coeff1 = {0.0, 0.0198, 0.712, 0.142};
  SR_rough_coeff2 = {0.0, 0.0198, 0.712, 0.142};
  nFactor.assign(size, -1.0);
}

namespace torrix {

// Returns the entries at index 1 to n; index 0 is no land use but carries the reset and write days
// for the table as a whole. The two formats may be mixed, as each entry is examined by itself. A
// failure in any entry ends the reading with an exception.
std::unique_ptr<std::vector<landuse_table_entry>>
ReadLanduseTable(const torrix::SectionReader& reader, int variant) {
  int n = 0;
  ReadTableCount(reader, kSection, true, n);
  auto table = NumberedEntries<landuse_table_entry>(n);
  // An empty table still has its entry 0, with day 1 for the reset and day 365 for the write.
  if (n < 1) {
    (*table)[0].JDVegetationResetForBalance = 1;
    (*table)[0].JDVegetationWriteForBalance = 365;
    return table;
  }
  diagstream* log = reader.log;
  for (int k = 1; k <= n; ++k) {
    landuse_table_entry& entry = (*table)[k];
    std::string text;
    // Taken before the line is read, because CheckSampleDayOrder needs the offset of the entry's
    // start to work out a line number.
    const long entryAt = std::ftell(reader.controlFile);
    ReadEntryLine(reader, kSection, k, n, kFailure, text);
    // An opening brace on the entry's first line tells the block format from the one-line format.
    const std::size_t open = text.find('{');
    if (open == std::string::npos) {
      entry.ParseLanduseEntryOldFormat(log, text, variant);
      CheckSampleDayOrder(log, entry, text, reader.controlFile, entryAt, reader.controlFileName);
      continue;
    }
    // The rest of the block is added to text, so open still marks the brace afterwards.
    if (!ReadToClosingBrace(reader.controlFile, text)) {
      *log << "FATAL: " << kSection << " code " << k
           << ": the entry's block is not closed by \"}\" before the end of the control file"
           << "[end-entry]";
      *log << "FATAL: landuse table code " << k << ": some values could not be read\n"
           << text.substr(open) << "[end-entry]";
      throw kFailure;
    }
    std::optional<std::string> keyword;
    // The position in the table stands in for the code in messages if the text gives none.
    int codeRead = k;
    std::string nameRead;
    ReadCodeAndName(text, codeRead, nameRead);
    try {
      keyword = KeyedBlock(log, kSection, codeRead, kFailure, text.substr(open)).Value("method");
    } catch (int) {
      *log << "FATAL: landuse table method unknown " << text << "[end-entry]";
      throw kFailure;
    }
    // A missing method is passed on as an empty keyword, which matches no known method and brings
    // up the "not found" message there.
    entry.ParseLanduseEntry(log, text, keyword ? Trimmed(*keyword) : std::string());
    // Comes after parsing, since the check uses the method, the start marker and the sample days
    // of the finished entry.
    CheckSampleDayOrder(log, entry, text, reader.controlFile, entryAt, reader.controlFileName);
  }
  landuse_table_entry& summary = (*table)[0];
  summary.JDVegetationWriteForBalance = 365;
  summary.JDVegetationResetForBalance = 1;
  // Running backwards lets the entry with the lowest index win among those with a day above 0.
  // With write days -1, 300 and 280 in entries 1 to 3, the summary becomes 280, then 300, and
  // stays there. The two days are chosen separately and may come from different entries.
  for (int k = n; k >= 1; --k) {
    const landuse_table_entry& entry = (*table)[k];
    if (entry.JDVegetationWriteForBalance > 0)
      summary.JDVegetationWriteForBalance = entry.JDVegetationWriteForBalance;
    if (entry.JDVegetationResetForBalance > 0)
      summary.JDVegetationResetForBalance = entry.JDVegetationResetForBalance;
  }
  return table;
}

} // namespace torrix
