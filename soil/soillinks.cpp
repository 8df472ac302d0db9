// The soil model's runoff tables allocated and released, a table handed to another module only
// when it exists, and the choice of its water-input grid.
#include "soil/soillinks.h"

#include "core/diagstream.h"
#include "core/modelobject.h"

namespace torrix {

void SoilModelTables::Allocate(int tracers, int subbasins, bool groundwaterActive) {
  for (SubbasinFlowTableStore* table : {&Qg, &QD, &QI, &QBb, &QDStorage, &QIStorage})
    table->Allocate(tracers, subbasins);
  // One entry more than the count, since index 0 is kept too: 3 subbasins give entries 0 to 3.
  glacierRunoff.assign(static_cast<std::size_t>(subbasins) + 1, 0.0);
  // Emptied first, so that allocating again without groundwater leaves no old records and
  // RiverLinks() returns null.
  riverLinks.clear();
  if (groundwaterActive)
    riverLinks.assign(static_cast<std::size_t>(subbasins) + 1, riverlinkrecord{});
}

void SoilModelTables::Release() {
  for (SubbasinFlowTableStore* table : {&Qg, &QD, &QI, &QBb, &QDStorage, &QIStorage})
    table->Release();
  glacierRunoff.clear();
  // From here RiverLinks() returns null, and pointers it gave out earlier are no longer valid.
  riverLinks.clear();
  riverLinks.shrink_to_fit();
}

subbasinflowtable CheckedFlowTable(bool moduleActive, subbasinflowtable table, const char* name,
                                   diagstream* log) {
  // Tested before the table, so a module that is off yields null even if its table was never
  // allocated.
  if (!moduleActive) return nullptr;
  // The pointer comes first because row 0 cannot be read through a null table.
  if (table != nullptr && table[0] != nullptr) return table;
  *log << "FATAL: " << name << (table != nullptr ? "[0]" : "")
       << " not initialized (may be, tracer module not linked? -> programmers error!)"
       << "[end-entry]";
  throw 57;
}

std::array<const char*, 3> InputGridCandidates(bool interceptionBeforeSnow) {
  // When both leading grids exist, this flag alone decides which is used; precipitation is the
  // last resort.
  if (interceptionBeforeSnow) return {"snowcover_outflow", "throughfall0", "precipitation"};
  return {"throughfall0", "snowcover_outflow", "precipitation"};
}

int FindInputGrid(modelobject& object, bool interceptionBeforeSnow) {
  const std::array<const char*, 3> names = InputGridCandidates(interceptionBeforeSnow);
  return object.GetGridIndexOf3(names[0], names[1], names[2]);
}

} // namespace torrix
