// ModuleContext: what the application hands every module when it makes it, in one record.
//
// A module's constructor takes its status and this context, and a module that needs more
// (the routing the soil model's storage read control, the precipitation correction the
// meteorological inputs) adds it after the context:
//
//   schneemodellklasse(int* status, const torrix::ModuleContext& context);
//
// The status keeps the model's way of reporting a failed construction: 0, the code of the
// failure, or 103 for any exception that is no int; a failure of the module base is thrown.
// Nothing in the context is owned by the module: the stream, the statistics registry and the
// run settings (with the grid table, tables and lists they point to) belong to the
// application and outlive every module. The decomposition comes with the run settings (the
// owner grid "MPIRegions" and the strip table "MPIHelper"), which the module base keeps in
// its partition: no module looks either up by name. The application makes one context per module
// (ModellApplication::Context); the modules of the soil model's zone table get run settings
// that carry that table.
#pragma once

#include "core/lakesettings.h"
#include "core/statisticsregistry.h"

#include <string>

class diagstream;

namespace torrix {

struct RunSettings;

struct ModuleContext {
  diagstream* log = nullptr;                          // every message of the module
  statisticsregistry* registry = nullptr;             // the open statistics tables
  int registryCapacity = kStatisticsRegistryCapacity; // records of the registry in use
  std::string section;                                // the module's section name, without brackets
  std::string controlFileName;                        // the preprocessed control file ("%s_%d.$$$")
  const RunSettings* settings = nullptr;              // the shared run settings; never null
  LakeSettings lakes;                                 // "[lake_model]", read once for all
};

} // namespace torrix
