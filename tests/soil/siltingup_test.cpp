// The silting-up module on small basins: its section (the optional method line, the
// parameters, the expression block) and its set-up failures with their exact messages, a
// sequence of steps against tests/data/soil/siltingup.py with the water of every cell closing,
// the formulas of the section against the built-in law, an expression the evaluator refuses,
// the choice of the water input, and the same grids with 1 and 8 threads.
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/memory_handling.h"
#include "core/runsettings.h"
#include "core/tracerdefinition.h"
#include "soil/siltingup/siltingup.h"
#include "tables/landusetable.h"
#include "tables/soiltable.h"
#include "tests/support/diagcapture.h"
#include "tests/support/gridbasin.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ScriptCases;
using torrix::test::WriteFile;

constexpr double kSiltNodata = -9999.0;
const char* const kZoneHint =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first "
    "AND the last subbasin code have\nto be specified with all their parameters like this:\n(if "
    "the smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0."
    "01\t0.01\n0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes ranging from 1 to 7 "
    "the \nparameters of subbasin 1 will be assigned!";

// A basin of rows x cols cells in the zones 2 and 9 (the zone function gives a cell's code or
// nodata), the grids the module looks up, land use 1 tilled on days 100 and 250, land use 2
// never tilled, soil 1 (0.4 sand, 0.4 silt, 0.2 clay) and soil 2 (0.7, 0.2, 0.05, 0.05 stones).
struct SiltBasin : torrix::test::GridBasin {
  DiagCapture diag;
  torrix::test::ScratchDir dir{"siltingup"};
  std::vector<int> zoneIndex = std::vector<int>(10, 0);
  std::vector<zonerecord> zones;
  std::vector<landuse_table_entry> landuses = std::vector<landuse_table_entry>(3);
  std::vector<soil_table_entry> soils = std::vector<soil_table_entry>(3);
  std::vector<tracerdefinition> tracers = std::vector<tracerdefinition>(2);
  torrix::RunSettings settings;

  using CellValue = std::function<double(int, int)>;
  SiltBasin(int nrows, int ncols, const CellValue& zone, const CellValue& landuse,
            const CellValue& cover, const CellValue& soil)
      : GridBasin(nrows, ncols) {
    double** z = Add("[zone_grid]", zone);
    double counts[10] = {};
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        if (z[r][c] != kSiltNodata) counts[static_cast<int>(z[r][c])] += 1;
    const double all = counts[2] + counts[9];
    zones = {{0, 0, 0, 0, 0}, {0, 0, 2, counts[2] / all, 0}, {0, 0, 9, counts[9] / all, 0}};
    zoneIndex[2] = 1;
    zoneIndex[9] = 2;
    Add("[elevation_model]", 400.0);
    Add("landuse1", landuse);
    Add("vegetation_coverage_degree1", cover);
    Add("soil_types", soil);
    Add("SurfStorSiltingUp", 0.0);
    Add("precipitation", 0.0);
    landuses[1].ReadSoilTillageDays(diag.Stream(), "SoilTillage = 100, 250;");
    landuses[2].ReadSoilTillageDays(diag.Stream(), "RootDist = 1;");
    soils[1].GrainSizeDist = {0.4, 0.4, 0.2, 0, 0, 0, 0};
    soils[2].GrainSizeDist = {0.7, 0.2, 0.05, 0.05, 0, 0, 0};
    for (int i = 1; i <= 10; ++i) {
      soils[1].SU_PAR[static_cast<std::size_t>(i)] = i;
      soils[2].SU_PAR[static_cast<std::size_t>(i)] = 10 * i;
    }
    settings.gridTable = table.data();
    settings.zoneIndex = zoneIndex.data();
    settings.zoneRecords = zones.data();
    settings.zoneCount = 2;
    settings.maxZoneCode = 9;
    settings.ncols = ncols;
    settings.nrows = nrows;
    settings.firstRow = 1;
    settings.lastRow = nrows;
    settings.cellsize = 100.0;
    settings.nodata = kSiltNodata;
    settings.endDate = {24, 31, 12, 2001};
    settings.landuseTable = &landuses;
    settings.soilTable = &soils;
    settings.WriteAsciiGrids = true;
    settings.InitialStateDirectory = dir.Path() + "/";
    settings.DefaultOutputDirectory = dir.Path() + "/";
    tracers[1].name = "chl";
  }

  std::string ControlFileName() { return dir.File("control.txt_0.$$$"); }
  std::unique_ptr<siltingupclass> Make(const std::string& control, int* status) {
    WriteFile(ControlFileName(), control);
    return std::make_unique<siltingupclass>(
        status,
        torrix::test::ContextFor(diag.Stream(), "SiltingUpModel", ControlFileName(), settings));
  }
  std::string Messages() const {
    std::string all;
    for (const std::string& line : diag.Lines())
      all += line + "\n";
    return all;
  }
  std::string LastFatal() const {
    const std::vector<std::string> fatal = diag.Lines(0);
    return fatal.empty() ? std::string() : fatal.back();
  }
};

// The three cells of the script in a row, a cell without zone after them: zone 2 (pause 0.08
// d), zone 9 (0.5 d), zone 2; tilled soil 1 under cover 0.3, tilled soil 2 bare, untilled soil
// 1 under cover 0.5.
SiltBasin ScriptBasin() {
  const double zone[] = {0, 2, 9, 2, kSiltNodata}, landuse[] = {0, 1, 1, 2, 1};
  const double cover[] = {0, 0.3, 0.0, 0.5, 0}, soil[] = {0, 1, 2, 1, 1};
  return SiltBasin(
      1, 4, [=](int, int c) { return zone[c]; }, [=](int, int c) { return landuse[c]; },
      [=](int, int c) { return cover[c]; }, [=](int, int c) { return soil[c]; });
}

// The section with a time interval of dt, the given method line (empty: none) and what
// follows the read control line.
std::string SiltSection(const std::string& methodLine, const std::string& after = "",
                        double dt = 60.0) {
  return "[other]\n1\n\n[SiltingUpModel]\n"
         "1        flow control parameter for\n" +
         std::to_string(dt) + "  time interval for\n" + methodLine +
         "sdisp.tab 0   name of the statistics for silting disposition SDISP\n"
         "qdsu.tab 0    name of the statistics for direct runoff from silting up model (QDSU)\n"
         "cv.asc   name of the silting-up-disposition-grid,\n"
         "0        Writegrid for silting-up-disposition-grid,\n"
         "rp.asc   name of the RAINPAUSE-grid,\n"
         "0        Writegrid for RAINPAUSE-grid,\n"
         "ke.asc   name of the EKIN-grid,\n"
         "0        Writegrid for EKIN-grid,\n"
         "t.asc    name of the TSBB-grid,\n"
         "0        Writegrid for TSBB-grid,\n"
         "qd.asc   name of the QDSU-grid,\n"
         "0        Writegrid for QDSU-grid,\n"
         "2  9     zone codes\n"
         "0.08 0.5 minimum rain pause\n"
         "0        read control parameter for storage grids for\n" +
         after;
}

const std::string kMethod2 = "50   parameter A for method 2 (I_0)\n"
                             "10   parameter B for method 2 (I_inf)\n"
                             "0.5  parameter C for method 2 (I_inf)\n"
                             "-0.6 parameter D for method 2 (I_inf)\n"
                             "0.02 parameter E for method 2 (C_v)\n"
                             "-1   parameter F for method 2 (C_v)\n"
                             "0.6  parameter G for method 2 (C_v)\n"
                             "-0.2 parameter H for method 2 (C_v)\n"
                             "[end]\n";

// The built-in law as formulas of the section (a rain pause's log10 taken of 1, times 0).
const std::string kBuiltInFormulas =
    "SiltingUpExpressions\n{\n"
    "  Z = 0.013 * (100*L)^(-1.03) * K^0.7 * O^(-0.19);\n"
    "  Y = 12.2 * K^0.52 * (100 * L)^(-0.64);\n"
    "\tX = 65;\n"
    "  W = (P>0.05)*(P<76.2)*(11.89 + 8.73*LOG10(P + (P<=0.05))) + (P>=76.2)*28.33;\n"
    "  V = (Y + (X - Y) * EXP(-Z*Q)) * R / 60;\n"
    "}\n";

constexpr long kMayFirst[] = {1, 5, 2001}; // 1 May 2001: day of year 121

// Runs the ten steps of the script with the module, before each the rain (and with storage
// the surface storage) of the step; after(step) checks.
void RunScriptSteps(SiltBasin& b, siltingupclass& m, double storage,
                    const std::function<void(int)>& after) {
  const double rain[] = {0.0, 5.0, 12.0, 30.0, 0.0, 0.0, 8.0, 90.0, 0.03, 2.0};
  double** P = b.Grid("precipitation");
  double** S = b.Grid("SurfStorSiltingUp");
  for (int k = 0; k < 10; ++k) {
    for (int c = 1; c <= 4; ++c) {
      P[1][c] = rain[k];
      S[1][c] = storage;
    }
    m.RunTimeStep(k, kMayFirst[0], kMayFirst[1], kMayFirst[2]);
    after(k);
  }
}

TEST(SiltingUpSection, MethodsParametersAndExpressions) {
  struct Case {
    std::string methodLine, after;
    int method;
    torrix::silting::Parameters parameters;
    std::vector<std::string> expressions;
    std::size_t capacity;
  };
  const torrix::silting::Parameters builtIn;
  const torrix::silting::Parameters read{50, 10, 0.5, -0.6, 0.02, -1, 0.6, -0.2};
  const Case cases[] = {
      {"", "[end]\n", 1, builtIn, {}, 0},             // no method line: the built-in law
      {"1   method\n", "[end]\n", 1, builtIn, {}, 0}, //
      {"2   method\n", kMethod2, 2, read, {}, 0},
      // A block over several lines, blanks and tabs inside the formulas, the last formula
      // without ";" ignored, a block without ";" before it skipped.
      {"3   method\n",
       "comment line\nSiltingUpExpressions { no formulas }\n"
       "SiltingUpExpressions \t\n  \n\t{ Z = 0.1 *\n\t K ;\n W=\t2 ;\nV = Q\n + 1;\n X = 4 }\n"
       "[end]\n",
       3,
       builtIn,
       {"Z=0.1*K", "W=2", "V=Q+1"},
       2},
  };
  for (const Case& c : cases) {
    SiltBasin b = ScriptBasin();
    int status = -1;
    auto m = b.Make(SiltSection(c.methodLine, c.after), &status);
    ASSERT_EQ(status, 0) << b.Messages();
    const torrix::SiltingUpSettings& s = m->Settings();
    EXPECT_EQ(s.method, c.method) << c.methodLine;
    EXPECT_EQ(s.disposition.file, "sdisp.tab");
    EXPECT_EQ(s.grids[4].file, "qd.asc");
    EXPECT_EQ(s.listedCodes, (std::vector<int>{2, 9}));
    EXPECT_EQ(m->RainPauses().minimum, (std::vector<double>{0.0, 0.08, 0.5}));
    const torrix::silting::Parameters& p = s.parameters;
    EXPECT_EQ(std::vector<double>({p.A, p.B, p.C, p.D, p.E, p.F, p.G, p.H}),
              std::vector<double>({c.parameters.A, c.parameters.B, c.parameters.C, c.parameters.D,
                                   c.parameters.E, c.parameters.F, c.parameters.G, c.parameters.H}))
        << c.methodLine;
    EXPECT_EQ(s.expressions, c.expressions) << c.methodLine;
    EXPECT_EQ(s.capacityExpression, c.capacity) << c.methodLine;
    EXPECT_EQ(m->controlFile, nullptr);
    const char* const registered[] = {"SiltingUpDisposition", "RainPause", "KineticEnergy",
                                      "TimeSinceLastSoilTillage", "DirectRunoffSiltingUp"};
    for (const char* g : registered)
      EXPECT_NE(b.Grid(g), nullptr) << g;
    m->DeleteModule();
    EXPECT_EQ(b.Grid("RainPause"), nullptr);
  }
}

TEST(SiltingUpSection, FailuresWithTheirMessages) {
  struct Case {
    std::function<std::string(SiltBasin&)> control;
    int code;
    std::function<std::string(SiltBasin&)> message;
  };
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const Case cases[] = {
      {[&](SiltBasin&) { return replaced(SiltSection(""), "2  9     zone", "2  x"); }, 10,
       [](SiltBasin&) {
         return "\n-----------------error------------\nerror reading code[2] for "
                "SiltingUpModel" +
                std::string(kZoneHint);
       }},
      {[&](SiltBasin&) { return replaced(SiltSection(""), "2  9     zone", "2 4 9"); }, 10,
       [](SiltBasin& b) {
         return "\n-----------------error------------\nerror! there is no code 4 (from " +
                b.ControlFileName() + ") for a subbasin in SiltingUpModel" + kZoneHint;
       }},
      // The largest code not listed: the first pause is read as a code.
      {[&](SiltBasin&) { return replaced(SiltSection(""), "2  9     zone codes", "2"); }, 10,
       [](SiltBasin& b) {
         return "\n-----------------error------------\nerror! there is no code 0 (from " +
                b.ControlFileName() + ") for a subbasin in SiltingUpModel" + kZoneHint;
       }},
      {[&](SiltBasin&) { return replaced(SiltSection(""), "0.08 0.5 minimum", "0.08 x"); }, 10,
       [](SiltBasin&) {
         return "\n-----------------error------------\nerror reading RainPause[9] for "
                "SiltingUpModel (minimum rainpause)" +
                std::string(kZoneHint);
       }},
      // No method line and a table line without its code.
      {[&](SiltBasin&) { return replaced(SiltSection(""), "sdisp.tab 0", "sdisp.tab"); }, 17,
       [](SiltBasin&) {
         return std::string("error in control file, name of the statistics for silting "
                            "disposition SDISP [SiltingUpModel]; SiltingUpModelnot found!");
       }},
      {[&](SiltBasin&) { return SiltSection("2\n", "50\n10\nx\n"); }, 17,
       [](SiltBasin&) {
         return std::string("error in control file, parameter C for method 2 (I_inf) "
                            "[SiltingUpModel]; SiltingUpModelnot found!");
       }},
      {[&](SiltBasin&) { return SiltSection("3\n", "SiltingUpExpressions\n Z=1; }\n"); }, 400,
       [](SiltBasin& b) {
         return "error looking for opening bracket \"{\" after \"SiltingUpExpressions\" in "
                "control file \"" +
                b.ControlFileName() + "\"";
       }},
      {[&](SiltBasin&) { return SiltSection("3\n", "SiltingUpExpressions {\n Z=1;\nV=2;\n"); }, 401,
       [](SiltBasin& b) {
         return "error looking for closing bracket \"}\" after \"SiltingUpExpressions\" in "
                "control file \"" +
                b.ControlFileName() + "\"";
       }},
      // The empty line ends the section and the search, before the block after it.
      {[&](SiltBasin&) { return SiltSection("3\n", "other\n\nSiltingUpExpressions {Z=1;}\n"); },
       402,
       [](SiltBasin& b) {
         return "no SiltingUpExpressios found (at least X, Y and Z must be initialized) in "
                "control file \"" +
                b.ControlFileName() + "\"";
       }},
      {[&](SiltBasin&) { return SiltSection("3\n", "SiltingUpExpressions {Z=1}\n[end]"); }, 402,
       [](SiltBasin& b) {
         return "no SiltingUpExpressios found (at least X, Y and Z must be initialized) in "
                "control file \"" +
                b.ControlFileName() + "\"";
       }},
      {[&](SiltBasin& b) {
         b.Add("GlacierizedCells", 0.0);
         return SiltSection("");
       },
       2,
       [](SiltBasin&) {
         return std::string("error: Silting-Up module cannot be used when glacier model is "
                            "active. Remove grids for glacier codes and glaciated cell "
                            "fractions from the grid list");
       }},
  };
  for (const Case& c : cases) {
    SiltBasin b = ScriptBasin();
    const std::string control = c.control(b);
    int status = -1;
    auto m = b.Make(control, &status);
    EXPECT_EQ(status, c.code) << control;
    EXPECT_EQ(b.LastFatal(), DiagCapture::Line(0, c.message(b))) << b.Messages();
    EXPECT_EQ(m->controlFile, nullptr);
    EXPECT_EQ(b.Grid("SiltingUpDisposition"), nullptr) << control;
  }
  // A grid the module needs.
  SiltBasin b = ScriptBasin();
  b.Rename("SurfStorSiltingUp");
  int status = -1;
  auto m = b.Make(SiltSection(""), &status);
  EXPECT_EQ(status, 33);
  EXPECT_NE(b.LastFatal().find("SurfStorSiltingUp"), std::string::npos) << b.Messages();
}

// Values no basin can have, each refused with its code, key, value and line.
TEST(SiltingUpSection, ValuesNoBasinCanHaveAreRefused) {
  struct Case {
    const char* what;
    std::string control;
    std::string line; // the piece of the control text on the refused line
    int code;
    std::string message; // "@" stands for "line <n> of <control file>"
  };
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string section = "error in control file, section [SiltingUpModel], ";
  const std::string methods = " is refused: the silting-up methods are 1 (built-in parameters), "
                              "2 (parameters A to H read) and 3 (SiltingUpExpressions)";
  const std::string factors = " is refused: the infiltration capacities [mm/h] and the factor of "
                              "the silting disposition are 0 or above";
  const Case cases[] = {
      {"a method that does not exist", SiltSection("9   method\n", "[end]\n"), "9   method", 17,
       section + "\"method\" 9 at @" + methods},
      {"method 0", SiltSection("0   method\n", "[end]\n"), "0   method", 17,
       section + "\"method\" 0 at @" + methods},
      {"another number (computed as method 1 before)", SiltSection("7\n", "[end]\n"), "7\n", 17,
       section + "\"method\" 7 at @" + methods},
      {"a negative rain pause", replaced(SiltSection(""), "0.08 0.5 minimum", "0.08 -0.5 minimum"),
       "0.08 -0.5", 10,
       section + "\"RainPause[9] (minimum rainpause)\" -0.5 at @ is refused: the minimum rain "
                 "pause is a number of days, 0 or more"},
      {"a negative initial capacity", SiltSection("2\n", replaced(kMethod2, "50   p", "-50  p")),
       "-50  p", 17, section + "\"parameter A for method 2 (I_0) \" -50 at @" + factors},
      {"a negative final capacity", SiltSection("2\n", replaced(kMethod2, "10   p", "-10  p")),
       "-10  p", 17, section + "\"parameter B for method 2 (I_inf) \" -10 at @" + factors},
      {"a negative disposition factor", SiltSection("2\n", replaced(kMethod2, "0.02 p", "-0.02 p")),
       "-0.02 p", 17, section + "\"parameter E for method 2 (C_v) \" -0.02 at @" + factors},
      // Not blamed on min_to_int_end of [program_output].
      {"a negative time step", SiltSection("", "", -1440.0), "-1440", 17,
       "error in control file, section [SiltingUpModel], \"time interval\" -1440 at @ is "
       "refused: the time step of a running module must be longer than 0 minutes"},
  };
  for (const Case& c : cases) {
    SiltBasin b = ScriptBasin();
    int status = -1;
    std::unique_ptr<siltingupclass> m;
    // The module base throws what it refuses; the module's own body reports in the status.
    const int thrown = torrix::test::ThrownCode([&] { m = b.Make(c.control, &status); });
    EXPECT_EQ(thrown != 0 ? thrown : status, c.code) << c.what;
    const std::size_t at = c.control.find(c.line);
    ASSERT_NE(at, std::string::npos) << c.what;
    const long line = std::count(c.control.begin(), c.control.begin() + at, '\n') + 1;
    std::string message = c.message;
    message.replace(message.find('@'), 1,
                    "line " + std::to_string(line) + " of " + b.ControlFileName());
    EXPECT_EQ(b.LastFatal(), DiagCapture::Line(0, message)) << c.what << "\n" << b.Messages();
    if (m) {
      EXPECT_EQ(m->controlFile, nullptr) << c.what;
    }
    EXPECT_EQ(b.Grid("SiltingUpDisposition"), nullptr) << c.what;
  }
}

// The ten steps of the script on its three cells, for the built-in law (set 1), the section's
// parameters (set 2) and a surface storage that the surface routing leaves (set 3): every
// state grid as the script has it, and the water of every cell closing.
TEST(SiltingUpStep, StepsAgainstScriptAndWaterCloses) {
  const auto expected = ScriptCases("soil/siltingup.txt", "step");
  ASSERT_EQ(expected.size(), 90u);
  for (int set = 1; set <= 3; ++set) {
    SiltBasin b = ScriptBasin();
    const double storage = set == 3 ? 1.5 : 0.0;
    // The surface routing's shares, only registered: the storage then stays for the module.
    if (set == 3) b.Add("SurfaceRoutingWeights", 0.0);
    int status = -1;
    auto m = b.Make(SiltSection(set == 2 ? "2\n" : "", set == 2 ? kMethod2 : "[end]\n"), &status);
    ASSERT_EQ(status, 0) << b.Messages();
    m->SelectInputGrid(0);
    m->InitTracerGrids(&status, 0, b.tracers.data(), nullptr, 200);
    ASSERT_EQ(status, 0) << b.Messages();
    double** P = b.Grid("precipitation");
    double** S = b.Grid("SurfStorSiltingUp");
    RunScriptSteps(b, *m, storage, [&](int k) {
      for (int cell = 1; cell <= 3; ++cell) {
        const std::vector<double>* row = nullptr;
        for (const auto& e : expected)
          if (e[0] == set && e[1] == cell && e[2] == k) row = &e;
        ASSERT_NE(row, nullptr);
        const std::vector<double>& x = *row;
        const std::string where = "set " + std::to_string(set) + " cell " + std::to_string(cell) +
                                  " step " + std::to_string(k);
        auto near = [&](const char* g, double want) {
          EXPECT_NEAR(b.Grid(g)[1][cell], want, 1e-12 * std::max(1.0, std::fabs(want)))
              << g << " " << where;
        };
        near("SiltingUpDisposition", x[4]);
        near("RainPause", x[5]);
        near("KineticEnergy", x[6]);
        near("TimeSinceLastSoilTillage", x[7]);
        near("DirectRunoffSiltingUp", x[8]);
        near("precipitation", x[9]);
        // Input before = input after + direct runoff, the storage now in the input.
        const double qd = b.Grid("DirectRunoffSiltingUp")[1][cell];
        EXPECT_EQ(S[1][cell], 0.0) << where;
        EXPECT_NEAR(P[1][cell] + S[1][cell] + qd, x[3] + storage, 1e-12) << where;
      }
      EXPECT_EQ(b.Grid("DirectRunoffSiltingUp")[1][4], kSiltNodata);
    });
    m->FlushBuffers();
    m->ClearTracers();
    m->DeleteModule();
  }
}

// The built-in law written as formulas of the section gives the built-in law's grids.
TEST(SiltingUpStep, FormulasOfTheBuiltInLawGiveItsResults) {
  std::vector<std::vector<double>> results[2];
  for (int method : {1, 3}) {
    SiltBasin b = ScriptBasin();
    int status = -1;
    auto m = b.Make(SiltSection(method == 3 ? "3\n" : "1\n", kBuiltInFormulas), &status);
    ASSERT_EQ(status, 0) << b.Messages();
    m->SelectInputGrid(0);
    RunScriptSteps(b, *m, 0.0, [&](int) {
      std::vector<double> values;
      for (const char* g : {"SiltingUpDisposition", "RainPause", "KineticEnergy",
                            "TimeSinceLastSoilTillage", "DirectRunoffSiltingUp", "precipitation"})
        for (int c = 1; c <= 2; ++c) // the tilled cells (O^(-0.19) is no number without tillage)
          values.push_back(b.Grid(g)[1][c]);
      results[method == 3 ? 1 : 0].push_back(values);
    });
    ASSERT_EQ(b.LastFatal(), "") << b.Messages();
    m->DeleteModule();
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  for (std::size_t k = 0; k < results[0].size(); ++k)
    for (std::size_t i = 0; i < results[0][k].size(); ++i)
      EXPECT_NEAR(results[1][k][i], results[0][k][i],
                  1e-12 * std::max(1.0, std::fabs(results[0][k][i])))
          << "step " << k << " value " << i;
}

// An expression the evaluator refuses stops the step with 403, naming the expression, the
// evaluator's text and the first cell in row order; a block that never assigns V lets no water
// in where the land is tilled.
TEST(SiltingUpStep, ExpressionFailureAndNoCapacity) {
  {
    SiltBasin b = ScriptBasin();
    int status = -1;
    auto m =
        b.Make(SiltSection("3\n", "SiltingUpExpressions {Z = 1; W = 2;\nV = Q + U;}\n"), &status);
    ASSERT_EQ(status, 0) << b.Messages();
    m->SelectInputGrid(0);
    const int code = torrix::test::ThrownCode([&] { m->RunTimeStep(1, 1, 5, 2001); });
    EXPECT_EQ(code, 403);
    EXPECT_EQ(b.LastFatal(),
              DiagCapture::Line(0, "\n-----------------error------------\nin instance "
                                   "SiltingUpModel\nexpression V=Q+U could not be parsed "
                                   "correctly. Parser message: Error: Unknown variable U (col "
                                   "5)\n(cell at row 1, column 1)"))
        << b.Messages();
    m->DeleteModule();
  }
  SiltBasin b = ScriptBasin();
  int status = -1;
  auto m = b.Make(SiltSection("3\n", "SiltingUpExpressions {Z = 1; W = 2;}\n"), &status);
  ASSERT_EQ(status, 0) << b.Messages();
  m->SelectInputGrid(0);
  double** P = b.Grid("precipitation");
  for (int c = 1; c <= 3; ++c)
    P[1][c] = 4.0;
  m->RunTimeStep(1, 1, 5, 2001);
  const double want[] = {0, 4.0, 4.0, 0.0}; // the untilled cell keeps its water
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(b.Grid("DirectRunoffSiltingUp")[1][c], want[c]) << c;
    EXPECT_EQ(P[1][c], 4.0 - want[c]) << c;
  }
  m->DeleteModule();
}

// The water input is the first present of the candidates, in the order of the flag.
TEST(SiltingUpStep, WaterInputByInterceptionOrder) {
  struct Case {
    std::vector<const char*> present;
    int beforeSnow;
    const char* taken;
  };
  const Case cases[] = {
      {{"snowcover_outflow", "throughfall0"}, 1, "snowcover_outflow"},
      {{"snowcover_outflow", "throughfall0"}, 0, "throughfall0"},
      {{"snowcover_outflow"}, 0, "snowcover_outflow"},
      {{}, 1, "precipitation"},
  };
  for (const Case& c : cases) {
    SiltBasin b = ScriptBasin();
    for (const char* g : c.present)
      b.Add(g, 0.0);
    int status = -1;
    auto m = b.Make(SiltSection(""), &status);
    ASSERT_EQ(status, 0) << b.Messages();
    m->SelectInputGrid(c.beforeSnow);
    for (const char* g : {"snowcover_outflow", "throughfall0", "precipitation"})
      if (b.Grid(g)) b.Grid(g)[1][2] = 200.0; // far beyond the capacity of a step
    m->RunTimeStep(1, 1, 5, 2001);
    for (const char* g : {"snowcover_outflow", "throughfall0", "precipitation"}) {
      if (b.Grid(g)) {
        EXPECT_EQ(b.Grid(g)[1][2] < 200.0, std::string(g) == c.taken) << g << " " << c.taken;
      }
    }
    m->DeleteModule();
  }
  SiltBasin b = ScriptBasin();
  b.Rename("precipitation");
  int status = -1;
  auto m = b.Make(SiltSection(""), &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(torrix::test::ThrownCode([&] { m->SelectInputGrid(0); }), 33);
  m->DeleteModule();
}

// Enough cells for the rows to run on several threads: 1 and 8 threads give the same bits,
// with the built-in law and with the formulas (one evaluator per row).
TEST(SiltingUpStep, ThreadsGiveTheSameGrids) {
  for (int method : {1, 3}) {
    std::vector<double> results[2];
    for (int threads : {1, 8}) {
      SiltBasin b(
          160, 140,
          [](int r, int c) { return (r + c) % 17 == 0 ? kSiltNodata
                                    : r < 80          ? 2.0
                                                      : 9.0; },
          [](int r, int) { return r % 5 == 0 ? 2.0 : 1.0; },
          [](int, int c) { return (c % 10) / 10.0; },
          [](int r, int c) { return (r * c) % 2 + 1.0; });
      int status = -1;
      auto m =
          b.Make(SiltSection(method == 3 ? "3\n" : "", method == 3 ? kBuiltInFormulas : "[end]\n"),
                 &status);
      ASSERT_EQ(status, 0) << b.Messages();
      m->SelectInputGrid(0);
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      double** P = b.Grid("precipitation");
      for (int k = 0; k < 4; ++k) {
        for (int r = 1; r <= b.rows; ++r)
          for (int c = 1; c <= b.cols; ++c)
            P[r][c] = std::fmod(0.37 * r + 1.3 * c + 7.0 * k, 40.0);
        m->RunTimeStep(k, 1, 5, 2001);
      }
      omp_set_num_threads(before);
      for (const char* g :
           {"SiltingUpDisposition", "KineticEnergy", "DirectRunoffSiltingUp", "precipitation"})
        for (int r = 1; r <= b.rows; ++r)
          for (int c = 1; c <= b.cols; ++c)
            results[threads == 8].push_back(b.Grid(g)[r][c]);
      m->DeleteModule();
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < results[0].size(); ++i)
      if (std::memcmp(&results[0][i], &results[1][i], sizeof(double)) != 0) ++differing;
    EXPECT_EQ(differing, 0u) << "method " << method;
  }
}

// Switched off it reads its two lines, makes nothing and does nothing.
TEST(SiltingUpSetUp, OffDoesNothing) {
  SiltBasin b = ScriptBasin();
  const std::size_t grids = b.grids.size();
  int status = -1;
  auto m =
      b.Make("[SiltingUpModel]\n0  flow control parameter for\n60 time interval for\n", &status);
  EXPECT_EQ(status, 0);
  m->SelectInputGrid(0);
  m->InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
  EXPECT_EQ(status, 0);
  b.Grid("precipitation")[1][1] = 500.0;
  m->RunTimeStep(1, 1, 5, 2001);
  m->FlushBuffers();
  m->ClearTracers();
  EXPECT_EQ(b.Grid("precipitation")[1][1], 500.0);
  EXPECT_EQ(b.Grid("RainPause"), nullptr);
  EXPECT_EQ(b.grids.size(), grids);
  EXPECT_TRUE(b.diag.Lines(0).empty()) << b.Messages();
  EXPECT_TRUE(m->inputs.Names().empty());
  m->DeleteModule();
}

// The steps of the script with the surface routing's storage (1.5 mm at 4) and rain at 2 for
// an amount tracer, and rain at 1 for an evaporating one with a one-day half-life: the direct
// runoff takes its share of the tracer, the water left in the input the rest, written in place
// into the input's concentration, which the next step finds as the rain left it; the surface
// water holds no tracer after the step (it holds no water). The amount tracer closes in every
// cell and step.
TEST(SiltingUpStep, TracersLeaveWithTheRunoffAndTheInputKeepsTheRest) {
  SiltBasin b = ScriptBasin();
  b.Add("SurfaceRoutingWeights", 0.0);
  double** rain1 = b.Add("concflux_tracer_1_input", 2.0);
  double** rain2 = b.Add("concflux_tracer_2_input", 1.0);
  std::vector<tracerdefinition> tracers(3);
  tracers[1].name = "chl";
  tracers[2].name = "iso";
  tracers[2].evaporating = 1;
  tracers[2].radioactive = 1;
  tracers[2].half_time = 1.0;
  int status = -1;
  auto m = b.Make(SiltSection(""), &status);
  ASSERT_EQ(status, 0) << b.Messages();
  m->InitTracerGrids(&status, 2, tracers.data(), nullptr, 200);
  ASSERT_EQ(status, 0) << b.Messages();
  for (const char* g : {"concstor_tracer_1_SiltingUpModel", "concflux_tracer_1_SiltingUpModel",
                        "concstor_tracer_2_SiltingUpModel", "concflux_tracer_2_SiltingUpModel"})
    EXPECT_NE(b.Grid(g), nullptr) << g;
  m->SelectInputGrid(0);
  EXPECT_EQ(m->inputs.Names(),
            (std::vector<std::string>{"concflux_tracer_1_input", "concflux_tracer_2_input"}));
  m->inputs.Resolve(*m);
  double** S1 = b.Grid("concstor_tracer_1_SiltingUpModel");
  double** F1 = b.Grid("concflux_tracer_1_SiltingUpModel");
  double** S2 = b.Grid("concstor_tracer_2_SiltingUpModel");
  double** F2 = b.Grid("concflux_tracer_2_SiltingUpModel");
  const double hour = std::exp(-1.0 / 24 / 1.442695041111);
  double** P = b.Grid("precipitation");
  double** QD = b.Grid("DirectRunoffSiltingUp");
  const double rain[] = {0.0, 5.0, 12.0, 30.0, 90.0, 0.03, 2.0};
  double runoff = 0.0;
  for (int k = 0; k < 7; ++k) {
    for (int c = 1; c <= 4; ++c) {
      P[1][c] = rain[k];
      b.Grid("SurfStorSiltingUp")[1][c] = 1.5;
      S1[1][c] = 4.0; // the surface routing's concentrations of its water
      S2[1][c] = 3.0;
    }
    // The rain's concentration is left to the module from the second step on: it finds what
    // it rewrote put back. Cell 3 reads a new value before step 4.
    if (k == 4) rain1[1][3] = 6.0;
    const double c3 = k >= 4 ? 6.0 : 2.0;
    m->RunTimeStep(k, kMayFirst[0], kMayFirst[1], kMayFirst[2]);
    for (int c = 1; c <= 3; ++c) {
      const std::string where = "step " + std::to_string(k) + " cell " + std::to_string(c);
      const double cIn = c == 3 ? c3 : 2.0;
      // All the water of the cell leaves as runoff or stays in the input.
      EXPECT_NEAR(1.5 * 4.0 + rain[k] * cIn, F1[1][c] * QD[1][c] + rain1[1][c] * P[1][c], 1e-12)
          << where;
      if (QD[1][c] > 0.0 && P[1][c] > 0.0) {
        EXPECT_NEAR(F1[1][c], rain1[1][c], 1e-12) << where; // one mixture, two waters
      }
      const double mixed = (1.5 * 3.0 * hour + rain[k] * 1.0) / (1.5 + rain[k]);
      EXPECT_NEAR(F2[1][c], mixed, 1e-12) << where;
      EXPECT_NEAR(rain2[1][c], mixed, 1e-12) << where;
      EXPECT_EQ(S1[1][c], 0.0) << where;
      EXPECT_EQ(S2[1][c], 0.0) << where;
      runoff += QD[1][c];
    }
  }
  EXPECT_GT(runoff, 1.0);
  m->FlushBuffers();
  m->ClearTracers();
  m->DeleteModule();
}

} // namespace
