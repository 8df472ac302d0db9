// The message of a cell whose layer update did not end cleanly (soil/layerupdate.h): the
// kernel returns a status, the soil model's cell loop hands it here with the cell and step.
#pragma once

#include "soil/layerupdate.h"

class diagstream;

namespace torrix {

// One "WARNING: ..." naming the cell (row, column) and the step (day.month.year hour) for a
// status other than kDone; nothing for kDone. Safe to call from inside a cell loop.
void ReportLayerUpdate(diagstream* log, LayerUpdateStatus status, int row, int col, long hour,
                       long day, long month, long year);

} // namespace torrix
