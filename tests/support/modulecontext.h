// The context a test hands a module, as the application makes it (core/modulecontext.h), with
// the lake section of its control file read as the application reads it.
#pragma once

#include "core/modulecontext.h"
#include "core/runsettings.h"

#include <string>

namespace torrix::test {

inline ModuleContext ContextFor(diagstream* log, const std::string& section,
                                const std::string& controlFileName, const RunSettings& settings,
                                statisticsregistry* registry = nullptr) {
  ModuleContext context;
  context.log = log;
  context.registry = registry;
  context.section = section;
  context.controlFileName = controlFileName;
  context.settings = &settings;
  context.lakes = ReadLakeSettings(log, controlFileName);
  return context;
}

} // namespace torrix::test
