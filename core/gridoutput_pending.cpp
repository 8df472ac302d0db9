// Placeholders for the output by write code until it is built: nothing is written.
#include "core/modelobject.h"

void modelobject::WriteGridOutput(int /*index*/, int /*distributed*/, int /*noPeriodOutput*/) {}

void modelobject::WriteStackOutput(int /*index*/) {}
