// Modules that this version of Torrix does not hold yet.
//
// The application creates, links, runs and releases every module of the model in a fixed
// order, whether the control file switches it on or off. A module not yet held by this version
// stands in as a class with the module's name and operations, built on the module base: it
// reads the flow control of its section as every module does, and switched off it does what
// every inactive module does, nothing. Switched on, its constructor closes the control file,
// writes one FATAL message naming the module, the key, the value read and the control file,
// and fails with the module's own code below, so that the set-up ends before anything runs.
//
// Codes of a module switched on that this version does not hold (in the order of creation;
// 1101 to 1106, 1108, 1109, 1111 and 1112 belonged to the corrections, evapotranspiration, snow,
// interception, the soil model, the surface routing, groundwater and the routing, which this
// version holds, and are not given again):
//   1107 siltingupclass             [SiltingUpModel]
//   1110 irrigationclass            [irrigation]
// (1100 is a feature of a built module or of the program that is not available yet.)
#pragma once

#include <string>

class diagstream;
class teilmodellklasse;

namespace torrix {

// A feature of a module that this version holds, not yet available (e.g. a method number).
constexpr int kNotAvailableFeature = 1100;
constexpr int kNotAvailableSiltingUp = 1107;
constexpr int kNotAvailableIrrigation = 1110;

// Writes "FATAL: the module <moduleClass> is not available in this version of Torrix:
// "<switchKey>" is <value> in <fileName>; only 0 (module off) is possible" and throws code.
[[noreturn]] void ModuleNotAvailable(diagstream* log, const std::string& moduleClass,
                                     const std::string& switchKey, int value,
                                     const std::string& fileName, int code);

// The whole constructor body of a module that this version does not hold, after the module
// base has read its section: closes the control file and, when the flow control is not 0,
// fails with ModuleNotAvailable. *status (when given) becomes 0, the code of the failure, or
// 103 for any other exception.
void EndUnavailableModuleConstruction(int* status, teilmodellklasse& module,
                                      const std::string& moduleClass, int code);

} // namespace torrix
