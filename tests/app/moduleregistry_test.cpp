// The module registry: every walk in creation order, releases and destruction last made first,
// a module released by its own end-of-run operation released once.
#include "app/moduleregistry.h"

#include "core/runsettings.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::ContextFor;
using torrix::test::DiagCapture;

using Journal = std::vector<std::string>;

// A model object outside the time loop that notes what is done to it.
class Component : public modelobject {
public:
  Component(Journal& journal, const std::string& componentName)
      : modelobject(nullptr, "", false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr),
        journal(journal) {
    name = componentName;
  }
  ~Component() override { journal.push_back("destroy " + name); }
  void FlushBuffers() override { journal.push_back("flush " + name); }
  void DeleteModule() override { journal.push_back("delete " + name); }
  Journal& journal;
};

// A module of the time loop (without zones its base reads nothing) that notes the same.
class Module : public teilmodellklasse {
public:
  Module(Journal& journal, const torrix::ModuleContext& context)
      : teilmodellklasse(context, true), journal(journal) {}
  ~Module() override { journal.push_back("destroy " + name); }
  void FlushBuffers() override { journal.push_back("flush " + name); }
  void DeleteModule() override { journal.push_back("delete " + name); }
  void ClearTracers() override { journal.push_back("tracers " + name); }
  Journal& journal;
};

struct Modules {
  DiagCapture diag;
  torrix::RunSettings settings; // no zone table: the modules stay off
  Journal journal;
  std::unique_ptr<Component> defaults;
  std::unique_ptr<Module> snow;
  std::unique_ptr<Component> output;
  std::unique_ptr<Module> routing;
  ModuleRegistry registry;

  Modules() {
    defaults = std::make_unique<Component>(journal, "defaults");
    registry.Add(defaults);
    snow = std::make_unique<Module>(journal, ContextFor(diag.Stream(), "snow", "", settings));
    registry.Add(snow);
    output = std::make_unique<Component>(journal, "output");
    registry.Add(output);
    routing = std::make_unique<Module>(journal, ContextFor(diag.Stream(), "routing", "", settings));
    registry.Add(routing);
  }
};

TEST(ModuleRegistry, WalksInCreationOrder) {
  Modules m;
  EXPECT_EQ(m.registry.size(), 4u);
  m.registry.ForEach([](modelobject& module) { module.FlushBuffers(); });
  m.registry.ForEachTimeStepped([](teilmodellklasse& module) { module.ClearTracers(); });
  EXPECT_EQ(m.journal, (Journal{"flush defaults", "flush snow", "flush output", "flush routing",
                                "tracers snow", "tracers routing"}));
}

TEST(ModuleRegistry, ReleasesAndDestroysLastMadeFirst) {
  Modules m;
  // The routing ends by its own operation; the rest is released once, last made first.
  m.routing->DeleteModule();
  m.registry.MarkReleased(m.routing.get());
  m.registry.ReleaseRest();
  m.registry.ReleaseRest();
  m.registry.Clear();
  EXPECT_EQ(m.journal,
            (Journal{"delete routing", "delete output", "delete snow", "delete defaults",
                     "destroy routing", "destroy output", "destroy snow", "destroy defaults"}));
  EXPECT_EQ(m.registry.size(), 0u);
  EXPECT_EQ(m.defaults, nullptr);
  EXPECT_EQ(m.snow, nullptr);
  EXPECT_EQ(m.output, nullptr);
  EXPECT_EQ(m.routing, nullptr);
}

TEST(ModuleRegistry, DestroysWhatIsLeftWhenItGoes) {
  Journal journal;
  auto first = std::make_unique<Component>(journal, "first");
  auto second = std::make_unique<Component>(journal, "second");
  {
    ModuleRegistry registry;
    registry.Add(first);
    registry.Add(second);
  }
  EXPECT_EQ(journal, (Journal{"destroy second", "destroy first"}));
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
}

} // namespace
