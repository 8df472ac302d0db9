// The example basin (examples/basin) run by the programs as its README says: four years of daily
// steps (here, or by scripts/run-example in CI), checked against the stored reference output
// (examples/basin/reference, compared by scripts/check-reference with the tolerance of each file).
// The shared-memory program on 1 thread and the distributed program on 1 and 3 processes run the
// example's January 2012, checked against the reference of it
// (tests/data/basin/reference_2012_january): the layouts compute every cell the same way each day,
// and January alone brings the snow of the 15th to 20th, its melt by the month's end and the flood
// of the 29th through both lakes, so it shows any difference that four years would, in a fiftieth
// of the time. A change of the results between commits shows here.
// The alpine example (examples/alpine) runs its first year on 1 thread, and its first five weeks,
// through a glacier change moved to the end of January, with 1 and 3 processes, which must write
// the same files.
#include "tests/support/appcontrol.h"
#include "tests/support/basinbalance.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using torrix::test::CommandResult;
using torrix::test::ReadFile;
using torrix::test::RunCommand;
using torrix::test::ScratchDir;
using torrix::test::ShellQuote;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

long Count(const std::string& text, const std::string& part) {
  long n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// The twelve header values of a binary grid: ncols, nrows, xllcorner, yllcorner, cellsize,
// nodata, then count, minimum, maximum, sum, mean and standard deviation of its cells.
std::vector<double> BinaryHeader(const std::string& file) {
  const std::string bytes = ReadFile(file);
  if (bytes.size() < 12 * sizeof(double)) return {};
  std::vector<double> header(12);
  std::memcpy(header.data(), bytes.data(), 12 * sizeof(double));
  return header;
}

// Runs the example in dir with the command in front of the control file, on threads threads
// per process (0: as many as the program chooses).
CommandResult RunExample(const std::string& dir, const std::string& program, int threads,
                         const std::string& stem = "basin") {
  const std::string threadCount = threads > 0 ? "OMP_NUM_THREADS=" + std::to_string(threads)
                                              : std::string("env -u OMP_NUM_THREADS");
  return RunCommand("cd " + ShellQuote(dir) + " && " + threadCount + " " + program + " " + stem +
                    ".ctl -diagfile:out/" + stem + ".xml </dev/null");
}

// The reference check of a run's outputs, against the example's reference or another.
template <class Folder>
void ExpectMatchesReference(const Folder& dir, const std::string& reference = "") {
  const CommandResult check = RunCommand(std::string("python3 ") + TORRIX_CHECK_REFERENCE + " " +
                                         ShellQuote(dir.File("out")) +
                                         (reference.empty() ? "" : " " + ShellQuote(reference)));
  EXPECT_EQ(check.status, 0) << check.output;
}

// The four years of a run made here, or of the run that scripts/run-example made: CI runs the
// README's first command once and names its working folder (out/basin) and its console's
// output in TORRIX_EXAMPLE_RUN and TORRIX_EXAMPLE_LOG, so that the four years run once.
class FourYears {
public:
  FourYears() {
    const char* folder = std::getenv("TORRIX_EXAMPLE_RUN");
    const char* log = std::getenv("TORRIX_EXAMPLE_LOG");
    if (folder && *folder && log && *log) {
      folder_ = folder;
      run_.status = 0; // scripts/run-example stops at a run that fails
      run_.output = ReadFile(log);
      return;
    }
    scratch_ = std::make_unique<ScratchDir>("example");
    folder_ = scratch_->Path();
    torrix::test::CopyExample(folder_);
    // As many threads as the processors this test may run on (its affinity mask), up to eight
    // (the reference was made with four): more than it has would only queue on them.
    const int threads = std::clamp(omp_get_num_procs(), 2, 8);
    run_ = RunExample(folder_, TORRIX_VZO_BIN, threads);
  }
  const CommandResult& Run() const { return run_; }
  std::string File(const std::string& name) const { return folder_ + "/" + name; }

private:
  std::unique_ptr<ScratchDir> scratch_;
  std::string folder_;
  CommandResult run_;
};

TEST(ExampleBasin, RunsFourYearsOfDailyStepsWithItsOutputs) {
  const FourYears dir;
  const CommandResult& run = dir.Run();
  ASSERT_EQ(run.status, 0) << run.output;
  ExpectMatchesReference(dir);
  EXPECT_TRUE(Contains(run.output, "end of initialization reached..."));
  EXPECT_TRUE(Contains(run.output, "reached end of simulation sucessfully"));
  EXPECT_TRUE(Contains(run.output, "exitcode 0"));
  // A progress line per input and day, from the first day to the last.
  EXPECT_TRUE(Contains(run.output, "       precipitation 1.1.2012 24. h \n"));
  EXPECT_TRUE(Contains(run.output, "          wind_speed 31.12.2015 24. h \n"));
  EXPECT_EQ(Count(run.output, "precipitation 29.2.2012 24. h"), 1);
  long minimumLines = 0;
  for (const std::string& line : Lines(run.output))
    minimumLines += Contains(line, " temperature_min ") && line.ends_with(" 24. h ");
  EXPECT_EQ(minimumLines, 1461);
  EXPECT_FALSE(Contains(run.output, "ERROR:"));
  EXPECT_FALSE(Contains(run.output, "FATAL:"));
  EXPECT_TRUE(torrix::test::XmlWellFormed(dir.File("out/basin.xml")));
  // No layer of any cell is ever below its residual content: the soil model counts the layers
  // it finds below it after every cell sub-step of the four years and reports the count at the
  // end of the run.
  {
    const std::string report = "soil layers found below their residual content";
    const std::size_t at = run.output.find(report);
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string line = run.output.substr(at, run.output.find('\n', at) - at);
    const std::size_t count = line.rfind(": ");
    ASSERT_NE(count, std::string::npos) << line;
    EXPECT_EQ(line.substr(count + 2), "0") << line;
  }

  // The interpolated grids: annual sums and means, and the last day's grids.
  for (const char* year : {"12", "13", "14", "15"}) {
    EXPECT_TRUE(fs::exists(dir.File(std::string("out/precipitation_") + year + "00.sum"))) << year;
    EXPECT_TRUE(fs::exists(dir.File(std::string("out/temperature_max_") + year + "00.mit")));
    EXPECT_TRUE(fs::exists(dir.File(std::string("out/temperature_min_") + year + "00.mit")));
    EXPECT_TRUE(fs::exists(dir.File(std::string("out/leaf_area_index_") + year + "00.mit")));
  }
  for (const char* grid : {"out/precipitation", "out/temperature_max", "out/temperature_min"})
    EXPECT_TRUE(fs::exists(dir.File(grid))) << grid;
  // The radiation correction: a factor around 1 on the basin's mean, below 1 on the north
  // slopes and in the shadow of the terrain, above on the south slopes.
  for (const char* year : {"12", "13", "14", "15"}) {
    const std::vector<double> factor =
        BinaryHeader(dir.File(std::string("out/radiation_correction_") + year + "00.mit"));
    ASSERT_EQ(factor.size(), 12u) << year;
    EXPECT_GT(factor[7], 0.2) << year; // minimum
    EXPECT_LT(factor[7], 0.9) << year;
    EXPECT_GT(factor[8], 1.1) << year; // maximum
    EXPECT_LT(factor[8], 2.0) << year;
    EXPECT_NEAR(factor[10], 1.0, 0.1) << year; // mean
  }
  EXPECT_TRUE(fs::exists(dir.File("out/radiation_correction")));
  // The statistics tables: three header lines and a row per day, and the point table.
  for (const char* table :
       {"out/precipitation.tab", "out/temperature_max.tab", "out/temperature_min.tab",
        "out/temperature.tab", "out/wind_speed.tab", "out/leaf_area_index.tab",
        "out/pot_transpiration.tab", "out/snow_storage.tab", "out/snowfall.tab",
        "out/snowcover_outflow.tab", "out/points.txt"}) {
    const std::vector<std::string> lines = Lines(ReadFile(dir.File(table)));
    ASSERT_EQ(lines.size(), 3u + 1461u) << table;
    EXPECT_EQ(lines[3].substr(0, 4), "2012") << table;
    EXPECT_EQ(lines.back().substr(0, 13), "2015\t12\t31\t24") << table;
  }
  // The land-use update: the basin's leaf area index follows the seasons, between the winter
  // values (0 for maize, 0.5 for the forest, 1 for pasture) and the summer ones (4.5, 5, 2.88).
  double winter = 0.0, summer = 0.0;
  for (const std::string& line : Lines(ReadFile(dir.File("out/leaf_area_index.tab")))) {
    const double basin = std::strtod(line.substr(line.rfind('\t') + 1).c_str(), nullptr);
    if (line.starts_with("2013\t 1\t15\t24")) winter = basin;
    if (line.starts_with("2013\t 7\t15\t24")) summer = basin;
  }
  EXPECT_GT(winter, 0.3);
  EXPECT_LT(winter, 1.0);
  EXPECT_GT(summer, 4.0);
  EXPECT_LT(summer, 5.0);

  // The potential evapotranspiration after Hamon follows the seasons of a mid-latitude basin
  // (36.5 degrees north): each year between 700 and 1100 mm, the range of potential
  // evapotranspiration estimates for the humid south-east of the United States at 35 to 38
  // degrees north (temperature methods such as Thornthwaite's near the low end, Hamon in the
  // middle, FAO-56 reference evapotranspiration near the high end; Lu et al. 2005, see the
  // example's README), and the summer days (June to August) more than twice the winter days
  // (December to February).
  std::map<int, double> annual;
  double summerSum = 0.0, winterSum = 0.0;
  int summerDays = 0, winterDays = 0;
  for (const std::string& line : Lines(ReadFile(dir.File("out/pot_transpiration.tab")))) {
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    const int year = std::atoi(line.c_str());
    const int month = std::atoi(line.c_str() + 5);
    const double basin = std::strtod(line.substr(line.rfind('\t') + 1).c_str(), nullptr);
    EXPECT_GE(basin, 0.0) << line;
    annual[year] += basin;
    if (month >= 6 && month <= 8) {
      summerSum += basin;
      ++summerDays;
    }
    if (month == 12 || month <= 2) {
      winterSum += basin;
      ++winterDays;
    }
  }
  EXPECT_EQ(annual.size(), 4u);
  for (const auto& [year, total] : annual) {
    EXPECT_GT(total, 700.0) << year;
    EXPECT_LT(total, 1100.0) << year;
  }
  ASSERT_GT(summerDays, 0);
  ASSERT_GT(winterDays, 0);
  EXPECT_GT(summerSum / summerDays, 2.0 * winterSum / winterDays);
  EXPECT_EQ(Count(run.output, "pot. evaptranspir."), 1461);

  // The snow cover: in each of the four winters the basin's snow storage rises through its
  // longest spell of frost (the basin's daily minimum below 0 deg C, December to March) and
  // reaches more than 4 mm; every summer day (June to September) it is gone.
  struct DayRow {
    int year, month;
    double value; // basin mean
  };
  auto basinRows = [&](const char* table) {
    std::vector<DayRow> rows;
    const std::vector<std::string> lines = Lines(ReadFile(dir.File(table)));
    for (std::size_t k = 3; k < lines.size(); ++k) {
      const std::string& line = lines[k];
      rows.push_back({std::stoi(line.substr(0, 4)), std::stoi(line.substr(5, 2)),
                      std::strtod(line.substr(line.rfind('\t') + 1).c_str(), nullptr)});
    }
    return rows;
  };
  const std::vector<DayRow> storage = basinRows("out/snow_storage.tab");
  const std::vector<DayRow> frost = basinRows("out/temperature_min.tab");
  ASSERT_EQ(storage.size(), frost.size());
  for (int winter = 2012; winter <= 2015; ++winter) {
    std::size_t run = 0, longest = 0, end = 0;
    double peak = 0.0;
    for (std::size_t k = 1; k < storage.size(); ++k) {
      const DayRow& d = storage[k];
      const bool inWinter =
          (d.year == winter && d.month <= 3) || (d.year == winter - 1 && d.month == 12);
      if (!inWinter) continue;
      peak = std::max(peak, d.value);
      run = frost[k].value < 0.0 ? run + 1 : 0;
      if (run > longest) longest = run, end = k;
    }
    ASSERT_GE(longest, 3u) << winter;
    EXPECT_GT(storage[end].value, storage[end - longest].value) << winter;
    EXPECT_GT(peak, 4.0) << winter;
  }
  for (const DayRow& d : storage)
    if (d.month >= 6 && d.month <= 9) {
      EXPECT_EQ(d.value, 0.0) << d.year << " " << d.month;
    }

  // At the cells of the two stations, which lie at the stations' altitudes, the nearest-station
  // temperature is the record itself: 12.8 and 10.0 deg C on the first day at the Seattle
  // station (row 151, column 151) and the New York station (row 61, column 61).
  const std::vector<std::string> points = Lines(ReadFile(dir.File("out/points.txt")));
  EXPECT_EQ(points[0].substr(0, 39), "YY\tMM\tDD\tHH\tP/215/212\tP/151/151\tP/61/61");
  std::istringstream first(points[3]);
  std::vector<std::string> values;
  for (std::string value; first >> value;)
    values.push_back(value);
  ASSERT_EQ(values.size(), 13u);
  EXPECT_EQ(values[8], "12.8");
  EXPECT_EQ(values[9], "10");
  // Precipitation at the New York station's cell: its record of 1.8 mm with the wind of its
  // record, 5.1 m/s, raised by the gauge correction 1.02 + 0.012 x 5.1 (the Seattle station,
  // dry that day, takes a little of it away in the interpolation).
  EXPECT_NEAR(std::strtod(values[6].c_str(), nullptr), 1.8 * (1.02 + 0.012 * 5.1), 1e-3);

  // The whole basin's water balance closes (sb_2.tab holds the mean of each day's four soil
  // sub-steps rather than the day's end: less than a millimetre over the run), the lakes' water
  // with it.
  const torrix::test::WaterBalance balance = torrix::test::BasinWaterBalance(
      dir.File("out"), 24.0, {}, {"reservoir_68.txt", "lake_66.txt"});
  ASSERT_EQ(balance.steps, 1460);
  EXPECT_GT(balance.precipitation, 4000.0);
  // With the aquifer draining the slopes' profiles the roots transpire: about 3000 mm over the
  // four years, against the 330 mm of interception and snow evaporation alone of a profile kept
  // saturated.
  EXPECT_GT(balance.evapotranspiration, 1000.0);
  EXPECT_GT(balance.runoff, 1000.0);
  torrix::test::ExpectBalanceCloses(balance);
  // The basin evaporates what its climate gives: over the four years ET/P lies within 0.1 of
  // Fu's form of the Budyko curve, ET/P = 1 + PET/P - (1 + (PET/P)^w)^(1/w) with w = 2.6 (see
  // the README), PET from pot_transpiration.tab. A profile that cannot drain holds its roots in
  // wet stress and evaporates about half of that.
  {
    const std::vector<double> pet =
        torrix::test::BasinSeries(dir.File("out/pot_transpiration.tab"));
    ASSERT_EQ(pet.size(), 1461u);
    const double aridity = std::accumulate(pet.begin() + 1, pet.end(), 0.0) / balance.precipitation;
    const double fu = 1.0 + aridity - std::pow(1.0 + std::pow(aridity, 2.6), 1.0 / 2.6);
    EXPECT_NEAR(balance.evapotranspiration / balance.precipitation, fu, 0.1) << "PET/P " << aridity;
  }
  // The ridge top drains: at the control point, the basin's highest cell (989 m), the water
  // table (GWST of point_other.txt, metres below the surface, negative) never comes within
  // 0.3 m of the surface in any sub-step of the four years.
  {
    const std::vector<std::string> rows = Lines(ReadFile(dir.File("out/point_other.txt")));
    ASSERT_EQ(rows.size(), 1u + 4u * 1461u);
    std::vector<std::string> titles;
    std::istringstream head(rows[0]);
    for (std::string title; std::getline(head, title, '\t');)
      titles.push_back(title);
    const auto column = std::find(titles.begin(), titles.end(), "GWST");
    ASSERT_NE(column, titles.end()) << rows[0];
    double highest = -1e9;
    for (std::size_t k = 1; k < rows.size(); ++k) {
      std::istringstream row(rows[k]);
      std::string value;
      for (auto at = titles.begin(); at <= column; ++at)
        std::getline(row, value, '\t');
      highest = std::max(highest, std::strtod(value.c_str(), nullptr));
    }
    EXPECT_LT(highest, -0.3);
  }
  // Nor does water perch in its profile above a drained bottom layer, which GWST does not
  // show: its top 0.3 m (three layers of sandy loam, saturated at 0.41) hold saturated water
  // at the end of fewer than one day in twenty, after downpours; a profile whose layers pass
  // their water down too slowly to the drained layer stood saturated to the surface on a third
  // of its days.
  {
    const std::vector<std::string> rows = Lines(ReadFile(dir.File("out/point_theta.txt")));
    ASSERT_EQ(rows.size(), 1u + 4u * 1461u);
    int saturatedDays = 0;
    for (std::size_t k = 4; k < rows.size(); k += 4) { // the last sub-step of each day
      std::istringstream row(rows[k]);
      std::string value;
      for (int field = 0; field < 4; ++field)
        std::getline(row, value, '\t');
      bool saturated = false;
      for (int layer = 0; layer < 3 && std::getline(row, value, '\t'); ++layer)
        saturated = saturated || std::strtod(value.c_str(), nullptr) >= 0.41 - 0.001;
      saturatedDays += saturated ? 1 : 0;
    }
    EXPECT_LT(saturatedDays, 1461 / 20);
  }
  // The runoff ratio and the base-flow share (qb.tab over qg.tab) over the four years lie in
  // the ranges that the example's README states.
  const double runoffRatio = balance.runoff / balance.precipitation;
  EXPECT_GT(runoffRatio, 0.30);
  EXPECT_LT(runoffRatio, 0.45);
  const std::vector<double> baseFlow = torrix::test::BasinSeries(dir.File("out/qb.tab"));
  const std::vector<double> runoff = torrix::test::BasinSeries(dir.File("out/qg.tab"));
  ASSERT_EQ(baseFlow.size(), runoff.size());
  double baseFlowSum = 0.0, runoffSum = 0.0;
  for (std::size_t step = 1; step < runoff.size(); ++step) {
    baseFlowSum += baseFlow[step];
    runoffSum += runoff[step];
  }
  ASSERT_GT(runoffSum, 0.0);
  EXPECT_GT(baseFlowSum / runoffSum, 0.45);
  EXPECT_LT(baseFlowSum / runoffSum, 0.65);

  // The routing delivers that runoff at the outlet (subbasin 66, the first column of
  // discharge.tab, m3/s over the basin's 150.66 km2), less what the town's supply takes out of
  // the dam lake (its table, reservoir_68.txt) and what the lakes took from the channels beyond
  // what they let out: over four years what the channels hold at the end and the tables'
  // printed digits are far below 0.1 % of it. The outlet's peaks are
  // floods of a few tens of m3/s, and the base flow and the dam lake's minimum flow keep it
  // running on every day once runoff has reached it: after the first week it never falls
  // below 0.1 m3/s, not even in the dry autumn of 2015, when the lake's minimum flow carries it
  // (0.014 m3/s was a lake that had let its spring's water go). The channels start empty, and
  // the soils give no base flow before the aquifer has filled a valley column, so the first days
  // may carry nothing.
  const std::vector<double> outlet = torrix::test::OutletDischarge(dir.File("out"));
  ASSERT_EQ(outlet.size(), 1461u);
  std::size_t reached = 0;
  while (reached < outlet.size() && !(outlet[reached] > 0.00001))
    ++reached;
  EXPECT_LT(reached, 7u);
  for (std::size_t day = reached; day < outlet.size(); ++day)
    EXPECT_GT(outlet[day], day < 7 ? 0.00001 : 0.1) << "day " << day;
  double routed = 0.0, peak = 0.0; // [mm over the basin], [m3/s]
  for (std::size_t day = 1; day < outlet.size(); ++day) {
    peak = std::max(peak, outlet[day]);
    routed += outlet[day] * 86400.0 / 150.66e6 * 1000.0;
  }
  const std::vector<std::string> reservoir = Lines(ReadFile(dir.File("out/reservoir_68.txt")));
  ASSERT_EQ(reservoir.size(), 3u + 1461u);
  auto field = [](const std::string& row, std::size_t k) {
    std::istringstream in(row);
    std::string value;
    for (std::size_t i = 0; i <= k; ++i)
      in >> value;
    return std::strtod(value.c_str(), nullptr);
  };
  double supplied = 0.0; // [mm over the basin]
  for (std::size_t day = 1; day < 1461; ++day)
    supplied += field(reservoir[3 + day], 28) / 150.66e6 * 1000.0; // Abstr[m3]
  EXPECT_GT(supplied, 200.0);
  // The town gets its 0.25 m3/s (21,600 m3) on every day, the dry autumns' included: the lake
  // holds the spring's water for it.
  for (std::size_t day = 0; day < 1461; ++day)
    EXPECT_GE(field(reservoir[3 + day], 28), 21600.0 * (1.0 - 1e-6)) << reservoir[3 + day];
  EXPECT_NEAR(routed + supplied + balance.lakes, balance.runoff, 1e-3 * balance.runoff)
      << "routed " << routed << " mm, supplied " << supplied << " mm, into the lakes "
      << balance.lakes << " mm";
  EXPECT_GT(peak, 20.0);
  EXPECT_LT(peak, 200.0);
}

// The routed discharge of the example compared with observed discharge. The watershed has no
// gauge: tests/data/basin/observed/observed.txt holds a previous run's discharge of the outlet
// (66) times 1.10 and of 68 plus 0.5 m3/s, beginning eleven days before the run with records
// that must not be compared, ending five days after it. The run (January and February 2012)
// sums its pairs from the thirteenth step on (R-square offset 12). Its goodness-of-fit blocks
// must give the figures that fit.py computes from the textbook definitions, within the
// rounding of the printed values (fit_expected.txt); the other subbasins have no column.
TEST(ExampleBasin, FitsItsDischargeToBiasedObservations) {
  ScratchDir dir("example_observed");
  std::string control = torrix::test::CopyExample(dir.Path());
  using torrix::test::Replaced;
  control = Replaced(control, "$set $endyear = 2015", "$set $endyear = 2012");
  control = Replaced(control, "$set $endmonth = 12", "$set $endmonth = 2");
  control = Replaced(control, "$set $endday = 31", "$set $endday = 29");
  control = Replaced(control, "none    observed discharge file (none yet: no comparison)",
                     "observed.txt    observed discharge file");
  control = Replaced(
      control, "0       number of column descriptors (subbasin and column of the observed file)",
      "2       column descriptors: 66 in column 1, 68 in column 2\n66 1\n68 2");
  control = Replaced(control, "0       R-square offset", "12      R-square offset");
  torrix::test::WriteFile(dir.File("basin.ctl"), control);
  fs::copy_file(torrix::test::DataFile("basin/observed/observed.txt"), dir.File("observed.txt"));
  const CommandResult run = RunExample(dir.Path(), TORRIX_VZO_BIN, 2);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(Contains(run.output, "Routing will be done without comparison"));
  EXPECT_FALSE(Contains(run.output, "not at its place"));

  // The fit rows of the table: "<block>\t<shift>\t<figure per subbasin 66 .. 82>", the block
  // named in capitals on its row of shift 0.
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::string& line : Lines(ReadFile(dir.File("out/discharge.tab")))) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; std::getline(in, field, '\t');)
      fields.push_back(field);
    if (fields.size() != 11 || std::isdigit(static_cast<unsigned char>(fields[0][0]))) continue;
    std::string block = fields[0];
    std::transform(block.begin(), block.end(), block.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    rows[block + " " + fields[1]] = std::vector<std::string>(fields.begin() + 2, fields.end());
  }
  int compared = 0;
  for (const std::string& line :
       Lines(ReadFile(torrix::test::DataFile("basin/observed/fit_expected.txt")))) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string block, shift, expected[2], tolerance[2];
    std::getline(in, block, '\t');
    in >> shift >> expected[0] >> expected[1] >> tolerance[0] >> tolerance[1];
    std::transform(block.begin(), block.end(), block.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto row = rows.find(block + " " + shift);
    ASSERT_NE(row, rows.end()) << "no row " << block << " " << shift;
    const std::vector<std::string>& figures = row->second;
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(std::stod(figures[static_cast<std::size_t>(c)]), std::stod(expected[c]),
                  std::stod(tolerance[c]))
          << block << " shift " << shift << (c == 0 ? ", 66" : ", 68");
    }
    for (std::size_t c = 2; c < figures.size(); ++c)
      EXPECT_EQ(figures[c], "-9999.0000") << block << " shift " << shift << " column " << c;
    ++compared;
  }
  EXPECT_EQ(rows.size(), 84u);
  EXPECT_EQ(compared, 84);
}

// The other programs and layouts leave the same results.
struct Layout {
  const char* name;
  bool distributed;
  int processes;
  int threads; // per process; 0: the program's own choice
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

// The program that runs the layout in dir (for the distributed one with equal speeds, so that the
// decomposition does not wait for the benchmark); empty when the build has no distributed
// program.
std::string LayoutProgram(const Layout& layout, const ScratchDir& dir) {
  if (!layout.distributed) return TORRIX_VZO_BIN;
#ifdef TORRIX_MPI_BIN
  torrix::test::WriteFile(dir.File("MpiSpeedFactor.dat"), "1\n");
  return std::string(TORRIX_MPIRUN) + " -np " + std::to_string(layout.processes) + " " +
         TORRIX_MPI_BIN;
#else
  (void)dir;
  return {};
#endif
}

// The example's control file `from`, copied into dir already, with its run ending in 2012 on
// the month's endDay (0: the example's own last day, the 31st), written as `to` (default: from).
void EndIn2012(const ScratchDir& dir, const std::string& from, int endMonth, int endDay,
               const std::string& to = "") {
  std::string control = ReadFile(dir.File(from));
  control = torrix::test::Replaced(control, "$set $endyear = 2015", "$set $endyear = 2012");
  control = torrix::test::Replaced(control, "$set $endmonth = 12",
                                   "$set $endmonth = " + std::to_string(endMonth));
  if (endDay != 0)
    control = torrix::test::Replaced(control, "$set $endday = 31",
                                     "$set $endday = " + std::to_string(endDay));
  torrix::test::WriteFile(dir.File(to.empty() ? from : to), control);
}

class ExampleLayout : public testing::TestWithParam<Layout> {};

TEST_P(ExampleLayout, MatchesTheReference) {
  const Layout& layout = GetParam();
  ScratchDir dir(std::string("example_") + layout.name);
  torrix::test::CopyExample(dir.Path());
  // January 2012 only: snow, its melt, a flood through the lakes.
  EndIn2012(dir, "basin.ctl", 1, 0);
  const std::string program = LayoutProgram(layout, dir);
  if (program.empty()) GTEST_SKIP() << "built without the distributed program";
  const CommandResult run = RunExample(dir.Path(), program, layout.threads);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "reached end of simulation sucessfully"));
  if (layout.distributed) {
    EXPECT_TRUE(Contains(run.output, "here is instance " + std::to_string(layout.processes) +
                                         " of " + std::to_string(layout.processes)));
    EXPECT_TRUE(torrix::test::XmlWellFormed(dir.File("out/basin_0.xml")));
  }
  ExpectMatchesReference(dir, std::string(TORRIX_TEST_DATA) + "/basin/reference_2012_january");
}

INSTANTIATE_TEST_SUITE_P(ExampleBasin, ExampleLayout,
                         testing::Values(Layout{"OneThread", false, 1, 1},
                                         Layout{"OneProcess", true, 1, 0},
                                         Layout{"ThreeProcesses", true, 3, 1}),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.name);
                         });

// The example with the surface routing on (surface.ctl, which make_surface.py writes from
// basin.ctl): January 2012 on one thread and on three processes against the reference of that
// month (the surface fills in the rains and floods of its second half), and its water balance,
// which closes with the water left on the surface, the surface routing's runoff and the lakes.
class SurfaceVariant : public testing::TestWithParam<Layout> {};

TEST_P(SurfaceVariant, MatchesItsReferenceAndKeepsItsWater) {
  const Layout& layout = GetParam();
  ScratchDir dir(std::string("surface_") + layout.name);
  torrix::test::CopyExample(dir.Path());
  EndIn2012(dir, "surface.ctl", 1, 0);
  const std::string program = LayoutProgram(layout, dir);
  if (program.empty()) GTEST_SKIP() << "built without the distributed program";
  const CommandResult run = RunExample(dir.Path(), program, layout.threads, "surface");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "reached end of simulation sucessfully"));
  ExpectMatchesReference(dir,
                         std::string(TORRIX_TEST_DATA) + "/basin/reference_surface_2012_january");
  torrix::test::WaterBalance balance = torrix::test::BasinWaterBalance(
      dir.File("out"), 24.0, {}, {"reservoir_68.txt", "lake_66.txt"});
  ASSERT_EQ(balance.steps, 30);
  EXPECT_GT(balance.runoff, 50.0);
  // The surface storage table holds the mean of each day's four sub-steps, which in the rains
  // lies millimetres off the water standing at the day's end: the end is the mean of
  // the grid written at the end of the run (its header's mean), the start the first day's
  // surface, all but empty (the aquifer's first seeps in the valleys: a thousandth of a mm).
  const std::vector<double> surface =
      torrix::test::BasinSeries(dir.File("out/surface_storage.tab"));
  const std::vector<double> end = BinaryHeader(dir.File("out/surface_storage"));
  ASSERT_EQ(surface.size(), 31u);
  ASSERT_EQ(end.size(), 12u);
  EXPECT_NEAR(surface.front(), 0.0, 0.01);
  balance.storageChange += end[10] - surface.back();
  // The water on its way in the linear storages, estimated from their outflow, lies up to
  // 0.5 mm off after January's floods, which the drained slopes pass on quickly: 0.35 % of the
  // month's 138 mm.
  torrix::test::ExpectBalanceCloses(balance, 4e-3);
}

INSTANTIATE_TEST_SUITE_P(ExampleBasin, SurfaceVariant,
                         testing::Values(Layout{"OneThread", false, 1, 1},
                                         Layout{"ThreeProcesses", true, 3, 1}),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.name);
                         });

// surface.ctl is what make_surface.py writes from basin.ctl: the variant follows the example.
TEST(ExampleBasin, SurfaceVariantIsMadeFromTheExample) {
  ScratchDir dir("surface_made");
  torrix::test::CopyExample(dir.Path());
  const CommandResult made =
      RunCommand("cd " + ShellQuote(dir.Path()) + " && python3 make_surface.py");
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(ReadFile(dir.File("surface.ctl")),
            ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/surface.ctl"));
}

// The example with its maize tilled, crusting and irrigated (fields.ctl, which make_fields.py
// writes from basin.ctl): January 2012, on one thread and on three processes against the
// reference of that month, and its water balance, which closes with the water given to the
// fields. The season is moved into the month: the ploughing to days 5 and 15 and the river
// fields' schedule to every third day from 15 January, so that the crusting of the ploughed
// fields under January's rains and the six waterings with the dam lake's share take a month
// instead of seven; the model counts the days the same way in any season.
class FieldsVariant : public testing::TestWithParam<Layout> {};

TEST_P(FieldsVariant, MatchesItsReferenceAndKeepsItsWater) {
  const Layout& layout = GetParam();
  ScratchDir dir(std::string("fields_") + layout.name);
  torrix::test::CopyExample(dir.Path());
  EndIn2012(dir, "fields.ctl", 1, 0);
  std::string control = ReadFile(dir.File("fields.ctl"));
  control = torrix::test::Replaced(control, "SoilTillage = 115 135;", "SoilTillage = 5 15;");
  control = torrix::test::Replaced(control, "from 06 15 with 25 mm 6 times every 7 days",
                                   "from 01 15 with 25 mm 6 times every 3 days");
  torrix::test::WriteFile(dir.File("fields.ctl"), control);
  const std::string program = LayoutProgram(layout, dir);
  if (program.empty()) GTEST_SKIP() << "built without the distributed program";
  const CommandResult run = RunExample(dir.Path(), program, layout.threads, "fields");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "reached end of simulation sucessfully"));
  ExpectMatchesReference(dir,
                         std::string(TORRIX_TEST_DATA) + "/basin/reference_fields_2012_january");
  torrix::test::WaterBalance balance = torrix::test::BasinWaterBalance(
      dir.File("out"), 24.0, {}, {"reservoir_68.txt", "lake_66.txt"});
  ASSERT_EQ(balance.steps, 30);
  // The river fields got their schedule, and the sealed fields ran off (the aquifer's fields
  // ask for water only in a dry summer).
  EXPECT_GT(balance.irrigation, 0.0);
  for (const char* table : {"irrigation_river.tab", "silting_runoff.tab"}) {
    const std::vector<double> series =
        torrix::test::BasinSeries(dir.File(std::string("out/") + table));
    EXPECT_GT(std::accumulate(series.begin(), series.end(), 0.0), 0.0) << table;
  }
  // The dam lake pays part of the river fields' water, never more than they got [m3].
  const torrix::test::LakeSeries dam =
      torrix::test::ReadLakeTable(dir.File("out/reservoir_68.txt"));
  const std::vector<double> river = torrix::test::BasinSeries(dir.File("out/irrigation_river.tab"));
  const double paid = std::accumulate(dam.irrigation.begin(), dam.irrigation.end(), 0.0);
  EXPECT_GT(paid, 0.0);
  EXPECT_LE(paid,
            std::accumulate(river.begin(), river.end(), 0.0) * 150.66e6 / 1000.0 * (1 + 1e-6));
  // The water on its way in the linear storages is estimated from their outflow at the day's
  // end, which after a rain lies up to 0.4 % of the precipitation off: the variant leaves
  // -0.5 mm of 138 over January, whose floods come at its end and which the drained slopes
  // pass on quickly.
  torrix::test::ExpectBalanceCloses(balance, 4e-3);
}

INSTANTIATE_TEST_SUITE_P(ExampleBasin, FieldsVariant,
                         testing::Values(Layout{"OneThread", false, 1, 1},
                                         Layout{"ThreeProcesses", true, 3, 1}),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.name);
                         });

// fields.ctl and irrigation_codes.asc are what make_fields.py writes from basin.ctl.
TEST(ExampleBasin, FieldsVariantIsMadeFromTheExample) {
  ScratchDir dir("fields_made");
  torrix::test::CopyExample(dir.Path());
  const CommandResult made =
      RunCommand("cd " + ShellQuote(dir.Path()) + " && python3 make_fields.py");
  ASSERT_EQ(made.status, 0) << made.output;
  for (const char* file : {"fields.ctl", "irrigation_codes.asc"})
    EXPECT_EQ(ReadFile(dir.File(file)), ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/" + file))
        << file;
}

// The rows of a statistics table after its three header lines: the date's four columns, the
// subbasins, then the basin mean.
std::vector<std::vector<double>> TableRows(const std::string& file) {
  std::vector<std::vector<double>> rows;
  std::istringstream text(ReadFile(file));
  int k = 0;
  for (std::string line; std::getline(text, line); ++k) {
    if (k < 3) continue;
    std::vector<double> row;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
      row.push_back(std::strtod(field.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

// The example with its temperatures from a station mesh (mesh.ctl, which make_mesh.py writes
// from basin.ctl with the mesh files): three days, on one thread. The daily means per subbasin
// are those of the bilinear mesh that tests/data/meteo/meshexample.py computes on its own; the
// splines of the daily extremes keep the maximum above the minimum in every subbasin.
TEST(ExampleBasin, MeshVariantTakesItsTemperaturesFromTheMesh) {
  ScratchDir dir("mesh_days");
  torrix::test::CopyExample(dir.Path());
  EndIn2012(dir, "mesh.ctl", 1, 3);
  const CommandResult run = RunExample(dir.Path(), TORRIX_VZO_BIN, 1, "mesh");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "reached end of simulation sucessfully"));

  const std::vector<std::vector<double>> mean = TableRows(dir.File("out/temperature.tab"));
  std::vector<std::vector<double>> expected;
  std::istringstream script(ReadFile(std::string(TORRIX_TEST_DATA) + "/meteo/meshexample.txt"));
  for (std::string line; std::getline(script, line);) {
    std::istringstream in(line);
    std::vector<double> row;
    for (double v; in >> v;)
      row.push_back(v);
    expected.push_back(row);
  }
  ASSERT_EQ(mean.size(), 3u);
  ASSERT_EQ(expected.size(), 3u);
  const std::vector<std::vector<double>> high = TableRows(dir.File("out/temperature_max.tab"));
  const std::vector<std::vector<double>> low = TableRows(dir.File("out/temperature_min.tab"));
  ASSERT_EQ(high.size(), 3u);
  ASSERT_EQ(low.size(), 3u);
  for (std::size_t d = 0; d < 3; ++d) {
    ASSERT_EQ(mean[d].size(), 14u) << d;
    ASSERT_EQ(expected[d].size(), 12u) << d;
    EXPECT_EQ(mean[d][2], expected[d][2]) << "day " << d + 1;
    for (std::size_t z = 0; z < 9; ++z) {
      // The table prints three decimals.
      EXPECT_NEAR(mean[d][4 + z], expected[d][3 + z], 5.1e-4) << "day " << d + 1 << ", " << z;
      EXPECT_GT(high[d][4 + z], low[d][4 + z]) << "day " << d + 1 << ", " << z;
    }
  }
}

// mesh.ctl and the mesh files are what make_mesh.py writes from basin.ctl and the station files.
TEST(ExampleBasin, MeshVariantIsMadeFromTheExample) {
  ScratchDir dir("mesh_made");
  torrix::test::CopyExample(dir.Path());
  const CommandResult made =
      RunCommand("cd " + ShellQuote(dir.Path()) + " && python3 make_mesh.py");
  ASSERT_EQ(made.status, 0) << made.output;
  for (const char* file : {"mesh.ctl", "mesh_temperature.dat", "mesh_temperature_max.dat",
                           "mesh_temperature_min.dat", "mesh_lapse.dat"})
    EXPECT_EQ(ReadFile(dir.File(file)), ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/" + file))
        << file;
}

// The example with a tracer in the rain of subbasin 78 (tracer.ctl, which make_tracer.py writes
// from basin.ctl): January 2012 on one thread and on three processes. The tracer never
// touches the water, whose outputs are the example's; it reaches the outlet through 76 and 68,
// and being the share of the water that fell on 78 it stays within 0 and 1.
class TracerVariant : public testing::TestWithParam<Layout> {};

TEST_P(TracerVariant, CarriesTheHeadwatersRainToTheOutletAndLeavesTheWater) {
  const Layout& layout = GetParam();
  ScratchDir dir(std::string("tracer_") + layout.name);
  torrix::test::CopyExample(dir.Path());
  // Under the example's name, whose tables name their control file.
  EndIn2012(dir, "tracer.ctl", 1, 0, "basin.ctl");
  const std::string program = LayoutProgram(layout, dir);
  if (program.empty()) GTEST_SKIP() << "built without the distributed program";
  const CommandResult run = RunExample(dir.Path(), program, layout.threads);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "reached end of simulation sucessfully"));

  // The water is the example's: the tracer's own files aside, and the lakes' and the river's
  // tables without their last column, the tracer's.
  fs::create_directories(dir.File("tracer"));
  for (const auto& entry : fs::directory_iterator(dir.File("out")))
    if (entry.path().filename().string().rfind("rai", 0) == 0)
      fs::rename(entry.path(), fs::path(dir.File("tracer")) / entry.path().filename());
  for (const char* name : {"lake_66.txt", "reservoir_68.txt", "water_supply_68.txt"}) {
    std::istringstream lines(ReadFile(dir.File(std::string("out/") + name)));
    std::string trimmed, line;
    std::size_t width = 0;
    for (bool first = true; std::getline(lines, line); first = false) {
      std::vector<std::string> fields;
      std::istringstream in(line);
      for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
      if (first) width = fields.size() - 1; // the header ends with the tracer's name
      ASSERT_TRUE(!first || fields.back() == "rai") << name;
      if (fields.size() > width) fields.resize(width);
      for (std::size_t k = 0; k < fields.size(); ++k)
        trimmed += (k ? "\t" : "") + fields[k];
      trimmed += "\n";
    }
    torrix::test::WriteFile(dir.File(std::string("out/") + name), trimmed);
  }
  ExpectMatchesReference(dir, std::string(TORRIX_TEST_DATA) + "/basin/reference_2012_january");

  // The routing's concentrations per subbasin outlet, by the header's subbasin names.
  const std::string table = ReadFile(dir.File("tracer/rairouti.tab"));
  std::istringstream text(table);
  std::string header;
  std::getline(text, header);
  std::vector<std::string> names;
  std::istringstream fields(header);
  for (std::string field; std::getline(fields, field, '\t');)
    names.push_back(field);
  const std::vector<std::vector<double>> rows = TableRows(dir.File("tracer/rairouti.tab"));
  ASSERT_EQ(rows.size(), 31u);
  std::map<std::string, double> last, highest;
  for (const std::vector<double>& row : rows) {
    ASSERT_EQ(row.size(), names.size());
    for (std::size_t k = 4; k < names.size(); ++k) {
      EXPECT_GE(row[k], 0.0) << names[k];
      EXPECT_LE(row[k], 1.0 + 1e-12) << names[k];
      highest[names[k]] = std::max(highest[names[k]], row[k]);
      last[names[k]] = row[k];
    }
  }
  for (const char* downstream : {"\"78\"", "\"76\"", "\"68\"", "\"66\""})
    EXPECT_GT(last[downstream], 0.0) << downstream;
  // Beside the path only what the groundwater carries across the divides and the river
  // exchange of the valley cells bring: a thousandth of 78's at most.
  for (const char* beside : {"\"80\"", "\"72\"", "\"74\"", "\"70\"", "\"82\""})
    EXPECT_LE(highest[beside], 1e-3 * highest["\"78\""]) << beside;
  // Diluted on its way: the outlet carries less of 78's rain than 78's own outlet.
  EXPECT_LT(last["\"66\""], last["\"78\""]);
}

INSTANTIATE_TEST_SUITE_P(ExampleBasin, TracerVariant,
                         testing::Values(Layout{"OneThread", false, 1, 1},
                                         Layout{"ThreeProcesses", true, 3, 1}),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.name);
                         });

// tracer.ctl and rain_tracer.asc are what make_tracer.py writes from basin.ctl and zones.asc.
TEST(ExampleBasin, TracerVariantIsMadeFromTheExample) {
  ScratchDir dir("tracer_made");
  torrix::test::CopyExample(dir.Path());
  const CommandResult made =
      RunCommand("cd " + ShellQuote(dir.Path()) + " && python3 make_tracer.py");
  ASSERT_EQ(made.status, 0) << made.output;
  for (const char* file : {"tracer.ctl", "rain_tracer.asc"})
    EXPECT_EQ(ReadFile(dir.File(file)), ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/" + file))
        << file;
}

// The alpine example (examples/alpine) copied into dir, its control file cut to the span.
void CopyAlpine(const ScratchDir& dir, const std::string& endyear, const std::string& endmonth,
                const std::string& endday) {
  const fs::path example = fs::path(TORRIX_EXAMPLES) / "alpine";
  for (const auto& entry : fs::directory_iterator(example))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), fs::path(dir.Path()) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
  fs::create_directories(dir.File("out"));
  std::string control = ReadFile(dir.File("alpine.ctl"));
  control = torrix::test::Replaced(control, "$set $endyear = 2015", "$set $endyear = " + endyear);
  control = torrix::test::Replaced(control, "$set $endmonth = 12", "$set $endmonth = " + endmonth);
  control = torrix::test::Replaced(control, "$set $endday = 31", "$set $endday = " + endday);
  torrix::test::WriteFile(dir.File("alpine.ctl"), control);
}

// The rows of a statistics table: month and the valley's value (tot_average, the last column).
std::vector<std::pair<int, double>> ValleyRows(const std::string& file) {
  std::vector<std::pair<int, double>> rows;
  const std::vector<std::string> lines = Lines(ReadFile(file));
  for (std::size_t i = 3; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    std::vector<double> v;
    for (double x; in >> x;)
      v.push_back(x);
    if (v.size() > 4) rows.emplace_back(static_cast<int>(v[1]), v.back());
  }
  return rows;
}

// The cells of a text grid (after its six header lines) or of a binary one (after its twelve
// header doubles).
std::vector<double> GridCells(const std::string& file, bool binary) {
  const std::string bytes = ReadFile(file);
  std::vector<double> cells;
  if (binary) {
    if (bytes.size() < 12 * sizeof(double)) return cells;
    cells.resize(bytes.size() / sizeof(double) - 12);
    std::memcpy(cells.data(), bytes.data() + 12 * sizeof(double), cells.size() * sizeof(double));
    return cells;
  }
  std::istringstream in(bytes);
  std::string key, value;
  for (int k = 0; k < 6; ++k)
    in >> key >> value;
  for (double x; in >> x;)
    cells.push_back(x);
  return cells;
}

// 2012 on one thread: the glaciers change on 30 September, snow slides, glacier melt reaches
// the subbasins' runoff and the ground thaws in summer.
TEST(ExampleAlpine, OneYearChangesGlaciersMovesSnowAndThaws) {
  ScratchDir dir("alpine_2012");
  CopyAlpine(dir, "2012", "12", "31");
  const CommandResult run = RunExample(dir.Path(), TORRIX_VZO_BIN, 1, "alpine");
  ASSERT_EQ(run.status, 0) << run.output.substr(run.output.size() > 6000 ? run.output.size() - 6000
                                                                         : 0);

  const std::vector<double> start = GridCells(dir.File("GlacierizedCells.asc"), false);
  const std::vector<double> end = GridCells(dir.File("out/GlacierizedCells_20121231.024"), true);
  ASSERT_EQ(start.size(), 71u * 81u);
  ASSERT_EQ(end.size(), start.size());
  long changed = 0;
  for (std::size_t i = 0; i < start.size(); ++i)
    if (std::fabs(start[i] - end[i]) > 1e-9) ++changed;
  EXPECT_GT(changed, 0) << "the yearly update left every glacier share as it was";

  // The weather follows the elevation, not the nearest of two records from different
  // climates: the cells above 3,300 m are colder, take more precipitation and keep their snow
  // for longer than those below 2,900 m (the valley floor).
  const std::vector<double> elevation = GridCells(dir.File("dem.asc"), false);
  ASSERT_EQ(elevation.size(), start.size());
  struct Rising {
    const char* grid;
    double least, most; // the upper cells' mean less the lower cells'
  };
  // Temperature: at least 400 m of the standard atmosphere's 0.0065 K/m.
  for (const Rising& e : {Rising{"out/days_snow_1200.sum", 30.0, 366.0},
                          Rising{"out/precipitation_1200.sum", 50.0, 1e9},
                          Rising{"out/temperature_max_1200.mit", -1e9, -2.6}}) {
    const std::vector<double> values = GridCells(dir.File(e.grid), true);
    ASSERT_EQ(values.size(), elevation.size()) << e.grid;
    double lower = 0.0, upper = 0.0;
    int lowerCount = 0, upperCount = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (elevation[i] == -9999.0 || values[i] == -9999.0) continue;
      if (elevation[i] < 2900.0) lower += values[i], ++lowerCount;
      if (elevation[i] > 3300.0) upper += values[i], ++upperCount;
    }
    ASSERT_GT(lowerCount, 0);
    ASSERT_GT(upperCount, 0);
    const double rise = upper / upperCount - lower / lowerCount;
    EXPECT_GT(rise, e.least) << e.grid;
    EXPECT_LT(rise, e.most) << e.grid;
  }

  struct Expected {
    const char* table;
    int firstMonth, lastMonth; // where a value above 0 must appear
  };
  for (const Expected& e : {Expected{"deposition.tab", 1, 12}, Expected{"qglac.tab", 6, 9},
                            Expected{"thaw_depth.tab", 6, 9}}) {
    const auto rows = ValleyRows(dir.File(std::string("out/") + e.table));
    EXPECT_GE(rows.size(), 366u) << e.table;
    double largest = 0.0;
    for (const auto& [month, value] : rows)
      if (month >= e.firstMonth && month <= e.lastMonth) largest = std::max(largest, value);
    EXPECT_GT(largest, 0.0) << e.table << ": nothing from month " << e.firstMonth << " to "
                            << e.lastMonth;
  }
}

// 1 and 3 processes through the first glacier change, moved from 30 September to 31 January so
// that five weeks (1 January to 5 February 2012) hold it and the winter's slides: every grid,
// stack, table and state file alike, byte for byte. Process 0 moves the slides and changes the
// glaciers on whole grids gathered from the others.
TEST(ExampleAlpine, OneAndThreeProcessesWriteTheSameFiles) {
#ifndef TORRIX_MPI_BIN
  GTEST_SKIP() << "built without the distributed program";
#else
  std::map<int, std::map<std::string, std::string>> written;
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  for (int processes : {1, 3}) {
    dirs.push_back(std::make_unique<ScratchDir>("alpine_np" + std::to_string(processes)));
    const ScratchDir& dir = *dirs.back();
    CopyAlpine(dir, "2012", "2", "5");
    torrix::test::WriteFile(dir.File("alpine.ctl"),
                            torrix::test::Replaced(ReadFile(dir.File("alpine.ctl")),
                                                   "30 9        GMBEvalDay, GMBEvalMonth",
                                                   "31 1        GMBEvalDay, GMBEvalMonth"));
    torrix::test::WriteFile(dir.File("MpiSpeedFactor.dat"), "1\n");
    const std::string program =
        std::string(TORRIX_MPIRUN) + " -np " + std::to_string(processes) + " " + TORRIX_MPI_BIN;
    const CommandResult run = RunExample(dir.Path(), program, 1, "alpine");
    ASSERT_EQ(run.status, 0) << run.output.substr(
        run.output.size() > 6000 ? run.output.size() - 6000 : 0);
    for (const auto& entry : fs::directory_iterator(dir.File("out"))) {
      const std::string name = entry.path().filename().string();
      // Diagnostics, the process layout and each process's state file belong to the layout.
      if (name.ends_with(".xml") || name.starts_with("MPIRegions") ||
          name.starts_with("storage.ftz"))
        continue;
      written[processes][name] = ReadFile(entry.path().string());
    }
  }
  ASSERT_FALSE(written[1].empty());
  EXPECT_TRUE(written[1].count("GlacierizedCells")) << "no glacier grid written";
  for (const auto& [name, bytes] : written[1]) {
    const auto other = written[3].find(name);
    if (other == written[3].end()) {
      ADD_FAILURE() << name << ": not written with 3 processes";
      continue;
    }
    EXPECT_TRUE(other->second == bytes) << name << " differs with 3 processes";
  }
  EXPECT_EQ(written[1].size(), written[3].size());
#endif
}

} // namespace
