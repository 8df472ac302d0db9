// Dynamic phenology, per cell and layer, one day D at a time (T the day's mean temperature
// [degC], SFU the forcing sum, PS the phenological start day, SCU the chilling units or chill
// days, FS the forcing requirement, s the cell's start days of the sample days):
//   forcing rate R(Tb) = 28.4 / (1 + exp(-0.185 (T - Tb - 18.4))) for T > Tb, else 0
//     (the logistic forcing rate of Sarvas 1972 in the form of Hänninen 1990), raised by the soil
//     dryness W (from "MeanThetaInRootZone") as (W x StressFactorDynPhen + 1) R;
//   method 3 (rule A): from DP1_t1_dorm on, forcing until SFU > F* fixes PS = D;
//   method 4 (rule B, the sequential chilling-forcing model, Hänninen 1990, Kramer 1994): chilling
//   (T - O1) / (Tc - O1) up to
//     the optimum Tc, (T - O2) / (Tc - O2) above it (O1 = DP2_Offset_1, O2 = DP2_Offset_2),
//     outside the forcing period; FS = a exp(b SCU) on the day before DP2_t1_dorm;
//   method 5 (rule C): degree days above DP1_T_Bf move each sample day with a forcing threshold
//     to the day its threshold is met;
//   method 6 (rule D): chill days (T <= DP4_T0) set FS = a + b ln(SCU); forcing degree days
//     above DP4_T1 fix PS; leaf fall begins after five days in a row whose seven-day mean is
//     below DP4_T_xylstop, from DP4_t_xs1 on, and on sample day DP4_SPSLF at the latest.
// Methods 4 and 6 follow rule A until their own dormancy starts when the run starts without
// chilling state (a negative "SumOfChillingUnits").
#pragma once

class landuse_table_entry;

namespace torrix {

// What the phenology of one cell and layer reads and writes.
struct PhenologyCell {
  double temperature;  // the day's mean [degC]
  double weeklyMean;   // the mean of the last seven daily means [degC]
  double dryness;      // W [-]
  double& forcing;     // SFU [forcing units; methods 5 and 6: degC d]
  double& start;       // PS [d]
  double& chilling;    // SCU [chilling units; method 6: d]
  double& requirement; // FS [as SFU]
  double* startTimes;  // levels 0 .. S + 1 of "MultipleStartTimes" (null: none)
  double* leafFall;    // "StartDayOfLeaveFall" [d] (null: none)
  double* coldDays;    // level 0 of the seven-day stack (null: none)
};

// Advances the phenology of cell c by day D = day (day of the year) under the land use e.
// maxSlot: the last start-day level of "MultipleStartTimes" that may be moved; nodata marks
// levels without a day.
void PhenologyDay(const landuse_table_entry& e, int day, PhenologyCell& c, int maxSlot,
                  double nodata);

} // namespace torrix
