// ModuleInputs: the grids a module takes from others, noted by name and looked up all at once,
// with one message that lists every name no module registered.
#include "core/moduleinputs.h"

#include "core/gridtable.h"
#include "core/modelobject.h"

namespace torrix {

void ModuleInputs::Take(const std::string& name, double*** target) {
  inputs_.push_back({name, target});
}

void ModuleInputs::Resolve(modelobject& module) const {
  std::vector<double**> found;
  std::string missing;
  for (const Input& input : inputs_) {
    const int index = module.FindGrid(input.name.c_str(), true);
    double** grid = index > 0 ? module.gridTable[index].data : nullptr;
    if (!grid) missing += (missing.empty() ? "" : ", ") + input.name;
    found.push_back(grid);
  }
  if (!missing.empty()) module.GridNotFound(missing);
  for (std::size_t k = 0; k < inputs_.size(); ++k)
    *inputs_[k].target = found[k];
}

std::vector<std::string> ModuleInputs::Names() const {
  std::vector<std::string> names;
  for (const Input& input : inputs_)
    names.push_back(input.name);
  return names;
}

} // namespace torrix
