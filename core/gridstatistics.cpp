#include "core/gridstatistics.h"

#include <cmath>

namespace torrix {

void GridStatistics::Add(double value, double weight) {
  if (!(value > nodata_ + 1.0)) return;
  if (!started_) {
    minimum_ = maximum_ = value;
    started_ = true;
  } else if (value < minimum_) {
    minimum_ = value;
  } else if (value > maximum_) {
    maximum_ = value;
  }
  weightSum_ += weight;
  sum_ += value * weight;
  if (weightSum_ != 0.0) {
    const double delta = value - mean_;
    mean_ += delta * weight / weightSum_;
    squaredDeviations_ += weight * delta * (value - mean_);
  }
}

void GridStatistics::Get(double& count, double& minimum, double& maximum, double& sum,
                         double& average, double& standardDeviation) const {
  count = weightSum_;
  minimum = minimum_;
  maximum = maximum_;
  sum = sum_;
  average = count > 0.0 ? sum / count : -9999.0;
  if (count > 2.0) {
    const double variance = squaredDeviations_ / (count - 1.0);
    standardDeviation = variance > 0.0 ? std::sqrt(variance) : 0.0;
  } else {
    standardDeviation = -9999.0;
  }
}

} // namespace torrix
