// How a module takes its share of the lake section that the application read once: whether the
// run has lakes for it, and each value it needs, refused as a missing control-file line.
#pragma once

#include "core/lakesettings.h"

class teilmodellklasse;

namespace torrix {

// Whether the run has a lake grid ("lake_codes"). Without one an INFO says that the lakes are off
// for the module, and *lakeSwitch keeps its value. With one the lake section and its switch must
// be there (else the set-up ends as for a missing control-file line), and *lakeSwitch takes it.
bool TakeLakeSwitch(teilmodellklasse& module, int* lakeSwitch);

// Ends the set-up as for a missing control-file line when the lake section lacks the value.
void RequireLakeValue(teilmodellklasse& module, LakeValue value);

// The lakes' pond grid ("ponding_storage", else "ponding_storage_top"); without either the
// set-up ends with kNoPondGridCode, since the lakes' level lives in it.
inline constexpr int kNoPondGridCode = 28;
double** LakePondGrid(teilmodellklasse& module);

} // namespace torrix
