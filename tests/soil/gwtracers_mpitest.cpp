// The groundwater module's tracers over a real decomposition, on 1 to 4 processes: two layers
// and two tracers (one decaying) whose concentrations differ from cell to cell, three steps of
// two sub-steps. The concentration grids gathered on process 0 and the rows of the four tracer
// tables (two zones and the basin, weighted by "RelCellArea") are bit for bit those of one
// process (the hash this program prints, run with one process, when it differs).
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/statisticsregistry.h"
#include "core/tracerdefinition.h"
#include "soil/groundwater/gwflow.h"
#include "tables/soiltable.h"
#include "tests/support/bithash.h"
#include "tests/support/decomposition.h"
#include "tests/support/modulecontext.h"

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
ZoneFixture TracerAquiferZones() {
  return PaddedZones({"..xxxxxxx", ".xxxxxxxxxx", "xx.xxxx.xxxx", "", ".xxx.xxxxxxx",
                      "xxxxxxxxxxxx", "..x..xxxxx.x", "xxxxxxxxxxxx", "xxxx.xxxxxxx"},
                     16);
}

// The hash covers the bits of everything added to it below, so a change to the input formulas, the
// settings or the number of steps calls for a new constant, taken from a run with one process.
constexpr std::uint64_t kOneProcessHash = 0x11b362dff7006e82ULL;

// The number of layers given here as 2 must agree with the loop that follows, which appends the
// output grids of layers 1 and 2.
std::string TracerAquiferSection() {
  std::string text = "[groundwater_flow]\n"
                     "1        flow control parameter for\n"
                     "60       time interval for [min]\n"
                     "2        method in\n"
                     "300      maxiter in\n"
                     "1e-11    maxerror_allowed in\n"
                     "0.8      alpha in\n"
                     "1.3      sor-parameter in\n"
                     "0        grid read parameter in\n"
                     "2        number of layers in\n"
                     "0 0      control_row/column for control point fluxes in\n"
                     "gwcp.txt name of the control point file\n"
                     "0        no ponds\n";
  // Each layer adds eight lines: heads, the two flux grids and balances, each name followed by its
  // write code.
  for (const char* k : {"1", "2"})
    text += std::string("h") + k + ".asc   heads\n0   write code\nqx" + k +
            ".asc   x\n0   write code\nqy" + k + ".asc   y\n0   write code\nbal" + k +
            ".asc   balances\n0   write code\n";
  return text + "[end]\n";
}

TEST(GroundwaterTracersAcrossProcesses, ResultsAreThoseOfOneProcess) {
  const int threads = omp_get_max_threads();
  omp_set_num_threads(2); // several processes share the machine's cores
  Decomposition d(TracerAquiferZones(), torrix::test::SpeedFiles(4, "1"));
  // The partition lists, column ranges and band limits used below are read only after this has
  // succeeded.
  ASSERT_EQ(d.Run(), 0);
  const ZoneFixture& z = d.zones;
  const defaultini& o = *d.defaults;
  const int rank = px::Rank();
  const int half = z.ncols / 2;

  torrix::test::DiagCapture diag;
  torrix::test::ScratchDir dir("gwtracers_mpi");
  memory_handling memory;
  std::vector<gridentry> table(kGridTableSize);
  std::vector<statisticsregistry> registry(kStatisticsRegistryRecords);
  // Indexed by zone code: code 7 leads to record 1 and code 9 to record 2. The highest code is 9,
  // so ten entries are needed; record 0 is the basin.
  std::vector<int> zoneIndex{0, 0, 0, 0, 0, 0, 0, 1, 0, 2};
  std::vector<zonerecord> zones{{0, 0, 0, 36, 0}, {0, 0, 7, 0.4, 0}, {0, 0, 9, 0.6, 0}};
  std::vector<soil_table_entry> soils(2);
  soils[1].code = 1;
  soils[1].totalDepth = 5.0;

  // Process 0 holds every grid whole, the others their band and one row around it.
  const long first = d.WindowFirst(), last = d.WindowLast();
  std::vector<double**> held;
  // Incremented before use, so the first grid goes into table entry 1 and entry 0 stays empty.
  int entry = 0;
  // The value function receives the row and column of the whole grid, not of the band, so a cell
  // gets the same input whichever process holds it. Cells outside the zones get -9999. The pointer
  // is also kept in held, because the table entry does not free it.
  auto add = [&](const std::string& name, const std::function<double(int, int)>& value) {
    double** g = memory.AllocMatrix(first, last, 1, z.ncols, z.nrows);
    for (long r = first; r <= last; ++r)
      for (int c = 1; c <= z.ncols; ++c)
        g[r][c] = z.Valid(static_cast<int>(r), c) ? value(static_cast<int>(r), c) : -9999.0;
    held.push_back(g);
    gridentry& e = table[static_cast<std::size_t>(++entry)];
    e.registryName = name;
    e.fileName = name + ".asc";
    e.data = g;
    e.firstRow = first;
    e.lastRow = last;
  };
  auto constant = [](double v) { return [v](int, int) { return v; }; };
  // The zone border follows a column, so bands of rows cut through both zones and their means need
  // contributions from several processes.
  add("[zone_grid]", [&](int, int c) { return c <= half ? 7.0 : 9.0; });
  add("[elevation_model]", [](int r, int c) { return 300.0 + 0.4 * r - 0.3 * c; });
  add("groundwater_recharge", constant(0.0));
  // The table lies 1 to 3 m below the surface and varies from cell to cell. With zero recharge,
  // these differences in head are what sets the water, and the tracers with it, in motion.
  add("groundwater_distance",
      [](int r, int c) { return -1.0 - 2.0 * std::fabs(std::sin(0.3 * r + c)); });
  add("soil_types", constant(1.0));
  add("baseflow", constant(0.0));
  // Weights run from 0.90 to 1.09: row 1, column 1 gives 0.9 + 0.01 x 4 = 0.94. Unequal weights
  // make a weighted mean differ from a plain one.
  add("RelCellArea", [](int r, int c) { return 0.9 + 0.01 * ((r * 3 + c) % 20); });
  add("CellSizeX", constant(100.0));
  add("CellSizeY", constant(100.0));
  for (int l = 1; l <= 2; ++l) {
    const std::string k = std::to_string(l);
    add("aquifer_thickness_" + k, constant(20.0));
    add("gw_k_x_" + k,
        [l](int r, int c) { return 1e-4 * (1.0 + 0.8 * std::sin(0.7 * r + c + l)); });
    add("gw_k_y_" + k,
        [l](int r, int c) { return 2e-4 * (1.0 + 0.6 * std::cos(r - 0.4 * c + l)); });
    add("gw_storage_coeff_" + k, constant(l == 1 ? 0.15 : 0.01));
    // No-data throughout: no cell has a fixed head or a fixed inflow.
    add("gw_boundary_fix_h_" + k, constant(-9999.0));
    add("gw_boundary_fix_q_" + k, constant(-9999.0));
    if (l == 1) add("gw_kolmation_1", constant(1e-6));
  }

  // The settings hold pointers to the local vectors above, which therefore must not be resized or
  // destroyed while the module is in use.
  torrix::RunSettings s;
  s.gridTable = table.data();
  s.zoneIndex = zoneIndex.data();
  s.zoneRecords = zones.data();
  s.columnRanges = d.ranges.data();
  s.zoneCount = 2;
  s.maxZoneCode = 9;
  s.ncols = z.ncols;
  s.nrows = z.nrows;
  s.firstRow = d.firstBand;
  s.lastRow = d.lastBand;
  s.cellsize = 100.0;
  s.endDate = {24, 31, 12, 2001};
  s.soilTable = &soils;
  s.subStepCount = 2;
  s.DefaultOutputDirectory = dir.Path() + "/";
  s.InitialStateDirectory = dir.Path() + "/";
  s.MPIRegions = o.partition.MPIRegions;
  s.MPIHelper = o.partition.MPIHelper;
  s.cellsPerProcess = o.partition.cellsPerProcess;
  s.haloSendList = o.partition.haloSendList;
  s.haloReceiveList = o.partition.haloReceiveList;

  torrix::test::WriteFile(dir.File("control.txt_0.$$$"), TracerAquiferSection());
  // Starts as a failure, so a constructor that never sets it cannot pass the assertion.
  int status = -1;
  gwflowclass g(&status, torrix::test::ContextFor(diag.Stream(), "groundwater_flow",
                                                  dir.File("control.txt_0.$$$"), s));
  ASSERT_EQ(status, 0);
  // Definitions count from 1 and entry 0 is unused, whereas aquiferTracers below counts from 0.
  std::vector<tracerdefinition> tracers(3);
  for (int t = 1; t <= 2; ++t) {
    tracerdefinition& def = tracers[static_cast<std::size_t>(t)];
    def.name = t == 1 ? "chl" : "tri";
    def.radioactive = t == 2 ? 1 : 0;
    def.half_time = t == 2 ? 3.0 : -9999.0;
    def.gwini = 1.0;
    def.statext = "tab";
    def.gridext = "asc";
    def.statcode = 2001;
  }
  g.InitTracerGrids(&status, 2, tracers.data(), registry.data(), kStatisticsRegistryCapacity);
  ASSERT_EQ(status, 0);
  // Concentrations that differ from cell to cell, in the own cells only: the halo comes from the
  // tracer step.
  for (std::size_t t = 0; t < 2; ++t)
    for (std::size_t l = 1; l <= 2; ++l) {
      // The lowest possible value is above 1 + 0.3 + 0.2 - 1 = 0.5, so concentrations start
      // positive. Row 1, column 1 of the first tracer in layer 1 gets 1.5 + cos(1) = 2.04.
      double** C = g.aquiferTracers[t].concentration[l];
      for (int r = d.firstBand; r <= d.lastBand; ++r)
        for (int c = 1; c <= z.ncols; ++c)
          if (g.IsOwnCell(r, c))
            C[r][c] = 1.0 + static_cast<double>(t) + 0.3 * r * static_cast<double>(l) + 0.2 * c +
                      std::cos(r * c + static_cast<double>(t));
    }

  torrix::test::BitHash hash;
  double spread = 0.0;
  for (int step = 0; step < 3; ++step) {
    // Each day is prepared once, run for as many sub-steps as subStepCount says, then finished;
    // the hash takes the state after finishing.
    g.PrepareTimeStep(12, 15 + step, 6, 2001);
    for (int sub = 0; sub < 2; ++sub)
      g.RunTimeStep(12, 15 + step, 6, 2001);
    g.FinishTimeStep(12, 15 + step, 6, 2001);
    for (const gwflowclass::TracerLayers& kept : g.tracerLayers)
      for (std::size_t l = 1; l <= 2; ++l) {
        const torrix::OwnedGrid* grid = kept.concentration[l];
        // Called by every process, outside the rank test, because gathering needs all of them to
        // take part.
        double** whole = g.MPIGatherGridStrips(grid->index, grid->grid);
        // Without a gathered copy the module's own grid is read, which works on process 0 because
        // it holds all rows.
        double** cells = whole ? whole : grid->grid;
        if (rank == 0)
          for (int r = 1; r <= z.nrows; ++r)
            for (int c = 1; c <= z.ncols; ++c)
              if (z.Valid(r, c)) hash.Add(cells[r][c]);
        // Only the gathered copy is freed here; the module's grid stays in use for the next step.
        if (whole) g.FreeMatrix(whole, 1, z.nrows, 1, z.ncols);
      }
    if (rank == 0)
      for (const statisticsregistry& record : registry)
        if (record.currentValues) {
          for (int k = 1; k < record.columnCount; ++k)
            hash.Add(record.currentValues[k]);
          // Columns 1 and 2 are the two zones. The largest difference over all tables and steps is
          // kept.
          spread = std::max(spread, std::fabs(record.currentValues[1] - record.currentValues[2]));
        }
  }
  g.ClearTracers();
  g.DeleteModule();
  // Freed after the module is deleted, since it reaches these grids through the table, and with
  // the bounds they were allocated with.
  for (double** h : held)
    memory.FreeMatrix(h, first, last, 1, z.ncols);
  omp_set_num_threads(threads);
  // Only process 0 has added values to the hash, so a comparison elsewhere would fail.
  if (rank == 0) {
    // The two zones' means differ: the rows are no copies of one value.
    EXPECT_GT(spread, 0.1);
    EXPECT_EQ(hash.value, kOneProcessHash)
        << torrix::test::Hex(hash.value) << " with " << px::Size() << " processes";
  }
}

} // namespace
