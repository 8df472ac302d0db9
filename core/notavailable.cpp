/*
 * Stops the set-up when a module that cannot run is switched on: one FATAL entry naming the
 * setting, its value and the file goes to the log, then the code is thrown as an int. The
 * constructor variant catches that throw and hands the code out through a status.
 */
#include "core/notavailable.h"

#include "core/diagstream.h"
#include "core/modulekit.h"
#include "core/teilmod.h"

namespace torrix {

void ModuleNotAvailable(diagstream* log, const std::string& moduleClass,
                        const std::string& switchKey, int value, const std::string& fileName,
                        int code) {
  *log << "FATAL: the module " << moduleClass << " is not available in this version of Torrix: \""
       << switchKey << "\" is " << value << " in " << fileName
       << "; only 0 (module off) is possible"
       << "[end-entry]";
  throw code;
}

void EndUnavailableModuleConstruction(int* status, teilmodellklasse& module,
                                      const std::string& moduleClass, int code) {
  // The file is closed before the switch is tested, because the throw would skip anything after
  // it.
  const int result = ConstructionCode([&] {
    module.CloseControlFile(); // still open only when the module is switched on
    if (module.flowControl != 0)
      ModuleNotAvailable(module.log, moduleClass,
                         "flow control parameter for " + module.sectionHeader, module.flowControl,
                         module.controlFileName, code);
  });
  if (status) *status = result;
}

} // namespace torrix
