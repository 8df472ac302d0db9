// ModuleInputs: the grids a module takes from other modules, named once while the model is set
// up and looked up once when every module exists.
//
// A module names each such grid with Take (in its constructor, or where the application links
// it to the module that makes the grid); the application resolves the names of every module
// after the links (ModellApplication::ResolveModuleInputs), before the first step. A name that no
// module registered is a set-up failure that lists every missing name of the module at once,
// instead of a lookup in the time loop that stops at the first one or, for a grid looked for
// until it exists, a misspelt name that means "none" without a word.
//
// Use, in a module that adds the interception's evaporation when the interception runs:
//
//   inputs.Take("interception_evaporation0", &interceptionEvaporation);
#pragma once

#include <string>
#include <vector>

class modelobject;

namespace torrix {

// The code of a grid that is needed and not in the grid table (as every grid lookup's).
constexpr int kGridNotFoundCode = 33;

class ModuleInputs {
public:
  // target receives the matrix of the grid registered under name when the inputs are resolved.
  void Take(const std::string& name, double*** target);
  // Looks every name up in module's grid table (the first entry of that name, as every lookup).
  // Names without a grid: one FATAL message, the grid-lookup message with the missing names
  // joined by ", " and the module's name, then kGridNotFoundCode; no target is set then.
  void Resolve(modelobject& module) const;
  // The names taken, in the order they were taken.
  std::vector<std::string> Names() const;

private:
  struct Input {
    std::string name;
    double*** target;
  };
  std::vector<Input> inputs_;
};

} // namespace torrix
