// LanduseClasses: the cells of a land use sorted into classes of equal day shifts, and each
// class's parameters of a day evaluated once.
#include "tables/landuseclasses.h"

#include "tables/landusetable.h"

namespace torrix {

bool LanduseClasses::Shared(const landuse_table_entry& entry) {
  return entry.method == 1 || entry.method == 2;
}

int LanduseClasses::ClassOf(int code, double altitude) {
  const landuse_table_entry& e = (*table_)[static_cast<std::size_t>(code)];
  std::vector<double> key(static_cast<std::size_t>(e.sampleDayCount) + 1);
  key[0] = code;
  for (int i = 1; i <= e.sampleDayCount; ++i)
    key[static_cast<std::size_t>(i)] = e.AltitudeShift(i, altitude);
  const auto [at, made] = index_.try_emplace(std::move(key), Count());
  if (made) {
    codes_.push_back(code);
    altitudes_.push_back(altitude);
    days_.emplace_back();
  }
  return at->second;
}

void LanduseClasses::EvaluateDay(diagstream* log, int julianDay, int day, int month, int year) {
  for (std::size_t c = 0; c < days_.size(); ++c) {
    const landuse_table_entry& e = (*table_)[static_cast<std::size_t>(codes_[c])];
    const double a = altitudes_[c];
    LanduseDayValues& v = days_[c];
    // No start day of its own (-1): the entries of a class have no dynamic start.
    v.valid = e.FixPointsInRange(-1, a);
    if (!v.valid) continue;
    // Layer, row and column address per-cell state, which these entries never read.
    v.albedo = e.AlbedoAtJulianDay(log, julianDay, 0, 0, 0, a);
    v.evaporationResistance = e.RsEvaporationAtDate(log, day, month, year, 0, 0, 0, a);
    v.rootDepth = e.RootDepthAtJulianDay(log, julianDay, 0, 0, 0, a);
    v.leafAreaIndex = e.LAIAtJulianDay(log, julianDay, 0, 0, 0, a);
    v.vegetationCover = e.VCFAtJulianDay(log, julianDay, 0, 0, 0, a);
    v.canopyResistance = e.RscAtDate(log, day, month, year, 0, 0, 0, a);
    v.interceptionResistance = e.RsInterceptionAtDate(log, day, month, year, 0, 0, 0, a);
    v.roughness = e.RoughnessAtJulianDay(log, julianDay, 0, 0, 0, a);
    v.vegetationPeriodDay = e.VegetationPeriodDay(log, julianDay, 0, 0, 0, a);
    v.vegetationStopDay = e.VegetationStopDay(log, julianDay, 0, 0, 0, a);
  }
}

} // namespace torrix
