// gwflowclass: what the application calls around the sub-steps (the date, the grids and the
// tracer tables of the step), the control-point table, the flush at Ctrl-C option 3 and the end
// of the run, and the links it hands over.
//
// The tracer tables take one row per step, of the step's last sub-step: their sums are made
// from the new concentrations that sub-step left (C*, nodata where nothing was mixed) when the
// step ends (so that the table counts one step per time step), and summed over every process,
// cell by cell in the order one process would add them (zonalstatistic::AddGrids), so that the
// rows do not depend on the decomposition. A zone's value is the mean of C* over its mixed
// cells, weighted by "RelCellArea" when the run has it: a concentration in either case (a sum
// of concentrations over a sum of volumes would be none).
#include "soil/groundwater/gwflow.h"

#include "core/diagstream.h"
#include "core/zonalstatistic.h"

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
    WriteTracerLayer(l);
  }
}

void gwflowclass::WriteTracerLayer(int l) {
  if (tracerLayers.empty()) return;
  const std::size_t layer = static_cast<std::size_t>(l);
  std::vector<zonalstatistic::GridSum> sums;
  for (std::size_t t = 0; t < tracerLayers.size(); ++t) {
    zonalstatistic* table = tracerLayers[t].tables[layer].statistics.get();
    table->ResetSums();
    sums.push_back({table, aquiferTracers[t].mixed[layer], nodata});
  }
  zonalstatistic::AddGrids(zonalstatistic::CellsOf(*this, zoneGrid), sums);
  const torrix::ModelDate& d = currentDate;
  for (std::size_t t = 0; t < tracerLayers.size(); ++t) {
    WriteGridOutput(tracerLayers[t].concentration[layer]->index, 1, 0);
    tracerLayers[t].tables[layer].statistics->MPIReduce(d.year, d.month, d.day, d.hour, 1);
  }
}

void gwflowclass::FlushBuffers() {
  if (flowControl == 0) return;
  for (TracerLayers& kept : tracerLayers)
    for (torrix::OwnedTable& table : kept.tables)
      table.Flush();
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

void gwflowclass::GiveHandOvers(torrix::HandOvers& handOvers) {
  handOvers.Give<bool>("groundwater on", [this] { return GetFlowControl() != 0; });
}

std::vector<torrix::HandOver> gwflowclass::HandOversTaken() {
  using torrix::HandOvers;
  constexpr auto made = torrix::HandOverTime::modelMade;
  return {
      {made, 140, "river link records",
       [this](const HandOvers& given) {
         if (given.Take<bool>("routing on", name))
           SetRiverLinkRecords(given.Take<riverlinkrecord*>("river link records", name));
       }},
      {made, 170, "Qg",
       [this](const HandOvers& given) { SetQg(given.Take<subbasinflowtable>("Qg", name)); }},
  };
}

torrix::StartStateNote gwflowclass::StartStateNote() {
  return {"[groundwater_flow]",
          "grid read parameter",
          GetFlowControl() != 0,
          storageReadControl == 1,
          storageReadControl,
          "its heads",
          ""};
}
