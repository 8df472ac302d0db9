// The land-use parameters of a record for a date and a cell: days of the year, fix points
// shifted by altitude and by the dynamic start, interpolation between them, the monthly
// resistances of one-line entries, the vegetation period of the balance output.
//
// Everything here may run on one record from several threads at once: the fix points of a
// call are computed as they are needed and never stored, and only failures write, inside the
// program's one critical section.
#include "core/calendar.h"
#include "core/diagstream.h"
#include "core/interpolate.h"
#include "tables/landusetable.h"

#include <algorithm>
#include <cmath>

namespace {

// These codes are thrown as plain int. RootDepthAtJulianDay depends on that type, since it catches
// int to add the coordinates of the cell.
constexpr int kDayOfYearCode = 150;
constexpr int kFixPointCode = 152;
constexpr int kNoDateCode = 153;
constexpr int kMonthCode = 154;
constexpr int kCommonYear = 2001; // a Julian day without its year is read in a common year
constexpr int kMidMonth = 15;     // monthly values hold on the 15th day of their month
constexpr int kDecemberDays = 31; // the month before January, of any year

// These methods take a start day from Pheno_start and move the fix points TStartIndex and
// TStartIndex + 1 with it. Method 5 is not among them: it works through the start times of
// CellStartTimes, which method 6 uses as well.
bool IsDynamicStartMethod(int method) {
  return method == 3 || method == 4 || method == 6;
}

// A whole number of days as int; values far outside any year are clamped, which keeps them
// outside every range check.
int Days(double value) {
  // Converting a double that does not fit into an int is undefined, so the value is limited before
  // the cast.
  return static_cast<int>(std::clamp(value, -1.0e6, 1.0e6));
}

// A fix point that no day of the year can reach.
bool OutsideYear(double day) {
  // -1 has to pass, because CellStartDay returns it for a cell without a start day and FixPointDay
  // hands it on as the fix point TStartIndex.
  return day < -1.0 || day > 366.0;
}

} // namespace

double landuse_table_entry::LinearInterpolate(double x1, double y1, double x2, double y2,
                                              double x) {
  return torrix::LinearInterpolate(x1, y1, x2, y2, x);
}

// Accepts 0 to 366 and throws code 150 otherwise, without writing a message.
int landuse_table_entry::DayOfYear(int day, int month, int year) const {
  const int julianDay = torrix::DayOfYear(day, month, year);
  if (julianDay > 366 || julianDay < 0) throw kDayOfYearCode;
  return julianDay;
}

// The day on which sample i holds, computed anew on each call. Sample lists count from 1; index 0
// stands for the last sample day moved back by 366 days, which lets the interval across the turn
// of the year be handled like the others. With a last sample day of 300, fix point 0 is -66.
double landuse_table_entry::FixPointDay(int i, int tStart, double altitude) const {
  const int n = sampleDayCount;
  if (i <= 0) return JulDays[n] - 366;
  // With a dynamic start the two fix points at the start ignore the altitude; the others are still
  // shifted by it.
  if (IsDynamicStartMethod(method) && TStartIndex > 0) {
    if (i == TStartIndex) return tStart;
    // Here the table value counts days after the start: 30 with a start on day 100 gives day 130.
    if (i == TStartIndex + 1) return static_cast<double>(JulDays[i]) + tStart;
  }
  return JulDays[i] + AltitudeShift(i, altitude);
}

double landuse_table_entry::AltitudeShift(int i, double altitude) const {
  // Truncation goes towards zero, so shifts are symmetric about 400 m: with an AltDep of 0.025,
  // 650 m gives 6.25 and thus 6 days, and 150 m gives -6. LanduseClasses uses these whole days as
  // its key, so a change of rounding here also changes which cells share a class.
  return std::trunc((altitude - 400.0) * AltDep[i]);
}

// Applies the same test as FixPointIndex but neither writes nor throws, so a caller can find out
// beforehand whether an evaluation would fail with code 152.
bool landuse_table_entry::FixPointsInRange(int tStart, double altitude) const {
  for (int i = 1; i <= sampleDayCount; ++i)
    if (OutsideYear(FixPointDay(i, tStart, altitude))) return false;
  return true;
}

int landuse_table_entry::FixPoint(int i, int tStart, double altitude) const {
  return Days(FixPointDay(i, tStart, altitude));
}

// FixPointIndex is called only for its range check, which covers all fix points whatever the day;
// its index is dropped, and day 0 is just a placeholder. The result is fix point 0, the last
// sample day of the year before.
int landuse_table_entry::ComputeFixPoints(diagstream* log, int tStart, double altitude) const {
  (void)FixPointIndex(log, 0, tStart, altitude);
  return FixPoint(0, tStart, altitude);
}

// Returns the first fix point on or after the day, thus the upper end of its interval, or n + 1
// when the day lies after the last one. With fix points 100, 200 and 300, day 150 gives 2, day 200
// also gives 2 and day 320 gives 4. Callers must treat n + 1 as the turn of the year before they
// use it as an index.
int landuse_table_entry::FixPointIndex(diagstream* log, int julianDay, int tStart,
                                       double altitude) const {
  const int n = sampleDayCount;
  // Without sample days the loop does not run and the result is 1, which is n + 1 for n = 0.
  int index = n < 1 ? 1 : 0;
  // Every fix point is checked, also those after the one found.
  for (int i = 1; i <= n; ++i) {
    const double day = FixPointDay(i, tStart, altitude);
    if (OutsideYear(day)) {
      const char* what = "altitude correction";
      if (IsDynamicStartMethod(method) && TStartIndex > 0 && i == TStartIndex)
        what = "dynamic phenology (method 1 or 2 at TStart)";
      else if (IsDynamicStartMethod(method) && TStartIndex > 0 && i == TStartIndex + 1)
        what = "dynamic phenology (method 1 or 2 after TStart)";
#pragma omp critical
      {
        *log << "FATAL: \n---ERROR--\n"
             << what << " resulted in a Julian day of " << Days(day) << " for fix point " << i
             << " (JD should be between 1 and 366)"
             << "[end-entry]";
      }
      // The throw stands after the critical block because an exception may not leave an OpenMP
      // critical region.
      throw kFixPointCode;
    }
    if (index == 0) {
      // A negative fix point is one not reached yet and ends the search like a later day would, so
      // the interval found leads up to it.
      const bool found = i == 1 ? julianDay <= day || day < 0.0 : day >= julianDay || day < 0.0;
      if (found) index = i;
    }
  }
  return index == 0 ? n + 1 : index;
}

// The -1 for a method without dynamic start, or without a Pheno_start grid, is the same value that
// LanduseClasses passes for its classes.
int landuse_table_entry::CellStartDay(int layer, int row, int column) const {
  if (!IsDynamicStartMethod(method) || !Pheno_start) return -1;
  return Days(std::trunc(Pheno_start[layer][row][column]));
}

// A null result sends the caller to the table's fix points. Otherwise the pointer leads to the
// cell's own list, read like the sample days from 1 to n, with element 0 as the lower end of the
// first interval.
const double* landuse_table_entry::CellStartTimes(int layer, int row, int column) const {
  if ((method != 5 && method != 6) || !MultipleStartTimes) return nullptr;
  return MultipleStartTimes[layer][row][column];
}

// Finds the interval of the day and interpolates between the samples at its ends. Cells with their
// own start times use those days, or the forcing sum for method 5; others use the table's fix
// points. Index k is the upper end of the interval in both cases, so v[k - 1] is the sample
// already passed.
double landuse_table_entry::ValueAtJulianDay(diagstream* log, const std::vector<double>& v,
                                             int julianDay, int layer, int row, int column,
                                             double altitude) const {
  const int n = sampleDayCount;
  if (n < 1 || static_cast<int>(v.size()) <= n) return 0.0; // element 0 of a table: no lists
  double x = julianDay;
  if (const double* c = CellStartTimes(layer, row, column)) {
    int k = 1;
    // Interval 1 applies before the first start time, with a single sample, or while the first
    // start time is not set. Otherwise k moves up to the first start time that is later than the
    // day or not set, and stops at n at the latest.
    if (!(x < c[1] || n <= 1 || c[1] <= 0.0)) {
      k = 2;
      while (k < n && !(x < c[k] || c[k] <= 0.0))
        ++k;
    }
    // Progress is measured by forcing here, not by days. With a lower bound of 0, a threshold of
    // 200 and a forcing sum of 50, the result is 0.75 of the earlier sample plus 0.25 of the next;
    // samples 1 and 3 give 1.5.
    if (method == 5 && ForcingThreshold[k] > 0.0) {
      const double threshold = ForcingThreshold[k];
      // Without a forcing grid the sum counts as 0.
      const double forcing = SumOfForcingUnits ? SumOfForcingUnits[layer][row][column] : 0.0;
      const double lower = c[0];
      // Equal bounds would divide by zero below.
      if (threshold == lower) return v[k - 1];
      return (threshold - forcing) / (threshold - lower) * v[k - 1] +
             (forcing - lower) / (threshold - lower) * v[k];
    }
    // A sample day not reached yet has no day to run to: the value stays at the sample
    // before it, as with the dynamic start of the table's own fix points.
    if (c[k] <= 0.0) return v[k - 1];
    return torrix::LinearInterpolate(c[k - 1], v[k - 1], c[k], v[k], x);
  }
  const int tStart = CellStartDay(layer, row, column);
  int k = FixPointIndex(log, julianDay, tStart, altitude);
  // After the last fix point the day belongs to the interval from fix point 0 to 1, so it moves
  // back by the same 366 days. With unshifted sample days 60 and 300 as first and last, day 330
  // becomes -36, which is 30 days into the 126 days from -66 to 60.
  if (k > n) {
    x -= 366.0;
    k = 1;
  }
  // Up to the dynamic start the value stays at the sample before it. This also covers a start day
  // of -1, for which there is no interval to interpolate over.
  if (IsDynamicStartMethod(method) && k == TStartIndex) return v[k - 1];
  return torrix::LinearInterpolate(FixPointDay(k - 1, tStart, altitude), v[k - 1],
                                   FixPointDay(k, tStart, altitude), v[k], x);
}

// Interpolates between monthly values that hold on the 15th. For 5 March of a common year the
// interval runs from 15 February to 15 March: m is 2, d is 5 + 28 = 33, and the result lies 18/28
// of the way from v[2] to v[3].
double landuse_table_entry::MonthlyValue(const std::vector<double>& v, int day, int month,
                                         int year) const {
  if (month < 1 || month > 12) throw kMonthCode;
  // m runs from 0 to 12 and v[m + 1] is read, so elements 0 to 13 must exist: 0 serves early
  // January and 13 late December.
  if (v.size() < 14) return 0.0;
  // The 15th of the month before to the 15th of this month, or this one to the next, over the
  // days that really lie between them.
  int m = month, d = day, length = torrix::DaysInMonth(month, year);
  if (day < kMidMonth) {
    // January takes its own constant because the calendar would otherwise be asked for month 0.
    const int before = month == 1 ? kDecemberDays : torrix::DaysInMonth(month - 1, year);
    m = month - 1;
    d = day + before;
    length = before;
  }
  return torrix::LinearInterpolate(kMidMonth, v[m], kMidMonth + length, v[m + 1], d);
}

// Turns the day of the year into a date by taking off whole months: day 60 loses 31 and 28 and
// becomes 1 March. As the year is unknown, this also holds for day 60 of a leap year, where
// ResistanceAtDate would use 29 February.
double landuse_table_entry::MonthlyValueAtJulianDay(const std::vector<double>& v,
                                                    int julianDay) const {
  // Day 366 folds to day 1 and so reads as 1 January.
  int day = julianDay > 365 ? julianDay % 365 : julianDay;
  int month = 1;
  while (month <= 12 && day > torrix::DaysInMonth(month, kCommonYear)) {
    day -= torrix::DaysInMonth(month, kCommonYear);
    ++month;
  }
  // Day 0 is taken as 1 January; negative days throw code 153 below.
  if (day == 0) day = 1;
  if (day < 0 || month > 12) throw kNoDateCode;
  return MonthlyValue(v, day, month, kCommonYear);
}

double landuse_table_entry::ResistanceAtDate(diagstream* log, const std::vector<double>& v, int day,
                                             int month, int year, int layer, int row, int column,
                                             double altitude) const {
  // Method 1 holds resistances by month, not by sample day, so the date is used directly and the
  // length of February follows the real year.
  if (method == 1) return MonthlyValue(v, day, month, year);
  return ValueAtJulianDay(log, v, DayOfYear(day, month, year), layer, row, column, altitude);
}

double landuse_table_entry::ResistanceAtJulianDay(diagstream* log, const std::vector<double>& v,
                                                  int julianDay, int layer, int row, int column,
                                                  double altitude) const {
  // Same choice as in ResistanceAtDate, but with the month rebuilt from the day number.
  if (method == 1) return MonthlyValueAtJulianDay(v, julianDay);
  return ValueAtJulianDay(log, v, julianDay, layer, row, column, altitude);
}

double landuse_table_entry::ResidueCoverAtJulianDay(diagstream* log, int julianDay, int layer,
                                                    int row, int column, double altitude) const {
  return ValueAtJulianDay(log, SR_ResidCovrg, julianDay, layer, row, column, altitude);
}

double landuse_table_entry::LAIAtJulianDay(diagstream* log, int julianDay, int layer, int row,
                                           int column, double altitude) const {
  return ValueAtJulianDay(log, LAI, julianDay, layer, row, column, altitude);
}

double landuse_table_entry::AlbedoAtJulianDay(diagstream* log, int julianDay, int layer, int row,
                                              int column, double altitude) const {
  return ValueAtJulianDay(log, Albedo, julianDay, layer, row, column, altitude);
}

double landuse_table_entry::VCFAtJulianDay(diagstream* log, int julianDay, int layer, int row,
                                           int column, double altitude) const {
  return ValueAtJulianDay(log, VCF, julianDay, layer, row, column, altitude);
}

double landuse_table_entry::RoughnessAtJulianDay(diagstream* log, int julianDay, int layer, int row,
                                                 int column, double altitude) const {
  return ValueAtJulianDay(log, Z0, julianDay, layer, row, column, altitude);
}

double landuse_table_entry::StemDiameterAtJulianDay(diagstream* log, int julianDay, int layer,
                                                    int row, int column, double altitude) const {
  return ValueAtJulianDay(log, SR_StemDiameter, julianDay, layer, row, column, altitude);
}

double landuse_table_entry::RootDepthAtJulianDay(diagstream* log, int julianDay, int layer, int row,
                                                 int column, double altitude) const {
  try {
    // A failing evaluation has left its critical section by the time its exception arrives here,
    // so the block in the handler can enter the same unnamed section without deadlock.
    return ValueAtJulianDay(log, RootDepth, julianDay, layer, row, column, altitude);
  } catch (int) {
#pragma omp critical
    {
      *log << "FATAL: Coordinates: i=" << row << ", j=" << column << "\nLayer=" << layer
           << "\nAltitude=" << altitude << "m\nJulday=" << julianDay << "\nLanduse Code=" << code
           << "\nTStart=" << TStart << "[end-entry]";
    }
    // Rethrown outside the critical block, with the code unchanged, so callers see the same
    // failure as from the other parameters.
    throw;
  }
}

double landuse_table_entry::RsEvaporationAtJulianDay(diagstream* log, int julianDay, int layer,
                                                     int row, int column, double altitude) const {
  return ResistanceAtJulianDay(log, rs_evaporation, julianDay, layer, row, column, altitude);
}

double landuse_table_entry::RsInterceptionAtJulianDay(diagstream* log, int julianDay, int layer,
                                                      int row, int column, double altitude) const {
  return ResistanceAtJulianDay(log, rs_interception, julianDay, layer, row, column, altitude);
}

double landuse_table_entry::RscAtJulianDay(diagstream* log, int julianDay, int layer, int row,
                                           int column, double altitude) const {
  return ResistanceAtJulianDay(log, rsc, julianDay, layer, row, column, altitude);
}

// Works on the table's sample days alone: no altitude shift, dynamic start or cell start times. A
// record without a full nFactor list gives -1, where the other parameters give 0.
double landuse_table_entry::NFactorAtJulianDay(diagstream* /*log*/, int julianDay) const {
  const int n = sampleDayCount;
  if (n < 1 || static_cast<int>(nFactor.size()) <= n) return -1.0;
  int k = 1;
  // A negative first sample day selects interval 1, as in FixPointIndex.
  if (!(julianDay <= JulDays[1] || JulDays[1] < 0)) {
    k = n + 1;
    // The condition k > n ends the loop at the first sample day that is on or after the date, or
    // negative.
    for (int i = 2; i <= n && k > n; ++i)
      if (JulDays[i] >= julianDay || JulDays[i] < 0) k = i;
  }
  if (k <= n)
    return torrix::LinearInterpolate(JulDays[k - 1], nFactor[k - 1], JulDays[k], nFactor[k],
                                     julianDay);
  // After the last sample day the interval across the turn of the year is used. Its lower end is
  // read from element 0 of JulDays and nFactor, so both must be filled before this is called.
  return torrix::LinearInterpolate(JulDays[0], nFactor[0], JulDays[1], nFactor[1], julianDay - 366);
}

namespace {

// The lower end k of the interval of the cell's fix points c that holds x: never beyond
// n - 1, and never past a fix point not reached yet.
int IntervalIndex(const double* c, int n, double x) {
  int k = 1;
  // With start times 50, 120 and 200 and n = 3, day 150 gives 2, and day 250 also gives 2. This is
  // the lower end of the interval, unlike the upper end that FixPointIndex returns.
  while (k + 1 < n && x >= c[k + 1] && c[k + 1] > 0.0)
    ++k;
  return k;
}

} // namespace

// Gives 0 when the record names no stop point, the day itself when it falls on the stop point, and
// -1 otherwise.
double landuse_table_entry::VegetationStopDay(diagstream* log, int julianDay, int layer, int row,
                                              int column, double altitude) const {
  const int stop = StopVegetationPeriodForBalance;
  if (stop == 0) return 0.0;
  const int n = sampleDayCount;
  double x = julianDay;
  if (const double* c = CellStartTimes(layer, row, column)) {
    // Before the first start time, or while it is not set, the cell has no interval to look up.
    if (x < c[1] || n <= 1 || c[1] <= 0.0) return -1.0;
    const int k = IntervalIndex(c, n, x);
    return k == stop && x == c[k] ? x : -1.0;
  }
  const int tStart = CellStartDay(layer, row, column);
  int k = FixPointIndex(log, julianDay, tStart, altitude);
  if (k > n) {
    x -= 366.0;
    k = 1;
  }
  // FixPointIndex returns the first fix point on or after the day, so k can be the stop point on
  // earlier days too; the comparison keeps only the day itself.
  return k == stop && FixPointDay(k, tStart, altitude) == x ? x : -1.0;
}

double landuse_table_entry::VegetationPeriodDay(diagstream* log, int julianDay, int layer, int row,
                                                int column, double altitude) const {
  const int start = StartVegetationPeriodForBalance;
  const int stop = StopVegetationPeriodForBalance;
  // 0 means that the record names no start point, which callers must tell apart from the -1 of a
  // day outside the period.
  if (start == 0) return 0.0;
  const int n = sampleDayCount;
  double x = julianDay;
  if (const double* c = CellStartTimes(layer, row, column)) {
    // Index 0 marks a day before the first start time; being below a positive start point, it
    // gives -1 in the next step.
    const int k = x < c[1] || n <= 1 || c[1] <= 0.0 ? 0 : IntervalIndex(c, n, x);
    // The stop point is exclusive: with start 2 and stop 4, intervals 2 and 3 count. The upper
    // bound applies only when the start point does not lie after the stop point.
    if (k < start || (k >= stop && start <= stop)) return -1.0;
    return c[k] <= x ? x : -1.0;
  }
  const int tStart = CellStartDay(layer, row, column);
  int k = FixPointIndex(log, julianDay, tStart, altitude);
  if (k > n) {
    x -= 366.0;
    k = 1;
  }
  if (k < start || (k >= stop && start <= stop)) return -1.0;
  const double point = FixPointDay(k, tStart, altitude);
  return x >= point && point > 0.0 ? x : -1.0;
}

// The evaluations by date find the day of the year in the real year first, so an impossible date
// throws code 150 before any value is looked up.
double landuse_table_entry::ResidueCoverAtDate(diagstream* log, int day, int month, int year,
                                               int layer, int row, int column,
                                               double altitude) const {
  return ResidueCoverAtJulianDay(log, DayOfYear(day, month, year), layer, row, column, altitude);
}

double landuse_table_entry::LAIAtDate(diagstream* log, int day, int month, int year, int layer,
                                      int row, int column, double altitude) const {
  return LAIAtJulianDay(log, DayOfYear(day, month, year), layer, row, column, altitude);
}

double landuse_table_entry::AlbedoAtDate(diagstream* log, int day, int month, int year, int layer,
                                         int row, int column, double altitude) const {
  return AlbedoAtJulianDay(log, DayOfYear(day, month, year), layer, row, column, altitude);
}

double landuse_table_entry::VCFAtDate(diagstream* log, int day, int month, int year, int layer,
                                      int row, int column, double altitude) const {
  return VCFAtJulianDay(log, DayOfYear(day, month, year), layer, row, column, altitude);
}

double landuse_table_entry::RoughnessAtDate(diagstream* log, int day, int month, int year,
                                            int layer, int row, int column, double altitude) const {
  return RoughnessAtJulianDay(log, DayOfYear(day, month, year), layer, row, column, altitude);
}

double landuse_table_entry::StemDiameterAtDate(diagstream* log, int day, int month, int year,
                                               int layer, int row, int column,
                                               double altitude) const {
  return StemDiameterAtJulianDay(log, DayOfYear(day, month, year), layer, row, column, altitude);
}

// DayOfYear runs before RootDepthAtJulianDay is entered, so its failure passes without the
// coordinates message.
double landuse_table_entry::RootDepthAtDate(diagstream* log, int day, int month, int year,
                                            int layer, int row, int column, double altitude) const {
  return RootDepthAtJulianDay(log, DayOfYear(day, month, year), layer, row, column, altitude);
}

// The resistances go through ResistanceAtDate with the full date, because turning it into a day
// number first would lose the year that the monthly values of method 1 need.
double landuse_table_entry::RsEvaporationAtDate(diagstream* log, int day, int month, int year,
                                                int layer, int row, int column,
                                                double altitude) const {
  return ResistanceAtDate(log, rs_evaporation, day, month, year, layer, row, column, altitude);
}

double landuse_table_entry::RsInterceptionAtDate(diagstream* log, int day, int month, int year,
                                                 int layer, int row, int column,
                                                 double altitude) const {
  return ResistanceAtDate(log, rs_interception, day, month, year, layer, row, column, altitude);
}

double landuse_table_entry::RscAtDate(diagstream* log, int day, int month, int year, int layer,
                                      int row, int column, double altitude) const {
  return ResistanceAtDate(log, rsc, day, month, year, layer, row, column, altitude);
}

// The cell and altitude are accepted to match the other evaluations by date but have no effect on
// the n-factor.
double landuse_table_entry::NFactorAtDate(diagstream* log, int day, int month, int year,
                                          int /*layer*/, int /*row*/, int /*column*/,
                                          double /*altitude*/) const {
  return NFactorAtJulianDay(log, DayOfYear(day, month, year));
}

double landuse_table_entry::VegetationStopDayAtDate(diagstream* log, int day, int month, int year,
                                                    int layer, int row, int column,
                                                    double altitude) const {
  return VegetationStopDay(log, DayOfYear(day, month, year), layer, row, column, altitude);
}

double landuse_table_entry::VegetationPeriodDayAtDate(diagstream* log, int day, int month, int year,
                                                      int layer, int row, int column,
                                                      double altitude) const {
  return VegetationPeriodDay(log, DayOfYear(day, month, year), layer, row, column, altitude);
}

// Does nothing for methods without a dynamic start. The flag is set before the date is converted,
// so it stays set even if DayOfYear throws.
void landuse_table_entry::InitDynamicStart(int day, int month, int year) {
  if (!IsDynamicStartMethod(method)) return;
  dynamicStartInitialised = true;
  const int julianDay = DayOfYear(day, month, year);
  // If the run starts after maxStartJDforDP1, TStart is set back so that the fix point after the
  // start falls on that day: a limit of 150 and a table value of 30 give 120. Otherwise TStart
  // keeps its value. The index test keeps the access within the sample days.
  if (maxStartJDforDP1 < julianDay && TStartIndex + 1 >= 0 && TStartIndex + 1 <= sampleDayCount)
    TStart = maxStartJDforDP1 - JulDays[TStartIndex + 1];
}
