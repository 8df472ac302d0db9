// The lake switch and the lake values a module needs, taken from the settings the application
// read once, with the messages every module gives for a missing grid, section or value.
#include "core/lakeswitch.h"

#include "core/diagstream.h"
#include "core/teilmod.h"

namespace torrix {

bool TakeLakeSwitch(teilmodellklasse& module, int* lakeSwitch) {
  if (module.FindGrid("lake_codes", false) <= 0) {
    *module.log << "INFO: no LAKE-grid was found in " << module.name << "\n"
                << "Lake modelling is switched off for " << module.name << ".\n"
                << "[end-entry]";
    return false;
  }
  if (!module.lakeSettings.present) module.ControlFileError(kLakeSection, "(EOF)");
  RequireLakeValue(module, LakeValue::Flow);
  *lakeSwitch = module.lakeSettings.flowControl;
  return true;
}

void RequireLakeValue(teilmodellklasse& module, LakeValue value) {
  if (!module.lakeSettings.Has(value))
    module.ControlFileError(LakeKey(value).c_str(), module.name.c_str());
}

double** LakePondGrid(teilmodellklasse& module) {
  int pond = module.FindGrid("ponding_storage", false);
  if (pond <= 0) pond = module.FindGrid("ponding_storage_top", false);
  if (pond <= 0) {
    *module.log << "FATAL: \n=======================================\n"
                << "!!!! ERROR !!!! \n\n"
                << "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
                << "\nboth grids as well as the MAXPOND grid must be present."
                << "\n\n=======================================\n"
                << "[end-entry]";
    throw kNoPondGridCode;
  }
  return module.gridTable[pond].data;
}

} // namespace torrix
