// The dynamic phenology of one cell and layer for one day: the forcing, the running sample day
// and the start days moved with it.
#include "tables/phenology.h"

#include "tables/landusetable.h"

#include <cmath>

namespace torrix {

namespace {

constexpr int kColdDaysToFall = 5; // cold days in a row that begin the leaf fall

// The running sample day: the first slot not yet passed.
int RunningSlot(const double* s, int day, int maxSlot, double nodata) {
  int m = 1;
  while (m <= maxSlot && s[m] > 0.0 && s[m] < day && s[m + 1] > nodata + 1.0)
    ++m;
  return m;
}

// The sample days back as read; method 5 forgets those still to be reached by forcing.
void RestoreStartTimes(const landuse_table_entry& e, double* s, int day) {
  for (int m = 1; m <= e.sampleDayCount; ++m) {
    s[m] = e.JulDays[m];
    if (e.method == 5 && e.ForcingThreshold[m] >= 0.0 && e.JulDays[m] > day) s[m] = -1.0;
  }
}

double LogisticForcing(double t, double base) {
  return t > base ? 28.4 / (1.0 + std::exp(-0.185 * (t - base - 18.4))) : 0.0;
}

// Sets the running slot m to day and the slot after it to day plus its days after the start,
// both only while they are sample days of the entry.
void MoveStartSlots(const landuse_table_entry& e, double* s, int m, int day) {
  if (!s) return;
  if (m <= e.sampleDayCount) s[m] = day;
  if (m + 1 <= e.sampleDayCount) s[m + 1] = day + e.JulDays[m + 1];
}

} // namespace

void PhenologyDay(const landuse_table_entry& e, int day, PhenologyCell& c, int maxSlot,
                  double nodata) {
  const int n = e.sampleDayCount;
  const double t = c.temperature;
  double* s = c.startTimes;
  auto addForcing = [&](double rate) {
    c.forcing +=
        e.StressFactorDynPhen <= 0.0 ? rate : (c.dryness * e.StressFactorDynPhen + 1.0) * rate;
  };
  const bool ruleA =
      e.method == 3 || ((e.method == 4 || e.method == 6) && e.dynamicStartInitialised);
  if (ruleA) {
    if (c.start < 0.0 && day >= e.DP1_t1_dorm) {
      addForcing(LogisticForcing(t, e.DP1_T_Bf));
      if (c.forcing > e.FStar) {
        c.start = day;
        if (e.method == 6 && s) MoveStartSlots(e, s, RunningSlot(s, day, maxSlot, nodata), day);
      }
    }
    if (day == e.JDReset_TStart) {
      c.forcing = 0.0;
      c.start = -1.0;
      if (c.leafFall) *c.leafFall = 0.0;
      if (s) RestoreStartTimes(e, s, day);
    }
    return;
  }
  switch (e.method) {
  case 4: {
    if (c.start < 0.0 && day >= e.DP2_t1_dorm) {
      addForcing(LogisticForcing(t, e.DP2_T_Bf));
      if (c.forcing > c.requirement) c.start = day;
    }
    if (!(e.DP2_t1_dorm <= day && day < e.DP2_t0_dorm)) {
      const double o1 = e.DP2_Offset_1, o2 = e.DP2_Offset_2, optimum = e.DP2_T_Bc;
      double units = 0.0;
      if (o1 < t && t <= optimum && t < o2)
        units = (t - o1) / (optimum - o1);
      else if (optimum < t && t < o2)
        units = (t - o2) / (optimum - o2);
      c.chilling += units;
    }
    if (day == e.JDReset_TStart) {
      c.forcing = 0.0;
      c.start = -1.0;
    }
    if (day == e.DP2_t0_dorm - 1) c.chilling = 0.0;
    if (day == e.DP2_t1_dorm - 1) c.requirement = e.DP2_Par_a * std::exp(e.DP2_Par_b * c.chilling);
    break;
  }
  case 5: {
    const int m = RunningSlot(s, day, maxSlot, nodata);
    if (m <= n && e.JulDays[m] <= day && e.ForcingThreshold[m] > 0.0) {
      s[m] = e.JulDays[m];
      s[0] = e.ForcingThreshold[m];
    }
    addForcing(t > e.DP1_T_Bf ? t - e.DP1_T_Bf : 0.0);
    if (m <= n && s[m] < 0.0) {
      const double threshold = e.ForcingThreshold[m];
      if (threshold <= c.forcing) {
        s[m] = day;
        s[0] = threshold;
      }
    }
    if (day == 1) {
      c.forcing = 0.0;
      s[0] = 0.0;
      RestoreStartTimes(e, s, 1);
    }
    break;
  }
  case 6: {
    if (c.start < 0.0 && day >= e.DP4_t1_dorm) {
      const int m = RunningSlot(s, day, maxSlot, nodata);
      addForcing(t >= e.DP4_T1 ? t - e.DP4_T1 : 0.0);
      if (c.forcing > c.requirement) {
        c.start = day;
        MoveStartSlots(e, s, m, day);
      }
    }
    if ((day >= e.DP4_t0_dorm || c.start < 0.0) && t <= e.DP4_T0) c.chilling += 1.0;
    if (day == e.JDReset_TStart) {
      c.forcing = 0.0;
      c.start = -1.0;
      if (c.leafFall) *c.leafFall = 0.0;
      RestoreStartTimes(e, s, day);
    }
    if (day == e.DP4_t0_dorm - 1) c.chilling = 0.0;
    if (day >= e.DP4_t1_dorm - 1 && c.start < 0.0)
      c.requirement =
          c.chilling > 0.0 ? e.DP4_Par_a + e.DP4_Par_b * std::log(c.chilling) : e.DP4_Par_a;
    if (day >= e.DP4_t_xs1 && c.leafFall && *c.leafFall <= 0.0 && c.start > 0.0 && c.coldDays) {
      double& cold = *c.coldDays;
      cold = c.weeklyMean >= e.DP4_T_xylstop ? 0.0 : cold + 1.0;
      const int i = e.DP4_SPSLF; // one of 1 .. n, checked when the table was read
      const int lastDay = i >= 0 && i <= n ? e.JulDays[i] : -1;
      if (cold < kColdDaysToFall && day < lastDay) break;
      if (i <= n) {
        if (i + 1 <= n) s[i + 1] += day - s[i];
        s[i] = day;
        for (int j = 1; j < i; ++j)
          if (s[j] > day || s[j] < 0.0 || s[j] < s[j - 1]) s[j] = day - 1;
      }
      *c.leafFall = day;
    }
    break;
  }
  default:
    break;
  }
}

} // namespace torrix
