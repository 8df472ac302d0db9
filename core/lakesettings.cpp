// The reader of the shared lake section "[lake_model]" (core/lakesettings.h).
#include "core/lakesettings.h"

#include "core/sectionreader.h"

#include <cstdio>

namespace torrix {

namespace {

const char* Label(LakeValue value) {
  switch (value) {
  case LakeValue::Flow:
    return "flow control parameter for ";
  case LakeValue::InitMethod:
    return "initialization method for ";
  case LakeValue::OpenWaterAlbedo:
    return "Albedo_OpenWater for ";
  case LakeValue::OpenWaterRoughness:
    return "z0_OpenWater for ";
  case LakeValue::ReadGrids:
    return "readgrids for ";
  }
  return "";
}

} // namespace

std::string LakeKey(LakeValue value) {
  return Label(value) + std::string(kLakeSection);
}

LakeSettings ReadLakeSettings(diagstream* log, const std::string& controlFileName) {
  LakeSettings lakes;
  // A file that cannot be opened holds no lakes; the modules that need them say so. The file is
  // only read: its close is not checked.
  ControlSection control(log, controlFileName, "lake_model", {.optional = true});
  if (!control.IsOpen()) return lakes;
  lakes.present = control.FindSection(kLakeSection, false);
  if (!lakes.present) return lakes;
  FILE* const file = control.File();
  const SectionReader reader = control.Reader();
  std::string line;
  // Each value in its line's order; the first one missing ends the reading.
  auto next = [&](ParameterTarget target, const char* format, std::string* place) {
    const long at = std::ftell(file);
    if (!reader.ReadParameterIfThere(file, format, target, line)) return false;
    if (place) *place = reader.ControlFilePlace(file, at);
    ++lakes.valuesRead;
    return true;
  };
  next(&lakes.flowControl, "%d", &lakes.flowPlace) &&
      next(&lakes.initMethod, "%d", &lakes.initMethodPlace) &&
      next(&lakes.openWaterAlbedo, "%lf", nullptr) &&
      next(&lakes.openWaterRoughness, "%lf", nullptr) && next(&lakes.readGrids, "%d", nullptr);
  return lakes;
}

} // namespace torrix
