// The irrigation module over a real decomposition, on 1 to 4 processes: process 0 decides for
// every cell from the grids gathered to it (some it holds whole, some only as its band), and
// the water each cell receives, the rain it becomes, the withdrawal records, the routing's
// arrays, the river links, both tables and a tracer's concentrations and table are bit for bit
// those of one process (the hash this program prints, run with one process, when it differs).
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/tracerdefinition.h"
#include "soil/irrigation/irrigate.h"
#include "tests/soil/irrigatebasin.h"
#include "tests/support/bithash.h"
#include "tests/support/decomposition.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::Decomposition;
using torrix::test::PaddedZones;
using torrix::test::ZoneFixture;

// Holes, rows of several runs, an empty row.
ZoneFixture IrrigatedBasin() {
  return PaddedZones({"..xxxxxxx", ".xxxxxxxxxx", "xx.xxxx.xxxx", "", ".xxx.xxxxxxx",
                      "xxxxxxxxxxxx", "..x..xxxxx.x", "xxxxxxxxxxxx", "xxxx.xxxxxxx"},
                     16);
}

// Covers the bits of every value added in all three steps, so changing an input formula, the
// number of steps or the set of hashed values calls for a new constant, taken from a run with one
// process.
constexpr std::uint64_t kIrrigateOneProcessHash = 0x0ed17934c59dddccULL;

TEST(IrrigationAcrossProcesses, ResultsAreThoseOfOneProcess) {
  const int threads = omp_get_max_threads();
  omp_set_num_threads(2); // several processes share the machine's cores
  Decomposition d(IrrigatedBasin(), torrix::test::SpeedFiles(4, "1"));
  ASSERT_EQ(d.Run(), 0);
  const ZoneFixture& z = d.zones;
  const defaultini& o = *d.defaults;
  const int rank = px::Rank();
  const int first = d.firstBand, last = d.lastBand;
  // Columns 1 to half form the first subbasin and the rest the second; the cell counts and the
  // zone grid below must split at the same column.
  const int half = z.ncols / 2;

  torrix::test::DiagCapture diag;
  torrix::test::ScratchDir dir("irrigate_mpi");
  memory_handling memory;
  std::vector<gridentry> table(kGridTableSize);
  std::vector<statisticsregistry> registry(kStatisticsRegistryRecords);
  // Indexed by zone code, hence ten entries for maxZoneCode 9: code 7 leads to record 1 and code 9
  // to record 2.
  std::vector<int> zoneIndex{0, 0, 0, 0, 0, 0, 0, 1, 0, 2};
  double n[3] = {0, 0, 0};
  // Every process walks the whole basin here, not just its band, so the counts agree everywhere
  // without a reduction.
  for (int r = 1; r <= z.nrows; ++r)
    for (int c = 1; c <= z.ncols; ++c)
      if (z.Valid(r, c)) n[c <= half ? 1 : 2] += 1.0;
  // Record 0 belongs to no single subbasin. Its 36 and the 0.4 and 0.6 of the subbasins are the
  // values that abfrel repeats below.
  std::vector<zonerecord> zones{
      {0, 0, 0, 36, 0}, {n[1], n[1], 7, 0.4, n[1]}, {n[2], n[2], 9, 0.6, n[2]}};
  std::vector<irrigation_table_entry> types = torrix::test::IrrigationTypes();

  // Every grid: process 0 holds the zone grid and every other grid of the list whole, the
  // rest as its band; the other processes hold their band.
  struct Held {
    double** grid;
    long first, last;
  };
  std::vector<Held> held;
  int entry = 0;
  // The parity is taken before entry is incremented, so process 0 holds odd table indices whole
  // and even ones as a band: the zone grid (1) and irrigation_amounts (3) whole, precipitation (2)
  // as a band. Table entry 0 stays unused. The order of the add calls fixes the indices that the
  // step loop reads.
  auto add = [&](const std::string& name, const std::function<double(int, int)>& value) {
    const bool whole = rank == 0 && entry % 2 == 0;
    const long f = whole ? 1 : first, l = whole ? z.nrows : last;
    double** g = memory.AllocMatrix(f, l, 1, z.ncols, z.nrows);
    // Values depend on the basin's own row and column, never on the band, so a cell starts with
    // the same number under any decomposition.
    for (long r = f; r <= l; ++r)
      for (int c = 1; c <= z.ncols; ++c)
        g[r][c] = z.Valid(static_cast<int>(r), c) ? value(static_cast<int>(r), c) : -9999.0;
    held.push_back({g, f, l});
    gridentry& e = table[static_cast<std::size_t>(++entry)];
    e.registryName = name;
    e.fileName = name + ".asc";
    e.data = g;
    e.firstRow = f;
    e.lastRow = l;
  };
  add("[zone_grid]", [&](int, int c) { return c <= half ? 7.0 : 9.0; });
  add("precipitation", [](int r, int c) { return 0.1 * ((r * c) % 7); });
  add("irrigation_amounts", [](int r, int c) { return (r + c) % 5 == 0 ? 0.7 : 0.0; });
  // Lies between 0.1 and 0.25, on both sides of SBLOW's 0.2 and below SBHIGH, which is at least
  // 0.31 in row 1.
  add("SB_1_grid", [](int r, int c) { return 0.1 + 0.15 * std::fabs(std::sin(0.3 * r + c)); });
  add("SBLOW_grid", [](int, int) { return 0.2; });
  add("SBHIGH_grid", [](int r, int) { return 0.3 + 0.01 * r; });
  add("ETR2ETP", [](int r, int c) { return 0.4 + 0.5 * std::fabs(std::cos(r - 0.2 * c)); });
  add("Max_Pumping", [](int r, int c) { return 0.5 + 0.1 * ((r + c) % 9); });
  add("root_depth1", [](int r, int) { return 0.3 + 0.05 * r; });
  // Codes run from 0 to 5; cell (1,1) gets (7 + 3) % 6 = 4.
  add("irrigation_codes", [](int r, int c) { return static_cast<double>((r * 7 + c * 3) % 6); });
  add("RelCellArea", [](int r, int c) { return 0.9 + 0.01 * ((r * 3 + c) % 20); });
  // The tracer set-up looks up this grid and the next by name and fails with code 33 if either is
  // absent.
  add("concflux_tracer_1_input", [](int r, int c) { return 1.0 + 0.1 * ((r + 2 * c) % 5); });
  add("concstor_tracer_1_unsatzon_model", [](int r, int c) { return 3.0 + 0.2 * ((r * c) % 4); });

  torrix::RunSettings s;
  s.gridTable = table.data();
  s.zoneIndex = zoneIndex.data();
  s.zoneRecords = zones.data();
  s.columnRanges = d.ranges.data();
  s.zoneCount = 2;
  s.maxZoneCode = 9;
  s.ncols = z.ncols;
  s.nrows = z.nrows;
  // Unlike ncols and nrows, which span the basin, these two are the process's own band, even on
  // process 0 with its whole grids.
  s.firstRow = first;
  s.lastRow = last;
  s.cellsize = 100.0;
  s.endDate = {24, 31, 12, 2001};
  s.irrigationTable = &types;
  s.DefaultOutputDirectory = dir.Path() + "/";
  s.MPIRegions = o.partition.MPIRegions;
  s.MPIHelper = o.partition.MPIHelper;
  s.cellsPerProcess = o.partition.cellsPerProcess;
  s.haloSendList = o.partition.haloSendList;
  s.haloReceiveList = o.partition.haloReceiveList;

  // The constructor reads this section, so it has to be written first. The 1 switches the module
  // on; with 0 a step would change nothing.
  torrix::test::WriteFile(dir.File("control.txt_0.$$$"),
                          torrix::test::IrrigationBasin::Section(60, 1, 2001));
  int status = -1;
  irrigationclass m(&status,
                    torrix::test::ContextFor(diag.Stream(), "irrigation",
                                             dir.File("control.txt_0.$$$"), s, registry.data()));
  ASSERT_EQ(status, 0);
  std::vector<double> river(3), reservoirs(3);
  // Row 1: the routing's concentrations of the river water of each subbasin.
  std::vector<double> riverConc{0, 4.0, 9.0};
  // Row 0 is the river water offered to each subbasin, row 1 its tracer concentration.
  double* riverRow[2] = {river.data(), riverConc.data()};
  double* reservoirRow[1] = {reservoirs.data()};
  std::vector<int> targets[3] = {{0, 1, 0, 0, 0}, {0, 2, 0}, {0, 0, 1}};
  int* targetRows[3] = {targets[0].data(), targets[1].data(), targets[2].data()};
  std::vector<double> abfrel{36, 0.4, 0.6};
  double* abfrelRows[2] = {abfrel.data(), abfrel.data()};
  std::vector<riverlinkrecord> links(3);
  // Set once, before the steps: discharge and flows carry over, so a later step starts from what
  // the earlier withdrawals left.
  for (int k = 1; k <= 2; ++k) {
    links[static_cast<std::size_t>(k)] = riverlinkrecord{};
    links[static_cast<std::size_t>(k)].TG = 1;
    links[static_cast<std::size_t>(k)].area = 15.0 * k;
    links[static_cast<std::size_t>(k)].discharge = 0.4 * k;
  }
  // The routing's arrays have to be in place before the first step, which otherwise throws code
  // 60.
  m.SetRiverLinkRecords(links.data());
  m.SetMaxIrrigationArrays(riverRow, reservoirRow);
  m.SetRoutingTargets(targetRows);
  m.SetAbfrel(abfrelRows);
  std::vector<tracerdefinition> tracers(2);
  tracers[1].name = "chl";
  tracers[1].statcode = 2001;
  m.InitTracerGrids(&status, 1, tracers.data(), registry.data(), kStatisticsRegistryRecords);
  ASSERT_EQ(status, 0);
  m.LinkUnsatzonTracerStorage();
  // Known only once InitTracerGrids has made the tracer's flux grid.
  const int outflow = m.moduleTracers[1].fluxGridIndex;

  torrix::test::BitHash hash;
  double irrigated = 0.0;
  for (int step = 0; step < 3; ++step) {
    // A step overwrites both arrays with the share granted and the amount taken, so the offer is
    // renewed each time. Three values fit the vectors' existing storage, which keeps the pointers
    // in riverRow and reservoirRow valid.
    river = {0, 0.3, 1.5};
    reservoirs = {0, 0.1, 0.0};
    // The date stays the same and precipitation is not reset, so the rain grid accumulates the
    // irrigation of all steps so far.
    m.RunTimeStep(12, 15, 6, 2001);
    for (int index : {2, 3, outflow}) { // precipitation, irrigation_amounts, the tracer's
      gridentry& e = table[static_cast<std::size_t>(index)];
      // Gathering involves all processes and must stay outside the rank test. A null result means
      // that e.data is read directly; a matrix that is returned is freed here after use.
      double** whole = m.MPIGatherGridStrips(index, e.data);
      double** cells = whole ? whole : e.data;
      if (rank == 0)
        for (int r = 1; r <= z.nrows; ++r)
          for (int c = 1; c <= z.ncols; ++c)
            if (z.Valid(r, c)) {
              hash.Add(cells[r][c]);
              if (index == 3) irrigated += cells[r][c];
            }
      if (whole) m.FreeMatrix(whole, 1, z.nrows, 1, z.ncols);
    }
    if (rank == 0) {
      const irrigationwithdrawal* w = m.GetIrrigationWithdrawal();
      for (int k = 0; k <= 2; ++k) {
        const auto i = static_cast<std::size_t>(k);
        for (double v : {w[k].n, w[k].sx, w[k].RelCellSum, river[i], reservoirs[i],
                         links[i].discharge, links[i].flows[0]})
          hash.Add(v);
      }
      // Records without currentValues are unused. Columns count from 1, so element 0 is left out.
      for (const statisticsregistry& r : registry)
        if (r.currentValues)
          for (int k = 1; k <= r.columnCount; ++k) // the subbasins and the basin
            hash.Add(r.currentValues[k]);
    }
  }
  m.ClearTracers();
  m.DeleteModule();
  // The grids outlive the module, whose table points to them, and are freed with the row bounds
  // they were allocated with, which differ between whole grids and bands.
  for (const Held& h : held)
    memory.FreeMatrix(h.grid, h.first, h.last, 1, z.ncols);
  omp_set_num_threads(threads);
  if (rank == 0) {
    // Guards against a matching hash from a run in which hardly any cell was irrigated. Only
    // process 0 has added values, so only it can check.
    EXPECT_GT(irrigated, 10.0);
    EXPECT_EQ(hash.value, kIrrigateOneProcessHash)
        << torrix::test::Hex(hash.value) << " with " << px::Size() << " processes";
  }
}

} // namespace
