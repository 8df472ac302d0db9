// The land-use parameters of one day, computed once per class of cells instead of once per cell.
//
// An entry of methods 1 and 2 reads nothing of a cell but its altitude, and that only through
// the shift of each sample day, trunc((altitude - 400 m) x AltDep[i]) whole days. Cells of one
// land use whose shifts are all equal therefore get the same value of every parameter on every
// day: they form a class. A class is evaluated once per day by the entry's own evaluations by
// date, at the altitude of the first cell that made it, so each of its cells takes bit for bit
// the value that its own evaluation would give. Entries of methods 3 to 6 depend on the state of
// the cell (its phenological start, its start days, its forcing) and have no class.
//
// A class whose fix points leave the year (code 152 of the evaluations) has no values: its cells
// evaluate themselves, so that the failure names the cell that meets it.
//
// Use: ClassOf for the cells of a land-use grid (outside the cell loops: it may add a class),
// EvaluateDay once per day before the cell loop, then Day(class) from any thread.
#pragma once

#include <map>
#include <vector>

class diagstream;
class landuse_table_entry;

namespace torrix {

// The values of one class on one day.
struct LanduseDayValues {
  double albedo = 0.0;                 // Albedo [-]
  double evaporationResistance = 0.0;  // rs_evaporation [s/m]
  double rootDepth = 0.0;              // RootDepth [m]
  double leafAreaIndex = 0.0;          // LAI [-]
  double vegetationCover = 0.0;        // VCF [-]
  double canopyResistance = 0.0;       // rsc [s/m]
  double interceptionResistance = 0.0; // rs_interception [s/m]
  double roughness = 0.0;              // Z0 [m]
  double vegetationPeriodDay = -1.0;   // VegetationPeriodDay [d]
  double vegetationStopDay = -1.0;     // VegetationStopDay [d]
  bool valid = false;                  // false: the cells evaluate themselves
};

class LanduseClasses {
public:
  // The table (element k the entry of code k) must outlive the classes and keep its size.
  explicit LanduseClasses(const std::vector<landuse_table_entry>& table) : table_(&table) {}

  // Whether the cells of the entry can share their values of a day (methods 1 and 2).
  static bool Shared(const landuse_table_entry& entry);
  // The class of a cell of the table entry code (1..n, one of Shared) at the altitude [m],
  // made when it is new. Not for the cell loops: it may add a class.
  int ClassOf(int code, double altitude);
  // The values of every class at the date; julianDay is its day of the year (0..366). log
  // receives nothing: a class that could fail is left to its cells.
  void EvaluateDay(diagstream* log, int julianDay, int day, int month, int year);
  const LanduseDayValues& Day(int c) const { return days_[static_cast<std::size_t>(c)]; }
  int Count() const { return static_cast<int>(days_.size()); }

private:
  const std::vector<landuse_table_entry>* table_;
  std::map<std::vector<double>, int> index_; // code, then the shift of each sample day [d]
  std::vector<int> codes_;                   // per class: its entry
  std::vector<double> altitudes_;            // per class: the altitude it is evaluated at [m]
  std::vector<LanduseDayValues> days_;       // per class: its values of the day
};

} // namespace torrix
