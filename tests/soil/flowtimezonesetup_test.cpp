// The set-up of the flow-time zones that the soil model and the surface routing share, on a
// module of two subbasins: the zones' shares and pre-fill by hand, weighted by the relative cell
// area, from the own cells only, kept by process 0 alone; one zone per subbasin without a grid;
// the run log with either module's texts; and the grids it refuses, with code and message.
#include "soil/flowtimezonesetup.h"

#include "core/gridtable.h"
#include "core/runsettings.h"
#include "core/teilmod.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::FlowTimeTable;
using torrix::FlowTimeZoneTexts;
using torrix::test::DiagCapture;
using torrix::test::ThrownCode;
using Rows = std::vector<std::vector<double>>;

constexpr double N = -9999.0;

const FlowTimeZoneTexts kSoilTexts = {
    "counting the cells of the flow-time zones ",
    "flow time distribution:\n",
    {"WARNING: error opening log-file ", ""},
    "flow time distribution will not be calculated since no flow time grid was provided\n",
    {"WARNING: log file ", " could not be opened"},
};
const FlowTimeZoneTexts kSurfaceTexts = {
    "",
    "Flow time distribution:\n",
    {"WARNING:warning: error opening log-file ", ""},
    "flow time distribution will not be calculated (no flow time grid provided)\n",
    {"WARNING: log-file ", " could not be opened"},
};

// Subbasin 1 (code 3) and 2 (code 11) on 3 x 4 cells; their zones 1..3 and 1..2.
const Rows kZones = {{3, 3, 11, 11}, {3, 3, 11, N}, {N, 3, 11, 11}};
const Rows kZoneNumbers = {{1, 2, 1, 1}, {1, 3, 2, N}, {N, 2, 1, 2}};

class zonemodule : public teilmodellklasse {
public:
  explicit zonemodule(const torrix::ModuleContext& context) : teilmodellklasse(context, true) {
    CloseControlFile();
  }
};

// The basin, a module of it and the working directory, where the run log goes.
struct ZoneBasin {
  DiagCapture diag;
  torrix::test::ScratchDir dir{"flowtimezones"};
  std::filesystem::path previous = std::filesystem::current_path();
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  memory_handling memory;
  std::vector<double**> grids;
  std::vector<int> zoneIndex = std::vector<int>(12, 0);
  std::vector<zonerecord> zones{{}, {5, 5, 3, 0.5, 5}, {5, 5, 11, 0.5, 5}};
  torrix::RunSettings settings;
  std::unique_ptr<zonemodule> module;

  // relCellArea: the grid "RelCellArea" (none when empty).
  explicit ZoneBasin(const Rows& relCellArea = {}) {
    std::filesystem::current_path(dir.Path());
    zoneIndex[3] = 1;
    zoneIndex[11] = 2;
    settings.gridTable = table.data();
    settings.zoneIndex = zoneIndex.data();
    settings.zoneRecords = zones.data();
    settings.zoneCount = 2;
    settings.maxZoneCode = 11;
    settings.ncols = 4;
    settings.nrows = 3;
    settings.firstRow = 1;
    settings.lastRow = 3;
    settings.cellsize = 100.0;
    settings.nodata = N;
    settings.endDate = {24, 31, 12, 2001};
    Register(1, "[zone_grid]", Grid(kZones));
    if (!relCellArea.empty()) Register(2, "RelCellArea", Grid(relCellArea));
    torrix::test::WriteFile(dir.File("control.txt"), "[flow_zones]\n1\n60\n");
    module = std::make_unique<zonemodule>(
        torrix::test::ContextFor(diag.Stream(), "flow_zones", dir.File("control.txt"), settings));
  }
  ~ZoneBasin() {
    module.reset();
    for (double** g : grids)
      memory.FreeMatrix(g, 1, 3, 1, 4);
    std::filesystem::current_path(previous);
  }
  ZoneBasin(const ZoneBasin&) = delete;
  ZoneBasin& operator=(const ZoneBasin&) = delete;

  double** Grid(const Rows& values) {
    double** g = memory.AllocMatrix(1, 3, 1, 4, 3);
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 4; ++c)
        g[r][c] = values[r - 1][c - 1];
    grids.push_back(g);
    return g;
  }
  void Register(int index, const std::string& name, double** grid) {
    table[index].registryName = name;
    table[index].fileName = name + ".asc";
    table[index].data = grid;
  }
  // Runs the set-up on process (as the module's number) with the zone numbers (null: none);
  // the code thrown, 0 when none.
  int SetUp(const Rows* zoneNumbers, const FlowTimeZoneTexts& texts, int process = 0,
            const Rows& owners = {}, int tracers = 2) {
    module->processNumber = process;
    if (!owners.empty()) module->partition.MPIRegions = Grid(owners);
    double** numbers = zoneNumbers ? Grid(*zoneNumbers) : nullptr;
    return ThrownCode([&] {
      torrix::SetUpFlowTimeZones(*module, numbers, "zonenumbers.asc", tracers, texts, maxzeit, QD,
                                 QI);
    });
  }
  std::string RunLog() const {
    return std::filesystem::exists(dir.File("modell_0.log"))
               ? torrix::test::ReadFile(dir.File("modell_0.log"))
               : std::string("(none)");
  }

  std::vector<double> maxzeit;
  FlowTimeTable QD, QI;
};

// The records of a set-up: for every tracer and both tables, zone k of subbasin s holds the
// share and, when numbered (a set-up with a grid), zonenwert k; the water's records hold the
// pre-filled weights (n of the direct runoff's 0), every other field 0.
void ExpectZones(const ZoneBasin& b, const std::vector<std::vector<double>>& shares,
                 const std::vector<std::vector<double>>& preFill, int tracers,
                 const std::string& what, bool numbered = true) {
  ASSERT_EQ(b.maxzeit.size(), 3u) << what;
  ASSERT_EQ(b.QD.size(), static_cast<std::size_t>(tracers) + 1) << what;
  ASSERT_EQ(b.QI.size(), b.QD.size()) << what;
  for (std::size_t s = 1; s <= 2; ++s) {
    const std::size_t K = shares[s - 1].size();
    EXPECT_EQ(b.maxzeit[s], static_cast<double>(K)) << what << " subbasin " << s;
    for (std::size_t t = 0; t < b.QD.size(); ++t)
      for (const FlowTimeTable* table : {&b.QD, &b.QI}) {
        const bool directRunoff = table == &b.QD;
        EXPECT_TRUE((*table)[t][0].empty()) << what;
        const std::vector<zonerecord>& records = (*table)[t][s];
        ASSERT_EQ(records.size(), K + 1) << what << " subbasin " << s;
        for (std::size_t k = 0; k <= K; ++k) {
          const zonerecord& z = records[k];
          const std::string where = what + ", tracer " + std::to_string(t) + ", subbasin " +
                                    std::to_string(s) + ", zone " + std::to_string(k) +
                                    (directRunoff ? " QD" : " QI");
          const double weight = t == 0 && k > 0 ? preFill[s - 1][k - 1] : 0.0;
          EXPECT_EQ(z.zonenwert, numbered ? static_cast<double>(k) : 0.0) << where;
          EXPECT_NEAR(z.rel, k > 0 ? shares[s - 1][k - 1] : 0.0, 1e-15) << where;
          EXPECT_NEAR(z.RelCellSum, weight, 1e-15) << where;
          EXPECT_NEAR(z.n, directRunoff ? 0.0 : weight, 1e-15) << where;
          EXPECT_EQ(z.sx, 0.0) << where;
        }
      }
  }
}

TEST(FlowTimeZoneSetUp, SharesAndPreFillOfTheWholeSubbasin) {
  const Rows everyCellOwn = {};
  struct Case {
    const char* what;
    Rows relCellArea;
    Rows owners; // owner process of every cell (none: every cell is own)
    int process;
    const FlowTimeZoneTexts* texts;
    std::vector<std::vector<double>> shares;  // per subbasin, zones 1..K
    std::vector<std::vector<double>> preFill; // RelCellSum of zones 1..K of the water
    std::string runLog;
    std::string counting; // the diagnostics entry of the counting
  } cases[] = {
      {"every cell weighs 1",
       {},
       everyCellOwn,
       0,
       &kSoilTexts,
       {{0.4, 0.4, 0.2}, {0.6, 0.4}},
       {{5, 3, 1}, {5, 2}},
       "flow time distribution:\n"
       "TG\t   3\t(  3\tZonen):\t0.400\t0.400\t0.200\n"
       "TG\t  11\t(  2\tZonen):\t0.600\t0.400\n",
       "counting the cells of the flow-time zones ..."},
      // Subbasin 1: zones 0.5 + 1, 1 + 1, 0.25 of 3.75; subbasin 2: 1 + 1 + 2, 1 (nodata) + 1.
      {"weighted by RelCellArea, 1 where it holds none",
       {{0.5, 1, 1, 1}, {1, 0.25, N, N}, {N, 1, 2, 1}},
       everyCellOwn,
       0,
       &kSurfaceTexts,
       {{0.4, 2.0 / 3.75, 0.25 / 3.75}, {4.0 / 6.0, 2.0 / 6.0}},
       {{3.75, 2.25, 0.25}, {6, 2}},
       "Flow time distribution:\n"
       "TG\t   3\t(  3\tZonen):\t0.400\t0.533\t0.067\n"
       "TG\t  11\t(  2\tZonen):\t0.667\t0.333\n",
       "..."},
      // Another process's cells count there: row 2, column 2 (zone 3) and row 3, column 4.
      {"the own cells only",
       {},
       {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}},
       0,
       &kSoilTexts,
       {{0.5, 0.5}, {0.75, 0.25}},
       {{4, 2}, {4, 1}},
       "flow time distribution:\n"
       "TG\t   3\t(  2\tZonen):\t0.500\t0.500\n"
       "TG\t  11\t(  2\tZonen):\t0.750\t0.250\n",
       "counting the cells of the flow-time zones ..."},
      // The outlet zone is summed over the processes each step: the pre-fill is process 0's.
      {"process 1 keeps no pre-fill and writes no run log",
       {},
       everyCellOwn,
       1,
       &kSoilTexts,
       {{0.4, 0.4, 0.2}, {0.6, 0.4}},
       {{0, 0, 0}, {0, 0}},
       "(none)",
       "counting the cells of the flow-time zones ..."},
  };
  for (const Case& c : cases) {
    ZoneBasin basin(c.relCellArea);
    ASSERT_EQ(basin.SetUp(&kZoneNumbers, *c.texts, c.process, c.owners), 0) << c.what;
    ExpectZones(basin, c.shares, c.preFill, 2, c.what);
    EXPECT_EQ(basin.RunLog(), c.runLog) << c.what;
    EXPECT_EQ(basin.diag.Lines().back(), DiagCapture::Line(4, c.counting)) << c.what;
    EXPECT_TRUE(basin.diag.Lines(0).empty()) << c.what;
    EXPECT_TRUE(basin.diag.Lines(2).empty()) << c.what;
  }
}

// Without a grid every subbasin has one zone, its whole area: the step's runoff reaches the
// outlet in the step. Nothing is counted; the records start empty.
TEST(FlowTimeZoneSetUp, WithoutAGridEverySubbasinIsOneZone) {
  struct Case {
    const FlowTimeZoneTexts* texts;
    int process;
    std::string runLog;
  } cases[] = {
      {&kSoilTexts, 0,
       "flow time distribution will not be calculated since no flow time grid was provided\n"},
      {&kSurfaceTexts, 0,
       "flow time distribution will not be calculated (no flow time grid provided)\n"},
      {&kSoilTexts, 1, "(none)"},
  };
  for (const Case& c : cases) {
    ZoneBasin basin;
    ASSERT_EQ(basin.SetUp(nullptr, *c.texts, c.process, {}, 1), 0) << c.runLog;
    ExpectZones(basin, {{1.0}, {1.0}}, {{0.0}, {0.0}}, 1, c.runLog, false);
    EXPECT_EQ(basin.RunLog(), c.runLog);
    EXPECT_EQ(basin.diag.Lines().size(), 1u) << "only the module's start"; // nothing counted
  }
}

// A run log that cannot be opened (a directory of its name) is a warning; the zones are set up.
TEST(FlowTimeZoneSetUp, ARunLogThatCannotBeOpenedIsAWarning) {
  for (const bool grid : {true, false}) {
    ZoneBasin basin;
    std::filesystem::create_directory(basin.dir.File("modell_0.log"));
    ASSERT_EQ(basin.SetUp(grid ? &kZoneNumbers : nullptr, kSoilTexts), 0);
    if (grid)
      ExpectZones(basin, {{0.4, 0.4, 0.2}, {0.6, 0.4}}, {{5, 3, 1}, {5, 2}}, 2, "grid");
    else
      ExpectZones(basin, {{1.0}, {1.0}}, {{0.0}, {0.0}}, 2, "no grid", false);
    EXPECT_EQ(basin.diag.Lines(2), std::vector<std::string>{DiagCapture::Line(
                                       2, grid ? "error opening log-file modell_0.log"
                                               : "log file modell_0.log could not be opened")});
  }
}

TEST(FlowTimeZoneSetUp, GridsThatLoseWaterAreRefused) {
  auto numbersWith = [](int row, int col, double value) {
    Rows rows = kZoneNumbers;
    rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)] = value;
    return rows;
  };
  const std::string cell = "in flow-travel-time grid zonenumbers.asc: the cell at ";
  const std::string needs = "; flow_zones needs a flow-time zone of 1 or more in every cell of "
                            "the zone grid";
  struct Case {
    const char* what;
    Rows zoneNumbers;
    Rows relCellArea;
    Rows owners;
    int process;
    int code;
    std::string fatal; // empty: none written
  } cases[] = {
      {"a basin cell without a zone",
       numbersWith(2, 1, N),
       {},
       {},
       0,
       6,
       cell + "row 2, column 1 (subbasin 3) holds the zone number -9999" + needs},
      {"zone 0, whose record never reaches the outlet",
       numbersWith(1, 4, 0),
       {},
       {},
       0,
       6,
       cell + "row 1, column 4 (subbasin 11) holds the zone number 0" + needs},
      {"a part of zone 1",
       numbersWith(3, 3, 0.5),
       {},
       {},
       0,
       6,
       cell + "row 3, column 3 (subbasin 11) holds the zone number 0.5" + needs},
      {"a cell of another process is not read",
       numbersWith(3, 3, N),
       {},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}},
       0,
       0,
       ""},
      {"a subbasin of weight 0",
       kZoneNumbers,
       {{1, 1, 0, 0}, {1, 1, 0, N}, {N, 1, 0, 0}},
       {},
       0,
       6,
       "all cells in zonenumbers.asc, subbasin 11 are NODATA!"},
      {"a subbasin whose cells are all another process's",
       kZoneNumbers,
       {},
       {{1, 1, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}},
       0,
       6,
       "all cells in zonenumbers.asc, subbasin 3 are NODATA!"},
      {"an outlet zone without cells",
       {{1, 2, 2, 2}, {1, 3, 2, N}, {N, 2, 3, 2}},
       {},
       {},
       0,
       61,
       "in flow-travel-time grid: the first time zone of subbasin 2 has no cells!"},
      {"process 1 leaves the message to process 0",
       {{1, 2, 2, 2}, {1, 3, 2, N}, {N, 2, 3, 2}},
       {},
       {},
       1,
       61,
       ""},
  };
  for (const Case& c : cases) {
    ZoneBasin basin(c.relCellArea);
    EXPECT_EQ(basin.SetUp(&c.zoneNumbers, kSoilTexts, c.process, c.owners), c.code) << c.what;
    std::vector<std::string> fatal;
    if (!c.fatal.empty()) fatal.push_back(DiagCapture::Line(0, c.fatal));
    EXPECT_EQ(basin.diag.Lines(0), fatal) << c.what;
  }
}

} // namespace
