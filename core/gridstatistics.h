// GridStatistics: the statistics a binary grid file carries in its header, accumulated over
// the cells its writer passes. Values not above nodata + 1 are ignored. The weighted running
// mean and sum of squared deviations are updated as in West's method, so that the variance
// cannot turn negative through cancellation.
#pragma once

namespace torrix {

class GridStatistics {
public:
  explicit GridStatistics(double nodataValue) : nodata_(nodataValue) {}

  void Add(double value, double weight);
  // Count (weight sum), minimum, maximum, weighted sum, average (-9999 without weight) and
  // standard deviation (-9999 unless the weight sum is above 2).
  void Get(double& count, double& minimum, double& maximum, double& sum, double& average,
           double& standardDeviation) const;

private:
  double nodata_;
  double weightSum_ = 0.0;
  double minimum_ = 0.0;
  double maximum_ = 0.0;
  double sum_ = 0.0;
  double mean_ = 0.0;
  double squaredDeviations_ = 0.0;
  bool started_ = false; // a value was accepted
};

} // namespace torrix
