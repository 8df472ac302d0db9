// The storage factor of a linear storage of the runoff concentration over one step.
#include "soil/runoffconcentration.h"

#include <cmath>

namespace torrix {

double StorageFactor(double timeInterval, double recession, bool passThrough) {
  return passThrough ? 0.0 : std::exp(-timeInterval / recession);
}

} // namespace torrix
