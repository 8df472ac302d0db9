// The grid contract: the grids a module asks for found in one pass with the lookup its role
// calls for, every missing input in one message, a family member by its number, the row view,
// and no input registered as the module's own.
#include "core/gridcontract.h"

#include "core/gridtable.h"
#include "core/modelobject.h"
#include "core/modulekit.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using torrix::GridRole;
using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

// The values double as row numbers of kProbeGrids, so an id also finds its spec by position. count
// stays last: a loop over the ids runs from 0 to count - 1, here six grids.
enum class Probe { rain, warmth, wind, layer, depth, melt, count };
// Between them the rows show a plain input, an input with two alternative names, optional grids, a
// family whose {} takes a number, and a grid the module owns.
constexpr std::array<torrix::GridSpec, 6> kProbeGrids{{
    torrix::Grid(Probe::rain, "precipitation", "mm", GridRole::input),
    torrix::Grid(Probe::warmth, "corr_temperature", "degC", GridRole::input, "temperature",
                 "temperature_14"),
    torrix::Grid(Probe::wind, "wind_speed", "m/s", GridRole::optional),
    torrix::Grid(Probe::layer, "pot_transpiration{}", "mm", GridRole::input),
    torrix::Grid(Probe::depth, "thaw_depth", "m", GridRole::optional),
    torrix::Grid(Probe::melt, "melt", "mm", GridRole::owned),
}};
// Guards the order at compile time: the tests take kProbeGrids[0] for an input and kProbeGrids[5]
// for the owned grid, so a row moved away from its id would change what they check.
static_assert(torrix::InIdOrder(kProbeGrids));

// Both {} take the same list of names. Blanks and line breaks count, since the message is compared
// as a whole.
constexpr const char* kNeededMessage =
    "\n---------------- !!! ERROR !!!  --------------------------\n{} not found in memory,\n"
    "These data are needed within consumer \nif they are interpolated data, please specify an "
    "interpolator for\n{} in the control file or read it in as a standardfile,\n"
    "-----------------------------------------------------------\n";

// Replaces until no {} is left, so Needed("precipitation") puts the name in both places. A name
// that still held {} would be found again without end: pass family members with their number, such
// as pot_transpiration1.
std::string Needed(const std::string& names) {
  std::string text = kNeededMessage;
  for (std::size_t at; (at = text.find("{}")) != std::string::npos;)
    text.replace(at, 2, names);
  return text;
}

// A consumer whose grid table holds the registered names in entries 1, 2, ... (a stack: the
// name after "[stack]"); every grid is the same one-cell matrix.
struct Consumer {
  // Declared ahead of object, which takes its stream in its initializer: members are built in the
  // order of declaration.
  DiagCapture diag;
  modelobject object{diag.Stream(), "",      false,   false, "",     "",
                     nullptr,       nullptr, nullptr, 0,     nullptr};
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  // One cell reached through two pointers, so grid[0][0] is 1.5 and row 0 is the only row. The
  // pointers lead into this very object; a copy of a Consumer would point at the original's cell.
  double cell = 1.5, *row = &cell, **grid = &row;
  double*** stack = reinterpret_cast<double***>(&grid);

  explicit Consumer(const std::vector<std::string>& registered) {
    object.name = "consumer";
    object.gridTable = table.data();
    // Entry 0 stays empty and registered[k] goes to entry k + 1; the zone grid, named first in the
    // tests, thus sits in entry 1.
    for (std::size_t k = 0; k < registered.size(); ++k) {
      std::string name = registered[k];
      gridentry& e = table[k + 1];
      // The prefix has seven characters, which substr(7) drops. Such an entry gets a stack and no
      // matrix.
      if (name.rfind("[stack]", 0) == 0) {
        name = name.substr(7);
        e.stack = stack;
      } else {
        e.data = grid;
      }
      e.registryName = e.fileName = name;
    }
  }
};

TEST(GridContract, ResolvesWhatIsAskedOrNamesEveryMissingInputOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> registered;
    std::vector<std::pair<Probe, int>> needed; // a family member by number, else -1
    int code;
    std::string message;                         // the FATAL's text, when code != 0
    std::vector<std::pair<Probe, int>> resolved; // the grids that hold the matrix after
  };
  const Case cases[] = {
      {"inputs and an optional one present",
       {"[zone_grid]", "precipitation", "wind_speed"},
       {{Probe::rain, -1}, {Probe::wind, -1}},
       0,
       "",
       {{Probe::rain, -1}, {Probe::wind, -1}}},
      {"an optional grid absent is null, no failure",
       {"[zone_grid]", "precipitation"},
       {{Probe::rain, -1}, {Probe::wind, -1}},
       0,
       "",
       {{Probe::rain, -1}}},
      {"the first alternative present is taken",
       {"[zone_grid]", "temperature_14"},
       {{Probe::warmth, -1}},
       0,
       "",
       {{Probe::warmth, -1}}},
      {"a family member by its number",
       {"[zone_grid]", "pot_transpiration2"},
       {{Probe::layer, 2}},
       0,
       "",
       {{Probe::layer, 2}}},
      {"one input missing: the grid table's message",
       {"[zone_grid]", "wind_speed"},
       {{Probe::rain, -1}, {Probe::wind, -1}},
       33,
       Needed("precipitation"),
       {}},
      {"every missing input in one message, in the order asked",
       {"[zone_grid]"},
       {{Probe::layer, 1}, {Probe::wind, -1}, {Probe::rain, -1}, {Probe::warmth, -1}},
       33,
       Needed("pot_transpiration1, precipitation, corr_temperature or temperature or "
              "temperature_14"),
       {}},
      {"alternatives alone missing: the message for alternatives",
       {"[zone_grid]", "wind_speed"},
       {{Probe::warmth, -1}},
       33,
       "\n---------------- !!! ERROR !!!  ------------------------------------\nWether "
       "corr_temperature, temperature or temperature_14 \nwhere found in memory,\nOne of these "
       "data sets has to be present within consumer \nIf the data are to be interpolated, "
       "please specify an interpolatior for\ncorr_temperature, temperature or temperature_14 "
       "in the control file,\nor read it as a standard grid \n"
       "-----------------------------------------------------------------------\n",
       {}},
      // As every lookup of a needed grid: a stack's entry is found and gives no matrix; an
      // optional grid is looked for among grids only, and the search ends at the stack.
      {"a stack stands for no grid",
       {"[zone_grid]", "[stack]precipitation", "wind_speed"},
       {{Probe::rain, -1}, {Probe::wind, -1}},
       0,
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Consumer consumer(c.registered);
    torrix::GridSet<Probe> grids(kProbeGrids);
    for (const auto& [id, number] : c.needed)
      grids.Need(id, number);
    // The requests are complete before Resolve runs, which is what lets one message name several
    // missing inputs. ThrownCode gives 0 when nothing is thrown.
    EXPECT_EQ(ThrownCode([&] { grids.Resolve(consumer.object); }), c.code);
    if (c.code != 0) {
      // Exactly one line is expected, so a separate message per missing grid would fail here.
      EXPECT_EQ(consumer.diag.Lines(0), std::vector<std::string>{DiagCapture::Line(0, c.message)});
    } else {
      EXPECT_TRUE(consumer.diag.Lines(0).empty());
    }
    // Asks for 6 ids times 3 numbers, so what must stay null is checked too: with
    // pot_transpiration2 resolved, numbers -1 and 1 of that family give nullptr.
    for (int id = 0; id < static_cast<int>(Probe::count); ++id)
      for (int number : {-1, 1, 2}) {
        const bool held = std::find(c.resolved.begin(), c.resolved.end(),
                                    std::pair{static_cast<Probe>(id), number}) != c.resolved.end();
        EXPECT_EQ(grids.At(static_cast<Probe>(id), number), held ? consumer.grid : nullptr)
            << "grid " << id << " number " << number;
      }
  }
}

// A second resolve looks up only what was asked since; the row view reads every resolved grid
// at its row and leaves the others null.
TEST(GridContract, RowViewHoldsTheResolvedRows) {
  Consumer consumer({"[zone_grid]", "precipitation", "wind_speed"});
  torrix::GridSet<Probe> grids(kProbeGrids);
  grids.Need(Probe::rain);
  grids.Resolve(consumer.object);
  grids.Need(Probe::wind);
  grids.Resolve(consumer.object);
  // The owned grid is not looked up but handed over with Set; &meltRow serves as a grid with row 0
  // only.
  double melt = 4.0, *meltRow = &melt;
  grids.Set(Probe::melt, &meltRow);
  const auto view = grids.Row(0);
  EXPECT_EQ(view[Probe::rain], consumer.row);
  EXPECT_EQ(view[Probe::wind], consumer.row);
  EXPECT_EQ(view[Probe::melt], &melt);
  EXPECT_EQ(view[Probe::depth], nullptr);
  EXPECT_TRUE(grids.Has(Probe::wind));
  EXPECT_FALSE(grids.Has(Probe::warmth));
}

TEST(GridContract, ModuleRegistersItsOwnGridsOnly) {
  Consumer consumer({"[zone_grid]"});
  consumer.object.nrows = consumer.object.ncols = 1;
  consumer.object.firstRow = consumer.object.lastRow = 1;
  // Rows and columns count from 1, so a 1 x 1 grid needs index 1 and hence two elements in each
  // array.
  double zoneCells[2] = {0.0, 0.0}, *zoneRows[2] = {zoneCells, zoneCells};
  torrix::OwnedGrids owned(consumer.object);
  // Spec 0 is an input: Make refuses it with code 103, and the set must still be empty afterwards.
  EXPECT_EQ(ThrownCode([&] {
              owned.Make(kProbeGrids[0], "p.asc", 0, 1, 1, 0.0, torrix::OwnedGrids::Fill::ZoneCells,
                         zoneRows);
            }),
            103);
  EXPECT_TRUE(owned.empty());
  EXPECT_EQ(owned
                .Make(kProbeGrids[5], "melt.asc", 0, 1, 1, 0.0, torrix::OwnedGrids::Fill::ZoneCells,
                      zoneRows)
                .registryName,
            "melt");
  owned.Release();
}

TEST(GridContract, FamilyNamesTakeTheNumber) {
  EXPECT_EQ(torrix::MemberName("pot_transpiration{}", 3), "pot_transpiration3");
  // The number replaces {} wherever it stands in the name, with both its digits; a name without {}
  // comes back unchanged.
  EXPECT_EQ(torrix::MemberName("concflux_tracer_{}_irrigation", 12),
            "concflux_tracer_12_irrigation");
  EXPECT_EQ(torrix::MemberName("precipitation", 3), "precipitation");
}

} // namespace
