// The silting-up formulas: rain energy, infiltration capacity and its decline over an event, the
// water a sealed surface takes, the rain pauses of the zones and the section's expressions cut.
#include "soil/siltingup/siltingup_kernels.h"

#include "core/constants.h"

#include <algorithm>
#include <cmath>

namespace torrix::silting {

namespace {

// log10 of the squares of the class means [um^2]: twice the log10 of each class's geometric
// mean diameter, the model's own digits.
constexpr std::array<double, 7> kClassLog = {
    5.100385157531412, 2.1003620619491743, -1.0969100130080562, 7.100370545117563,
    8.100370545117563, 9.100370545117563,  10.100370545117563};

} // namespace

double MeanGrainDiameter(const GrainSizes& f) {
  // The weights are logarithms of squared diameters, so this sum is twice the log10 of the mean;
  // pure sand gives 5.1004, which halved below becomes 10^2.5502, about 355 um.
  const double sum = f[0] * kClassLog[0] + f[1] * kClassLog[1] + f[2] * kClassLog[2] +
                     f[3] * kClassLog[3] + f[4] * kClassLog[4] + f[5] * kClassLog[5] +
                     f[6] * kClassLog[6];
  return std::pow(10.0, 0.5 * sum);
}

double RainIntensity(double water, double dt) {
  // dt is in minutes and must not be 0: 0.5 mm in 10 min is 3 mm/h.
  return water / (dt / kMinutesPerHour);
}

double EnergyPerMm(double intensity) {
  // This cut-off also keeps zero and negative intensities away from the logarithm.
  if (intensity <= kPauseIntensity) return 0.0;
  if (intensity >= kMaxEnergyIntensity) return kMaxEnergyPerMm;
  return 11.89 + 8.73 * std::log10(intensity);
}

double FinalInfiltrationCapacity(const Parameters& p, double grainDiameter, double sand) {
  return p.B * std::pow(grainDiameter, p.C) * std::pow(100.0 * sand, p.D);
}

double SiltingDisposition(const Parameters& p, double sand, double grainDiameter,
                          double tillageTime) {
  // The negated test also sends a not-a-number time to 0, and it keeps a negative exponent H from
  // raising 0 to infinity.
  if (!(tillageTime > 0.0)) return 0.0;
  return p.E * std::pow(100.0 * sand, p.F) * std::pow(grainDiameter, p.G) *
         std::pow(tillageTime, p.H);
}

double RainPauseAfter(double rainPause, double intensity, double dt) {
  return intensity <= kPauseIntensity ? rainPause + dt / kMinutesPerDay : 0.0;
}

double TimeSinceTillage(int count, const int* days, int dayOfYear) {
  // The null test must come before days[0] is read; days holds count + 1 entries.
  if (!days || count < 0 || !HasTillage(days[0])) return 0.0;
  int last = days[0];
  // Searching backwards reaches d_0, last year's final tillage, only at the end: with days {-66,
  // 100, 300}, day 200 finds 100 (T = 100) and day 50 finds -66 (T = 116).
  for (int j = count; j >= 0; --j)
    if (days[j] <= dayOfYear) {
      last = days[j];
      break;
    }
  const double T = static_cast<double>(dayOfYear - last);
  return T == 0.0 ? kTillageDayTime : T;
}

double EventEnergy(double energy, double tillageTime, double rainPause, double minimumPause,
                   double intensity, double energyPerMm, double cover, double dt) {
  if (tillageTime <= 0.0) return 0.0;
  const double step = intensity * energyPerMm * (1.0 - cover) * dt / kMinutesPerHour;
  // A pause equal to the minimum already starts a new event, so a dry step then resets the sum to
  // 0.
  return rainPause < minimumPause ? energy + step : step;
}

double StepCapacity(double initialCapacity, double finalCapacity, double disposition, double energy,
                    double dt) {
  // Without energy the exponential is 1 and the rate is I_0. With I_0 = 65, I_inf = 5 and C_v KE =
  // 1 it is about 27.1 mm/h, or 4.5 mm in 10 min.
  return (finalCapacity + (initialCapacity - finalCapacity) * std::exp(-disposition * energy)) *
         dt / kMinutesPerHour;
}

Water SealedSurfaceWater(double input, double storage, double capacity, bool tillage) {
  Water w;
  const double P = input + storage;
  // The minimum keeps the runoff from going negative: input 3, storage 1 and capacity 2.5 give 1.5
  // runoff and 2.5 input, while capacity 6 gives none.
  w.directRunoff = tillage ? P - std::min(capacity, P) : 0.0;
  w.input = P - w.directRunoff;
  w.storage = 0.0;
  return w;
}

RainPauseTable AssignRainPauses(const std::vector<int>& zoneCodes, const std::vector<int>& codes,
                                const std::vector<double>& values) {
  RainPauseTable t;
  // The empty case is caught because size() - 1 would wrap around in an unsigned type.
  const std::size_t n = zoneCodes.empty() ? 0 : zoneCodes.size() - 1;
  t.minimum.assign(n + 1, 0.0);
  t.listed.assign(n + 1, 0);
  if (codes.empty()) return t;
  std::size_t smallest = 0;
  for (std::size_t j = 1; j < codes.size(); ++j)
    if (codes[j] < codes[smallest]) smallest = j;
  for (std::size_t i = 1; i <= n; ++i) {
    const int code = zoneCodes[i];
    // The largest listed code at or below the zone's (the first listed of equal codes).
    std::size_t best = codes.size();
    // best == codes.size() means no match yet. With codes {2, 5}, zone 7 takes the value of 5 and
    // is marked -1, while zone 1 finds none and takes the value of 2.
    for (std::size_t j = 0; j < codes.size(); ++j)
      if (codes[j] <= code && (best == codes.size() || codes[j] > codes[best])) best = j;
    if (best == codes.size()) {
      t.minimum[i] = values[smallest];
      t.listed[i] = 0;
    } else {
      t.minimum[i] = values[best];
      t.listed[i] = codes[best] == code ? code : -1;
    }
  }
  return t;
}

std::vector<std::string> CutExpressions(const std::string& text) {
  std::vector<std::string> expressions;
  std::string current;
  for (char ch : text) {
    if (ch == ';') {
      // Two separators in a row store an empty expression, which still counts in the positions.
      expressions.push_back(current);
      current.clear();
    } else if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') {
      current += ch;
    }
  }
  return expressions;
}

std::size_t FirstCapacityExpression(const std::vector<std::string>& expressions) {
  // The search is case-sensitive and relies on blanks having been removed by CutExpressions, so
  // that "V = Y" arrives as "V=Y".
  for (std::size_t i = 0; i < expressions.size(); ++i)
    if (expressions[i].find("V=") != std::string::npos) return i;
  return expressions.size();
}

} // namespace torrix::silting
