// Features that this version of Torrix does not hold yet.
//
// Every module of the model is held; a setting that asks one of them for something this
// version does not do (a method number, tracers in a module that does not carry them yet) ends
// the set-up with a FATAL message naming the setting and the code below.
#pragma once

namespace torrix {

// A feature of a module that this version holds, not yet available (e.g. a method number).
constexpr int kNotAvailableFeature = 1100;

} // namespace torrix
