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
#include <utility>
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

// A module that gives a count (read when it is taken) and takes its hand-overs at the places
// it is given, noting each in the journal with what it took.
class HandingModule : public Module {
public:
  HandingModule(Journal& journal, const torrix::ModuleContext& context,
                std::vector<std::pair<torrix::HandOverTime, int>> places)
      : Module(journal, context), places(std::move(places)) {}
  void GiveHandOvers(torrix::HandOvers& handOvers) {
    handOvers.Give<int>(name + " count", [this] { return count; });
  }
  std::vector<torrix::HandOver> HandOversTaken() {
    std::vector<torrix::HandOver> taken;
    for (const auto& [time, place] : places)
      taken.push_back({time, place, "place " + std::to_string(place),
                       [this, place](const torrix::HandOvers& given) {
                         journal.push_back(name + " " + std::to_string(place) + " takes " +
                                           std::to_string(given.Take<int>(taking, name)));
                       }});
    return taken;
  }
  int count = 0;
  std::string taking = "snow count"; // the name it takes
  std::vector<std::pair<torrix::HandOverTime, int>> places;
};

TEST(ModuleRegistry, HandOversRunInTheOrderOfTheirPlacesReadingTheGiverThen) {
  using enum torrix::HandOverTime;
  DiagCapture diag;
  torrix::RunSettings settings;
  Journal journal;
  auto context = [&](const char* section) {
    return ContextFor(diag.Stream(), section, "", settings);
  };
  // The snow, made first, takes last; of two equal places the one made first goes first.
  auto snow = std::make_unique<HandingModule>(journal, context("snow"),
                                              std::vector{std::pair{modelMade, 30}});
  auto soil = std::make_unique<HandingModule>(journal, context("soil"),
                                              std::vector{std::pair{modelMade, 20},
                                                          std::pair{beforeTracerGrids, 10},
                                                          std::pair{modelMade, 10}});
  auto routing = std::make_unique<HandingModule>(journal, context("routing"),
                                                 std::vector{std::pair{modelMade, 20}});
  ModuleRegistry registry;
  registry.Add(snow);
  registry.Add(soil);
  registry.Add(routing);
  EXPECT_EQ(registry.HandOverOrder(beforeTracerGrids), (Journal{"soil: place 10"}));
  EXPECT_EQ(registry.HandOverOrder(modelMade),
            (Journal{"soil: place 10", "soil: place 20", "routing: place 20", "snow: place 30"}));

  snow->count = 1;
  registry.HandOver(beforeTracerGrids, diag.Stream());
  // What a giver offers is read when it is taken, not when the giver was entered.
  snow->count = 2;
  registry.HandOver(modelMade, diag.Stream());
  EXPECT_EQ(journal, (Journal{"soil 10 takes 1", "soil 10 takes 2", "soil 20 takes 2",
                              "routing 20 takes 2", "snow 30 takes 2"}));
  EXPECT_EQ(registry.Given().Take<int>("routing count", "the test"), 0);
}

TEST(ModuleRegistry, AHandOverThatNobodyGivesOrOfAnotherTypeStops) {
  struct Case {
    const char* what;
    std::string taking;
    const char* message;
  };
  const Case cases[] = {
      {"a name nobody gives", "snow cuont", "no module gives it"},
      {"a name given as another type", "solid snow", "its giver gives it as another type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiagCapture diag;
    torrix::RunSettings settings;
    Journal journal;
    auto snow = std::make_unique<HandingModule>(
        journal, ContextFor(diag.Stream(), "snow", "", settings),
        std::vector{std::pair{torrix::HandOverTime::modelMade, 10}});
    snow->taking = c.taking;
    ModuleRegistry registry;
    registry.Add(snow);
    struct Giver : Component {
      using Component::Component;
      void GiveHandOvers(torrix::HandOvers& handOvers) {
        handOvers.Give<double**>("solid snow", [] { return static_cast<double**>(nullptr); });
      }
    };
    auto giver = std::make_unique<Giver>(journal, "giver");
    registry.Add(giver);
    EXPECT_EQ(torrix::test::ThrownCode(
                  [&] { registry.HandOver(torrix::HandOverTime::modelMade, diag.Stream()); }),
              torrix::kHandOverMissingCode);
    const std::vector<std::string> fatal = diag.Lines(0);
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_NE(fatal[0].find("snow takes"), std::string::npos) << fatal[0];
    EXPECT_NE(fatal[0].find(c.taking), std::string::npos) << fatal[0];
    EXPECT_NE(fatal[0].find(c.message), std::string::npos) << fatal[0];
  }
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
  // The start-state WARNING names them in this order, the soil model's start deciding.
  Names sections;
  for (const torrix::StartStateNote& note : modules.StartStateNotes())
    sections.push_back(note.section);
  EXPECT_EQ(sections, (Names{"[unsatzon_model]", "[snow_model]", "[interception_model]",
                             "[groundwater_flow]"}));
}

TEST(ModuleRegistry, TheApplicationsHandOversKeepTheModelsOrder) {
  // Who takes what from whom, in the order of the model: a module's input chosen after the
  // interception's order, the routing's network connected after its runoff, the irrigation
  // taking the routing's arrays once the network exists, the state file's blocks read last.
  AppRun run(ApplicationControl());
  ASSERT_EQ(run.Build(), 0);
  using Names = std::vector<std::string>;
  const ModuleRegistry& modules = run.app->modules;
  EXPECT_EQ(modules.HandOverOrder(torrix::HandOverTime::beforeTracerGrids),
            (Names{"unsatzon_model: groundwater on"}));
  EXPECT_EQ(
      modules.HandOverOrder(torrix::HandOverTime::modelMade),
      (Names{
          "precipitation_correction: highest elevation",
          "evapotranspiration: radiation correction grid", "snow_model: radiation correction grid",
          "evapotranspiration: solid snow storage, snow method", "snow_model: interception first",
          "SiltingUpModel: interception first", "unsatzon_model: interception first",
          "routing_model: interception first", "evapotranspiration: interception evaporation",
          "evapotranspiration: soil sub-steps", "SurfaceRoutingModel: QBb, kelsqd, kelsqi",
          "unsatzon_model: surface routing on", "routing_model: Qg, irrigation withdrawal",
          "groundwater_flow: river link records", "routing_model: river link records, state file",
          "irrigation: river link records, Qg, tracer storage, maxirrig, routing targets, abfrel",
          "groundwater_flow: Qg", "snow_model: Qg, glacier runoff, state file"}));
}

} // namespace
