// The statistics of a binary grid file's header, updated cell by cell, and the moments of rows
// combined in the rows' order.
#include "core/gridstatistics.h"

#include <cmath>

namespace torrix {

// Keeps two sets of totals over the accepted cells: a running count and sum, and moments holding
// the extremes, weighted mean and squared deviations. GridStatistics::Add feeds both for a single
// cell. By rows, RowMoments builds separate moments, which operator+= merges, while
// AddToRunningSums must pass over the same cells in their order. Get mixes the two sets, so cells
// given to only one make the results disagree.
void CellMoments::Add(double value, double weight) {
  if (!started) {
    minimum = maximum = value;
    started = true;
  } else if (value < minimum) {
    minimum = value;
  } else if (value > maximum) {
    maximum = value;
  }
  weightSum += weight;
  if (weightSum != 0.0) {
    const double delta = value - mean;
    mean += delta * weight / weightSum;
    squaredDeviations += weight * delta * (value - mean);
  }
}

CellMoments& CellMoments::operator+=(const CellMoments& later) {
  // An unstarted later part still holds zeros as extremes; merging them could invent a minimum or
  // maximum of 0.
  if (!later.started) return *this;
  if (!started) {
    *this = later;
    return *this;
  }
  // Strict comparisons keep the earlier of equal extremes (0 and -0), as Add does.
  if (later.minimum < minimum) minimum = later.minimum;
  if (later.maximum > maximum) maximum = later.maximum;
  const double total = weightSum + later.weightSum;
  if (weightSum == 0.0) {
    // Nothing weighed before: the mean and deviations are the later cells' alone.
    mean = later.mean;
    squaredDeviations = later.squaredDeviations;
  } else if (later.weightSum != 0.0 && total != 0.0) {
    const double delta = later.mean - mean;
    const double share = later.weightSum / total;
    mean += delta * share;
    // Cells 2 and 4 (mean 3, deviations 2) merged with a single 9: delta 6, share 1/3, mean 5,
    // deviations 2 + 0 + 36 * 2 / 3 = 26, the same as 9 + 1 + 16 taken directly.
    squaredDeviations += later.squaredDeviations + delta * delta * weightSum * share;
  }
  weightSum = total;
  return *this;
}

void GridStatistics::Add(double value, double weight) {
  // NaN fails this comparison too, so it never reaches the sums.
  if (!Counts(value)) return;
  weightSum_ += weight;
  sum_ += value * weight;
  moments_.Add(value, weight);
}

// Reads only nodata_ from the object. An empty range gives unstarted moments, which a merge
// ignores.
CellMoments GridStatistics::RowMoments(const double* values, const double* weights, int first,
                                       int last) const {
  CellMoments row;
  for (int col = first; col <= last; ++col)
    if (Counts(values[col])) row.Add(values[col], weights ? weights[col] : 1.0);
  return row;
}

void GridStatistics::AddToRunningSums(const double* values, const double* weights, int first,
                                      int last) {
  // Goes on from the totals so far; adding a separate row subtotal could round differently.
  double weightSum = weightSum_, sum = sum_;
  for (int col = first; col <= last; ++col) {
    const double value = values[col];
    if (!Counts(value)) continue;
    const double weight = weights ? weights[col] : 1.0;
    weightSum += weight;
    sum += value * weight;
  }
  weightSum_ = weightSum;
  sum_ = sum;
}

void GridStatistics::Get(double& count, double& minimum, double& maximum, double& sum,
                         double& average, double& standardDeviation) const {
  count = weightSum_;
  minimum = moments_.minimum;
  maximum = moments_.maximum;
  sum = sum_;
  average = count > 0.0 ? sum / count : -9999.0;
  // A weight sum of exactly 2 still gives -9999.
  if (count > 2.0) {
    const double variance = moments_.squaredDeviations / (count - 1.0);
    standardDeviation = variance > 0.0 ? std::sqrt(variance) : 0.0;
  } else {
    standardDeviation = -9999.0;
  }
}

} // namespace torrix
