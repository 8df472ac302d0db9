// SubbasinFlowTableStore: a flow table's rows (the water and each tracer) over the subbasins,
// allocated zeroed and released.
#include "core/subbasintables.h"

namespace torrix {

void SubbasinFlowTableStore::Allocate(int tracers, int subbasins) {
  Release();
  const std::size_t rows = static_cast<std::size_t>(tracers) + 1;
  columns_ = subbasins + 1;
  values_.assign(rows * static_cast<std::size_t>(columns_), 0.0);
  rows_.resize(rows);
  for (std::size_t t = 0; t < rows; ++t)
    rows_[t] = values_.data() + t * columns_;
}

void SubbasinFlowTableStore::Release() {
  rows_.clear();
  rows_.shrink_to_fit();
  values_.clear();
  values_.shrink_to_fit();
  columns_ = 0;
}

} // namespace torrix
