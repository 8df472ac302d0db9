// The land-use table: vegetation and surface parameters of every land-use type.
//
// Control file, section [landuse_table] (required): the count n on the line after the header,
// then n entries in code order 1..n (modules index the table with a cell's code), each
// starting on a new line, in one of two formats:
//   one-line entry (method 1, four sample days):
//     code name albedo rsc(January..December) day1..day4 LAI(4) Z0(4) VCF(4) RootDepth(4)
//       and, with variant 2, RootDist HReduDry
//   block entry (methods 2 to 6), over as many lines as it needs, the "{" on the first line:
//     code name { method = VariableDayCount; JulDays = 1 90 180 366; RootDist = 1.0; ... }
//   with the methods VariableDayCount (2), DynamicPhenology_1 (3), DynamicPhenology_2 (4),
//   DynamicPhenology_3 (5, sample days from 1 to 366) and DynamicPhenology_4 (6). A negative
//   JulDays entry of methods 3, 4 and 6 marks the dynamic start; the entry after it counts
//   days after that start.
// Per-sample-day lists hold n + 1 values; [0] repeats the last sample so that interpolation
// runs across the year end; JulDays[0] = JulDays[n] - 366. rsc, rs_interception and
// rs_evaporation of method 1 are monthly: [1..12] January to December, [0] December before,
// [13] January after.
//
// Units: resistances [s/m], Z0 and RootDepth [m], AltDep [days per m of altitude above
// 400 m], days of year [d], temperatures [degC].
//
// Failures: "FATAL: ..." on the diagnostics stream, then the int 29; a missing section 17.
// Entries are refused that the evaluation could not compute: DP4_SPSLF outside 1..n (the
// leaf-fall writes of DynamicPhenology_4 index the sample days with it) and HReduDry = 150
// with a StressFactorDynPhen above 0 in methods 3 to 6 (the dryness factor divides by
// 150 - HReduDry).
//
// Evaluation by date (tables/landusedate.cpp): the value of a per-sample-day list for a day of
// the year and one cell. The sample days are shifted per cell into fix points: by
// (altitude - 400 m) x AltDep days (truncated towards zero) and, for methods 3, 4 and 6, the
// negative sample day by the cell's phenological start day ("Pheno_start"), the one after it
// being a number of days after that start. Values run linearly between the fix points and
// across the year end (fix point 0 = JulDays[n] - 366). Methods 5 and 6 take the fix points of
// a cell from its "MultipleStartTimes" levels; method 5 interpolates over the accumulated
// forcing where a sample day has a forcing threshold. The monthly resistances of method 1 run
// linearly between the 15th days of the months, over the true number of days between them.
// Days of the year and month lengths come from the one calendar of the program
// (core/calendar.h): February of the date's own year, 2000 a leap year.
//
// The evaluations are const: they keep their fix points per call, allocate nothing and take
// no lock, so that the cell loops of every module may call them on one record at the same
// time. Only their failures write (inside the program's critical section). Codes: 150 a day of
// the year outside 0..366, 152 a fix point outside -1..366 (with the message naming it), 153 a
// day of the year that is no date of a common year (monthly lists), 154 a month outside 1..12.
// The records are read-only during the time loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

class diagstream;
namespace torrix {
struct SectionReader;
}

class landuse_table_entry {
public:
  landuse_table_entry() = default;
  explicit landuse_table_entry(int entryCode) : code(entryCode) {}

  // Reading.
  void ParseLanduseEntry(diagstream* log, const std::string& block,
                         const std::string& methodKeyword);
  void ParseLanduseEntryOldFormat(diagstream* log, const std::string& line, int variant);
  void ReadJulDays(diagstream* log, const std::string& block);
  void ReadSoilTillageDays(diagstream* log, const std::string& block);
  // Reads count numbers of the key into values[1..count] and sets values[0] = values[count].
  // False when the key is absent.
  bool ReadLanduseParameterList(diagstream* log, const std::string& block, const std::string& key,
                                std::vector<double>& values, int count);

  // Accessors.
  int GetCode() const { return code; }
  const char* GetName() const { return name.c_str(); }
  int GetMethod() const { return method; }
  int GetSampleDayCount() const { return sampleDayCount; }
  double GetRootDist() const { return RootDist; }
  double GetHReduDry() const { return HReduDry; }
  double GetTReduWet() const { return TReduWet; }
  double GetLimitReduWet() const { return LimitReduWet; }
  double GetIntercepCap() const { return IntercepCap; }
  double GetStressFactorDynPhen() const { return StressFactorDynPhen; }
  double GetFStar() const { return FStar; }
  int GetDP1_t1_dorm() const { return DP1_t1_dorm; }
  double GetDP1_T_Bf() const { return DP1_T_Bf; }
  int GetJDReset_TStart() const { return JDReset_TStart; }
  int GetMaxStartJDforDP1() const { return maxStartJDforDP1; }
  int GetDP2_t0_dorm() const { return DP2_t0_dorm; }
  int GetDP2_t1_dorm() const { return DP2_t1_dorm; }
  double GetDP2_T_Bf() const { return DP2_T_Bf; }
  double GetDP2_T_Bc() const { return DP2_T_Bc; }
  double GetDP2_Par_a() const { return DP2_Par_a; }
  double GetDP2_Par_b() const { return DP2_Par_b; }
  double GetDP2_Offset_1() const { return DP2_Offset_1; }
  double GetDP2_Offset_2() const { return DP2_Offset_2; }
  int GetDP4_t0_dorm() const { return DP4_t0_dorm; }
  int GetDP4_t1_dorm() const { return DP4_t1_dorm; }
  double GetDP4_T0() const { return DP4_T0; }
  double GetDP4_T1() const { return DP4_T1; }
  double GetDP4_Par_a() const { return DP4_Par_a; }
  double GetDP4_Par_b() const { return DP4_Par_b; }
  double GetDP4_T_xylstop() const { return DP4_T_xylstop; }
  int GetDP4_t_xs1() const { return DP4_t_xs1; }
  int GetDP4_SPSLF() const { return DP4_SPSLF; }
  int GetSRCultivation() const { return SR_cultivation; }
  double GetSRCropDistX() const { return SR_CropDistX; }
  double GetSRCropDistY() const { return SR_CropDistY; }
  double GetSRKST() const { return SR_K_ST; }
  double GetSRCWR() const { return SR_C_WR; }
  int GetStartVegetationPeriodForBalance() const { return StartVegetationPeriodForBalance; }
  int GetStopVegetationPeriodForBalance() const { return StopVegetationPeriodForBalance; }
  int GetJDVegetationResetForBalance() const { return JDVegetationResetForBalance; }
  int GetJDVegetationWriteForBalance() const { return JDVegetationWriteForBalance; }
  int GetInternalParameterMask() const { return internalParameterMask; }
  int GetTStart() const { return TStart; }
  int GetTStartIndex() const { return TStartIndex; }
  bool IsDynamicStartInitialised() const { return dynamicStartInitialised; }
  const int* GetJulDays() const { return JulDays.empty() ? nullptr : JulDays.data(); }
  const double* GetAltDeps() const { return AltDep.empty() ? nullptr : AltDep.data(); }
  const double* GetForcingThresholds() const {
    return ForcingThreshold.empty() ? nullptr : ForcingThreshold.data();
  }
  // JulDays[i]; -1 outside 0..n.
  int GetJulDay(int i) const;
  // AltDep[i]; 0.0 outside 0..n.
  double GetAltDep(int i) const;
  // ForcingThreshold[i]; -1.0 outside 0..n or for a method other than 5.
  double GetForcingThreshold(int i) const;
  void GetSRRoughCoeff1(double& first, double& second, double& third) const;
  void GetSRRoughCoeff2(double& first, double& second, double& third) const;
  // soilTillageCount and the SoilTillage days [1..count].
  void GetSoilTillageDays(int& count, const int*& days) const;
  double GetNFactorFreezing(int) const { return nf_freezing; }
  double GetNFactorThawing(int) const { return nf_thawing; }
  int UsesInternalParameters(int bits) const { return internalParameterMask & bits; }

  // Evaluation by date (see above). layer, row and column address the cell in the per-cell
  // arrays (MultipleStartTimes, Pheno_start, SumOfForcingUnits); altitude [m] is the cell's.
  // Day of the year of a date; code 150 outside 0..366.
  int DayOfYear(int day, int month, int year) const;
  // Fix point i (0..n) of a cell with the start day tStart [d]: see above. Unchecked.
  int FixPoint(int i, int tStart, double altitude) const;
  // The shift of sample day i (1..n) at the altitude [m] by AltDep: whole days [d].
  double AltitudeShift(int i, double altitude) const;
  // Whether fix points 1..n of the cell all lie within -1..366, so that the evaluations by
  // date cannot fail with code 152. Writes nothing.
  bool FixPointsInRange(int tStart, double altitude) const;
  // Checks fix points 1..n of the cell (code 152 with its message outside -1..366) and
  // returns fix point 0.
  int ComputeFixPoints(diagstream* log, int tStart, double altitude) const;
  // After the check: 1 when n < 1, when julianDay is at or before fix point 1 or fix point 1 is
  // negative; else the first k of 2..n whose fix point is at or after julianDay or negative;
  // n + 1 when there is none.
  int FixPointIndex(diagstream* log, int julianDay, int tStart, double altitude) const;
  double ResidueCoverAtJulianDay(diagstream* log, int julianDay, int layer, int row, int column,
                                 double altitude) const;
  double LAIAtJulianDay(diagstream* log, int julianDay, int layer, int row, int column,
                        double altitude) const;
  double AlbedoAtJulianDay(diagstream* log, int julianDay, int layer, int row, int column,
                           double altitude) const;
  double VCFAtJulianDay(diagstream* log, int julianDay, int layer, int row, int column,
                        double altitude) const;
  double RoughnessAtJulianDay(diagstream* log, int julianDay, int layer, int row, int column,
                              double altitude) const;
  double StemDiameterAtJulianDay(diagstream* log, int julianDay, int layer, int row, int column,
                                 double altitude) const;
  // A failure adds the entry "FATAL: Coordinates: i=<row>, j=<column>..." naming the cell.
  double RootDepthAtJulianDay(diagstream* log, int julianDay, int layer, int row, int column,
                              double altitude) const;
  // Method 1: the monthly values at the date of the day in a common year (153 when there is
  // none; day 0 is 1 January, days after 365 count again from 1 January).
  double RsEvaporationAtJulianDay(diagstream* log, int julianDay, int layer, int row, int column,
                                  double altitude) const;
  double RsInterceptionAtJulianDay(diagstream* log, int julianDay, int layer, int row, int column,
                                   double altitude) const;
  double RscAtJulianDay(diagstream* log, int julianDay, int layer, int row, int column,
                        double altitude) const;
  // Over the sample days as read (no shift); negative: no n-factor given.
  double NFactorAtJulianDay(diagstream* log, int julianDay) const;
  // The day when it is the stop day of the vegetation period of the balance
  // (StopVegetationPeriodForBalance), else -1; 0 when the entry names none.
  double VegetationStopDay(diagstream* log, int julianDay, int layer, int row, int column,
                           double altitude) const;
  // The day when it lies in the vegetation period of the balance (from sample day
  // StartVegetationPeriodForBalance to StopVegetationPeriodForBalance; with fix points of the
  // table only on a fix point of the period), else -1; 0 when the entry names no start.
  double VegetationPeriodDay(diagstream* log, int julianDay, int layer, int row, int column,
                             double altitude) const;
  // The same by date (code 150 beyond 366). Rs...AtDate and RscAtDate of method 1 interpolate
  // the monthly values (code 154 for a month outside 1..12); NFactorAtDate uses the date only.
  double ResidueCoverAtDate(diagstream* log, int day, int month, int year, int layer, int row,
                            int column, double altitude) const;
  double LAIAtDate(diagstream* log, int day, int month, int year, int layer, int row, int column,
                   double altitude) const;
  double AlbedoAtDate(diagstream* log, int day, int month, int year, int layer, int row, int column,
                      double altitude) const;
  double VCFAtDate(diagstream* log, int day, int month, int year, int layer, int row, int column,
                   double altitude) const;
  double RoughnessAtDate(diagstream* log, int day, int month, int year, int layer, int row,
                         int column, double altitude) const;
  double StemDiameterAtDate(diagstream* log, int day, int month, int year, int layer, int row,
                            int column, double altitude) const;
  double RootDepthAtDate(diagstream* log, int day, int month, int year, int layer, int row,
                         int column, double altitude) const;
  double RsEvaporationAtDate(diagstream* log, int day, int month, int year, int layer, int row,
                             int column, double altitude) const;
  double RsInterceptionAtDate(diagstream* log, int day, int month, int year, int layer, int row,
                              int column, double altitude) const;
  double RscAtDate(diagstream* log, int day, int month, int year, int layer, int row, int column,
                   double altitude) const;
  double NFactorAtDate(diagstream* log, int day, int month, int year, int layer, int row,
                       int column, double altitude) const;
  double VegetationStopDayAtDate(diagstream* log, int day, int month, int year, int layer, int row,
                                 int column, double altitude) const;
  double VegetationPeriodDayAtDate(diagstream* log, int day, int month, int year, int layer,
                                   int row, int column, double altitude) const;
  // At the start date of a run (set-up, before any cell loop): methods 3, 4 and 6 set
  // dynamicStartInitialised and, when maxStartJDforDP1 lies before the date's day of the year,
  // TStart so that the sample day after the dynamic start falls on maxStartJDforDP1. Code 150.
  void InitDynamicStart(int day, int month, int year);
  static double LinearInterpolate(double x1, double y1, double x2, double y2, double x);

  void SetCode(int value) { code = value; }
  void SetTStart(int value) { TStart = value; }
  void SetDynamicStartInitialised(bool value) { dynamicStartInitialised = value; }
  void SetInternalParameterMask(int value) { internalParameterMask = value; }
  void SetJDVegetationResetForBalance(int value) { JDVegetationResetForBalance = value; }
  void SetJDVegetationWriteForBalance(int value) { JDVegetationWriteForBalance = value; }
  void SetMultipleStartTimes(double**** const& stacks, int maxSampleDays) {
    MultipleStartTimes = stacks;
    maxSampleDayCount = maxSampleDays;
  }
  void SetPhenoStart(double*** const& grids) { Pheno_start = grids; }
  void SetFStarForcingThreshold(double*** const& grids) { FStar_ForcingThreshold = grids; }
  void SetSumOfForcingUnits(double*** const& grids) { SumOfForcingUnits = grids; }

  // Bits of internalParameterMask: the parameter is taken from this table.
  static constexpr int kUseZ0 = 128;
  static constexpr int kUseRootDepth = 64;
  static constexpr int kUseVCF = 32;
  static constexpr int kUseLAI = 16;
  static constexpr int kUseRsInterception = 8;
  static constexpr int kUseRsc = 4;
  static constexpr int kUseRsEvaporation = 2;
  static constexpr int kUseAlbedo = 1;

  std::string name;          // land-use name (one word)
  int code = 0;              // land-use code; element 0 of a table: the number of entries
  int method = 0;            // 1 to 6
  int sampleDayCount = 0;    // n
  int maxSampleDayCount = 0; // largest n of the whole table (SetMultipleStartTimes)
  int StartVegetationPeriodForBalance = 0;   // sample day starting the balance period; 0 none
  int StopVegetationPeriodForBalance = 1000; // sample day ending it; 0 none
  int JDVegetationResetForBalance = 1;       // day of year the period balance is reset [d]
  int JDVegetationWriteForBalance = 0;       // day of year it is written [d]
  int internalParameterMask = 255;           // useInternalParameters as bits (kUse...)
  std::string useInternalParameters = "11111111";
  // Per layer and cell, owned by the land-use grids (methods 3 to 6): per layer a stack of
  // the cell's fix-point days, the phenological start day [d], the forcing requirement and the
  // forcing accumulated so far.
  double**** MultipleStartTimes = nullptr;
  double*** Pheno_start = nullptr;
  double*** FStar_ForcingThreshold = nullptr;
  double*** SumOfForcingUnits = nullptr;
  int TStart = 0;           // fallback start day of methods 3, 4, 6 [d]; -1 once a block is read
  int TStartIndex = 0;      // first sample index 1..n-1 with a negative JulDays entry; -1 none
  std::vector<int> JulDays; // sample days as read [d], [0] = JulDays[n] - 366
  std::vector<double> rsc;  // surface canopy resistance [s/m]
  std::vector<double> rs_interception;     // resistance of intercepted water [s/m]
  std::vector<double> rs_evaporation;      // soil evaporation resistance [s/m]
  std::vector<double> Albedo;              // [-]
  std::vector<double> LAI;                 // leaf area index [-]
  std::vector<double> Z0;                  // roughness length [m]
  std::vector<double> VCF;                 // vegetation cover fraction [-]
  std::vector<double> RootDepth;           // [m]
  std::vector<double> AltDep;              // shift of the sample day [d per m above 400 m]
  std::vector<double> ForcingThreshold;    // method 5: forcing of each sample day
  double RootDist = 0.0;                   // root distribution parameter of the soil model
  double HReduDry = 0.0;                   // suction at which dry stress begins [m]
  double TReduWet = 0.0;                   // wet-stress threshold of the soil model
  double LimitReduWet = 0.0;               // lowest reduction by wet stress
  double FStar = 0.0;                      // key "F*": forcing requirement (methods 3, 4, 6)
  int JDReset_TStart = 0;                  // day of year the start is reset [d]
  int DP1_t1_dorm = 0;                     // end of dormancy [d]
  double DP1_T_Bf = 0.0;                   // base temperature of forcing [degC]
  int DP2_t0_dorm = 0, DP2_t1_dorm = 0;    // method 4: start and end of chilling [d]
  double DP2_T_Bc = 0.0;                   // temperature of chilling [degC]
  double DP2_T_Bf = 0.0;                   // base temperature of forcing [degC]
  double DP2_Par_a = 0.0, DP2_Par_b = 0.0; // factors of the forcing requirement
  double DP2_Offset_1 = 0.0;               // lower temperature limit of chilling [degC]
  double DP2_Offset_2 = 0.0;               // upper temperature limit of chilling [degC]
  int DP4_t0_dorm = 0, DP4_t1_dorm = 0;    // method 6: start and end of dormancy [d]
  double DP4_T0 = 0.0;                     // chill-day threshold [degC]
  double DP4_T1 = 0.0;                     // base temperature of forcing [degC]
  double DP4_Par_a = 0.0, DP4_Par_b = 0.0; // factors of the forcing requirement
  double DP4_T_xylstop = 0.0; // seven-day mean temperature that counts for leaf fall [degC]
  int DP4_t_xs1 = 0;          // first day of year of leaf fall [d]
  int DP4_SPSLF = 0;          // sample day that starts leaf fall
  int maxStartJDforDP1 = 0;   // latest day of year of the dynamic start [d]
  bool dynamicStartInitialised = false;
  double StressFactorDynPhen = 0.0; // weight of soil dryness on the forcing [-]
  double IntercepCap = -1.0;        // interception capacity; negative = not given
  std::vector<int> SoilTillage;     // soil-tillage days [d], [0] = last - 366
  int soilTillageCount = 0;
  int SR_cultivation = 0;                        // 1 conserving, 2 nonconserving, 3 other
  std::vector<double> SR_StemDiameter;           // stem diameter per sample day
  std::vector<double> SR_ResidCovrg;             // residue cover per sample day [-]
  double SR_CropDistX = 0.0, SR_CropDistY = 0.0; // crop distances across and along rows
  double SR_K_ST = 0.0;                          // surface-routing parameter K_ST
  double SR_C_WR = 0.0;                          // surface-routing parameter C_WR
  std::vector<double> SR_rough_coeff1;           // three coefficients at [1..3]
  std::vector<double> SR_rough_coeff2;
  std::vector<double> nFactor; // key "n-factor", per sample day; negative = not given
  double nf_freezing = -1.0;   // n-factor of freezing; -1.0 = not given
  double nf_thawing = -1.0;    // n-factor of thawing; -1.0 = not given

private:
  void ReadBlockKeys(diagstream* log, const std::string& block);
  // Fix point i as a whole number of days, before any range check.
  double FixPointDay(int i, int tStart, double altitude) const;
  // The start day of the cell: its "Pheno_start" for methods 3, 4, 6, else -1.
  int CellStartDay(int layer, int row, int column) const;
  // The per-cell fix points of methods 5 and 6 (null: the record's own fix points).
  const double* CellStartTimes(int layer, int row, int column) const;
  // The value of list v (n + 1 entries) at the day for the cell.
  double ValueAtJulianDay(diagstream* log, const std::vector<double>& v, int julianDay, int layer,
                          int row, int column, double altitude) const;
  // Method 1: the monthly list (14 entries) at the date.
  double MonthlyValue(const std::vector<double>& v, int day, int month, int year) const;
  // Method 1: the monthly list at the day of the year, in a common year.
  double MonthlyValueAtJulianDay(const std::vector<double>& v, int julianDay) const;
  // A monthly list of method 1, else the list by date.
  double ResistanceAtDate(diagstream* log, const std::vector<double>& v, int day, int month,
                          int year, int layer, int row, int column, double altitude) const;
  double ResistanceAtJulianDay(diagstream* log, const std::vector<double>& v, int julianDay,
                               int layer, int row, int column, double altitude) const;
};

namespace torrix {

// Reads [landuse_table] from the reader's control file. Element 0 holds the count in its code
// and the table-wide balance days; elements 1..n the entries in file order. variant 2 reads
// RootDist and HReduDry of one-line entries.
std::unique_ptr<std::vector<landuse_table_entry>>
ReadLanduseTable(const torrix::SectionReader& reader, int variant);

} // namespace torrix
