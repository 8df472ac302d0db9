// Dynamic glaciers: volume-area scaling and two glaciers over three years against an independent
// computation of the published relation (tests/data/snow/glacier_scaling.py writes
// glacier_scaling.txt); the mass moved between cells after a change; how one pass spreads a
// change over the elevation bands; the numbering of new glacier cells; the yearly step of one
// cell, whose water closes; the firn of a cold start.
#include "snow/glacier/glacierlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace sn = torrix::snow;

constexpr double kNoGlacierData = -9999.0;

// A whole grid owned by the test: rows 1..nrows, columns 1..ncols.
class Plane {
public:
  Plane(int nrows, int ncols, double value)
      : values_(static_cast<std::size_t>((nrows + 1) * (ncols + 1)), value),
        rows_(static_cast<std::size_t>(nrows + 1), nullptr) {
    for (int r = 1; r <= nrows; ++r)
      rows_[r] = values_.data() + r * (ncols + 1);
  }
  double** Grid() { return rows_.data(); }
  double* operator[](int r) { return rows_[r]; }

private:
  std::vector<double> values_;
  std::vector<double*> rows_;
};

// Firn levels 0..L of every cell, stack[row][col][level].
class FirnStack {
public:
  FirnStack(int nrows, int ncols, int levels)
      : values_(static_cast<std::size_t>((nrows + 1) * (ncols + 1) * (levels + 1)), 0.0),
        cells_(static_cast<std::size_t>((nrows + 1) * (ncols + 1)), nullptr),
        rows_(static_cast<std::size_t>(nrows + 1), nullptr) {
    for (int r = 0; r <= nrows; ++r) {
      for (int c = 0; c <= ncols; ++c)
        cells_[r * (ncols + 1) + c] = values_.data() + (r * (ncols + 1) + c) * (levels + 1);
      rows_[r] = cells_.data() + r * (ncols + 1);
    }
  }
  double*** Stack() { return rows_.data(); }

private:
  std::vector<double> values_;
  std::vector<double*> cells_;
  std::vector<double**> rows_;
};

// A basin of every grid the glacier work needs, all cells in subbasin 1 unless changed.
struct GlacierBasin {
  int nrows, ncols, levels;
  Plane subbasin, elevation, fraction, codes, fractionOld, codesOld, massBalance, oldMassBalance;
  FirnStack firn;
  GlacierBasin(int rows, int cols, int firnLevels)
      : nrows(rows), ncols(cols), levels(firnLevels), subbasin(rows, cols, 1.0),
        elevation(rows, cols, 3000.0), fraction(rows, cols, 0.0), codes(rows, cols, kNoGlacierData),
        fractionOld(rows, cols, 0.0), codesOld(rows, cols, kNoGlacierData),
        massBalance(rows, cols, 0.0), oldMassBalance(rows, cols, 0.0),
        firn(rows, cols, firnLevels) {}
  sn::GlacierGrids Grids() {
    sn::GlacierGrids g;
    g.nrows = nrows;
    g.ncols = ncols;
    g.nodata = kNoGlacierData;
    g.cellSize = 100.0;
    g.subbasin = subbasin.Grid();
    g.elevation = elevation.Grid();
    g.fraction = fraction.Grid();
    g.codes = codes.Grid();
    g.fractionOld = fractionOld.Grid();
    g.codesOld = codesOld.Grid();
    g.massBalance = massBalance.Grid();
    g.oldMassBalance = oldMassBalance.Grid();
    g.firn = firn.Stack();
    g.firnLevels = levels;
    return g;
  }
};

struct Messages {
  std::vector<std::pair<int, std::string>> said;
  sn::GlacierMessageSink Sink() {
    return [this](int level, const std::string& text) { said.emplace_back(level, text); };
  }
  int Count(int level, const std::string& fragment) const {
    int n = 0;
    for (const auto& [l, t] : said)
      if (l == level && t.find(fragment) != std::string::npos) ++n;
    return n;
  }
};

// Cell area of a glacier [km2] and the sum of mass balance x fraction, over the cells whose
// code (or old code) is the glacier's.
double AreaOf(const sn::GlacierGrids& g, int id) {
  double a = 0.0;
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      if (g.subbasin[r][c] != kNoGlacierData && g.codes[r][c] == id)
        a += g.cellSize * g.cellSize * g.fraction[r][c] / 1e6;
  return a;
}
double MassTimesFraction(const sn::GlacierGrids& g, int id, bool before) {
  double m = 0.0;
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      if (g.subbasin[r][c] == kNoGlacierData) continue;
      if ((before ? g.codesOld : g.codes)[r][c] != id) continue;
      m += g.massBalance[r][c] * (before ? g.fractionOld : g.fraction)[r][c];
    }
  return m;
}

std::vector<std::vector<std::string>> ScriptLines(const std::string& kind) {
  std::ifstream file(std::string(TORRIX_TEST_DATA) + "/snow/glacier_scaling.txt");
  EXPECT_TRUE(file.good());
  std::vector<std::vector<std::string>> out;
  for (std::string line; std::getline(file, line);) {
    std::istringstream s(line);
    std::vector<std::string> words;
    for (std::string w; s >> w;)
      words.push_back(w);
    if (!words.empty() && words[0] == kind) out.push_back(words);
  }
  return out;
}

TEST(GlacierScaling, VolumeAndAreaAgainstTheIndependentScript) {
  const auto lines = ScriptLines("scale");
  ASSERT_EQ(lines.size(), 12u);
  for (const auto& w : lines) {
    SCOPED_TRACE(w[1] + " " + w[2]);
    const double given = std::stod(w[2]), volume = std::stod(w[3]), area = std::stod(w[4]);
    sn::glacierrecord rec;
    if (w[1] == "area") {
      rec.Set(1, 1, 0, 1, 28.5, 1.36, 0.0, given, 100.0);
      rec.NewVolumeFromNewArea();
      EXPECT_NEAR(rec.newVolume, volume, 1e-12 * volume);
      EXPECT_DOUBLE_EQ(rec.newArea, std::max(given, 0.01)); // the raised area is kept
      rec.oldVolume = rec.newVolume;
    } else {
      rec.Set(1, 1, 0, 1, 28.5, 1.36, given, 0.0, 100.0);
    }
    rec.AreasFromVolumes();
    EXPECT_NEAR(rec.newArea, area, 1e-12 * area);
    EXPECT_NEAR(rec.oldArea, area, 1e-12 * area);
    EXPECT_DOUBLE_EQ(rec.oldVolume, volume); // the raised volume is kept
  }
}

// 12 x 12 cells of 100 m, subbasin 1 in columns 1..6 and 2 in 7..12, one cell without data;
// the terrain rises towards row 1. Glacier 3 (subbasin 1, losing) rows 2..7 and columns 2..5,
// cells of row 7 half covered; glacier 7 (subbasin 2, gaining) rows 3..6 and columns 8..10,
// row 6 covered to 0.6. The top rows of both hold firn.
GlacierBasin TwoGlaciers() {
  GlacierBasin b(12, 12, 2);
  for (int r = 1; r <= 12; ++r)
    for (int c = 1; c <= 12; ++c) {
      b.subbasin[r][c] = c <= 6 ? 1.0 : 2.0;
      b.elevation[r][c] = 3600.0 - 40.0 * r + 2.0 * c;
      for (int k = 0; k <= 2; ++k)
        b.firn.Stack()[r][c][k] = kNoGlacierData;
    }
  b.subbasin[12][12] = kNoGlacierData;
  auto glacier = [&](int id, int r0, int r1, int c0, int c1, double lowRowFraction, int firnRow) {
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) {
        b.codes[r][c] = id;
        b.fraction[r][c] = r == r1 ? lowRowFraction : 1.0;
        double* levels = b.firn.Stack()[r][c];
        levels[1] = levels[2] = r <= firnRow ? 150.0 : 0.0;
        levels[0] = levels[1] + levels[2];
      }
  };
  glacier(3, 2, 7, 2, 5, 0.5, 3);
  glacier(7, 3, 6, 8, 10, 0.6, 3);
  return b;
}

TEST(DynamicGlaciers, TwoGlaciersOverThreeYearsFollowVolumeAreaScaling) {
  // The iteration ends with at most 1e-5 cells of 100 m x 100 m unplaced: 1e-7 km2.
  constexpr double kAreaTolerance = 1e-5 * 100.0 * 100.0 / 1e6 + 1e-12;
  std::map<int, std::vector<std::vector<std::string>>> expected;
  for (const auto& w : ScriptLines("year"))
    expected[std::stoi(w[1])].push_back(w);
  ASSERT_EQ(expected[3].size(), 4u);
  ASSERT_EQ(expected[7].size(), 4u);

  GlacierBasin b = TwoGlaciers();
  sn::GlacierGrids g = b.Grids();
  sn::GlacierYearSettings s;
  s.numElevBands = 3;
  s.extraWeightFactorBand0 = 1;
  Messages m;
  sn::GlacierList list;
  sn::BuildGlacierList(list, g, s, m.Sink());
  ASSERT_EQ(list.records.size(), 2u);
  for (auto& [id, years] : expected) {
    const sn::glacierrecord* rec = list.Find(id);
    ASSERT_NE(rec, nullptr);
    EXPECT_NEAR(AreaOf(g, id), std::stod(years[0][5]), 1e-12);
    EXPECT_NEAR(rec->oldVolume, std::stod(years[0][4]), 1e-9);
    EXPECT_EQ(rec->cellCount, id == 3 ? 24 : 12);
  }

  for (int year = 1; year <= 3; ++year) {
    SCOPED_TRACE("year " + std::to_string(year));
    // The year's balance on every glacier cell, then the cell step as on the evaluation day.
    for (int r = 1; r <= 12; ++r)
      for (int c = 1; c <= 12; ++c) {
        if (g.subbasin[r][c] == kNoGlacierData) continue;
        if (g.fraction[r][c] > 0.0) {
          const int id = static_cast<int>(g.codes[r][c]);
          g.massBalance[r][c] = g.oldMassBalance[r][c] + std::stod(expected[id][year][3]);
        }
        sn::GlacierYearCell cell;
        cell.fraction = g.fraction[r][c];
        cell.code = g.codes[r][c];
        cell.codeOld = g.codesOld[r][c];
        cell.massBalance = g.massBalance[r][c];
        cell.oldMassBalance = g.oldMassBalance[r][c];
        cell.firn = g.firn[r][c];
        cell.firnLevels = g.firnLevels;
        sn::GlacierCellYear(s, cell);
        g.codesOld[r][c] = cell.codeOld;
        g.fractionOld[r][c] = g.fraction[r][c];
      }
    const double before3 = MassTimesFraction(g, 3, true);
    const double before7 = MassTimesFraction(g, 7, true);

    sn::UpdateGlaciers(list, g, s, m.Sink());
    sn::UpdateGlacierCells(list, g, -1);

    EXPECT_EQ(m.Count(2, "too many iterations"), 0);
    EXPECT_NEAR(MassTimesFraction(g, 3, false), before3, 1e-9 * std::fabs(before3));
    EXPECT_NEAR(MassTimesFraction(g, 7, false), before7, 1e-9 * std::fabs(before7));
    for (auto& [id, years] : expected) {
      SCOPED_TRACE("glacier " + std::to_string(id));
      const sn::glacierrecord* rec = list.Find(id);
      ASSERT_NE(rec, nullptr);
      // The volume rests on last year's cell area, itself within the tolerance: 1e-7 km2 at
      // 2500 mm moves the volume by 3e-7.
      EXPECT_NEAR(rec->oldVolume, std::stod(years[year][4]), 1e-6);
      EXPECT_NEAR(AreaOf(g, id), std::stod(years[year][5]), kAreaTolerance);
    }
    // After the update the reference follows the balance on glacier cells, 0 elsewhere.
    for (int r = 1; r <= 12; ++r)
      for (int c = 1; c <= 12; ++c) {
        if (g.subbasin[r][c] != kNoGlacierData && g.fraction[r][c] > 0.0) {
          g.oldMassBalance[r][c] = g.massBalance[r][c];
        } else {
          g.oldMassBalance[r][c] = 0.0;
          g.massBalance[r][c] = 0.0;
        }
      }
  }
  EXPECT_EQ(list.records.size(), 2u); // neither glacier split nor was a new one started
  // Glacier 7 outgrew its partly covered cells (1.2 cells of room for 2.0): it took the cells
  // next to its full ones, in its own subbasin only.
  EXPECT_EQ(m.Count(4, "growing the glacier"), 1);
  EXPECT_EQ(g.codes[2][9], 7.0);
  EXPECT_GT(g.fraction[2][9], 0.0);
  for (int r = 1; r <= 12; ++r)
    EXPECT_NE(g.codes[r][6], 7.0) << r;
}

TEST(DynamicGlaciers, MassOfCellsThatChangedSpreadsOverTheGlacier) {
  // Glacier 5: cells of fraction 1, 1, 0.5, 0.4 before; after the change 1, 0.6, left (code
  // -9999), 0.4. By hand: lost = 0 x 100 + 0.4 x 200 + 0.5 x 300 + 0 x 50 = 230 over the new
  // fractions 1 + 0.6 + 0.4 = 2: each remaining cell gains 115. Glacier 0 (0 is a number): one
  // cell grown from 0.2 to 0.5 with 40 gives back (0.2 - 0.5) x 40 = -12 over 0.5: -24.
  GlacierBasin b(1, 6, 1);
  const double fOld[6] = {1, 1, 0.5, 0.4, 0.2, 0.0};
  const double fNew[6] = {1, 0.6, 0.0, 0.4, 0.5, 0.0};
  const double code[6] = {5, 5, -9999, 5, 0, kNoGlacierData};
  const double codeOld[6] = {5, 5, 5, 5, 0, kNoGlacierData};
  const double mass[6] = {100, 200, 300, 50, 40, 0};
  const double after[6] = {215, 315, 300, 165, 16, 0};
  for (int c = 1; c <= 6; ++c) {
    b.fractionOld[1][c] = fOld[c - 1];
    b.fraction[1][c] = fNew[c - 1];
    b.codes[1][c] = code[c - 1];
    b.codesOld[1][c] = codeOld[c - 1];
    b.massBalance[1][c] = mass[c - 1];
  }
  sn::GlacierGrids g = b.Grids();
  sn::GlacierList list;
  for (int id : {5, 0}) {
    sn::glacierrecord rec;
    rec.Set(id, 1, 0, 1, 28.5, 1.36, 1.0, 0.1, 100.0);
    list.Add(rec);
  }
  const double before5 = MassTimesFraction(g, 5, true), before0 = MassTimesFraction(g, 0, true);
  sn::UpdateGlacierCells(list, g, -1);
  for (int c = 1; c <= 6; ++c)
    EXPECT_NEAR(g.massBalance[1][c], after[c - 1], 1e-12) << c;
  EXPECT_NEAR(MassTimesFraction(g, 5, false), before5, 1e-12);
  EXPECT_NEAR(MassTimesFraction(g, 0, false), before0, 1e-12);
}

TEST(DynamicGlaciers, OnePassSpreadsTheChangeOverTheBandsLowestFirst) {
  // One cell per band at fraction 0.5, bands 2000-2100-2200-2300. With n bands a pass changes
  // band k (n - k) times and band 0 extra x n times more: the weights are 3, 2, 1 (sum 6)
  // without extra weight and 6, 2, 1 (sum 9) with 1; 0.09 cells to add give 0.015 or 0.01 per
  // change.
  struct Case {
    int extra;
    double change;
    double expected[3];
  };
  const Case cases[] = {
      {0, 0.09, {0.5 + 3 * 0.015, 0.5 + 2 * 0.015, 0.5 + 0.015}},
      {1, 0.09, {0.5 + 6 * 0.01, 0.5 + 2 * 0.01, 0.5 + 0.01}},
      {0, -0.09, {0.5 - 3 * 0.015, 0.5 - 2 * 0.015, 0.5 - 0.015}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.extra);
    GlacierBasin b(1, 3, 1);
    sn::GlacierGrids g = b.Grids();
    sn::glacierrecord rec;
    rec.Set(4, 3, k.extra, 1, 28.5, 1.36, 1.0, 0.1, 100.0);
    rec.lowestElevation = 2000.0;
    rec.highestElevation = 2300.0;
    rec.BuildElevationBands();
    for (int c = 1; c <= 3; ++c) {
      b.fraction[1][c] = 0.5;
      b.codes[1][c] = 4;
      rec.AddCellByElevation(1950.0 + 100.0 * c, 1, c);
    }
    ASSERT_EQ(rec.changeableCount, 3);
    rec.CountCellsBySign(k.change, g);
    const double q = rec.FractionPerIteration(k.change, true, g);
    double rest = 0.0;
    for (int band = 0; band < 3; ++band)
      rest += rec.ChangeCellsAllBands(band, q, g, nullptr);
    EXPECT_NEAR(rest, 0.0, 1e-15);
    for (int c = 1; c <= 3; ++c)
      EXPECT_NEAR(b.fraction[1][c], k.expected[c - 1], 1e-15) << c;
  }
}

TEST(DynamicGlaciers, BandsOfHeightZeroSplitCellsAtTheOneElevation) {
  sn::glacierrecord rec;
  rec.Set(2, 3, 0, 1, 28.5, 1.36, 1.0, 0.1, 100.0);
  rec.lowestElevation = rec.highestElevation = 3000.0;
  rec.BuildElevationBands();
  for (const sn::ElevationBand& band : rec.bands)
    EXPECT_EQ(band.height, 0.0);
  const double elevations[] = {2900.0, 3000.0, 3100.0, 2999.0};
  for (double z : elevations)
    rec.AddCellByElevation(z, 1, 1);
  EXPECT_EQ(rec.bands[0].cellCount, 2); // 2900 and 2999
  EXPECT_EQ(rec.bands[1].cellCount, 0);
  EXPECT_EQ(rec.bands[2].cellCount, 2); // 3000 (at the highest) and 3100
  EXPECT_EQ(rec.changeableCount, 4);
}

TEST(DynamicGlaciers, BandCellsThatCannotTakeTheirShareWithinFiveRounds) {
  // Cells of fractions 0.8, 0.58, 0.5575, 0.5545, 0.55405 and 0.1 asked for 0.4 each (2.4): one
  // cell fills up per round, the others share the rest; by hand they place 0.2 + 0.42 + 0.4425 +
  // 0.4455 + 0.44595 + 0.446 = 2.39995, and 5e-5 is handed back with a WARNING.
  const double start[6] = {0.8, 0.58, 0.5575, 0.5545, 0.55405, 0.1};
  GlacierBasin b(1, 6, 1);
  sn::glacierrecord rec;
  rec.Set(6, 1, 0, 1, 28.5, 1.36, 1.0, 0.1, 100.0);
  rec.bands.resize(1);
  for (int c = 1; c <= 6; ++c) {
    b.fraction[1][c] = start[c - 1];
    b.codes[1][c] = 6;
    rec.bands[0].AddCellToBand(1, c);
  }
  sn::GlacierGrids g = b.Grids();
  Messages m;
  EXPECT_NEAR(rec.ChangeCells(rec.bands[0], 0.4, g, m.Sink()), 5e-5, 1e-12);
  EXPECT_EQ(m.Count(2, "WARNING: error: could not remove or add the required number"), 1);
  for (int c = 1; c <= 5; ++c)
    EXPECT_EQ(b.fraction[1][c], 1.0);
  EXPECT_NEAR(b.fraction[1][6], 0.546, 1e-12);

  // Shrinking by 0.3 a cell: 0.2 leaves the glacier (code -9999) and the 0.1 it could not give
  // goes, in the second round, to the one cell that took its full share (0.9 -> 0.2). A new
  // cell without number (code -1) takes nothing.
  GlacierBasin s(1, 3, 1);
  const double shrinkStart[3] = {0.2, 0.9, 0.5};
  sn::glacierrecord shrink;
  shrink.Set(6, 1, 0, 1, 28.5, 1.36, 1.0, 0.1, 100.0);
  shrink.bands.resize(1);
  for (int c = 1; c <= 3; ++c) {
    s.fraction[1][c] = shrinkStart[c - 1];
    s.codes[1][c] = c == 3 ? -1 : 6;
    shrink.bands[0].AddCellToBand(1, c);
  }
  sn::GlacierGrids gs = s.Grids();
  EXPECT_NEAR(shrink.ChangeCells(shrink.bands[0], -0.3, gs, m.Sink()), 0.0, 1e-15);
  EXPECT_EQ(s.fraction[1][1], 0.0);
  EXPECT_EQ(s.codes[1][1], -9999.0);
  EXPECT_NEAR(s.fraction[1][2], 0.2, 1e-15);
  EXPECT_EQ(s.fraction[1][3], 0.5);
  EXPECT_EQ(s.codes[1][3], -1.0);
  EXPECT_EQ(m.Count(2, "could not remove"), 1); // no second WARNING
}

TEST(DynamicGlaciers, NewCellsTakeTheNumberOfTheirGlacierOrStartOne) {
  // Row 1: glacier 4 (subbasin 1) at column 2, glacier 9 (subbasin 2) at column 5. New cells
  // (-1): column 3 lies right of glacier 4 in its subbasin and joins it; column 6 in subbasin 1
  // lies next to glacier 9 of subbasin 2 only and starts glacier 10 (the largest number + 1);
  // column 7, right of it, then joins 10. Column 8 holds code 0, a glacier number not yet
  // known: it starts glacier 0. Every new cell takes the size of a new glacier cell.
  GlacierBasin b(2, 8, 1);
  const double sub[8] = {1, 1, 1, 2, 2, 1, 1, 1};
  const double codeIn[8] = {kNoGlacierData, 4, -1, kNoGlacierData, 9, -1, -1, 0};
  const double codeOut[8] = {kNoGlacierData, 4, 4, kNoGlacierData, 9, 10, 10, 0};
  for (int c = 1; c <= 8; ++c) {
    b.subbasin[1][c] = b.subbasin[2][c] = sub[c - 1];
    b.codes[1][c] = codeIn[c - 1];
    b.fraction[1][c] = codeIn[c - 1] > 0 ? 1.0 : 0.0;
  }
  sn::GlacierGrids g = b.Grids();
  sn::GlacierYearSettings s;
  s.relSizeNewGlacier = 0.4;
  sn::GlacierList list;
  sn::BuildGlacierList(list, g, s, nullptr);
  ASSERT_EQ(list.records.size(), 2u);
  for (auto& rec : list.records)
    rec.ResetCells();
  sn::CollectGlacierCells(list, g, s, -1, false);
  for (int c = 1; c <= 8; ++c) {
    EXPECT_EQ(b.codes[1][c], codeOut[c - 1]) << c;
    if (codeIn[c - 1] == -1 || codeIn[c - 1] == 0) {
      EXPECT_EQ(b.codesOld[1][c], codeOut[c - 1]) << c;
      EXPECT_EQ(b.fraction[1][c], 0.4) << c;
    }
  }
  ASSERT_NE(list.Find(10), nullptr);
  ASSERT_NE(list.Find(0), nullptr);
  EXPECT_EQ(list.Find(10)->subbasin, 1);
  EXPECT_EQ(list.Find(10)->cellCount, 2);
  EXPECT_NEAR(list.Find(10)->newArea, 2 * 0.4 * 0.01, 1e-15);
  EXPECT_EQ(list.Find(4)->cellCount, 2);
  EXPECT_NEAR(list.Find(4)->newArea, 0.01 + 0.4 * 0.01, 1e-15);
}

TEST(DynamicGlaciers, AGlacierInTwoSubbasinsEndsTheSetUp) {
  GlacierBasin b(2, 2, 1);
  b.subbasin[2][2] = 3.0;
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 2; ++c) {
      b.codes[r][c] = 8;
      b.fraction[r][c] = 1.0;
    }
  sn::GlacierGrids g = b.Grids();
  Messages m;
  sn::GlacierList list;
  try {
    sn::BuildGlacierList(list, g, sn::GlacierYearSettings{}, m.Sink());
    FAIL() << "no error";
  } catch (int code) {
    EXPECT_EQ(code, 84);
  }
  EXPECT_EQ(m.Count(0, "glacier 8 is located in more than one subbasin:\nFirst cell was found "
                       "in subbasin 1,\nwhereas the cell in row 2 and col 2 belongs to "
                       "subbasin 3."),
            1);
}

// The yearly step of single cells, by hand (M = 1000 mm, new cells 0.25 of the cell). Water of
// a cell: (1 - f) W + f (G_t + F); what left the oldest firn level for the ice, times f, closes
// the balance.
TEST(GlacierCellYear, NewCellsExcessSnowAndFirnAgeing) {
  struct Case {
    const char* name;
    double f, W, Ss, Sl, Gt, Gs, Gl, code, mass;
    std::vector<double> firn; // levels 0..L
    bool hasGlacierPack;
    // after
    double fAfter, WAfter, SsAfter, SlAfter, codeAfter, massAfter, oldMassAfter, toIce;
    std::vector<double> firnAfter;
  };
  const Case cases[] = {
      // e = 600: the glacier part takes 1600 + (0.75/0.25) 600 = 3400 as firn; the pack keeps
      // 1000 = 1500 - 562.5 solid + 100 - 37.5 liquid. 0.75 x 1000 + 0.25 x 3400 = 1600.
      {"new glacier cell",
       0,
       1600,
       1500,
       100,
       0,
       0,
       0,
       kNoGlacierData,
       0,
       {0, 0, 0, 0},
       true,
       0.25,
       1000,
       937.5,
       62.5,
       -1,
       3400,
       0,
       0,
       {3400, 3400, 0, 0}},
      {"new cell keeps its number",
       0,
       1600,
       1500,
       100,
       0,
       0,
       0,
       12,
       0,
       {0, 0, 0, 0},
       true,
       0.25,
       1000,
       937.5,
       62.5,
       12,
       3400,
       0,
       0,
       {3400, 3400, 0, 0}},
      {"pack at the limit",
       0,
       1000,
       900,
       100,
       0,
       0,
       0,
       kNoGlacierData,
       0,
       {0, 0, 0, 0},
       true,
       0,
       1000,
       900,
       100,
       kNoGlacierData,
       0,
       0,
       0,
       {0, 0, 0, 0}},
      // e = 200 onto the half of glacier: G_t 100 + 200 = 300 becomes level 1, level 2 (20)
      // leaves for the ice. 0.5 (1200 + 130) = 665 = 0.5 (1000 + 310) + 0.5 x 20.
      {"excess onto the glacier",
       0.5,
       1200,
       1000,
       200,
       100,
       80,
       20,
       5,
       40,
       {30, 10, 20},
       true,
       0.5,
       1000,
       1000 - 1000.0 / 6,
       200 - 200.0 / 6,
       5,
       240,
       0,
       20,
       {310, 300, 10}},
      {"full cell loses its open pack",
       1,
       50,
       50,
       0,
       250,
       200,
       50,
       5,
       0,
       {400, 400},
       true,
       1,
       0,
       0,
       0,
       5,
       0,
       0,
       400,
       {250, 250}},
      {"one level is replaced",
       0.8,
       0,
       0,
       0,
       70,
       70,
       0,
       5,
       0,
       {90, 90},
       true,
       0.8,
       0,
       0,
       0,
       5,
       0,
       0,
       90,
       {70, 70}},
      // Without the glacier pack the pack stands for it: all of it becomes the new firn.
      {"new cell without glacier pack",
       0,
       1600,
       1500,
       100,
       0,
       0,
       0,
       -3,
       0,
       {0, 0, 0},
       false,
       0.25,
       0,
       0,
       0,
       -1,
       1600,
       0,
       0,
       {1600, 1600, 0}},
  };
  sn::GlacierYearSettings s;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<double> firn = k.firn;
    sn::GlacierYearCell c;
    c.fraction = k.f;
    c.total = k.W;
    c.solid = k.Ss;
    c.liquid = k.Sl;
    c.glacierTotal = k.Gt;
    c.glacierSolid = k.Gs;
    c.glacierLiquid = k.Gl;
    c.hasGlacierPack = k.hasGlacierPack;
    c.code = c.codeOld = k.code;
    c.massBalance = k.mass;
    c.oldMassBalance = k.mass;
    c.firn = firn.data();
    c.firnLevels = static_cast<int>(firn.size()) - 1;
    const double toIce = sn::GlacierCellYear(s, c);
    EXPECT_EQ(c.fraction, k.fAfter);
    EXPECT_NEAR(c.total, k.WAfter, 1e-9);
    EXPECT_NEAR(c.solid, k.SsAfter, 1e-9);
    EXPECT_NEAR(c.liquid, k.SlAfter, 1e-9);
    EXPECT_EQ(c.code, k.codeAfter);
    if (k.f > 0) {
      EXPECT_EQ(c.codeOld, k.code);
    }
    EXPECT_NEAR(c.massBalance, k.massAfter, 1e-9);
    if (k.f <= 0 && k.fAfter > 0) {
      EXPECT_EQ(c.oldMassBalance, k.oldMassAfter);
    }
    EXPECT_NEAR(toIce, k.toIce, 1e-12);
    for (std::size_t l = 0; l < firn.size(); ++l)
      EXPECT_NEAR(firn[l], k.firnAfter[l], 1e-9) << l;
    if (k.f > 0 || k.fAfter > 0) {
      EXPECT_EQ(c.glacierTotal + c.glacierSolid + c.glacierLiquid, 0.0);
    }
    if (k.hasGlacierPack) {
      const double before = (1 - k.f) * k.W + k.f * (k.Gt + k.firn[0]);
      const double after = (1 - c.fraction) * c.total + c.fraction * (c.glacierTotal + firn[0]);
      EXPECT_NEAR(after + c.fraction * toIce, before, 1e-9);
    }
  }
}

TEST(GlacierCellYear, OneFirnLevelIsReplacedEveryYear) {
  sn::GlacierYearSettings s;
  double firn[2] = {500, 500};
  const double packs[3] = {120, 0, 75};
  double expectedToIce = 500;
  for (double pack : packs) {
    sn::GlacierYearCell c;
    c.fraction = 1;
    c.glacierTotal = c.glacierSolid = pack;
    c.code = 2;
    c.firn = firn;
    c.firnLevels = 1;
    EXPECT_EQ(sn::GlacierCellYear(s, c), expectedToIce);
    EXPECT_EQ(firn[1], pack);
    EXPECT_EQ(firn[0], pack);
    expectedToIce = pack;
  }
}

TEST(GlacierFirn, NewFirnLevelsOfACell) {
  struct Case {
    bool glacier;
    double z;
    double level, total;
  };
  // (z - 2800) x 2 per level, three levels.
  const Case cases[] = {{true, 3000, 400, 1200},
                        {true, 2700, 0, 0},
                        {true, 2800, 0, 0},
                        {false, 3000, kNoGlacierData, kNoGlacierData}};
  for (const Case& k : cases) {
    double levels[4] = {1, 1, 1, 1};
    sn::NewFirnLevels(k.glacier, k.z, 2800, 2, 3, kNoGlacierData, levels);
    EXPECT_EQ(levels[0], k.total) << k.z;
    for (int l = 1; l <= 3; ++l)
      EXPECT_EQ(levels[l], k.level) << k.z;
  }
}

} // namespace
