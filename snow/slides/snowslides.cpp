// Snow slides and deposition over whole grids (snowslides.h).
#include "snow/slides/snowslides.h"

#include <algorithm>
#include <cstddef>

namespace torrix::snow {

namespace {

// Takes the share lost of a pack and keeps its liquid part in proportion.
void Shrink(double& total, double& liquid, double& solid, double lost) {
  // The caller must pass a total above 0, as the liquid share is found by dividing by it. A pack
  // of 100 mm with 20 mm liquid that loses 0.01 becomes 99 mm, with 19.8 mm liquid and 79.2 mm
  // solid.
  const double before = total;
  total = before * (1.0 - lost);
  liquid = liquid / before * total;
  solid = total - liquid;
}

// Adds landed snow to a pack, its liquid part kept in proportion; an empty pack takes it as
// solid snow.
void Land(double& total, double& liquid, double& solid, double landed) {
  if (total > 0.0) {
    const double before = total;
    total = before + landed;
    liquid = liquid / before * total;
    solid = total - liquid;
  } else {
    liquid = 0.0;
    total = solid = landed;
  }
}

// A NaN fails the comparison too and comes back as 0.
double NonNegative(double value) {
  return value > 0.0 ? value : 0.0;
}

} // namespace

std::vector<GridCell> ElevationOrder(const double* const* zones, const double* const* elevation,
                                     int nrows, int ncols, double nodata) {
  struct Entry {
    double elevation;
    GridCell cell;
  };
  std::vector<Entry> cells;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      if (zones[r][c] != nodata) cells.push_back({elevation[r][c], {r, c}});
  // Equal elevations swap on the reverse walk: cells A and B at 500, met in that order, and C at
  // 300 sort to C, A, B and come out as B, A, C.
  std::stable_sort(cells.begin(), cells.end(),
                   [](const Entry& a, const Entry& b) { return a.elevation < b.elevation; });
  std::vector<GridCell> order;
  order.reserve(cells.size());
  for (auto it = cells.rbegin(); it != cells.rend(); ++it)
    order.push_back(it->cell);
  return order;
}

double ComputedMaxDeposition(double slope, double factor, double maxSlope) {
  // maxSlope 0 holds no snow on any slope (0 / 0 included).
  if (!(maxSlope > 0.0)) return 0.0;
  // With factor 5, slope 40 and maxSlope 50 this gives 5 (1 - 0.8) = 1 mm; at slope 60 the bracket
  // is -0.2 and the result 0.
  return NonNegative(factor * (1.0 - slope / maxSlope));
}

void SlideSnow(const SlideSettings& settings, const std::vector<GridCell>& order, SlideGrids& g) {
  const double nd = g.nodata;
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      const double v = g.zones[r][c] == nd ? nd : 0.0;
      g.inputMass[r][c] = g.mobileMass[r][c] = g.deposition[r][c] = v;
    }
  const bool glacier = g.glacierFraction && g.glacierTotal;
  auto fraction = [&](int r, int c) {
    return glacier ? std::clamp(g.glacierFraction[r][c], 0.0, 1.0) : 0.0;
  };
  // Neighbours in the order of the shares: above, left, right, below.
  const int dr[4] = {-1, 0, 0, 1};
  const int dc[4] = {0, -1, 1, 0};
  const double frac = settings.slideMassFrac;

  for (const GridCell& cell : order) {
    const int r = cell.row, c = cell.col;
    const double zone = g.zones[r][c];
    const double f = fraction(r, c);

    double share[4] = {};
    double sum = 0.0;
    // Shares that point outside the grid or into another zone are dropped and the rest scaled to
    // add up to 1, so that no moving snow is lost: 0.5 left and 0.25 below, with nothing else
    // valid, become 2/3 and 1/3.
    for (int k = 0; k < 4; ++k) {
      const int nr = r + dr[k], nc = c + dc[k];
      if (nr < 1 || nr > g.nrows || nc < 1 || nc > g.ncols) continue;
      if (g.zones[nr][nc] == nd || g.zones[nr][nc] != zone) continue;
      share[k] = NonNegative(g.shares[k][r][c]);
      sum += share[k];
    }
    if (sum > 0.0)
      for (double& s : share)
        s /= sum;

    double input = 0.0;
    const double W = g.total[r][c];
    const double Wg = glacier ? g.glacierTotal[r][c] : 0.0;
    if ((W > 0.0 || Wg > 0.0) && g.slope[r][c] >= settings.minSlideSlope) {
      if (f < 1.0 && W > 0.0) {
        // The weight turns the pack's depth into its part of the cell: W = 200, Wg = 400, frac =
        // 0.01 and f = 0.25 give 1.5 mm here and 1 mm from the glacier, 2.5 mm in all.
        input = W * frac * (1.0 - f);
        Shrink(g.total[r][c], g.liquid[r][c], g.solid[r][c], frac);
      }
      if (glacier && Wg > 0.0 && f > 0.0) {
        input += Wg * frac * f;
        Shrink(g.glacierTotal[r][c], g.glacierLiquid[r][c], g.glacierSolid[r][c], frac);
      }
    }
    g.inputMass[r][c] = input;

    if (sum > 0.0) {
      const double moving = input + g.mobileMass[r][c];
      g.mobileMass[r][c] = 0.0;
      for (int k = 0; k < 4; ++k) {
        const double arriving = share[k] * moving;
        if (!(arriving > 0.0)) continue;
        const int nr = r + dr[k], nc = c + dc[k];
        // Room is filled first: 4 mm lying, 3 mm arriving and a limit of 5 mm leave 5 mm deposited
        // and 2 mm mobile.
        const double limit = NonNegative(g.maxDeposition[nr][nc]);
        const double D = g.deposition[nr][nc] + arriving;
        if (D > limit) {
          g.mobileMass[nr][nc] += D - limit;
          g.deposition[nr][nc] = limit;
        } else {
          g.deposition[nr][nc] = D;
        }
      }
    } else {
      // With no neighbour to take it, the cell's own slide joins what arrived earlier and lands
      // here in the second loop.
      g.mobileMass[r][c] += input;
    }
  }

  // Landing waits for a loop of its own, so that snow arriving in a cell does not count in W when
  // that cell's own slide is worked out.
  for (const GridCell& cell : order) {
    const int r = cell.row, c = cell.col;
    const double landed = g.deposition[r][c] + g.mobileMass[r][c];
    // Nothing landed: the pack stays as the slide left it, bit for bit.
    if (!(landed > 0.0)) continue;
    const double f = fraction(r, c);
    if (f < 1.0) Land(g.total[r][c], g.liquid[r][c], g.solid[r][c], landed);
    if (glacier && f > 0.0)
      Land(g.glacierTotal[r][c], g.glacierLiquid[r][c], g.glacierSolid[r][c], landed);
  }
}

} // namespace torrix::snow
