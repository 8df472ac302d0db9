// Broken control files given to the program: each ends with its FATAL message, the top-level
// lines with its code, the code as exit status and a diagnostics file that is well formed.
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using torrix::test::ApplicationControl;
using torrix::test::CommandResult;
using torrix::test::Replaced;
using torrix::test::RunCommand;
using torrix::test::ScratchDir;
using torrix::test::ShellQuote;

// One way to break the control file and the outcome it must lead to. The default of the last
// member lets the cases on the small watershed leave it out of their braces.
struct Broken {
  const char* what;
  std::string control; // the control file; empty: none is written
  // The full code as the console prints it. The exit status keeps just the remainder by 256, so
  // 1030 arrives as 6 and 1035 as 11, while codes such as 17 or 70 arrive unchanged.
  int code;
  std::string message;  // a line of the console output
  bool example = false; // in a copy of the example basin, whose station files it reads
};

// Swaps the section without tracers for one with the given count and lines. The count is passed
// apart from the lines, so the caller keeps the two in step: "10" goes with ten lines, and a line
// has to bring its own line break, as those from Tracer do.
std::string Tracers(const std::string& count, const std::string& lines) {
  return Replaced(ApplicationControl(), "[substance_transport]\n0   number of tracers\n",
                  "[substance_transport]\n" + count + "   number of tracers\n" + lines);
}

// Builds one line of the tracer section in which just the name and the unit vary, so a case can
// break one of them and leave the rest of the line alone.
std::string Tracer(const std::string& name, const std::string& unit) {
  return name + " non_radioactive non_evaporating min_conc = 0 max_conc = 250 " + unit +
         " soilini = 1 gwini = 1 statcode = 1 gridcode = 0 path = out/ statext = tab gridext = "
         "asc\n";
}

TEST(BrokenControlFiles, EndWithTheirMessageAndCode) {
  const std::string control = ApplicationControl();
  // Read once, then edited by the cases that set example. The other cases start from the text of
  // ApplicationControl above.
  const std::string example =
      torrix::test::ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/basin.ctl");
  // The names T0x to T9x differ in their second character, so this case is about the number of
  // tracers and not about two names that clash.
  std::string tenTracers;
  for (int k = 0; k < 10; ++k)
    tenTracers += Tracer("T" + std::to_string(k) + "x", "mg/l");
  // A case edits one place of the control text or appends a [SpinUp] section, which ties the
  // expected code to that one change. A section goes missing by a change to its heading, with its
  // body left in place.
  const Broken cases[] = {
      {"no control file", "", 28, "error opening basin.ctl"},
      {"a missing module section", Replaced(control, "[snow_model]", "[snow_modell]"), 17,
       "error in control file, [snow_model]; (EOF)not found!"},
      {"a missing required section", Replaced(control, "[coordinates]", "[coordinate]"), 17,
       "error in control file, [coordinates]; (EOF)not found!"},
      {"a missing value",
       Replaced(control, "[routing_model]\n0   flow control parameter\n1440   time step [min]\n",
                "[routing_model]\n0   flow control parameter\n"),
       17, "error in control file, time interval for [routing_model]; routing_modelnot found!"},
      {"a malformed value", Replaced(control, "[model_time]\n24\n1\n", "[model_time]\n24\nfirst\n"),
       17, "error in control file, starting day in ; defaultsnot found!"},
      {"an unknown grid name", control + "[SpinUp]\n1\n0 2\n1\nsoil_moisture 10 linear\n", 33,
       "Wether soil_moisture, [soil_moisture] or soil_moisture "},
      {"a grid file that is missing",
       Replaced(control, "[standard_grids]\n0\n", "[standard_grids]\n1\nlanduse.asc landuse 0\n"),
       21, "error opening landuse.asc"},
      {"a module without a grid it needs",
       Replaced(control, "[SurfaceRoutingModel]\n0", "[SurfaceRoutingModel]\n1"), 33,
       "These data are needed within SurfaceRoutingModel"},
      {"a precipitation correction without precipitation",
       Replaced(control, "[precipitation_correction]\n0", "[precipitation_correction]\n2"), 33,
       "These data are needed within precipitation_correction"},
      {"an unknown tracer unit", Tracers("1", Tracer("Chloride", "mol/l")), 56, "read here: mol/l"},
      {"ten tracers", Tracers("10", tenTracers), 58,
       "not more than 9 tracer species are allowed at one time (they need a very lot of memory!)"},
      {"two tracers alike", Tracers("2", Tracer("Chloride", "mg/l") + Tracer("chlorine", "g/l")),
       59, "substance #2 and substance #1 have the same"},
      {"no HRU grid for spin-up", control + "[SpinUp]\n1\n0 2\n0\n", 1030,
       "standard grid with identifier HydrologicResponseUnits not found (Hydrologic Respond "
       "Units, HRU; used for SpinUp mode)"},
      {"a pre-run without temperature", control + "[SpinUp]\n1\n1 2\n1\nslope_angle 5 linear\n",
       1035, "which lists none; there is no input named temperature: add it first"},
      {"a missing station file",
       Replaced(example, "temperature_min.dat station file", "temperature_mean.dat station file"),
       49, "error opening temperature_mean.dat", true},
      {"splines through two stations, which form no mesh",
       Replaced(example, "4                   method 4", "7                   method 4"), 70,
       "the stations of wind_speed.dat ([wind_speed] of basin.ctl_0.$$$) form a mesh of 1 rows "
       "and 2 columns; the splines of interpolation method 7 need at least 2 rows and 2 columns",
       true},
      {"a pre-run whose first input is not the temperature",
       example + "[SpinUp]\n1\n1 2\n1\nslope_angle 5 linear\n", 1035,
       "interpolates the first input of [meteo_names], which is \"precipitation\"; "
       "temperature stands there at place 4: list it first",
       true},
  };
  for (const Broken& c : cases) {
    // Declared inside the loop, so the object lives for one case and the next case makes its own.
    ScratchDir dir("broken");
    if (c.example)
      torrix::test::CopyExample(dir.Path());
    else
      torrix::test::CopyWatershed(dir.Path());
    if (!c.control.empty()) torrix::test::WriteFile(dir.File("basin.ctl"), c.control);
    // The program runs from inside the directory because basin.ctl and d.xml are given as relative
    // names, and the expected messages quote file names without a path. With /dev/null as input, a
    // prompt would meet the end of input instead of blocking the test.
    const CommandResult run = RunCommand("cd " + ShellQuote(dir.Path()) + " && " + TORRIX_VZO_BIN +
                                         " basin.ctl -diagfile:d.xml </dev/null");
    // Compared after the remainder by 256 because a POSIX exit status holds eight bits. The checks
    // in this loop are EXPECT, so one failing case doesn't keep the later ones from running.
    EXPECT_EQ(run.status, c.code % 256) << c.what << "\n" << run.output;
    // A substring search, so a case may give just the telling part of a line, as "read here:
    // mol/l" does.
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << "\n" << run.output;
    const std::string code = std::to_string(c.code);
    // Both closing lines carry the full code, which tells 1030 from a plain 6 where the exit
    // status can't.
    EXPECT_NE(run.output.find("(mpi-rank  0) Exception " + code + " caught at top level!\n"),
              std::string::npos)
        << c.what;
    EXPECT_NE(run.output.find("(mpi-rank  0) Program aborted with exit code " + code + "\n"),
              std::string::npos)
        << c.what;
    EXPECT_TRUE(torrix::test::XmlWellFormed(dir.File("d.xml"))) << c.what;
  }
}

} // namespace
