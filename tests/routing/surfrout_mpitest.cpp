// The surface routing with 1 to 4 processes. Its runoff tables: process 0 alone holds the
// subbasins' runoff (the outlet zones summed over the processes), and the rows of QDSR, QISR,
// QBSR and QGSR show it as it is, whatever the number of processes: the base flow is the soil
// model's (its table qb.tab) and the total is the sum of the three parts. Its tracers: on a
// small tilted plane over a real decomposition, the water and the tracers of every cell are
// bit for bit those of one process (the hash this program prints, run with one process, when
// it differs), the tracer is conserved, and Qg of the tracers is that of one process.
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/runsettings.h"
#include "core/tracerdefinition.h"
#include "routing/surface/surfrout.h"
#include "soil/unsatzon.h"
#include "tables/landusetable.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/bithash.h"
#include "tests/support/decomposition.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::AppRun;

// The values of the data rows of a statistics table (after its three header lines): per row
// the zone columns and the total.
std::vector<std::vector<double>> TableRows(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::vector<double>> rows;
  std::string line;
  for (int header = 0; header < 3 && std::getline(in, line); ++header) {
  }
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> values;
    std::string field;
    for (int date = 0; date < 4 && fields >> field; ++date) {
    }
    while (fields >> field)
      values.push_back(std::strtod(field.c_str(), nullptr));
    rows.push_back(values);
  }
  return rows;
}

TEST(SurfaceRoutingAcrossProcesses, RunoffTablesShowTheSubbasinsRunoff) {
  // Each process runs in a directory of its own here: no file is written by all together.
  // The example's surface-routing variant (examples/basin/surface.ctl).
  const std::string surface =
      torrix::test::ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/surface.ctl");
  AppRun run(torrix::test::WithoutSoilGrids(torrix::test::ExampleThreeDays(surface)), true);
  ASSERT_EQ(run.Build(), 0);
  ASSERT_EQ(torrix::test::ThrownCode([&] { run.app->run(); }), 0);
  const int processes = run.app->soil->processCount;
  const bool root = run.app->soil->processNumber == 0;
  run.app->ClearMemory();
  if (!root) return;

  auto table = [&](const char* name) {
    return TableRows(torrix::test::ReadFile(run.File(std::string("out/") + name + ".tab")));
  };
  const std::vector<std::vector<double>> direct = table("surface_direct_runoff");
  const std::vector<std::vector<double>> inter = table("surface_interflow");
  const std::vector<std::vector<double>> base = table("surface_baseflow");
  const std::vector<std::vector<double>> total = table("surface_total_runoff");
  const std::vector<std::vector<double>> soilBase = table("qb");
  ASSERT_EQ(total.size(), 3u);
  double largestBase = 0.0;
  for (std::size_t day = 0; day < total.size(); ++day) {
    const std::size_t columns = total[day].size();
    ASSERT_EQ(columns, 10u); // nine subbasins and the basin
    for (const auto* rows : {&direct, &inter, &base, &soilBase})
      ASSERT_EQ((*rows)[day].size(), columns);
    for (std::size_t s = 0; s < columns; ++s) {
      // Five decimals in QBSR, six in qb.tab and QGSR.
      EXPECT_NEAR(base[day][s], soilBase[day][s], 6e-6)
          << "column " << s + 1 << ", day " << day + 1 << ", " << processes << " processes";
      EXPECT_NEAR(total[day][s], direct[day][s] + inter[day][s] + base[day][s], 2e-5)
          << "column " << s + 1 << ", day " << day + 1 << ", " << processes << " processes";
      largestBase = std::max(largestBase, soilBase[day][s]);
    }
  }
  EXPECT_GT(largestBase, 0.01); // [mm per day]: the comparison sees the base flow
}

// The hash of one process's cell results and Qg of tracer 1 in its three steps, as this program
// prints them when they differ, run with one process.
constexpr std::uint64_t kSurfroutOneProcessHash = 0xc7d6b461ee567621ULL;
constexpr double kOneProcessQg[3] = {3.0575222605119747, 3.0431453110146531, 3.0437806325440286};

// A plane of 6 x 5 cells falling east and north into a river column, its water spread over the
// directions next to the aspect (so that it crosses the rows that different processes
// compute), in two flow-time zones, four sub-steps an hour; tracer 1 comes with the rain at a
// concentration that differs from cell to cell, tracer 2 at 3 everywhere.
TEST(SurfaceRoutingAcrossProcesses, TracersAreThoseOfOneProcess) {
  // The cells are 6 x 5; the grid is wider, with nodata beside them, so that the table of the
  // cell runs that the processes exchange has room in every row.
  constexpr int kRows = 6, kCols = 5, kWidth = 12, kTracers = 2;
  const int threads = omp_get_max_threads();
  omp_set_num_threads(2); // several processes share the machine's cores
  torrix::test::Decomposition d(
      torrix::test::PaddedZones(std::vector<std::string>(kRows, "xxxxx"), kWidth),
      torrix::test::SpeedFiles(4, "1"));
  ASSERT_EQ(d.Run(), 0);
  const int rank = px::Rank();
  const defaultini& o = *d.defaults;

  torrix::test::DiagCapture diag;
  torrix::test::ScratchDir dir("surfrout_mpi");
  memory_handling memory;
  std::vector<gridentry> table(kGridTableSize);
  std::vector<double**> held;
  // Every grid whole on every process: the module reads its own cells and their neighbours.
  auto add = [&](const std::string& name, const std::function<double(int, int)>& value) {
    double** g = memory.AllocMatrix(1, kRows, 1, kWidth, kRows);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kWidth; ++c)
        g[r][c] = c <= kCols ? value(r, c) : -9999.0;
    held.push_back(g);
    int i = 1;
    while (!table[static_cast<std::size_t>(i)].IsFree())
      ++i;
    gridentry& e = table[static_cast<std::size_t>(i)];
    e.registryName = name;
    e.fileName = name + ".asc";
    e.data = g;
    e.firstRow = 1;
    e.lastRow = kRows;
    return g;
  };
  add("[zone_grid]", [](int, int) { return 1.0; });
  add("[elevation_model]", [](int r, int c) { return 0.1 * (kCols + 1 - c) + 0.06 * r; });
  add("landuse1", [](int, int) { return 1.0; });
  add("vegetation_coverage_degree1", [](int, int) { return 1.0; });
  add("soil_types", [](int, int) { return 1.0; });
  double** stor = add("SurfStorSiltingUp", [](int, int) { return 0.0; });
  double** direct = add("directflow", [](int, int) { return 0.0; });
  add("interflow", [](int r, int) { return 0.02 * r; });
  add("river_depth", [](int, int c) { return c == kCols ? 1.0 : 0.0; });
  add("river_width", [](int, int c) { return c == kCols ? 5.0 : 0.0; });
  add("river_links", [](int, int) { return 0.0; });
  add("flow_times", [](int r, int) { return r <= 3 ? 1.0 : 2.0; });
  std::vector<double**> concQD, silting;
  for (int t = 1; t <= kTracers; ++t) {
    concQD.push_back(add("_CONC_QD_" + std::to_string(t) + "_", [](int, int) { return 0.0; }));
    add("_CONC_QI_" + std::to_string(t) + "_",
        [t](int r, int c) { return t == 1 ? 0.5 * (r + c) : 3.0; });
  }

  std::vector<int> zoneIndex{0, 1};
  std::vector<zonerecord> zones{{0, 0, 0, 0, 0}, {30, 30, 1, 1, 30}};
  std::vector<landuse_table_entry> landuses(2);
  landuses[1].SR_cultivation = 3;
  landuses[1].SR_K_ST = 10.0;
  std::vector<tracerdefinition> tracers(kTracers + 1);
  tracers[1].name = "chl";
  tracers[2].name = "iso";
  torrix::RunSettings s;
  s.gridTable = table.data();
  s.zoneIndex = zoneIndex.data();
  s.zoneRecords = zones.data();
  s.columnRanges = d.ranges.data();
  s.zoneCount = 1;
  s.maxZoneCode = 1;
  s.ncols = kWidth;
  s.nrows = kRows;
  s.firstRow = d.firstBand;
  s.lastRow = d.lastBand;
  s.cellsize = 10.0;
  s.endDate = {24, 31, 12, 2001};
  s.landuseTable = &landuses;
  s.InitialStateDirectory = dir.Path() + "/";
  s.DefaultOutputDirectory = dir.Path() + "/";
  s.subStepCount = 4;
  s.MPIRegions = o.partition.MPIRegions;
  s.MPIHelper = o.partition.MPIHelper;
  s.cellsPerProcess = o.partition.cellsPerProcess;
  s.haloSendList = o.partition.haloSendList;
  s.haloReceiveList = o.partition.haloReceiveList;
  torrix::test::WriteFile(dir.File("control.txt_0.$$$"),
                          "[SurfaceRoutingModel]\n1 flow control parameter for\n"
                          "60 time interval for\n1 method for flowpath-calculation\n"
                          "qdsr.tab 0\nqisr.tab 0\nqbsr.tab 0\nqgsr.tab 0\n"
                          "velocity.stk name\n0 Writegrid\nfluxes.stk name\n0 Writegrid\n"
                          "0.001 A_NL\n20 A_NL\n1e-7 velocity\n100 velocity\n"
                          "1 minimum sub time step\n10 maximum sub time step\n"
                          "0.01 minimum flow depth\n1 Concentration factor\n"
                          "0 read control parameter\nstorage.tab 0\nstate name\n[end]\n");
  int status = -1;
  surfaceroutingclass m(&status, torrix::test::ContextFor(diag.Stream(), "SurfaceRoutingModel",
                                                          dir.File("control.txt_0.$$$"), s));
  ASSERT_EQ(status, 0);
  m.InitTracerGrids(&status, kTracers, tracers.data(), nullptr, 200);
  ASSERT_EQ(status, 0);
  for (int t = 1; t <= kTracers; ++t) {
    const int index =
        m.FindGrid(("concstor_tracer_" + std::to_string(t) + "_SiltingUpModel").c_str(), false);
    ASSERT_GT(index, 0);
    silting.push_back(table[static_cast<std::size_t>(index)].data);
  }
  std::vector<double> qbbValues[kTracers + 1] = {{0, 0.1}, {0, 4.0}, {0, 3.0}};
  double* qbb[kTracers + 1] = {qbbValues[0].data(), qbbValues[1].data(), qbbValues[2].data()};
  std::vector<double> kelsq{0.0, 300.0};
  m.SetQBb(qbb);
  m.SetKelsqd(kelsq.data());
  m.SetKelsqi(kelsq.data());

  // The own cells' values, summed into process 0 (every cell has one owner).
  const auto own = [&](int r, int c) {
    return r >= d.firstBand && r <= d.lastBand && m.IsOwnCell(r, c);
  };
  auto gathered = [&](double** g) {
    std::vector<double> local(kRows * kCols, 0.0), all(kRows * kCols, 0.0);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        if (own(r, c)) local[static_cast<std::size_t>((r - 1) * kCols + c - 1)] = g[r][c];
    px::Reduce(local.data(), all.data(), local.size(), px::Type::Double, px::Op::Sum, 0);
    return all;
  };
  torrix::test::BitHash hash;
  std::vector<double> qg;
  double in = 0.0, river = 0.0;
  for (int step = 0; step < 3; ++step) {
    m.PrepareTimeStep(step, 1, 1, 2001);
    for (int sub = 0; sub < 4; ++sub) {
      // The soil model's stand-in: the surface water and the rain become its direct flow.
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
          if (!own(r, c)) continue;
          const double rain = step < 2 ? 2.0 + 0.3 * ((r + 2 * c + sub) % 4) : 0.0;
          const double water = stor[r][c] + rain;
          for (int t = 1; t <= kTracers; ++t) {
            const double cRain = t == 1 ? 1.0 + (3 * r + c) % 5 : 3.0;
            const double mass = stor[r][c] * silting[t - 1][r][c] + rain * cRain;
            concQD[t - 1][r][c] = water > 0.0 ? mass / water : 0.0;
            if (t == 1) in += rain * cRain;
          }
          direct[r][c] = water;
        }
      m.RunTimeStep(step, 1, 1, 2001);
      const std::vector<double> water = gathered(direct);
      const std::vector<double> conc = gathered(concQD[0]);
      for (std::size_t k = 0; k < water.size(); ++k)
        river += water[k] * conc[k];
    }
    m.FinishTimeStep(step, 1, 1, 2001);
    if (rank == 0) {
      qg.push_back(m.GetQg()[1][1]);
      EXPECT_NEAR(m.GetQg()[2][1], 3.0, 1e-12);
    }
  }
  const std::vector<double> water = gathered(stor);
  const std::vector<double> conc = gathered(silting[0]);
  for (double** g : {stor, direct, silting[0], silting[1], concQD[0], concQD[1]})
    for (double v : gathered(g))
      hash.Add(v);
  m.FinishModel(false);
  for (double** g : held)
    memory.FreeMatrix(g, 1, kRows, 1, kWidth);
  omp_set_num_threads(threads);
  in = px::AllReduce(in, px::Op::Sum);
  if (rank != 0) return;
  double surface = 0.0;
  for (std::size_t k = 0; k < water.size(); ++k)
    surface += water[k] * conc[k];
  EXPECT_GT(river, 0.2 * in);
  EXPECT_LE(std::fabs(surface + river - in), 1e-9 * in);
  EXPECT_EQ(hash.value, kSurfroutOneProcessHash)
      << torrix::test::Hex(hash.value) << " with " << px::Size() << " processes";
  for (int step = 0; step < 3; ++step)
    EXPECT_NEAR(qg[static_cast<std::size_t>(step)], kOneProcessQg[step],
                1e-12 * kOneProcessQg[step])
        << std::setprecision(17) << qg[static_cast<std::size_t>(step)] << ", step " << step;
}

} // namespace
