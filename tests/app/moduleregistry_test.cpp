// The module registry: every walk in creation order, releases and destruction last made first,
// a module released by its own end-of-run operation released once; the tracer list and the
// blocks of the state file in the order of the model.
#include "app/moduleregistry.h"

#include "app/modapuzr.h"
#include "core/runsettings.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::ApplicationControl;
using torrix::test::AppRun;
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

// A module of the time loop that writes its state block in FinishModel, like the soil model,
// and may fail to.
class FinishingModule : public Module {
public:
  using Module::Module;
  void FinishModel(bool append) {
    journal.push_back("finish " + name + (append ? " append" : " start"));
    if (failure != 0) throw failure;
  }
  int failure = 0;
};

// The modules of the state file, entered in the model's creation order with its places (and a
// module without roles between them); snow and routing write their blocks in DeleteModule.
struct StateModules {
  DiagCapture diag;
  torrix::RunSettings settings;
  Journal journal;
  std::unique_ptr<Module> snow;
  std::unique_ptr<Module> interception;
  std::unique_ptr<FinishingModule> soil;
  std::unique_ptr<FinishingModule> surface;
  std::unique_ptr<Module> routing;
  ModuleRegistry registry;

  StateModules() {
    auto context = [&](const char* section) {
      return ContextFor(diag.Stream(), section, "", settings);
    };
    snow = std::make_unique<Module>(journal, context("snow"));
    registry.Add(snow, {.tracerPlace = 2, .statePlace = 4});
    interception = std::make_unique<Module>(journal, context("interception"));
    registry.Add(interception, {.tracerPlace = 1});
    soil = std::make_unique<FinishingModule>(journal, context("soil"));
    registry.Add(soil, {.statePlace = 2});
    surface = std::make_unique<FinishingModule>(journal, context("surface"));
    registry.Add(surface, {.statePlace = 3});
    routing = std::make_unique<Module>(journal, context("routing"));
    registry.Add(routing, {.statePlace = 1});
  }
};

TEST(ModuleRegistry, WritesEachStateBlockOnceAppendingAfterAModuleThatIsOn) {
  struct Case {
    const char* what;
    std::vector<std::string> on; // modules switched on
    Journal expected;
  };
  const Case cases[] = {
      {"routing on: the soil model appends",
       {"routing"},
       {"delete routing", "finish soil append", "finish surface append", "delete snow"}},
      {"routing off, soil on: the surface routing appends",
       {"soil"},
       {"delete routing", "finish soil start", "finish surface append", "delete snow"}},
      {"surface routing and snow on: the surface routing starts the file",
       {"surface", "snow"},
       {"delete routing", "finish soil start", "finish surface start", "delete snow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StateModules m;
    m.registry.ForEachTimeStepped([&](teilmodellklasse& module) {
      if (std::find(c.on.begin(), c.on.end(), module.name) != c.on.end()) module.flowControl = 1;
    });
    m.registry.WriteStateBlocks();
    EXPECT_EQ(m.journal, c.expected);
    // The modules whose blocks are written are released there, never a second time.
    m.journal.clear();
    m.registry.ReleaseRest();
    EXPECT_EQ(m.journal, Journal{"delete interception"});
  }
}

TEST(ModuleRegistry, AFailedStateBlockEndsTheRunAfterEveryBlockWithTheFirstCode) {
  StateModules m;
  m.soil->failure = 64;
  m.surface->failure = 65;
  int code = 0;
  try {
    m.registry.WriteStateBlocks();
  } catch (int thrown) {
    code = thrown;
  }
  EXPECT_EQ(code, 64);
  EXPECT_EQ(m.journal, (Journal{"delete routing", "finish soil start", "finish surface start",
                                "delete snow"}));
}

template <class Object> std::vector<std::string> NamesOf(const std::vector<Object*>& objects) {
  std::vector<std::string> names;
  for (const Object* object : objects)
    names.push_back(object->name);
  return names;
}

TEST(ModuleRegistry, TheApplicationsTracerListAndStateBlocksKeepTheModelsOrder) {
  // The tracer grids take their grid-table entries in this order (the routing makes its own);
  // the state file holds its blocks in this one.
  AppRun run(ApplicationControl());
  ASSERT_EQ(run.Build(), 0);
  using Names = std::vector<std::string>;
  const ModuleRegistry& modules = run.app->modules;
  EXPECT_EQ(NamesOf(modules.TracerModules()),
            (Names{"irrigation", "snow_model", "interception_model", "SiltingUpModel",
                   "groundwater_flow", "unsatzon_model", "SurfaceRoutingModel"}));
  EXPECT_EQ(NamesOf(modules.StateModules()),
            (Names{"routing_model", "unsatzon_model", "SurfaceRoutingModel", "snow_model"}));
}

} // namespace
