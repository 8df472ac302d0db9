// What the modules hand each other at set-up, each by its name: a giver offers a value (read
// from it when a taker takes it, so that the taker sees the giver as it is at that moment), and a
// taker's hand-overs run at their places in the order of the model.
//
// A module that gives has GiveHandOvers(HandOvers&); a module that takes has HandOversTaken(),
// the list of its hand-overs with their places. The module registry (app/moduleregistry.h) finds
// both when the module is entered and runs the hand-overs of every module in the order of their
// places, so that a hand-over is written in the module that makes it and nowhere else. The
// modules never see each other: a giver and its takers share only the name and the type.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <string>
#include <utility>

class diagstream;

namespace torrix {

// The code of a hand-over taken that no module gives, or gives as another type.
inline constexpr int kHandOverMissingCode = 33;

class HandOvers {
public:
  // Where the message of a hand-over that nobody gives goes.
  void SetLog(diagstream* diagnostics) { log = diagnostics; }

  // Offers what value returns under name; a later offer of the same name replaces it.
  template <class T> void Give(const std::string& name, std::function<T()> value) {
    given[name] = std::move(value);
  }
  // The value offered under name, read now; taker names the module in the message of a name
  // that nobody gives (or gives as another type): "FATAL: ...", then kHandOverMissingCode.
  template <class T> T Take(const std::string& name, const std::string& taker) const {
    const auto offer = given.find(name);
    if (offer == given.end()) Refuse(name, taker, "no module gives it");
    const auto* value = std::any_cast<std::function<T()>>(&offer->second);
    if (!value) Refuse(name, taker, "its giver gives it as another type");
    return (*value)();
  }
  void Clear() { given.clear(); }

private:
  [[noreturn]] void Refuse(const std::string& name, const std::string& taker,
                           const char* why) const;
  diagstream* log = nullptr;
  std::map<std::string, std::any> given;
};

// When a hand-over runs: before the modules make their tracer grids (a switch the taker needs
// for them), or once every module is made.
enum class HandOverTime { beforeTracerGrids, modelMade };

// One hand-over a module takes: at its place among all hand-overs of its time (the places of
// every module form one sequence, the order of the model), what it takes (for the list of the
// order), and the taking.
struct HandOver {
  HandOverTime time = HandOverTime::modelMade;
  int place = 0;
  std::string what;
  std::function<void(const HandOvers&)> take;
};

} // namespace torrix
