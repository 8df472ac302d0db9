// The warning of a cell whose layer update did not end cleanly, with the cell and step.
#include "soil/layerupdatereport.h"

#include "core/diagstream.h"

namespace torrix {

void ReportLayerUpdate(diagstream* log, LayerUpdateStatus status, int row, int col, long hour,
                       long day, long month, long year) {
  if (status == LayerUpdateStatus::kDone) return;
  const char* what =
      status == LayerUpdateStatus::kPassLimitReached
          ? "layer contents not repaired within the pass limit; water balances, but a layer "
            "may lie outside theta_res..theta_sat"
          : "a soil layer has no thickness; the layer contents were not updated";
  // The diagnostics stream is not thread-safe; every message from a cell loop takes this lock.
#pragma omp critical
  {
    *log << "WARNING: soil model, cell row " << row << ", column " << col << ", " << day << "."
         << month << "." << year << " " << hour << ". h: " << what << "[end-entry]";
  }
}

} // namespace torrix
