// The soil model's tracers in the step: what a cell's column step reads and leaves
// (soil/columnstep.h, soil/soiltracers.h), the tracers through the subbasins' linear storages
// and the control-point rows and their buffers.
#include "core/subbasintables.h"
#include "core/teilmod.h"
#include "core/tracerdefinition.h"
#include "soil/columnstep.h"
#include "soil/runoffconcentration.h"
#include "soil/tracers/tracerpart.h"
#include "tables/soiltable.h"

#include <iterator>

namespace torrix {

namespace {

// Moves tracer data between the grids, a cell's column step, the subbasins' storages and the
// control-point tables. FillCell gathers what the column step reads, and StoreCell turns the
// amounts it moved into concentrations. Concentrate then mixes storage outflows and base flow per
// subbasin, while AppendPointRows and FlushPointTables collect and write the control-point rows.
// Loops over the step's tracers start at 1, but the cell arrays are packed from 0, so tracer t
// uses entry t - 1.
std::size_t PointLevel(int k) {
  return static_cast<std::size_t>(k);
}

// The concentration of a control-point layer without water.
constexpr double kNoWaterPointValue = 1e9;

} // namespace

void SoilTracers::FillCell(int r, int c, double nodata, const riverlinkrecord* river,
                           ColumnTracerCell* cells, ColumnTracerState* states) const {
  const double nd = nodata;
  // A grid that is absent or holds nodata at this cell counts as 0.
  auto value = [&](double** grid) { return grid && grid[r][c] != nd ? grid[r][c] : 0.0; };
  for (std::size_t t = 1; t < list_.size(); ++t) {
    const SoilTracer& tracer = list_[t];
    ColumnTracerCell& cell = cells[t - 1];
    cell.definition = tracer.definition;
    cell.cIn = value(owner_.moduleTracers[t].inputGrid);
    cell.cSiltingUp = value(tracer.siltingUp);
    // Without a river at the cell, or with a tracer number beyond its flows, the concentration is
    // 0.
    cell.cRiver = river && t < std::size(river->flows) ? river->flows[t] : 0.0;
    ColumnTracerState& state = states[t - 1];
    // Hands over the address of the cell's layers in the stack; the groundwater value below is a
    // copy, which StoreCell has to write back.
    state.values = tracer.stack[r][c];
    state.cGroundwater = value(tracer.groundwater);
  }
}

void SoilTracers::StoreCell(int r, int c, const ColumnFluxes& f,
                            const ColumnTracerState* states) const {
  // An amount of 6 in a flow of 3 gives 2; a flow without water gives 0 instead of a division by
  // zero.
  auto concentration = [](double amount, double water) {
    return water > 0.0 ? amount / water : 0.0;
  };
  // Also bounded by the fluxes, which may hold fewer tracers than the list.
  for (std::size_t t = 1; t < list_.size() && t <= f.tracers.size(); ++t) {
    const SoilTracer& tracer = list_[t];
    const ColumnTracerFluxes& moved = f.tracers[t - 1];
    tracer.directflow[r][c] = concentration(moved.direct, f.directflow);
    tracer.interflow[r][c] = concentration(moved.interflow, f.interflow);
    tracer.baseflow[r][c] = concentration(moved.baseflow, f.baseflow);
    if (tracer.groundwater) tracer.groundwater[r][c] = states[t - 1].cGroundwater;
  }
}

// Only the three runoff concentrations are cleared; layers and groundwater keep their values.
void SoilTracers::ZeroCell(int r, int c) const {
  for (std::size_t t = 1; t < list_.size(); ++t) {
    const SoilTracer& tracer = list_[t];
    tracer.directflow[r][c] = tracer.interflow[r][c] = tracer.baseflow[r][c] = 0.0;
  }
}

// Needs row 0, the water, of the storages' inflow and outflow, of QBb and of Qg to be computed for
// this step already, and oldOutflow to be the water outflow that goes with the concentration still
// held in outflow[t].
void SoilTracers::Concentrate(int s, const TracerStorage (&storages)[2], double** QBb, double** Qg,
                              double timeInterval, bool passThrough) {
  const std::size_t i = static_cast<std::size_t>(s);
  for (std::size_t t = 1; t < list_.size(); ++t) {
    double carried = 0.0; // by the storages' outflows [conc x mm per step]
    for (const TracerStorage& st : storages) {
      st.inflow[t][i] = ZoneOutflow(st.records[t][i][1]);
      const double k = StorageFactor(timeInterval, st.recession, passThrough);
      const double O = st.outflow[0][i];
      // Weights the tracer of new inflow by 1 - k and that of the old outflow by k. Inflow 4 at
      // concentration 10, old outflow 2 at 20 and k = 0.25 give 30 + 10 = 40; with O = 3.5 the new
      // concentration is about 11.4.
      const double mixed =
          st.inflow[0][i] * st.inflow[t][i] * (1.0 - k) + st.oldOutflow * st.outflow[t][i] * k;
      // Overwrites the old concentration, so it has to follow the mixing above.
      st.outflow[t][i] = O > 0.0 ? mixed / O : 0.0;
      carried += O * st.outflow[t][i];
    }
    QBb[t][i] = ZoneOutflow(list_[t].baseflowZones[i]);
    // The glacier runoff in Qg[0] carries no tracer.
    const double total = QBb[0][i] * QBb[t][i] + carried;
    // Dividing by the whole of Qg[0] lets water without tracer dilute the result: a total of 30 in
    // a runoff of 10 gives 3.
    Qg[t][i] = Qg[0][i] > 0.0 ? total / Qg[0][i] : 0.0;
  }
}

void SoilTracers::AppendPointRows(const SoilTracersHost& host, long hour, long day, long month,
                                  long year) {
  const int row = host.controlRow, col = host.controlCol;
  const int n = host.grids.layers;
  const double* theta = host.grids.Find("theta")->stack[row][col];
  const soil_table_entry& soil =
      (*host.grids.module.parameterTables
            .soilTable)[static_cast<std::size_t>(host.soilTypes[row][col])];
  for (std::size_t t = 1; t < list_.size(); ++t) {
    SoilTracer& tracer = list_[t];
    if (!tracer.point) continue;
    const double* v = tracer.stack[row][col];
    PointTableRow& out = tracer.point->Append(year, month, day, hour);
    for (int k = 1; k <= n; ++k) {
      double value = v[k];
      // For a tracer that does not evaporate, the layer's amount is divided by the layer's water.
      // Thickness 0.3 and theta 0.2 make 60, so an amount of 120 is written as 2. Layers with
      // theta of 1e-5 or less get the marker value, and other tracers are written as they stand.
      if (tracer.definition->evaporating == 0)
        value = theta[k] > 1e-5 ? v[k] / (soil.thickness[PointLevel(k)] * 1000.0 * theta[k])
                                : kNoWaterPointValue;
      out.values[PointLevel(k)] = value;
    }
  }
}

// With fullOnly only full buffers are written; without it partly filled ones are too.
void SoilTracers::FlushPointTables(bool fullOnly, int layers, diagstream* log) {
  for (SoilTracer& tracer : list_)
    if (tracer.point && (!fullOnly || tracer.point->Full()))
      FlushPointTable(*tracer.point, 1, layers, layers, log);
}

void SoilTracers::Clear(bool write, int layers, diagstream* log) {
  // Must come before the reset below, which drops the buffers with any rows not yet written.
  if (write) FlushPointTables(false, layers, log);
  for (SoilTracer& tracer : list_) {
    tracer.point.reset();
    tracer.statistics.Free();
  }
}

} // namespace torrix
