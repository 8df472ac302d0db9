// Glaciers with 1 to 4 processes: static glaciers, and dynamic ones through a yearly update that
// shrinks two glaciers and makes new glacier cells of deep snow; gathered on process 0 the own
// cells of every process are, bit for bit, what one process computes for the whole watershed,
// and so is the glacier runoff handed to the soil model.
#include "snow/snowmod.h"

#include "core/procexchange.h"
#include "tests/meteo/meteofixture.h"
#include "tests/meteo/watershedbands.h"
#include "tests/snow/snowfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::MeteoBasin;

// Marks cells without a value: the loops below skip a cell whose zone holds it, and a cell without
// ice carries it as its glacier code.
constexpr double N = -9999.0;

// Every process runs two modules side by side, one on its own band and one on the whole watershed,
// so each has the single-process reference at hand. Both get the same inputs from the same
// formulas of row, column and elevation, which therefore rely on a cell having the same indices in
// both basins. Only process 0 judges the gathered result.
TEST(GlaciersAcrossProcesses, OwnCellsOfEveryProcessAreTheSingleProcessGrids) {
  namespace px = torrix::px;
  struct Case {
    const char* what;
    int method;
  };
  for (const Case k : {Case{"static", 1}, Case{"dynamic", 11}}) {
    SCOPED_TRACE(k.what);
    const bool dynamic = k.method > 10;
    // Built anew for each case, so the dynamic run does not start from grids the static run has
    // used.
    torrix::test::WatershedBands bands;
    ASSERT_EQ(bands.decomposed, 0);
    // The band's module exchanges cells with process 0 along the decomposition's strips.
    const auto& partition = bands.decomposition.defaults->partition;
    // Only the band gets the strips, and it gets them before its module is built from these
    // settings.
    bands.band.settings.MPIHelper = partition.MPIHelper;
    bands.band.settings.cellsPerProcess = partition.cellsPerProcess;
    bands.band.settings.haloSendList = partition.haloSendList;
    bands.band.settings.haloReceiveList = partition.haloReceiveList;
    std::vector<std::unique_ptr<schneemodellklasse>> modules;
    std::vector<std::vector<double**>> forcing;
    std::vector<double**> fractions;
    // One buffer per module, filled during the steps through the pointer handed over below; slot 1
    // is the one compared.
    std::vector<std::vector<double>> runoff(2, std::vector<double>(2, 0.0));
    std::vector<double> initial;
    // This order fixes the index used from here on in modules, forcing, fractions and runoff: 0 is
    // the band, 1 the whole watershed.
    for (MeteoBasin* b : {&bands.band, &bands.whole}) {
      std::vector<double**> f;
      // The order of the names fixes the forcing indices 0 to 3 that the daily loop writes.
      for (const char* gridName : {"precipitation", "temperature", "temperature_night", "albedo"}) {
        double** g = b->Grid();
        b->Register(b->FirstFree(), gridName, g);
        f.push_back(g);
      }
      forcing.push_back(f);
      // Two glaciers above 800 m, west and east, some cells only partly under ice.
      double** fraction = b->Grid();
      double** codes = b->Grid();
      for (int r = 1; r <= b->nrows; ++r)
        for (int c = 1; c <= b->ncols; ++c) {
          if (b->zone[r][c] == N) continue;
          const bool ice = b->dem[r][c] > 800.0;
          fraction[r][c] = ice ? ((r + c) % 5 == 0 ? 0.5 : 1.0) : 0.0;
          // The division is between integers: with 9 columns, 1 to 3 get code 1 and 4 to 9 get
          // code 2.
          codes[r][c] = ice ? (c < b->ncols / 2 ? 1.0 : 2.0) : N;
        }
      b->Register(b->FirstFree(), dynamic ? "GlacierizedCells" : "ice_firn", fraction);
      if (dynamic) b->Register(b->FirstFree(), "GlacierCodes", codes);
      fractions.push_back(fraction);
      const std::string iceFirn = torrix::test::IceFirnSection(k.method, "3 850 2", "40 0.25");
      // Starts as a failure, so the check for 0 passes only if the constructor has set it.
      int status = -1;
      modules.push_back(std::make_unique<schneemodellklasse>(
          &status, torrix::test::ContextFor(
                       b->diag.Stream(), "snow_model",
                       b->ControlFile("[other]\n0\n" +
                                      torrix::test::SnowSection(1, 1440, 1, 3.0, 0.1) + iceFirn),
                       b->settings, b->registry.data())));
      ASSERT_EQ(status, 0);
      modules.back()->SelectInputGrid(0);
      modules.back()->SetGlacierRunoff(runoff[modules.size() - 1].data());
    }
    // Taken before the first step, because the dynamic update writes into the registered fraction
    // grid itself.
    for (int r = 1; r <= bands.whole.nrows; ++r)
      for (int c = 1; c <= bands.whole.ncols; ++c)
        initial.push_back(fractions[1][r][c]);

    // Ten days to the evaluation day: three of deep snow, then a thaw that warms with falling
    // elevation.
    for (int day = 21; day <= 30; ++day)
      for (std::size_t m = 0; m < 2; ++m) {
        MeteoBasin& b = m == 0 ? bands.band : bands.whole;
        for (int r = 1; r <= b.nrows; ++r)
          for (int c = 1; c <= b.ncols; ++c) {
            if (b.zone[r][c] == N) continue;
            const double z = b.dem[r][c];
            // At 800 m in column 4 this gives -5 - 6 + 0.2 = -10.8 on a cold day and 8 - 6 + 0.2 =
            // 2.2 in the thaw.
            const double T = (day <= 23 ? -5.0 : 8.0) - 0.012 * (z - 300.0) + 0.2 * (c % 3);
            // The small term, 0 to 0.06, makes neighbouring cells differ, so a value exchanged
            // into the wrong cell can show up in the exact comparison.
            forcing[m][0][r][c] = day <= 23 ? 40.0 + 0.01 * ((r + c) % 7) : 0.0;
            forcing[m][1][r][c] = T;
            forcing[m][2][r][c] = T - 3.0;
            forcing[m][3][r][c] = 0.2;
          }
        modules[m]->RunTimeStep(24, day, 9, 2003);
      }

    const schneemodellklasse& mine = *modules[0];
    const schneemodellklasse& one = *modules[1];
    std::vector<std::pair<double**, double**>> grids = {
        {mine.Grids().totalGrid, one.Grids().totalGrid},
        {mine.Grids().outflowGrid, one.Grids().outflowGrid},
        {mine.GlacierPart().Grids().meltIceGrid, one.GlacierPart().Grids().meltIceGrid},
        {mine.GlacierPart().Grids().meltFirnGrid, one.GlacierPart().Grids().meltFirnGrid},
        {mine.GlacierPart().Grids().totalOnGlacierGrid,
         one.GlacierPart().Grids().totalOnGlacierGrid},
        {fractions[0], fractions[1]}};
    // Appended after the six common grids, so these take the numbers 16 to 19 in the gathering
    // below.
    if (dynamic)
      for (auto pair : {std::pair{mine.GlacierPart().Grids().glacierCodesGrid,
                                  one.GlacierPart().Grids().glacierCodesGrid},
                        std::pair{mine.GlacierPart().Grids().massBalanceGrid,
                                  one.GlacierPart().Grids().massBalanceGrid},
                        std::pair{mine.GlacierPart().Grids().oldMassBalanceGrid,
                                  one.GlacierPart().Grids().oldMassBalanceGrid},
                        std::pair{mine.GlacierPart().Grids().firnTotalGrid,
                                  one.GlacierPart().Grids().firnTotalGrid}})
        grids.push_back(pair);
    for (std::size_t g = 0; g < grids.size(); ++g) {
      std::vector<double> gathered;
      // Called on every process, outside the rank check, since each one has to contribute its own
      // cells.
      const long differing = bands.DifferingOwnCells(grids[g].first, grids[g].second,
                                                     static_cast<int>(10 + g), &gathered);
      if (px::Rank() == 0) {
        EXPECT_EQ(differing, 0) << "grid " << g;
      }
    }
    if (px::Rank() == 0) {
      // Compares bits rather than values, so even 0.0 against -0.0 would count as a difference.
      EXPECT_EQ(std::memcmp(&runoff[0][1], &runoff[1][1], sizeof(double)), 0)
          << runoff[0][1] << " " << runoff[1][1];
      // Keeps the comparison above from passing merely because both runs produced no runoff.
      EXPECT_GT(runoff[1][1], 0.0);
      // The update changed cells: glaciers shrank and deep snow became glacier.
      long changed = 0, grown = 0;
      // Advances with every cell, including those outside the zone, in the row-by-row order in
      // which the initial fractions were stored.
      std::size_t i = 0;
      for (int r = 1; r <= bands.whole.nrows; ++r)
        for (int c = 1; c <= bands.whole.ncols; ++c, ++i) {
          if (fractions[1][r][c] != initial[i]) ++changed;
          // A cell going from 0 to 1 counts in both totals, one going from 1 to 0.9 only as
          // changed.
          if (initial[i] == 0.0 && fractions[1][r][c] > 0.0) ++grown;
        }
      if (dynamic) {
        EXPECT_GT(changed, 10);
        EXPECT_GT(grown, 0);
      } else {
        EXPECT_EQ(changed, 0);
      }
    }
    // Done while the basins still exist, as the modules work on grids that belong to them.
    for (auto& m : modules)
      m->DeleteModule();
  }
}

} // namespace
