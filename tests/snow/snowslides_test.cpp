// Snow slides and deposition on small grids worked by hand: the order of the cells, where the
// snow goes, what a cell keeps, and that the pass conserves the snow of the grid.
#include "snow/slides/snowslides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using torrix::snow::GridCell;
using torrix::snow::SlideGrids;
using torrix::snow::SlideSettings;
using torrix::snow::SlideSnow;

constexpr double N = -9999.0;

// A whole grid of rows 1..nrows, columns 1..ncols, from its rows.
class Field {
public:
  Field() = default;
  explicit Field(const std::vector<std::vector<double>>& rows) { Assign(rows); }
  Field(int nrows, int ncols, double value) {
    Assign(std::vector<std::vector<double>>(
        static_cast<std::size_t>(nrows),
        std::vector<double>(static_cast<std::size_t>(ncols), value)));
  }
  Field(const Field& other) { Assign(other.Rows()); }
  Field& operator=(const Field& other) {
    Assign(other.Rows());
    return *this;
  }
  double** rows() { return pointers_.data(); }
  double At(int r, int c) const { return pointers_[static_cast<std::size_t>(r)][c]; }
  std::vector<std::vector<double>> Rows() const {
    std::vector<std::vector<double>> out;
    for (int r = 1; r <= nrows_; ++r) {
      out.emplace_back();
      for (int c = 1; c <= ncols_; ++c)
        out.back().push_back(At(r, c));
    }
    return out;
  }

private:
  void Assign(const std::vector<std::vector<double>>& rows) {
    nrows_ = static_cast<int>(rows.size());
    ncols_ = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    values_.assign(static_cast<std::size_t>((nrows_ + 1) * (ncols_ + 1)), N);
    pointers_.assign(static_cast<std::size_t>(nrows_ + 1), nullptr);
    for (int r = 0; r <= nrows_; ++r)
      pointers_[static_cast<std::size_t>(r)] = values_.data() + r * (ncols_ + 1);
    for (int r = 1; r <= nrows_; ++r)
      for (int c = 1; c <= ncols_; ++c)
        pointers_[static_cast<std::size_t>(r)][c] =
            rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
  }
  int nrows_ = 0, ncols_ = 0;
  std::vector<double> values_;
  std::vector<double*> pointers_;
};

using Rows = std::vector<std::vector<double>>;

// One pass over a one-row grid and what it leaves.
struct Case {
  const char* what;
  Rows zones, elevation, slope, maxDeposition;
  Rows shares[4]; // above, left, right, below
  Rows total, liquid;
  double slideMassFrac;
  // Expected.
  Rows totalAfter, liquidAfter, input, mobile, deposition;
};

struct Pass {
  Field zones, elevation, slope, maxDeposition, shares[4], total, liquid, solid, input, mobile,
      deposition;
  std::vector<GridCell> order;
  SlideGrids g;

  Pass(const Rows& zoneRows, const Rows& elevationRows, const Rows& slopeRows,
       const Rows& maxDepositionRows, const Rows (&shareRows)[4], const Rows& totalRows,
       const Rows& liquidRows)
      : zones(zoneRows), elevation(elevationRows), slope(slopeRows),
        maxDeposition(maxDepositionRows), total(totalRows), liquid(liquidRows), solid(totalRows),
        input(totalRows), mobile(totalRows), deposition(totalRows) {
    const int nrows = static_cast<int>(zoneRows.size());
    const int ncols = static_cast<int>(zoneRows[0].size());
    for (int k = 0; k < 4; ++k)
      shares[k] = Field(shareRows[k]);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        solid.rows()[r][c] = total.At(r, c) - liquid.At(r, c);
        // Whatever the grids held before, the pass starts them afresh.
        input.rows()[r][c] = mobile.rows()[r][c] = deposition.rows()[r][c] = 7.0;
      }
    order = torrix::snow::ElevationOrder(zones.rows(), elevation.rows(), nrows, ncols, N);
    g.nrows = nrows;
    g.ncols = ncols;
    g.nodata = N;
    g.zones = zones.rows();
    for (int k = 0; k < 4; ++k)
      g.shares[k] = shares[k].rows();
    g.slope = slope.rows();
    g.maxDeposition = maxDeposition.rows();
    g.total = total.rows();
    g.liquid = liquid.rows();
    g.solid = solid.rows();
    g.inputMass = input.rows();
    g.mobileMass = mobile.rows();
    g.deposition = deposition.rows();
  }
};

void ExpectRows(const Field& field, const Rows& expected, const std::string& what) {
  const Rows got = field.Rows();
  for (std::size_t r = 0; r < expected.size(); ++r)
    for (std::size_t c = 0; c < expected[r].size(); ++c)
      EXPECT_NEAR(got[r][c], expected[r][c], 1e-12) << what << " at " << r + 1 << "," << c + 1;
}

const Rows kNone = {{0, 0, 0}};

TEST(SnowSlides, OnePassOverARowWorkedByHand) {
  const Rows right = {{1, 1, 1}};
  const Case cases[] = {
      // Cell 1 sets 10 in motion, cell 2 keeps 5 of it (its maximum) and passes 5 on with its
      // own 5; cell 3 keeps 5 and the rest stays moving in it, as it has no lower neighbour.
      {"a chain down the slope",
       {{1, 1, 1}},
       {{300, 200, 100}},
       {{40, 40, 40}},
       {{5, 5, 5}},
       {kNone, kNone, right, kNone},
       {{100, 50, 0}},
       {{10, 0, 0}},
       0.1,
       {{90, 50, 10}},
       {{9, 0, 0}},
       {{10, 5, 0}},
       {{0, 0, 5}},
       {{0, 5, 5}}},
      {"max_deposition 0 passes everything on",
       {{1, 1, 1}},
       {{300, 200, 100}},
       {{40, 40, 40}},
       {{0, 0, 0}},
       {kNone, kNone, right, kNone},
       {{100, 50, 0}},
       {{10, 0, 0}},
       0.1,
       {{90, 45, 15}},
       {{9, 0, 0}},
       {{10, 5, 0}},
       {{0, 0, 15}},
       {{0, 0, 0}}},
      // Below 0 (computed beyond the steepest slope that holds snow, or a nodata cell of a given
      // grid) it is 0: taken as it stands, the chain would make 10.2 and 10000 mm out of nothing.
      {"a maximum below 0 counts as 0",
       {{1, 1, 1}},
       {{300, 200, 100}},
       {{40, 40, 40}},
       {{-0.2, N, -0.2}},
       {kNone, kNone, right, kNone},
       {{100, 50, 0}},
       {{10, 0, 0}},
       0.1,
       {{90, 45, 15}},
       {{9, 0, 0}},
       {{10, 5, 0}},
       {{0, 0, 15}},
       {{0, 0, 0}}},
      // Of two cells of equal elevation the right one (later in the row) goes first: its 10 moves
      // on to the left one, which then sends its own 5 and those 10 back.
      {"ties: the later cell first",
       {{1, 1}},
       {{500, 500}},
       {{40, 40}},
       {{0, 0}},
       {{{0, 0}}, {{0, 1}}, {{1, 0}}, {{0, 0}}},
       {{10, 20}},
       {{0, 0}},
       0.5,
       {{5, 25}},
       {{0, 0}},
       {{5, 10}},
       {{0, 15}},
       {{0, 0}}},
      // Its neighbours are of another zone: the snow it sets in motion stays moving in it and
      // lands again, liquid share included; they get nothing.
      {"a cell without shares keeps its pack",
       {{2, 1, 2}},
       {{100, 300, 100}},
       {{40, 40, 40}},
       {{100, 100, 100}},
       {kNone, {{0.5, 0.5, 0.5}}, {{0.5, 0.5, 0.5}}, kNone},
       {{0, 40, 0}},
       {{0, 4, 0}},
       0.1,
       {{0, 40, 0}},
       {{0, 4, 0}},
       {{0, 4, 0}},
       {{0, 4, 0}},
       {{0, 0, 0}}},
      // The right neighbour is of zone 2: the left one takes the whole 10, not a quarter of it.
      {"a neighbour of another zone gets share 0",
       {{1, 1, 2}},
       {{100, 300, 100}},
       {{40, 40, 40}},
       {{100, 100, 100}},
       {kNone, {{0, 0.25, 0}}, {{0, 0.75, 0}}, kNone},
       {{0, 100, 0}},
       {{0, 0, 0}},
       0.1,
       {{10, 90, 0}},
       {{0, 0, 0}},
       {{0, 10, 0}},
       {{0, 0, 0}},
       {{10, 0, 0}}},
      {"a slope of exactly minSlideSlope slides, one just below does not",
       {{1, 1, 1}},
       {{300, 200, 100}},
       {{30, 29.999, 30}},
       {{100, 100, 100}},
       {kNone, kNone, right, kNone},
       {{100, 50, 0}},
       {{0, 0, 0}},
       0.1,
       {{90, 60, 0}},
       {{0, 0, 0}},
       {{10, 0, 0}},
       {{0, 0, 0}},
       {{0, 10, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pass p(c.zones, c.elevation, c.slope, c.maxDeposition, c.shares, c.total, c.liquid);
    SlideSnow(SlideSettings{30.0, c.slideMassFrac}, p.order, p.g);
    ExpectRows(p.total, c.totalAfter, "total");
    ExpectRows(p.liquid, c.liquidAfter, "liquid");
    Rows solid = c.totalAfter;
    for (std::size_t r = 0; r < solid.size(); ++r)
      for (std::size_t k = 0; k < solid[r].size(); ++k)
        solid[r][k] -= c.liquidAfter[r][k];
    ExpectRows(p.solid, solid, "solid");
    ExpectRows(p.input, c.input, "input_mass");
    ExpectRows(p.mobile, c.mobile, "mobile_mass");
    ExpectRows(p.deposition, c.deposition, "deposition");
  }
}

TEST(SnowSlides, ElevationOrderHighestFirstLaterCellOfEqualHeightFirst) {
  Field zones({{1, 1, N}, {1, 1, 1}});
  Field elevation({{5, 7, 9}, {7, 5, 6}});
  const std::vector<GridCell> order =
      torrix::snow::ElevationOrder(zones.rows(), elevation.rows(), 2, 3, N);
  std::vector<std::pair<int, int>> cells;
  for (const GridCell& c : order)
    cells.emplace_back(c.row, c.col);
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{2, 1}, {1, 2}, {2, 3}, {2, 2}, {1, 1}}));
}

TEST(SnowSlides, ComputedMaximumDeposition) {
  struct {
    double slope, factor, maxSlope, expected;
  } cases[] = {
      {0.0, 2.0, 55.0, 2.0},  {27.5, 1.0, 55.0, 0.5},
      {55.0, 1.0, 55.0, 0.0}, {66.0, 1.0, 55.0, 0.0}, // -0.2 as the formula stands
      {0.0, 1.0, 0.0, 0.0},                           // no slope holds snow
  };
  for (const auto& c : cases)
    EXPECT_NEAR(torrix::snow::ComputedMaxDeposition(c.slope, c.factor, c.maxSlope), c.expected,
                1e-15)
        << c.slope << " " << c.maxSlope;
}

// With a glacier pack the cell is two packs weighted by the glacier fraction: each sets its share
// in motion and each takes the full landing per unit of its area.
TEST(SnowSlides, GlacierPackTakesItsShare) {
  const Rows none = {{0, 0}};
  Pass p({{1, 1}}, {{300, 200}}, {{40, 40}}, {{1000, 1000}}, {none, none, {{1, 1}}, none},
         {{100, 0}}, {{10, 0}});
  Field fraction({{0.5, 0.25}}), gTotal({{200, 0}}), gLiquid({{20, 0}}), gSolid({{180, 0}});
  p.g.glacierFraction = fraction.rows();
  p.g.glacierTotal = gTotal.rows();
  p.g.glacierLiquid = gLiquid.rows();
  p.g.glacierSolid = gSolid.rows();
  SlideSnow(SlideSettings{30.0, 0.1}, p.order, p.g);
  // 0.5 x 10 from the pack without glacier, 0.5 x 20 from the glacier's.
  ExpectRows(p.input, {{15, 0}}, "input_mass");
  ExpectRows(p.total, {{90, 15}}, "total");
  ExpectRows(p.liquid, {{9, 0}}, "liquid");
  ExpectRows(gTotal, {{180, 15}}, "glacier total");
  ExpectRows(gLiquid, {{18, 0}}, "glacier liquid");
  ExpectRows(gSolid, {{162, 15}}, "glacier solid");
}

// A slope of two zones with uneven shares, slopes, maxima and packs: the pass moves snow but the
// grid holds what it held, (1 - f) W + f W_g summed over the cells, and no pack turns negative.
TEST(SnowSlides, ConservesTheSnowOfASlope) {
  const int nrows = 7, ncols = 9;
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (bool withGlacier : {false, true}) {
    SCOPED_TRACE(withGlacier ? "with the glacier pack" : "without");
    Rows zones(nrows, std::vector<double>(ncols)), elevation = zones, slope = zones, maxDep = zones,
                                                   total = zones, liquid = zones, f = zones,
                                                   gT = zones, gL = zones;
    Rows shares[4] = {zones, zones, zones, zones};
    for (int r = 0; r < nrows; ++r)
      for (int c = 0; c < ncols; ++c) {
        zones[r][c] = (r == 0 && c == 0) ? N : (c < 5 ? 1 : 2);
        elevation[r][c] = 2000.0 - 100.0 * r - 10.0 * c + (r * c % 3 == 0 ? 0 : 5);
        slope[r][c] = 20.0 + 40.0 * next();
        maxDep[r][c] = next() < 0.2 ? 0.0 : 20.0 * next() - 2.0;
        total[r][c] = next() < 0.2 ? 0.0 : 300.0 * next();
        liquid[r][c] = total[r][c] * 0.2 * next();
        f[r][c] = next() < 0.5 ? 0.0 : 1.2 * next(); // beyond 1 counts as 1
        gT[r][c] = 500.0 * next();
        gL[r][c] = gT[r][c] * 0.1 * next();
        for (Rows& s : shares)
          s[r][c] = next();
      }
    auto cellSnow = [&](int r, int c, const Field& t, const Field* fr, const Field* g) {
      const double w = std::min(std::max(fr ? fr->At(r, c) : 0.0, 0.0), 1.0);
      return (1.0 - w) * t.At(r, c) + (g ? w * g->At(r, c) : 0.0);
    };
    Pass p(zones, elevation, slope, maxDep, shares, total, liquid);
    Field fraction(f), gTotal(gT), gLiquid(gL), gSolid(gT);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        gSolid.rows()[r][c] = gT[r - 1][c - 1] - gL[r - 1][c - 1];
    if (withGlacier) {
      p.g.glacierFraction = fraction.rows();
      p.g.glacierTotal = gTotal.rows();
      p.g.glacierLiquid = gLiquid.rows();
      p.g.glacierSolid = gSolid.rows();
    }
    const Field* fr = withGlacier ? &fraction : nullptr;
    const Field* gp = withGlacier ? &gTotal : nullptr;
    double before = 0.0;
    for (const GridCell& cell : p.order)
      before += cellSnow(cell.row, cell.col, p.total, fr, gp);
    SlideSnow(SlideSettings{30.0, 0.05}, p.order, p.g);
    double after = 0.0, moved = 0.0;
    for (const GridCell& cell : p.order) {
      const int r = cell.row, c = cell.col;
      after += cellSnow(r, c, p.total, fr, gp);
      moved += p.input.At(r, c);
      EXPECT_GE(p.total.At(r, c), 0.0);
      EXPECT_GE(p.liquid.At(r, c), 0.0);
      EXPECT_GE(p.deposition.At(r, c), 0.0);
      EXPECT_NEAR(p.total.At(r, c), p.solid.At(r, c) + p.liquid.At(r, c), 1e-9);
      if (withGlacier) {
        EXPECT_NEAR(gTotal.At(r, c), gSolid.At(r, c) + gLiquid.At(r, c), 1e-9);
      }
    }
    EXPECT_GT(moved, 10.0);
    EXPECT_NEAR(after, before, 1e-9 * before);
    EXPECT_EQ(p.input.At(1, 1), N);
  }
}

} // namespace
