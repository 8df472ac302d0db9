// GridStatistics: the statistics a binary grid file carries in its header, accumulated over
// the cells its writer passes. Values not above nodata + 1 are ignored.
//
// The weighted mean and sum of squared deviations are updated cell by cell as in West's method
// (D. H. D. West, Updating mean and variance estimates: an improved method, Commun. ACM 22,
// 1979), so that the variance cannot turn negative through cancellation. A writer that takes
// the rows of a grid in parallel makes one CellMoments per row and combines them in row order
// with the pairwise update (T. F. Chan, G. H. Golub, R. J. LeVeque, Updating formulae and a
// pairwise algorithm for computing sample variances, Stanford CS report 79-773, 1979), which
// keeps that property; the count and the sum it adds one cell after the other
// (AddToRunningSums), so that they keep the bits a header has always held.
#pragma once

namespace torrix {

// Weight sum, extremes, weighted mean and sum of squared deviations of a run of accepted cells.
struct CellMoments {
  double weightSum = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  double mean = 0.0;
  double squaredDeviations = 0.0;
  bool started = false; // a value was taken

  // One cell after those taken before (West).
  void Add(double value, double weight);
  // The cells of later, which come after these (Chan et al.): the result does not depend on
  // how the cells were split, up to rounding.
  CellMoments& operator+=(const CellMoments& later);
};

class GridStatistics {
public:
  explicit GridStatistics(double nodataValue) : nodata_(nodataValue) {}

  // Whether a cell's value counts.
  bool Counts(double value) const { return value > nodata_ + 1.0; }

  // One cell, after the cells added before.
  void Add(double value, double weight);
  // The moments of values[first..last] (weights null: weight 1), cell by cell; the count and
  // sum of these cells are left to AddToRunningSums.
  CellMoments RowMoments(const double* values, const double* weights, int first, int last) const;
  // Count and sum of values[first..last], added to the running sums one cell after the other.
  void AddToRunningSums(const double* values, const double* weights, int first, int last);
  // Moments of cells that follow those added before, whose count and sum went through
  // AddToRunningSums.
  void AddMoments(const CellMoments& later) { moments_ += later; }

  // The running count (weight sum) and sum, and their continuation by another accumulator: the
  // processes that write a grid together add their cells in turn, each going on from the sums
  // of the cells before its own, as one accumulator would add them all.
  double RunningWeightSum() const { return weightSum_; }
  double RunningSum() const { return sum_; }
  void ContinueRunningSums(double weightSum, double sum) {
    weightSum_ = weightSum;
    sum_ = sum;
  }

  // Count (weight sum), minimum, maximum, weighted sum, average (-9999 without weight) and
  // standard deviation (-9999 unless the weight sum is above 2).
  void Get(double& count, double& minimum, double& maximum, double& sum, double& average,
           double& standardDeviation) const;

private:
  double nodata_;
  double weightSum_ = 0.0; // running, in the order of the cells
  double sum_ = 0.0;       // running, in the order of the cells
  CellMoments moments_;
};

} // namespace torrix
