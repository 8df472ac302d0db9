// unsatzonmodellklasse: the flow-time zones of the runoff concentration and the first base flow,
// made by InitTracerGrids, and the move of the zones at the start of a step.
#include "core/diagstream.h"
#include "core/zonalstatistic.h"
#include "soil/unsatzon.h"

void unsatzonmodellklasse::ShiftFlowTimeZones() {
  for (torrix::FlowTimeTable* table : {&zoneFZT_QD, &zoneFZT_QI})
    for (auto& tracer : *table)
      for (std::vector<zonerecord>& subbasin : tracer)
        torrix::ShiftFlowTimeZones(subbasin);
}

zonalstatistic* unsatzonmodellklasse::StatisticsTable(const std::string& key) {
  for (OwnedStatistics& s : statistics_)
    if (s.key == key) return s.table.get();
  return nullptr;
}
