// The regional superposition module: two entities over the small basin, the second taking the
// first's output, against hand values; statistics; refused region codes.
#include "core/gridtable.h"
#include "meteo/superpos.h"
#include "tests/meteo/meteofixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::MeteoBasin;
using torrix::test::ThrownCode;

// Region codes 3 and 7 (ranks 1 and 2). Inputs "a" = 10 and "b" = 2 everywhere; every cell in
// region 3 with weight 1, except row 2, column 3 at the border: 0.7 of region 3 and 0.3 of 7.
struct Regions {
  std::unique_ptr<MeteoBasin> basin = torrix::test::SmallMeteoBasin();
  // Rank by region code: element 3 holds 1, element 7 holds 2, and a 0 marks a code without a
  // rank. The basin's region table points into this vector, so it must not be resized while the
  // basin is in use.
  std::vector<int> index = std::vector<int>(8, 0);
  double **regions1, **weights1, **regions2, **weights2;

  Regions() {
    MeteoBasin& b = *basin;
    index[3] = 1, index[7] = 2;
    b.regionsTable.regionIndex = index.data();
    b.regionsTable.regionCount = 2;
    b.regionsTable.maxRegionCode = 7;
    double** a = b.Grid();
    double** g = b.Grid();
    regions1 = b.Grid(), weights1 = b.Grid(), regions2 = b.Grid(), weights2 = b.Grid();
    for (int r = 1; r <= b.nrows; ++r)
      for (int c = 1; c <= b.ncols; ++c) {
        a[r][c] = 10.0, g[r][c] = 2.0;
        regions1[r][c] = 3, weights1[r][c] = 1.0;
        regions2[r][c] = 0, weights2[r][c] = 0.0;
      }
    // This is the one cell with a second region. Its two weights still add up to 1, so the blend
    // stays a weighted mean of the two regional results.
    regions2[2][3] = 7, weights1[2][3] = 0.7, weights2[2][3] = 0.3;
    // FirstFree is asked anew on each pass, after the grid before has taken its place, so the six
    // grids get different entries of the table.
    for (auto [name, grid] :
         {std::pair{"a", a}, std::pair{"b", g}, std::pair{"regression_regions", regions1},
          std::pair{"regression_weights1", weights1}, std::pair{"regression_regions2", regions2},
          std::pair{"regression_weights2", weights2}})
      b.Register(b.FirstFree(), name, grid);
  }
  std::unique_ptr<RegionalSuperposition> Make(const std::string& body, int* status) {
    MeteoBasin& b = *basin;
    // The first value under the section name switches the module on; OffReadsNoEntities writes 0
    // there and therefore builds its module without this helper.
    const std::string file = b.ControlFile("[RegionalSuperposition]\n1\n1440\n" + body);
    return std::make_unique<RegionalSuperposition>(
        status,
        torrix::test::ContextFor(b.diag.Stream(), "RegionalSuperposition", file, b.settings,
                                 b.registry.data()),
        b.regionsTable);
  }
  // Finds a grid by its registered name, or gives nullptr when no entry carries it. The tests use
  // the null result to show that an output grid has left the table, or never stayed in it.
  double** Grid(const char* name) {
    for (int i = 1; i < kGridTableLimit; ++i)
      if (basin->table[static_cast<std::size_t>(i)].registryName == name)
        return basin->table[static_cast<std::size_t>(i)].data;
    return nullptr;
  }
};

// "again" reads the grid that "blend" writes, with weight 1 in both regions, so it must repeat
// blend's values; that works only if the entities run in the order of their blocks. For each
// region the weights of one entity add up to 1: 0.25 + 0.75 for code 3 and 0.6 + 0.4 for code 7.
const char* const kTwoEntities =
    "NumberOfEntities = 2;\n"
    "blend { entityinputgrid = a; regions = 3 7; weights = 0.25 0.6;\n"
    "        entityinputgrid = b; regions = 3, 7; weights = 0.75 0.4;\n"
    "        outputgrid = blend.asc; writecode = 0; outputtable = blend.tab; statcode = 2001; }\n"
    "again {\n  entityinputgrid = blend; regions = 3 7; weights = 1 1;\n"
    "  outputgrid = again.asc; writecode = 0; outputtable = again.tab; statcode = 0;\n}\n";

TEST(RegionalSuperposition, TwoEntitiesAsComputedByHand) {
  Regions t;
  int status = -1;
  auto m = t.Make(kTwoEntities, &status);
  ASSERT_EQ(status, 0) << testing::PrintToString(t.basin->diag.Lines());
  ASSERT_EQ(m->entities.size(), 2u);
  m->RunTimeStep(24, 1, 1, 2012);
  // Both outputs are held to the same numbers. At the border cell "again" computes 0.7 * 4.84 +
  // 0.3 * 4.84, which is 4.84 once more.
  for (const char* name : {"blend", "again"}) {
    double** out = t.Grid(name);
    ASSERT_NE(out, nullptr) << name;
    EXPECT_DOUBLE_EQ(out[1][2], 4.0) << name; // 10 * 0.25 + 2 * 0.75
    EXPECT_DOUBLE_EQ(out[3][4], 4.0) << name;
    EXPECT_DOUBLE_EQ(out[2][3], 4.84) << name; // 0.7 * 4 + 0.3 * (10 * 0.6 + 2 * 0.4)
    EXPECT_EQ(out[1][1], -9999.0) << name;     // outside the basin
  }
  m->CollectStatistics();
  // The table is read back while the module still exists, so its buffered rows have to be written
  // out first.
  m->FlushBuffers();
  // One row of the basin mean: (10 * 4 + 4.84) / 11 cells.
  std::istringstream table(torrix::test::ReadFile(t.basin->dir.File("blend.tab")));
  std::vector<std::string> lines;
  for (std::string line; std::getline(table, line);)
    lines.push_back(line);
  // Three lines come before the row of values. The mean is 44.84 / 11 = 4.07636..., looked for as
  // 4.0764.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[3].find("4.0764"), std::string::npos) << lines[3];
  // The module takes its output grids out of the table here; the row pointers fetched above must
  // not be used afterwards.
  m->DeleteModule();
  EXPECT_EQ(t.Grid("blend"), nullptr);
  EXPECT_EQ(t.Grid("again"), nullptr);
}

TEST(RegionalSuperposition, OffReadsNoEntities) {
  Regions t;
  // The count "x" is no integer and would be refused if it were read. Status 0 and no FATAL line
  // therefore show that a switched-off module stops before the entity list, and that the later
  // calls do nothing harmful.
  const std::string file =
      t.basin->ControlFile("[RegionalSuperposition]\n0\n1440\nNumberOfEntities = x;\n");
  int status = -1;
  RegionalSuperposition m(&status,
                          torrix::test::ContextFor(t.basin->diag.Stream(), "RegionalSuperposition",
                                                   file, t.basin->settings,
                                                   t.basin->registry.data()),
                          t.basin->regionsTable);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(m.entities.empty());
  m.RunTimeStep(24, 1, 1, 2012);
  m.CollectStatistics();
  m.FlushBuffers();
  m.DeleteModule();
  EXPECT_TRUE(t.basin->diag.Lines(0).empty());
}

TEST(RegionalSuperposition, NoEntitiesAndRefusedRegionCodes) {
  {
    Regions t;
    int status = -1;
    auto m = t.Make("NumberOfEntities = 0;\n", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(m->entities.empty());
    m->RunTimeStep(24, 1, 1, 2012);
    m->CollectStatistics();
    m->DeleteModule();
  }
  // Set 1 needs a known code in this cell, so 0 is refused there, while in set 2 a 0 or a negative
  // value means that there is no second region. Codes 4 and 5 lie below the largest code 7 but
  // have rank 0, so they are refused by their rank and not by their size.
  struct Case {
    int set;      // region grid 1 or 2
    double value; // put into row 3, column 2
    bool refused;
  } cases[] = {{1, 5, true}, {1, 0, true}, {2, 4, true}, {2, 0, false}, {2, -1, false}};
  for (const Case& c : cases) {
    Regions t;
    (c.set == 1 ? t.regions1 : t.regions2)[3][2] = c.value;
    int status = -1;
    std::unique_ptr<RegionalSuperposition> m;
    // When the constructor throws, the assignment does not happen and m stays null, which is why
    // DeleteModule is called only in the accepted cases. A code of 0 stands for no exception.
    const int code = ThrownCode([&] { m = t.Make(kTwoEntities, &status); });
    EXPECT_EQ(code, c.refused ? 134 : 0) << c.set << " " << c.value;
    if (c.refused) {
      const auto fatal = t.basin->diag.Lines(0);
      ASSERT_EQ(fatal.size(), 1u);
      EXPECT_NE(fatal[0].find("row 3, column 2"), std::string::npos) << fatal[0];
      // Nothing of the failed set-up is left in the grid table.
      EXPECT_EQ(t.Grid("blend"), nullptr);
    } else {
      m->DeleteModule();
    }
  }
}

} // namespace
