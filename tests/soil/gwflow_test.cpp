// The groundwater module's shell on a basin of 4 x 5 cells made here (its grids in the grid table
// by hand, no soil model): the section as read, every failure of the set-up with its code and
// message, the pond-flag line, the grids it registers and their start values, heads read from
// files, the control-point table, a whole sub-step with its balance, and the progress entry.
// The expected values are worked out by hand from the fixture's numbers in the comments.
#include "core/gridtable.h"
#include "core/memory_handling.h"
#include "core/runsettings.h"
#include "core/tracerdefinition.h"
#include "soil/groundwater/gwflow.h"
#include "tables/soiltable.h"
#include "tests/soil/gwflowbasin.h"
#include "tests/support/appcontrol.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"
#include "tests/support/settingcases.h"
#include "tests/support/setupfixture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::Replaced;
using torrix::test::WriteFile;

using torrix::test::Distance;
using torrix::test::Elevation;
using torrix::test::GroundwaterBasin;
using torrix::test::InBasin;
using torrix::test::kCols;
using torrix::test::kNodata;
using torrix::test::kRows;

// Each edit moves a value away from the fixture's text, so a field filled from the neighbouring
// line shows up. The two grid codes get different numbers, 21 for the heads of layer 2 and 33 for
// the y flux of layer 1, which also proves that the per-layer lines land in the right layer.
TEST(GroundwaterSetUp, SectionAsRead) {
  GroundwaterBasin b(2);
  std::string control = b.Section();
  control = Replaced(control, "0 0      control", "1 5      control");
  control = Replaced(control, "1        sor-parameter", "-0.5     sor-parameter");
  control = Replaced(control, "h2.asc   heads\n0", "h2.asc   heads\n21");
  control = Replaced(control, "qy1.asc   y\n0", "qy1.asc   y\n33");
  int status = -1;
  auto g = b.Make(control, &status);
  ASSERT_EQ(status, 0);
  const torrix::GroundwaterSettings& s = g->settings;
  EXPECT_EQ(g->method, 2);
  EXPECT_EQ(s.maxiter, 200);
  EXPECT_EQ(s.maxerrorAllowed, 1e-12);
  EXPECT_EQ(s.alpha, 1.0);
  EXPECT_EQ(s.sorParameter, -0.5);
  EXPECT_EQ(g->adaptive, 1);
  EXPECT_EQ(s.layerCount, 2);
  EXPECT_EQ(s.controlRow, 1);
  EXPECT_EQ(s.controlColumn, 5);
  // The control-point file is stored with the output directory in front of it, while the grid file
  // names below stay as the control text gives them.
  EXPECT_EQ(s.controlPointFile, b.dir.Path() + "/gwcp.txt");
  EXPECT_EQ(s.pondFlag, 1);
  // Layers are counted from 1, so two layers need three entries and layers[2] is the second layer.
  ASSERT_EQ(s.layers.size(), 3u);
  EXPECT_EQ(s.layers[2].heads, "h2.asc");
  EXPECT_EQ(s.layers[2].oldHeads, "h2_old.asc");
  EXPECT_EQ(s.layers[2].headsCode, 21);
  EXPECT_EQ(s.layers[1].yFlux, "qy1.asc");
  EXPECT_EQ(s.layers[1].yFluxCode, 33);
  EXPECT_EQ(s.layers[2].balance, "bal2.asc");
  EXPECT_EQ(g->controlFile, nullptr);
  // The sub-step of the solve: 60 min in two sub-steps.
  EXPECT_EQ(g->aquifer.settings.dt, 1800.0);
  g->DeleteModule();
}

// The suffix goes in front of the last dot of the file name, so heads.layer1.bin becomes
// heads.layer1_old.bin, and a name without a dot gets it at the end. A dot in the directory part
// does not count: gw.d/h1 must become gw.d/h1_old, not gw_old.d/h1.
TEST(GroundwaterSetUp, OldHeadFileNames) {
  const struct {
    const char* heads;
    const char* old;
  } cases[] = {{"h1.asc", "h1_old.asc"},
               {"head1", "head1_old"},
               {"gw/heads.layer1.bin", "gw/heads.layer1_old.bin"},
               {"gw.d/h1", "gw.d/h1_old"},
               {"./h1.asc", "./h1_old.asc"}};
  for (const auto& c : cases)
    EXPECT_EQ(torrix::OldHeadFileName(c.heads), c.old) << c.heads;
}

// A failure of the set-up: the control text changed, or the basin.
struct SetUpFailure {
  const char* what;
  int layers;
  // Applied one after the other, each to the text the edit before it left.
  std::vector<std::pair<std::string, std::string>> edits; // of the control text
  // Runs before the set-up and before the grid names are noted, so grids it adds or renames belong
  // to the state the set-up has to leave behind.
  std::function<void(GroundwaterBasin&)> basin;           // of the grids; may be empty
  int code;
  // A part of the expected diagnostic text. In the table of refused values an @ in it marks the
  // place of the control file's path, which is known once the basin has made its directory.
  std::string message;
};

// A set-up that fails must report one code and one message and leave the grid table as it found
// it. Each case gets a basin of its own, because the edits and grid changes of one would otherwise
// carry over into the next.
TEST(GroundwaterSetUp, FailuresNameWhatIsWrong) {
  // Takes the place of the [end] line, so the lake section follows directly on the groundwater
  // lines. It stops after the flow control; cases that must get as far as the initialization
  // method append that line themselves.
  const std::string lake = "[lake_model]\n1   flow control parameter for\n";
  // The presence of a lake_codes grid is what makes the set-up look for the lake section: the last
  // case adds the grid alone and fails on the absent section.
  auto addLake = [](GroundwaterBasin& b) { b.Add("lake_codes", 0.0); };
  const SetUpFailure cases[] = {
      {"row below 0",
       1,
       {{"0 0      control", "-1 3     control"}},
       {},
       8,
       "in modul groundwater_flow:\nrow index (-1) for output-cell must be between 1 and 4 "
       "(Input as row col) or 0 0 "},
      {"row beyond the grid",
       1,
       {{"0 0      control", "5 3      control"}},
       {},
       8,
       "row index (5) for output-cell must be between 1 and 4"},
      {"column beyond the grid",
       1,
       {{"0 0      control", "1 6      control"}},
       {},
       9,
       "in modul groundwater_flow:\ncolumn index (6) for output-cell must be between 1 and 5 "
       "(Input as row col) "},
      {"column below 0",
       1,
       {{"0 0      control", "0 -1     control"}},
       {},
       9,
       "column index (-1) for output-cell must be between 1 and 5"},
      {"a row with column 0",
       1,
       {{"0 0      control", "2 0      control"}},
       {},
       9,
       "column index (0) for output-cell must be between 1 and 5"},
      {"maxiter not a number",
       1,
       {{"200      maxiter", "x        maxiter"}},
       {},
       17,
       "error in control file, maxiter in [groundwater_flow]; groundwater_flownot found!"},
      {"no layer",
       1,
       {{"1        number of layers", "0        number of layers"}},
       {},
       17,
       "\"number of layers in \" 0 at line"},
      {"a layer's lines cut short",
       1,
       {{"bal1.asc   balances\n0   write code\n[end]\n", ""}},
       {},
       17,
       "name of grid with balances in [groundwater_flow]"},
      {"conductivity grid missing",
       1,
       {},
       [](GroundwaterBasin& b) { b.Rename("gw_k_x_1"); },
       33,
       "gw_k_x_1 not found in memory,\nThese data are needed within groundwater_flow"},
      {"leakage coefficient missing between two layers",
       2,
       {},
       [](GroundwaterBasin& b) { b.Rename("gw_kolmation_1"); },
       33,
       "gw_kolmation_1 not found in memory"},
      {"several grids missing: one message names them all",
       2,
       {},
       [](GroundwaterBasin& b) {
         // Two grids are taken away at once. The set-up has to gather the absent names before it
         // stops, since the expected text lists both and the loop below accepts a single message.
         b.Rename("gw_k_x_1");
         b.Rename("gw_kolmation_1");
       },
       33,
       "gw_k_x_1, gw_kolmation_1 not found in memory,\nThese data are needed within "
       "groundwater_flow"},
      {"thaw depth without the frozen soil",
       1,
       {},
       [](GroundwaterBasin& b) { b.Add("ThawDepthTMod", 0.0); },
       33,
       "frozenSoilInGroundwater not found in memory"},
      {"grid table full",
       1,
       {},
       [](GroundwaterBasin& b) {
         // Named grids start at entry 1, so the first free entry is the number of names plus 1.
         // Giving every entry from there up to the limit a name leaves no room for the first grid
         // the module wants to register.
         for (std::size_t i = b.Names().size() + 1; i < kGridTableLimit; ++i)
           b.table[i].registryName = "taken";
       },
       12,
       "no free grid (gridmaxanzahl must be larger than 1000)!\n"},
      {"control-point table not made",
       1,
       {{"0 0      control", "1 1      control"}, {"gwcp.txt name", "nodir/gwcp.txt name"}},
       {},
       62,
       "error opening file for gw-fluxes (single point) \n-> check disk space or user rights"},
      {"storage coefficient 0",
       2,
       {},
       [](GroundwaterBasin& b) { b.Grid("gw_storage_coeff_2")[3][2] = 0.0; },
       torrix::kGroundwaterStorageCode,
       "the storage coefficient 0 of grid gw_storage_coeff_2 (file gw_storage_coeff_2.asc) at "
       "row 3, column 2 is refused"},
      {"storage coefficient missing in a cell",
       1,
       {},
       [](GroundwaterBasin& b) { b.Grid("gw_storage_coeff_1")[4][1] = kNodata; },
       torrix::kGroundwaterStorageCode,
       "the storage coefficient -9999 of grid gw_storage_coeff_1"},
      {"lakes without the pond flag",
       1,
       {{"1        use ponds\n", "0        no ponds\n"}, {"[end]\n", lake}},
       addLake,
       214,
       "Error in initialization method for [lake_model].\npond_use must be set in "
       "groundwater_flow\nfor using the [lake_model]"},
      {"lakes without the pond grid",
       1,
       {{"[end]\n", lake + "1   initialization method for\n"}},
       addLake,
       28,
       "LAKE-grid was found, but no POND-Grid. For using lakes,\nboth grids must"},
      {"lake initialization method 3",
       1,
       {{"[end]\n", lake + "3   initialization method for\n"}},
       [](GroundwaterBasin& b) {
         // Both grids are there, so neither the absent pond grid nor an absent lake grid decides
         // the outcome and the method number 3 is what stops the set-up.
         b.Add("lake_codes", 0.0);
         b.Add("ponding_storage", 0.0);
       },
       214,
       "Lake initialization method (3) not valid."},
      {"lake grid without the lake section",
       1,
       {},
       addLake,
       17,
       "error in control file, [lake_model]; (EOF)not found!"},
  };
  // The order matters: the basin is changed first, then its names are noted, then the control text
  // is edited and the module made. Names noted before the change would differ from those after the
  // set-up even when the module cleaned up after itself.
  for (const SetUpFailure& c : cases) {
    GroundwaterBasin b(c.layers);
    if (c.basin) c.basin(b);
    const std::vector<std::string> before = b.Names();
    std::string control = b.Section();
    for (const auto& [from, to] : c.edits)
      control = Replaced(control, from, to);
    // No case expects -1, so a set-up that returns without setting its status fails the
    // comparison.
    int status = -1;
    auto g = b.Make(control, &status);
    EXPECT_EQ(status, c.code) << c.what;
    EXPECT_TRUE(b.Said(c.message)) << c.what << ": no \"" << c.message << "\"";
    // One line exactly: a failure must not set off further messages from steps that come after it.
    EXPECT_EQ(b.diag.Lines(0).size(), 1u) << c.what;
    EXPECT_EQ(g->controlFile, nullptr) << c.what;
    // Nothing of the module stays in the grid table.
    EXPECT_EQ(b.Names(), before) << c.what;
  }
}

// Values no aquifer can have: each refused with its code, its key or grid, its line or cell and
// the value; legal but unusual ones run with a WARNING.
TEST(GroundwaterSetUp, ValuesNoAquiferCanHave) {
  const std::string section = "error in control file, section [groundwater_flow], ";
  const std::string sweeps = " is refused: each layer needs 1 to 100000 sweeps per sub-step; with "
                             "none its heads never move";
  const std::string alpha = " is refused: the time weight of the new heads lies within 0 "
                            "(explicit) and 1 (implicit)";
  const std::string conductivity =
      " is refused: a hydraulic conductivity [m/s] is 0 or above; a negative one makes water "
      "flow uphill";
  const SetUpFailure cases[] = {
      {"an over-relaxation factor of 2.5 (heads of 1e19 m)",
       1,
       {{"1        sor-parameter", "2.5      sor-parameter"}},
       {},
       17,
       section + "\"sor-parameter in \" 2.5 at line 11 of @ is refused: a relaxation factor of 2 "
                 "or more makes the solver diverge: give a factor below 2, or 0 for the adaptive "
                 "factor"},
      {"a factor of 2",
       1,
       {{"1        sor-parameter", "2        sor-parameter"}},
       {},
       17,
       section + "\"sor-parameter in \" 2 at line 11 of @"},
      {"0 sweeps (heads never move)",
       1,
       {{"200      maxiter", "0        maxiter"}},
       {},
       17,
       section + "\"maxiter in \" 0 at line 8 of @" + sweeps},
      {"-100 sweeps",
       1,
       {{"200      maxiter", "-100     maxiter"}},
       {},
       17,
       section + "\"maxiter in \" -100 at line 8 of @" + sweeps},
      {"sweeps without end",
       1,
       {{"200      maxiter", "2147483647 maxiter"}},
       {},
       17,
       section + "\"maxiter in \" 2147483647 at line 8 of @" + sweeps},
      {"a time weight of 2",
       1,
       {{"1        alpha", "2        alpha"}},
       {},
       17,
       section + "\"alpha in \" 2 at line 10 of @" + alpha},
      {"a time weight of -1",
       1,
       {{"1        alpha", "-1       alpha"}},
       {},
       17,
       section + "\"alpha in \" -1 at line 10 of @" + alpha},
      {"a negative convergence limit",
       1,
       {{"1e-12    maxerror", "-0.01    maxerror"}},
       {},
       17,
       section + "\"maxerror_allowed in \" -0.01 at line 9 of @ is refused: the convergence "
                 "limit is a head change in m, 0 or above"},
      {"101 layers",
       101,
       {},
       {},
       17,
       section + "\"number of layers in \" 101 at line 13 of @ is refused: the aquifer has 1 to "
                 "100 layers"},
      {"a conductivity of -1e-5 (runoff cut by a third)",
       1,
       {},
       [](GroundwaterBasin& b) { b.Grid("gw_k_x_1")[2][3] = -1e-5; },
       torrix::kGroundwaterStorageCode,
       "the value -1e-05 of grid gw_k_x_1 (file gw_k_x_1.asc) at row 2, column 3" + conductivity},
      {"a negative y-conductivity in layer 2",
       2,
       {},
       [](GroundwaterBasin& b) { b.Grid("gw_k_y_2")[3][2] = -2e-4; },
       torrix::kGroundwaterStorageCode,
       "the value -0.0002 of grid gw_k_y_2 (file gw_k_y_2.asc) at row 3, column 2" + conductivity},
      {"a negative thickness of layer 2",
       2,
       {},
       [](GroundwaterBasin& b) { b.Grid("aquifer_thickness_2")[2][2] = -5.0; },
       torrix::kGroundwaterStorageCode,
       "the value -5 of grid aquifer_thickness_2 (file aquifer_thickness_2.asc) at row 2, column "
       "2 is refused: an aquifer layer is 0 m thick or more"},
      {"a negative leakage coefficient",
       2,
       {},
       [](GroundwaterBasin& b) { b.Grid("gw_kolmation_1")[2][2] = -1e-6; },
       torrix::kGroundwaterStorageCode,
       "the value -1e-06 of grid gw_kolmation_1 (file gw_kolmation_1.asc) at row 2, column 2 is "
       "refused: a leakage coefficient [1/s] is 0 or above"},
      {"a negative time step (blamed on [program_output] before)",
       1,
       {{"60       time interval", "-1440    time interval"}},
       {},
       17,
       "error in control file, section [groundwater_flow], \"time interval\" -1440 at line 6 of "
       "@ is refused: the time step of a running module must be longer than 0 minutes"},
  };
  for (const SetUpFailure& c : cases) {
    GroundwaterBasin b(c.layers);
    if (c.basin) c.basin(b);
    std::string control = b.Section();
    for (const auto& [from, to] : c.edits)
      control = Replaced(control, from, to);
    int status = -1;
    // Declared outside the call, because a set-up that throws hands nothing back: the pointer then
    // stays empty, and the check of the module at the end of the loop has to be skipped.
    std::unique_ptr<gwflowclass> g;
    // The module base throws what it refuses; the module's own body reports in the status.
    const int thrown = torrix::test::ThrownCode([&] { g = b.Make(control, &status); });
    // When something was thrown the status may still be -1, so the thrown code comes first. Where
    // nothing was thrown, ThrownCode gives 0 and the status decides.
    EXPECT_EQ(thrown != 0 ? thrown : status, c.code) << c.what;
    std::string message = c.message;
    // Messages about a grid cell name the grid's file and have no @, so the search may find
    // nothing; replacing at npos would throw.
    if (const std::size_t at = message.find('@'); at != std::string::npos)
      message.replace(at, 1, b.dir.File("control.txt_0.$$$"));
    EXPECT_TRUE(b.Said(message)) << c.what << ": no \"" << message << "\" in\n"
                                 << ::testing::PrintToString(b.diag.Lines());
    EXPECT_EQ(b.diag.Lines(0).size(), 1u) << c.what;
    if (g) {
      EXPECT_EQ(g->controlFile, nullptr) << c.what;
    }
  }
  // Values the set-up accepts with a remark: the status must be 0 and the text must still name the
  // key, the value and the line. Each warning contains one @, so its replacement below needs no
  // check for npos.
  const struct {
    const char* what;
    std::string from, to, warning;
  } warnings[] = {
      {"a convergence limit of 0", "1e-12    maxerror", "0        maxerror",
       "\"maxerror_allowed in \" 0 at line 9 of @ can never be met: every layer makes all "
       "maxiter sweeps in every sub-step"},
      {"a convergence limit of 5 m", "1e-12    maxerror", "5        maxerror",
       "\"maxerror_allowed in \" 5 at line 9 of @ m lets heads stop that far from the solution"},
      {"a negative relaxation factor", "1        sor-parameter", "-1       sor-parameter",
       "\"sor-parameter in \" -1 at line 11 of @ is below 0 and selects the adaptive factor, as 0 "
       "does"},
      {"grid read parameter 2", "0        grid read", "2        grid read",
       "\"grid read parameter in \" 2 at line 12 of @ is neither 1 (heads read from their files) "
       "nor 0: the heads start at the groundwater level"},
  };
  for (const auto& w : warnings) {
    GroundwaterBasin b;
    int status = -1;
    auto g = b.Make(Replaced(b.Section(), w.from, w.to), &status);
    EXPECT_EQ(status, 0) << w.what;
    std::string message = "in modul groundwater_flow: " + w.warning;
    message.replace(message.find('@'), 1, b.dir.File("control.txt_0.$$$"));
    EXPECT_TRUE(b.Said(message)) << w.what << ": no \"" << message << "\" in\n"
                                 << ::testing::PrintToString(b.diag.Lines());
  }
}

// A solve that runs away stops the sub-step naming the layer, the cell and the date, where the
// heads it left would have gone into the soil model as water.
TEST(GroundwaterStep, DivergingSolverStopsTheStep) {
  // The water table is put 1 m below the ground in every cell of the basin, so the heads follow
  // the slope of the terrain and water has to flow between the cells. This must happen before
  // Make, because the set-up derives the start heads from this grid as elevation plus distance.
  GroundwaterBasin b;
  double** D = b.Grid("groundwater_distance");
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (InBasin(r, c)) D[r][c] = -1.0;
  int status = -1;
  auto g = b.Make(b.Section(), &status);
  ASSERT_EQ(status, 0);
  // The factor the set-up refuses, put in behind it: the sweeps grow without bound.
  g->aquifer.settings.sor = 2.5;
  // The arguments are hour, day, month and year: 24, 2, 1, 2001 comes back in the message below as
  // 02.01.2001 24 h.
  g->PrepareTimeStep(24, 2, 1, 2001);
  // A diverged solve is reported by throwing out of RunTimeStep, so the caller cannot go on with
  // the heads by overlooking a status.
  EXPECT_EQ(torrix::test::ThrownCode([&] { g->RunTimeStep(24, 2, 1, 2001); }),
            torrix::kGroundwaterDivergedCode);
  // The message is checked in two pieces because the head change printed between them depends on
  // how far the sweeps ran away and is not fixed here.
  EXPECT_TRUE(b.Said("in modul groundwater_flow: the solver of layer 1 diverged in the "
                     "sub-step of 02.01.2001 24 h: its last sweep changed a head by "))
      << ::testing::PrintToString(b.diag.Lines());
  EXPECT_TRUE(b.Said(" m in the sub-step. Heads of a basin do not move by 10000 m: check the "
                     "relaxation factor (sor-parameter) and the conductivities and storage "
                     "coefficients of the layer"));
  // The legal factor on the same basin converges.
  GroundwaterBasin legal;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (InBasin(r, c)) legal.Grid("groundwater_distance")[r][c] = -1.0;
  // 1.9 lies just below the refused 2, so this also shows that the limit on the head change does
  // not stop a strongly over-relaxed solve that still converges. If it did, RunTimeStep would
  // throw and end the test.
  auto h = legal.Make(Replaced(legal.Section(), "1        sor-parameter", "1.9      sor"), &status);
  ASSERT_EQ(status, 0);
  h->PrepareTimeStep(24, 2, 1, 2001);
  h->RunTimeStep(24, 2, 1, 2001);
  EXPECT_FALSE(legal.Said("diverged"));
}

TEST(GroundwaterSetUp, PondFlagLine) {
  const struct {
    const char* what;
    // Replaces the whole line of the flag, line break included; the empty text therefore removes
    // the line instead of leaving a blank one.
    const char* line; // the line after the control-point file name
    bool pondGrid;
    // The flag is what the control text says, used is what the module does with it. Ponds take
    // part when the flag is 1 and the pond grid exists, so flag 1 without the grid gives 1 and 0.
    int flag, used;
    const char* message;
  } cases[] = {
      {"1 with the pond grid", "1 ponds\n", true, 1, 1,
       "in modul groundwater_flow: Use-Pond-Flag is 1\n POND-Grid was found --> PONDs will be "
       "used in GW-Model"},
      {"1 without it", "1\n", false, 1, 0,
       "Use-Pond-Flag is 1\n POND-Grid was not found --> no PONDs will be used in GW-Model"},
      {"0", "0 no ponds\n", true, 0, 0,
       "in modul groundwater_flow: Use-Pond-Flag is 0; --> no PONDs will be used in GW-Model"},
      {"no such line", "", true, 0, 0,
       "in modul groundwater_flow: no POND-Grid will be used because Use-Pond-Flag is not "
       "present"},
  };
  for (const auto& c : cases) {
    GroundwaterBasin b;
    // In mm, while heads are in m: 30 mm raise the start head by 0.03. The grid has to be in the
    // table before Make, which looks for it once the flag is read.
    if (c.pondGrid) b.Add("ponding_storage", 30.0);
    // Without the line the first heads name follows the control-point file's.
    const std::string control = Replaced(b.Section(), "1        use ponds\n", c.line);
    int status = -1;
    auto g = b.Make(control, &status);
    ASSERT_EQ(status, 0) << c.what;
    EXPECT_TRUE(b.Said(c.message)) << c.what;
    EXPECT_EQ(g->settings.pondFlag, c.flag) << c.what;
    EXPECT_EQ(g->pondsUsed, c.used) << c.what;
    // Guards the case without the flag line. The reader meets h1.asc where it looks for a number
    // and must leave it for the layer; had it been taken as the flag, each later name would move
    // up by one.
    EXPECT_EQ(g->settings.layers[1].heads, "h1.asc") << c.what;
    // At the surface (row 2, column 2: D = -0.0005) the start head carries the pond's 30 mm.
    const double surface = Elevation(2, 2) + Distance(2, 2);
    EXPECT_DOUBLE_EQ(g->layers[1].head->grid[2][2], c.used ? surface + 0.03 : surface) << c.what;
  }
}

// The order of registration is part of what is tested: first the two head grids of each layer,
// then nine more grids layer by layer. With two layers that makes 4 + 2 x 9 = 22 new names.
TEST(GroundwaterSetUp, GridsInTheirOrderWithTheirStartValues) {
  GroundwaterBasin b(2);
  const std::vector<std::string> before = b.Names();
  std::string control = Replaced(b.Section(), "qx2.asc   x\n0", "qx2.asc   x\n3");
  int status = -1;
  auto g = b.Make(control, &status);
  ASSERT_EQ(status, 0);
  std::vector<std::string> expected = before;
  for (const char* name : {"gw_head_1", "gw_head_old_1", "gw_head_2", "gw_head_old_2"})
    expected.push_back(name);
  // The name gw_head_old_old_ stands twice because two grids of a layer are registered under it,
  // so a lookup by that name cannot tell them apart. The balance and upper limit names take the
  // layer number without an underscore, as in gw_balance1.
  for (const char* l : {"1", "2"})
    for (const char* stem :
         {"gw_head_old_old_", "gw_head_old_old_", "gw_transmissivity_x_", "gw_transmissivity_y_",
          "gw_flow_x_", "gw_flow_y_", "gw_balance", "gw_leakage_", "aquifer_upper_limit"})
      expected.push_back(stem + std::string(l));
  EXPECT_EQ(b.Names(), expected);
  // Entry 0 holds no name, so the n-th new grid is at before.size() + n; the second one is
  // gw_head_old_1.
  const gridentry& oldHeads = b.table[before.size() + 2];
  EXPECT_EQ(oldHeads.fileName, "h1_old.asc");
  // Past the 4 head grids and the 9 grids of layer 1, the x flow is the fifth grid of layer 2. In
  // the same way 4 + 8 below is the eighth grid of layer 1, its leakage, whose file name is simply
  // its registered name.
  const gridentry& flowX2 = b.table[before.size() + 4 + 9 + 5];
  EXPECT_EQ(flowX2.registryName, "gw_flow_x_2");
  EXPECT_EQ(flowX2.fileName, "qx2.asc");
  EXPECT_EQ(flowX2.onesDigit, 3);
  EXPECT_EQ(b.table[before.size() + 4 + 8].fileName, "gw_leakage_1");

  // Layer 1 is the soil column (1.8 m deep); both layers start at the water table; the second
  // layer's top is the first's bottom.
  const gwflowclass::Layer& one = g->layers[1];
  const gwflowclass::Layer& two = g->layers[2];
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      // Cells outside the basin must hold nodata in the head grids and not a head worked out from
      // nodata elevations.
      if (!InBasin(r, c)) {
        EXPECT_EQ(one.head->grid[r][c], kNodata);
        EXPECT_EQ(two.previousHead->grid[r][c], kNodata);
        continue;
      }
      const double table = Elevation(r, c) + Distance(r, c);
      EXPECT_EQ(one.thickness[r][c], 1.8);
      EXPECT_EQ(two.thickness[r][c], 20.0);
      // Four head grids per layer start from the same value, so the first sub-step sees no change
      // of head before it and the first sweep begins at the water table. The comparison is exact
      // because both sides come from the same sum.
      for (const gwflowclass::Layer* L : {&one, &two})
        for (const torrix::OwnedGrid* h : {L->head, L->oldHead, L->previousHead, L->iterationHead})
          EXPECT_EQ(h->grid[r][c], table) << r << " " << c;
      EXPECT_EQ(one.top->grid[r][c], Elevation(r, c));
      EXPECT_DOUBLE_EQ(two.top->grid[r][c], Elevation(r, c) - 1.8);
      EXPECT_EQ(two.leakage->grid[r][c], 0.0);
    }
  g->DeleteModule();
  // DeleteModule has to take out the grids it registered, including both that share a name, and
  // leave those of the basin alone.
  EXPECT_EQ(b.Names(), before);
}

TEST(GroundwaterSetUp, GridReadParameterOneReadsBothHeadFiles) {
  GroundwaterBasin b;
  std::vector<std::vector<double>> heads(kRows, std::vector<double>(kCols, 50.0));
  std::vector<std::vector<double>> old(kRows, std::vector<double>(kCols, 40.0));
  // The vectors count from 0 and the grids from 1, so heads[0][2] is cell (1, 3) and old[3][0] is
  // cell (4, 1). One odd value per file, at different places, shows that rows and columns are not
  // swapped; the base values 50 and 40 show which file a grid came from.
  heads[0][2] = 51.5;
  old[3][0] = 39.25;
  WriteFile(b.dir.File("h1.asc"), torrix::test::GridText(heads));
  WriteFile(b.dir.File("h1_old.asc"), torrix::test::GridText(old));
  const std::string control = Replaced(b.Section(), "0        grid read", "1        grid read");
  int status = -1;
  auto g = b.Make(control, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(g->storageReadControl, 1);
  const gwflowclass::Layer& L = g->layers[1];
  EXPECT_EQ(L.head->grid[1][3], 51.5);
  EXPECT_EQ(L.head->grid[4][1], 50.0);
  EXPECT_EQ(L.oldHead->grid[4][1], 39.25);
  EXPECT_EQ(L.oldHead->grid[1][3], 40.0);
  // The sub-step before starts from the heads.
  EXPECT_EQ(L.previousHead->grid[1][3], 51.5);
  EXPECT_TRUE(b.table[static_cast<std::size_t>(L.head->index)].readAsStartState);
}

// The groundwater can be absent in two ways: switched off in the control text, or switched on
// during a spin-up, which overrides the text so that GetFlowControl gives 0. In both the object
// still exists and gets the calls of a normal run, so each of them must return without touching
// grids that were not made.
TEST(GroundwaterSetUp, OffOrInSpinUpMakesNothing) {
  for (const char* what : {"off", "spin-up"}) {
    GroundwaterBasin b;
    std::string control = b.Section();
    if (std::string(what) == "off")
      control = Replaced(control, "1        flow control", "0        flow control");
    else
      b.settings.SpinUp = 1;
    const std::vector<std::string> before = b.Names();
    int status = -1;
    auto g = b.Make(control, &status);
    ASSERT_EQ(status, 0) << what;
    EXPECT_EQ(g->GetFlowControl(), 0) << what;
    EXPECT_EQ(g->controlFile, nullptr) << what;
    int tracerStatus = -1;
    g->InitTracerGrids(&tracerStatus, 1, b.tracers.data(), nullptr, 200);
    EXPECT_EQ(tracerStatus, 0) << what;
    double qg = 0.0;
    double* qgRows[] = {&qg};
    riverlinkrecord links[2];
    // When off, the module does not keep the links it is handed and both pointers stay null. The
    // sub-step count is different: it is stored all the same, as the check of 4 below shows.
    g->SetQg(qgRows);
    g->SetRiverLinkRecords(links);
    EXPECT_EQ(g->qgTable, nullptr) << what;
    EXPECT_EQ(g->riverLinks, nullptr) << what;
    g->SetSubStepCount(4);
    EXPECT_EQ(g->GetSubStepCount(), 4) << what;
    // The calls of a whole time step in their usual order, then the release. None may register a
    // grid or leave a message of kind 0, which the last two checks of the loop confirm.
    g->PrepareTimeStep(24, 1, 1, 2001);
    g->RunTimeStep(24, 1, 1, 2001);
    g->FinishTimeStep(24, 1, 1, 2001);
    g->FlushBuffers();
    g->ClearTracers();
    g->DeleteModule();
    EXPECT_EQ(b.Names(), before) << what;
    EXPECT_TRUE(b.diag.Lines(0).empty()) << what;
  }
}

TEST(GroundwaterSetUp, LinksHandedOverWhenOn) {
  GroundwaterBasin b;
  int status = -1;
  auto g = b.Make(b.Section(), &status);
  ASSERT_EQ(status, 0);
  // Handed over when on, though nothing reads them.
  double qg = 0.0;
  // The comparison is of addresses: the module keeps the caller's table of row pointers and makes
  // no copy, so the caller goes on owning it.
  double* qgRows[] = {&qg};
  g->SetQg(qgRows);
  EXPECT_EQ(g->qgTable, qgRows);
}

// The rows of a table file, each split at its tabs.
std::vector<std::vector<std::string>> TableRows(const std::string& path) {
  // A tab at the end of a line gives no further field, because getline stops at the end of the
  // text: "a", tab, "b", tab gives two fields. Lines that close with a tab therefore count by
  // their values alone.
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    rows.emplace_back();
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t'))
      rows.back().push_back(field);
  }
  return rows;
}

// Six significant digits, the form in which the table holds its numbers: 101.234567 becomes
// 101.235. The grids are brought into this form for the comparison, since reading the table back
// could not restore the lost digits.
std::string Printed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Cell (1, 5) is a corner of the grid: it has no neighbour to the north or east. Reading them
// anyway would leave the array, so the table must carry -8888 in their places, in both layers.
TEST(GroundwaterControlPoint, RowOneLastColumnWithTwoLayers) {
  GroundwaterBasin b(2);
  const std::string control = Replaced(b.Section(), "0 0      control", "1 5      control");
  int status = -1;
  auto g = b.Make(control, &status);
  ASSERT_EQ(status, 0);
  const std::string file = b.dir.File("gwcp.txt");
  const std::string header = "YY\tMM\tDD\tHH\tcontrol_point_fluxes[1][5]"
                             "[lr: 1, 1]\t[lr: 1, 2]\t[lr: 1, 3]\t[lr: 1, 4]\t[lr: 1, up]\t"
                             "[lr: 1, down]\t[lr: 2, 1]\t[lr: 2, 2]\t[lr: 2, 3]\t[lr: 2, 4]\t"
                             "[lr: 2, up]\t[lr: 2, down]\t\n";
  EXPECT_EQ(ReadFile(file), header);

  g->SetInitialised(1);
  g->PrepareTimeStep(24, 2, 1, 2001);
  // Each sub-step adds one row, so three sub-steps of the same hour give three rows with the same
  // date.
  for (int step = 0; step < 3; ++step)
    g->RunTimeStep(24, 2, 1, 2001);
  // Three rows are far from the buffer's 2097152 / (13 x 8 + 32) = 15420: none written yet.
  EXPECT_EQ(ReadFile(file), header);
  g->FlushBuffers();
  EXPECT_TRUE(b.Said("write " + file));
  EXPECT_TRUE(b.Said("(408 of 2097152 buffer-bytes)")); // 3 rows of (13 x 8 + 32) bytes

  const std::vector<std::vector<std::string>> rows = TableRows(file);
  ASSERT_EQ(rows.size(), 4u);
  // Starts at 1 to pass over the header. A row has 4 date fields and then 6 values for each of the
  // 2 layers.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& row = rows[i];
    ASSERT_EQ(row.size(), 4u + 12u) << i;
    EXPECT_EQ((std::vector<std::string>{row[0], row[1], row[2], row[3]}),
              (std::vector<std::string>{"2001", "1", "2", "24"}));
    for (int l = 1; l <= 2; ++l) {
      double** h = g->layers[static_cast<std::size_t>(l)].head->grid;
      // The first value of the layer: 4 for layer 1 and 10 for layer 2. From there follow the
      // cell's own head, its neighbours to the north, east, south and west, and the base flow.
      const std::size_t at = 4 + 6 * static_cast<std::size_t>(l - 1);
      EXPECT_EQ(row[at + 1], "-8888") << "north of row 1, layer " << l;
      EXPECT_EQ(row[at + 2], "-8888") << "east of the last column, layer " << l;
      // Earlier rows hold heads that the later sub-steps have overwritten in the grids, so just
      // the last row can be compared with them.
      if (i + 1 < rows.size()) continue;
      // The last row holds the grids as they stand.
      EXPECT_EQ(row[at], Printed(h[1][5])) << l;
      EXPECT_EQ(row[at + 3], Printed(h[2][5])) << l;
      EXPECT_EQ(row[at + 4], Printed(h[1][4])) << l;
      EXPECT_EQ(row[at + 5], Printed(g->baseflow[1][5])) << l;
    }
  }
  // Nothing is written twice; the module's release writes what came since.
  g->FlushBuffers();
  EXPECT_EQ(TableRows(file).size(), 4u);
  g->RunTimeStep(24, 2, 1, 2001);
  g->DeleteModule();
  EXPECT_EQ(TableRows(file).size(), 5u);
}

TEST(GroundwaterControlPoint, TableThatCannotBeAppendedTo) {
  GroundwaterBasin b;
  const std::string control = Replaced(b.Section(), "0 0      control", "2 3      control");
  int status = -1;
  auto g = b.Make(control, &status);
  ASSERT_EQ(status, 0);
  g->PrepareTimeStep(24, 2, 1, 2001);
  g->RunTimeStep(24, 2, 1, 2001);
  const std::string file = b.dir.File("gwcp.txt");
  // A directory in the place of the table makes opening it for writing fail whatever rights the
  // user has, which withdrawn write permission would not do for an administrator.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(torrix::test::ThrownCode([&] { g->FlushBuffers(); }), 65);
  EXPECT_TRUE(b.Said("error opening file " + file));
  // The row stays buffered.
  EXPECT_EQ(g->controlPoint->rowCount, 1);
}

TEST(GroundwaterStep, BaseflowWrittenAndWaterKept) {
  GroundwaterBasin b;
  // A water table 1 m deep: 0.8 m of the 1.8 m soil column saturated, falling 2 m a row to the
  // north and rising 1 m a column to the east.
  double** D = b.Grid("groundwater_distance");
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (InBasin(r, c)) D[r][c] = -1.0;
  int status = -1;
  auto g = b.Make(b.Section(), &status);
  ASSERT_EQ(status, 0);
  g->PrepareTimeStep(24, 2, 1, 2001);
  g->RunTimeStep(24, 2, 1, 2001);
  const gwflowclass::Layer& L = g->layers[1];
  // The fixture's numbers: 60 minutes in two sub-steps are 1800 s, a cell is 100 m by 100 m, and S
  // is the storage coefficient. A head change of 1 m in one cell is thus 10000 x 0.1 = 1000 cubic
  // metres of water.
  const double dt = 1800.0, area = 100.0 * 100.0, S = 0.1;
  double stored = 0.0, moved = 0.0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      if (!InBasin(r, c)) {
        EXPECT_EQ(L.head->grid[r][c], kNodata);
        continue;
      }
      const double h = L.head->grid[r][c], start = Elevation(r, c) - 1.0;
      EXPECT_EQ(L.oldHead->grid[r][c], start);
      // The soil model gets the water layer 1 released, as a rate.
      EXPECT_NEAR(g->baseflow[r][c], (start - h) * S / dt, 1e-18);
      EXPECT_NEAR(L.balance->grid[r][c], 0.0, 1e-9) << r << " " << c;
      // The signed sum cancels when one cell gains what another loses, while the sum of absolute
      // values tells how much water changed place. The second serves as the scale for the
      // tolerance of the first.
      stored += area * S * (h - start);
      moved += std::fabs(area * S * (h - start));
    }
  // Water moved between the cells (the heads differ by metres) and none was lost: the basin is
  // closed, without leakage, inflow or fixed heads.
  EXPECT_GT(moved, 1.0);
  EXPECT_NEAR(stored, 0.0, 1e-9 * moved);
}

TEST(GroundwaterStep, ProgressEntryAtTheOutputInterval) {
  const struct {
    int interval; // [h]
    long hour;
    bool written;
  } cases[] = {{0, 7, true}, {1, 7, true}, {24, 12, false}, {24, 24, true}, {6, 18, true}};
  for (const auto& c : cases) {
    GroundwaterBasin b;
    b.settings.outputInterval = c.interval;
    int status = -1;
    auto g = b.Make(b.Section(), &status);
    ASSERT_EQ(status, 0);
    g->PrepareTimeStep(c.hour, 2, 1, 2001);
    g->RunTimeStep(c.hour, 2, 1, 2001);
    EXPECT_EQ(b.Said("GWlevel 1, MPI-rank 0, Steps "), c.written) << c.interval << " " << c.hour;
    if (c.written) {
      EXPECT_TRUE(b.Said(", SOR 1, osc. at 0 points (av: 0, max 0)")) << c.interval;
    }
  }
}

// The mends of the set-up, run by the program on the example basin with groundwater on.
TEST(GroundwaterSettings, MendedSetUpFaults) {
  using torrix::test::ExampleTenDays;
  using torrix::test::WithGroundwater;
  // Here the whole program runs, so the refusal has to reach its exit code and its output. Row 100
  // is valid, which leaves column 0 as the reason in the first case. The message of the second
  // stops before the row number, because which cell is met first depends on the example's grids.
  torrix::test::RunSettingCases({
      {"a control point in column 0 (would record the column before the grid)",
       WithGroundwater(ExampleTenDays(), "100 0"), 9,
       "column index (0) for output-cell must be between 1 and 222"},
      {"a storage coefficient of 0 (a cell without conductance would divide by 0)",
       WithGroundwater(ExampleTenDays(), "0 0", "0"), torrix::kGroundwaterStorageCode,
       "the storage coefficient 0 of grid gw_storage_coeff_1 (file gw4_1) at row "},
  });
}

} // namespace
