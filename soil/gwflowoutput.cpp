// gwflowclass: what the application calls around the sub-steps (the date, the grids of the
// step), the control-point table, the flush at Ctrl-C option 3 and the end of the run, and the
// links it hands over.
#include "soil/gwflow.h"

#include "core/diagstream.h"

namespace {

// A neighbour of the control cell beyond the grid.
constexpr double kNoNeighbour = -8888.0;

} // namespace

void gwflowclass::PrepareTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
}

void gwflowclass::FinishTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {
  if (flowControl == 0) return;
  // "baseflow" is the soil model's grid, which it writes by its write code at the end of the
  // step after the last sub-step of groundwater: a second write here would count the step
  // twice in its period sums.
  for (int l = 1; l <= settings.layerCount; ++l) {
    const Layer& L = layers[static_cast<std::size_t>(l)];
    for (const torrix::OwnedGrid* g : {L.head, L.oldHead, L.xFlux, L.yFlux, L.balance})
      WriteGridOutput(g->index, 1, 0);
  }
}

void gwflowclass::FlushBuffers() {
  if (flowControl == 0) return;
  if (settings.controlRow >= 1) WriteControlPointBuffer();
}

void gwflowclass::WriteControlPointBuffer() {
  if (!controlPoint) return;
  const int values = 6 * settings.layerCount;
  torrix::FlushPointTable(*controlPoint, 1, values, values + 1, log);
}

void gwflowclass::RecordControlPoint() {
  if (!controlPoint) return;
  const int r = settings.controlRow, c = settings.controlColumn;
  const torrix::ModelDate& d = currentDate;
  torrix::PointTableRow& row = controlPoint->Append(d.year, d.month, d.day, d.hour);
  for (int l = 1; l <= settings.layerCount; ++l) {
    double* v = row.values.data() + 6 * (l - 1);
    double** const h = layers[static_cast<std::size_t>(l)].head->grid;
    v[1] = h[r][c];
    v[2] = r == 1 ? kNoNeighbour : h[r - 1][c];
    v[3] = c == ncols ? kNoNeighbour : h[r][c + 1];
    v[4] = r == nrows ? kNoNeighbour : h[r + 1][c];
    v[5] = c == 1 ? kNoNeighbour : h[r][c - 1];
    // The water the control cell's layer 1 released in the sub-step, the same in every layer.
    v[6] = baseflow[r][c];
  }
  if (controlPoint->Full()) WriteControlPointBuffer();
}

void gwflowclass::SetQg(subbasinflowtable qg) {
  if (flowControl != 0) qgTable = qg;
}

void gwflowclass::SetRiverLinkRecords(riverlinkrecord* records) {
  if (flowControl != 0) riverLinks = records;
}
