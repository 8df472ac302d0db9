// Kernel of the regional superposition (cSuperposition): one cell's value blended from several
// input grids by the regions the cell belongs to.
//
// A cell belongs to up to three regions (sets 1..3 of the region grids), each with a transition
// weight w_s that blends neighbouring regions near their border. Every input k carries one
// weight W_k[i] per region rank i. The cell's value is
//   sum over the sets s in use of  w_s * sum_k G_k * W_k[rank of the cell's region in set s],
// where set 1 is always in use and sets 2 and 3 only where the cell has a region in them
// (rank above 0). No grids, files or processes here.
#pragma once

#include <span>
#include <vector>

namespace torrix {

// One region set of a cell: the rank of its region (1..R, 0 none) and its transition weight.
struct RegionShare {
  int rank = 0;
  double weight = 0.0; // [-]
};

// values[k]: input k at the cell; weights[k][i]: input k's weight of region rank i (1..R).
inline double SuperposeCell(std::span<const RegionShare> shares, std::span<const double> values,
                            const std::vector<std::vector<double>>& weights) {
  double out = 0.0;
  for (std::size_t s = 0; s < shares.size(); ++s) {
    const RegionShare& share = shares[s];
    if (s > 0 && share.rank <= 0) continue;
    double blend = 0.0;
    for (std::size_t k = 0; k < values.size(); ++k)
      blend += values[k] * weights[k][static_cast<std::size_t>(share.rank)];
    out += share.weight * blend;
  }
  return out;
}

} // namespace torrix
