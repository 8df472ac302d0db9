// teilmodellklasse: construction from the section and settings, the sun and progress line of a
// step, floating-point errors reported once, the zone ranking and the tracer grids and tables.
#include "core/teilmod.h"

#include "core/cellloop.h"
#include "core/gridtable.h"
#include "core/runsettings.h"
#include "core/statisticsregistry.h"
#include "core/tracerdefinition.h"
#include "core/zonalstatistic.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <omp.h>
#include <string>
#include <vector>

namespace {

using torrix::test::ContextFor;
using torrix::test::DiagCapture;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;

// The nodata value of these tests. Basin puts it into settings.nodata, the zone grids use it for
// cells outside the basin, and the storage grid checks compare it exactly with ==.
constexpr double N = -9999.0;

// The smallest module: one entry of its own behind the two of the base.
class testmodule : public teilmodellklasse {
public:
  // The base constructor does the shared reading of the section. With flow control not 0 it leaves
  // the control file open behind the time step, so the derived module goes on reading at its own
  // entry and then closes the file. With flow control 0 there is nothing to close here: the tests
  // find controlFile null although this body returns at once.
  testmodule(const torrix::ModuleContext& context, bool sectionRequired = true)
      : teilmodellklasse(context, sectionRequired) {
    if (flowControl == 0) return;
    std::string line;
    const std::string key = "extra parameter for " + sectionHeader;
    // A missing entry makes this call throw code 17, so CloseControlFile below is not reached, and
    // the destructor of a half-built testmodule does not run. The file must therefore be closed by
    // the call itself or while the finished base is unwound; the construction test checks that by
    // counting descriptors.
    ReadParameter(controlFile, "%d", &extra, key.c_str(), line);
    CloseControlFile();
  }
  // Stays 0 when the module is off, which is how the tests see that the entry was not read.
  int extra = 0;
};

// Counts the entries of /proc/self/fd, so it needs Linux. The descriptor that the iterator opens
// for the directory is itself among the entries; it is there in both calls, so compare two results
// and do not read one as an absolute number.
int OpenFiles() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// A basin of rows x cols cells with its zone grid in grid-table entry 1, and the settings a
// module of it receives.
struct Basin {
  DiagCapture diag;
  ScratchDir dir{"module"};
  // Allocated at full size at once because settings.gridTable keeps the address of its first
  // element. Growing the vector later would leave the module with a dangling pointer.
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  memory_handling memory;
  std::vector<int> zoneIndex{0, 1};
  // Record 0 describes the basin, record 1 the zone with code 7. The sums in record 1 are 3 on
  // purpose: the tracer test expects code and area to be carried over but the sums to start at 0,
  // which sums of 0 here could not show.
  std::vector<zonerecord> zones{{0, 0, 1, 12.5, 0}, {3, 3, 7, 1, 3}};
  // Holds what Grid allocated, whether or not a table entry still points to it. A test may
  // therefore reset or replace an entry without leaking or freeing the matrix itself.
  std::vector<double**> grids;
  torrix::RunSettings settings;
  int rows, cols;

  // Wires settings to the vectors of this very object, so a Basin must stay where it was built: a
  // copy would point into the original's vectors and free the same grids again. A module keeps
  // these addresses too and has to be destroyed before its Basin, as happens when it is declared
  // after it.
  explicit Basin(const std::vector<std::vector<double>>& zoneValues)
      : rows(static_cast<int>(zoneValues.size())),
        cols(static_cast<int>(zoneValues.front().size())) {
    settings.gridTable = table.data();
    settings.zoneIndex = zoneIndex.data();
    settings.zoneRecords = zones.data();
    // The count leaves out the basin record: zones has two elements, zoneCount is 1.
    settings.zoneCount = 1;
    settings.maxZoneCode = 7;
    settings.ncols = cols;
    settings.nrows = rows;
    settings.firstRow = 1;
    settings.lastRow = rows;
    settings.cellsize = 100.0;
    settings.nodata = N;
    // The order is hour, day, month, year, so this is 31 December 2001, 24 h. dateindex takes the
    // same parts the other way round, beginning with the year.
    settings.endDate = {24, 31, 12, 2001};
    Register(1, "[zone_grid]", Grid(zoneValues));
  }
  // FreeMatrix gets the same bounds that Grid gave to AllocMatrix. Grids made by a module's
  // InitTracerGrids are not in this list; ClearTracers releases those.
  ~Basin() {
    for (double** g : grids)
      memory.FreeMatrix(g, 1, rows, 1, cols);
  }
  // Turns a nested list counted from 0 into a matrix counted from 1: values[0][2] lands in
  // g[1][3]. The list must have at least rows x cols values, since its size is not checked. The
  // Basin keeps ownership of the result.
  double** Grid(const std::vector<std::vector<double>>& values) {
    double** g = memory.AllocMatrix(1, rows, 1, cols, rows);
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        g[r][c] = values[r - 1][c - 1];
    grids.push_back(g);
    return g;
  }
  // Writes the entry without looking whether it is taken. The file name made here turns up in the
  // ranking messages, for example "zonegrid_soilmodel.asc".
  void Register(int index, const std::string& name, double** grid) {
    table[index].registryName = name;
    table[index].fileName = name + ".asc";
    table[index].data = grid;
  }
  // Every call overwrites the same control.txt. Two modules of one Basin can still have different
  // sections, because a module has finished with the file when its constructor returns.
  std::string ControlFile(const std::string& content) {
    torrix::test::WriteFile(dir.File("control.txt"), content);
    return dir.File("control.txt");
  }
  // A module of the control file; null when the constructor threw (its code in *code).
  std::unique_ptr<testmodule> Module(const std::string& content, int* code,
                                     bool sectionRequired = true) {
    // Stays null when make_unique throws, because the assignment is then not reached. ThrownCode
    // turns the exception into its code and gives 0 when nothing was thrown.
    std::unique_ptr<testmodule> module;
    const std::string file = ControlFile(content);
    *code = ThrownCode([&] {
      // The settings are handed over at this point, so a test has to change basin.settings and
      // register the grids that the constructor looks up before it calls Module.
      module = std::make_unique<testmodule>(
          ContextFor(diag.Stream(), "test_module", file, settings), sectionRequired);
    });
    return module;
  }
};

// Four cells of zone 7 and nodata in two opposite corners, (1, 1) and (2, 3). The mix lets the
// tracer tests tell a cell outside the basin from one that starts at 0.
const std::vector<std::vector<double>> kZones = {{N, 7, 7}, {7, 7, N}};

// The message a module writes before it opens its control file. It is expected even when the
// construction then fails, but not when there are no zones.
std::string Init() {
  return DiagCapture::Line(4, "initializing module test_module");
}

TEST(ModuleConstruction, SectionFlowControlAndTimeStep) {
  // The figures 1440 and 1441 in the text belong to the one case that uses it: a daily step with
  // min_to_int_end one minute longer.
  const std::string timeStepMessage =
      "\n-------- error --------\n\nthe time step 1440 minutes as given in the section for "
      "the module test_module \nis shorter than the parameter min_to_int_end with 1441 "
      "minutes\nfrom the [program_output]-section which gives the shift from \nthe hour entry "
      "of meteo-data to the time step end\nthis parameter (the 4-th in the section "
      "[program_output])\nshould be set to 0 if the hour markes the end of the time step\ne.g. "
      "like in \"1984 01 01 24\" for daily time steps -> parameter set to 0\nand it should set "
      "to the variable $time, if the hour marks the time step start\ne.g. like in \"1984 01 01 "
      "00\" for daily time steps -> parameter set to 1440 or $time\n\n-------- error --------";
  const std::string absent =
      DiagCapture::Line(0, "error in control file, [test_module]; (EOF)not found!");
  // The flow control is read as a whole number, so "on" fails. The reader first shows the line it
  // stumbled over at level 4, then the error follows at level 0.
  const std::vector<std::string> unreadableFlow{
      DiagCapture::Line(4, "--> In .\n  Next line in Torrix control file: "),
      DiagCapture::Line(4, "on"),
      DiagCapture::Line(0, "error in control file, flow control parameter for [test_module]; "
                           "test_modulenot found!")};
  // The section ends behind the time step, so the reader meets the end of the file where the
  // module's own entry should be and shows that in place of a line. The key built in testmodule's
  // constructor appears in the error.
  const std::vector<std::string> ownEntryMissing{
      DiagCapture::Line(4, "--> In .\n  Next line in Torrix control file: "),
      DiagCapture::Line(4, "(end of file)"),
      DiagCapture::Line(0, "error in control file, extra parameter for [test_module]; "
                           "test_modulenot found!")};
  // "@" stands for the control file's path, which differs per case.
  auto noStep = [](const char* value) {
    return DiagCapture::Line(0, std::string("error in control file, section [test_module], "
                                            "\"time interval\" ") +
                                    value +
                                    " at line 3 of @ is refused: the time step of a running "
                                    "module must be longer than 0 minutes");
  };
  // What a constructed module should hold. The steps per day are 1440 divided by the step, so 60
  // min gives 24 and 1440 min gives 1; a step of 0 or below gives 0 instead of a division by zero
  // or a negative count.
  struct Module {
    int flow;
    double step;   // [min]
    double perDay; // steps per day
    int extra;     // the entry the module reads itself
  };
  // The cases fix the order of the checks on the step. A running module is first refused with 17
  // if its step is 0 or negative, then with 63 if the step is shorter than min_to_int_end; equal
  // values, 1440 and 1440, pass. A module that is off skips both checks, so -1440 is accepted even
  // with min_to_int_end at 60.
  struct Case {
    const char* what;
    std::string content;
    bool required;
    double minToIntEnd; // [min]
    int code;
    Module module;                     // when constructed
    std::vector<std::string> messages; // after the initializing message
  } cases[] = {
      // clang-format off
      {"active", "[other]\n0\n[test_module]\n1 flow\n60 min\n7 extra\n", true, 0, 0,
       {1, 60, 24, 7}, {}},
      {"off: the module reads nothing more", "[test_module]\n0\n60\n", true, 0, 0,
       {0, 60, 24, 0}, {}},
      {"required section absent", "[other]\n1\n60\n", true, 0, 17, {}, {absent}},
      {"optional section absent", "[other]\n1\n60\n", false, 0, 0, {0, 0, 0, 0}, {absent}},
      {"flow control unreadable", "[test_module]\non\n60\n", true, 0, 17, {}, unreadableFlow},
      {"daily step equal to min_to_int_end", "[test_module]\n1\n1440\n3\n", true, 1440, 0,
       {1, 1440, 1, 3}, {}},
      {"min_to_int_end longer than the step", "[test_module]\n1\n1440\n3\n", true, 1441, 63,
       {}, {DiagCapture::Line(0, timeStepMessage)}},
      {"a running module needs a step", "[test_module]\n1\n0\n3\n", true, 0, 17, {},
       {noStep("0")}},
      {"a negative step is refused as such, not against min_to_int_end",
       "[test_module]\n1\n-1440\n3\n", true, 0, 17, {}, {noStep("-1440")}},
      {"a module that is off may give a negative step", "[test_module]\n0\n-1440\n", true,
       60, 0, {0, -1440, 0, 0}, {}},
      {"a module that is off may leave it 0", "[test_module]\n0\n0\n", true, 0, 0,
       {0, 0, 0, 0}, {}},
      {"the module's own entry missing", "[test_module]\n1\n60\n", true, 0, 17, {},
       ownEntryMissing},
      // clang-format on
  };
  for (const Case& c : cases) {
    Basin basin(kZones);
    basin.settings.minToIntEnd = c.minToIntEnd;
    // Counted after the Basin is built, so that files or directories it may hold open are in both
    // counts and a difference can come from the module alone.
    const int filesBefore = OpenFiles();
    int code = 0;
    {
      // The inner block destroys the module before the descriptors are counted again. controlFile
      // is checked separately inside, so a file closed as late as the destructor would still be
      // noticed for a constructed module.
      auto module = basin.Module(c.content, &code, c.required);
      EXPECT_EQ(code, c.code) << c.what;
      if (module) {
        EXPECT_EQ(module->GetFlowControl(), c.module.flow) << c.what;
        EXPECT_EQ(module->timeInterval, c.module.step) << c.what;
        EXPECT_EQ(module->stepsPerDay, c.module.perDay) << c.what;
        EXPECT_EQ(module->extra, c.module.extra) << c.what;
        EXPECT_EQ(module->controlFile, nullptr) << c.what;
        EXPECT_EQ(module->name, "test_module");
        EXPECT_EQ(module->sectionHeader, "[test_module]");
        // The setting is in minutes, the module keeps hours: 1440 becomes 24.
        EXPECT_DOUBLE_EQ(module->GetMinToIntEnd(), c.minToIntEnd / 60.0) << c.what;
      }
    }
    // Whatever happened, the control file is closed.
    EXPECT_EQ(OpenFiles(), filesBefore) << c.what;
    std::vector<std::string> expected{Init()};
    for (std::string m : c.messages) {
      const std::size_t at = m.find(" @ ");
      if (at != std::string::npos) m.replace(at + 1, 1, basin.dir.File("control.txt"));
      expected.push_back(m);
    }
    EXPECT_EQ(basin.diag.Lines(), expected) << c.what;
  }
}

TEST(ModuleConstruction, SettingsReachTheModule) {
  Basin basin(kZones);
  // Has to be registered before the module is built, because the constructor looks the grid up in
  // the table and keeps its pointer.
  basin.Register(2, "RelCellArea", basin.Grid({{1, 1, 1}, {1, 1, 1}}));
  // Element 0 is a free place in front of the three codes 3, 7 and 9. The module writes
  // outputListCount into it, so the caller's array is changed and must be one longer than the
  // number of codes.
  std::vector<int> outputList{0, 3, 7, 9};
  basin.settings.outputListCodes = outputList.data();
  basin.settings.outputListCount = 3;
  basin.settings.outputInterval = 24;
  basin.settings.latitude = 47.5;
  basin.settings.longitude = 8.25;
  basin.settings.referenceMeridian = 15;
  basin.settings.timeShift = 1;
  basin.settings.subStepCount = 4;
  int code = 0;
  auto module = basin.Module("[test_module]\n1\n59.9\n0\n", &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(module->GetTimeInterval(), 59); // truncated toward zero
  EXPECT_EQ(module->GetSubStepCount(), 4);
  module->SetSubStepCount(6);
  EXPECT_EQ(module->GetSubStepCount(), 6);
  EXPECT_EQ(outputList[0], 3); // the list's count goes into its element 0
  EXPECT_EQ(module->outputList.codes, outputList.data());
  EXPECT_EQ(module->GetOutputInterval(), 24);
  EXPECT_EQ(module->zoneGrid, basin.table[1].data);
  EXPECT_EQ(module->RelCellArea, basin.table[2].data);
  EXPECT_EQ(module->zoneTable.zoneIndex, basin.zoneIndex.data());
  EXPECT_EQ(module->zoneTable.zoneRecords, basin.zones.data());
  // Compares with endDate of the Basin, given there as hour, day, month, year and here as year,
  // month, day, hour.
  EXPECT_EQ(module->endIndex, torrix::dateindex(2001, 12, 31, 24));
  EXPECT_EQ(module->sunGeometry.latitude, 47.5);
  EXPECT_EQ(module->sunGeometry.longitude, 8.25);
  EXPECT_EQ(module->sunGeometry.referenceMeridian, 15);
  EXPECT_EQ(module->timeShift, 1);
  EXPECT_EQ(module->nodata, N);
}

// The sun operations of a module take its position, its step, min_to_int_end and the year of
// its current date (1 March 2000 is day 61, in 2001 day 60).
TEST(ModuleSun, TheModulesDateStepAndPositionReachTheSunGeometry) {
  Basin basin(kZones);
  basin.settings.latitude = 47.5;
  basin.settings.longitude = 8.25;
  basin.settings.referenceMeridian = 15;
  int code = 0;
  auto module = basin.Module("[test_module]\n1\n180\n0\n", &code);
  ASSERT_EQ(code, 0);
  // Set directly in hours, past the settings, so the expected values below can be computed with
  // the same 0.5 h. The date that follows is 8 h on 1 March 2000.
  module->minToIntEndHours = 0.5;
  module->currentDate = {8, 1, 3, 2000};
  module->ComputeDaylightFraction();
  const torrix::SunGeometry& sun = module->sunGeometry;
  // The expected values come from the module's own SunGeometry with the arguments written out. The
  // test thus checks what the module passes on, not the astronomy, and can compare exactly.
  const torrix::Daylight d = sun.DaylightOfStep({8, 1, 3, 2000}, 180, 0.5);
  // Guards the comparisons below: with no dark part before sunrise, both sides could be 0 and
  // agree even if the module passed a wrong step or shift.
  EXPECT_GT(d.darkBeforeSunrise, 0.0); // a step across sunrise
  EXPECT_EQ(module->daylight.darkBeforeSunrise, d.darkBeforeSunrise);
  EXPECT_EQ(module->daylight.dayFraction, d.dayFraction);
  EXPECT_EQ(module->daylight.sunriseHour, d.sunriseHour);
  EXPECT_EQ(module->SolarDeclination(1, 3), sun.SolarDeclination(1, 3, 2000));
  // The call on the left gives no year, so the module has to supply 2000 from its current date. In
  // that leap year 1 March is day 31 + 29 + 1 = 61, and in 2001 day 61 is 2 March, 31 + 28 + 2.
  // The same day number must give the same declination.
  EXPECT_EQ(module->SolarDeclination(1, 3), sun.SolarDeclination(2, 3, 2001));
  EXPECT_EQ(module->EquationOfTime(29, 2), sun.EquationOfTime(29, 2, 2000));
  double sunrise = 0, sunset = 0;
  module->SunriseSunset(1, 3, &sunrise, &sunset, 47.5, 8.25);
  // SunriseSunset may give a sunrise outside the day, while the daylight keeps an hour of the day.
  // Adding 24 before fmod also brings a negative value into range: -0.5 becomes 23.5, and 24.5
  // becomes 0.5.
  EXPECT_EQ(std::fmod(sunrise + 24.0, 24.0), d.sunriseHour);
}

TEST(ModuleConstruction, WithoutZonesNothingIsRead) {
  Basin basin(kZones);
  basin.settings.zoneIndex = nullptr;
  // Built directly, since Basin::Module would write a control file. The path given does not exist,
  // so a constructor that tried to open it would throw and end the test here.
  testmodule module(
      ContextFor(basin.diag.Stream(), "test_module", basin.dir.File("absent.txt"), basin.settings));
  EXPECT_EQ(module.GetFlowControl(), 0);
  module.RunTimeStep(24, 1, 1, 2001);
  EXPECT_TRUE(basin.diag.Lines().empty());

  // The counter-check: with zones present the same missing file fails with code 28. This shows
  // that the silence above came from the null zone index and not from the path being ignored.
  basin.settings.zoneIndex = basin.zoneIndex.data();
  const std::string absent = basin.dir.File("absent.txt");
  EXPECT_EQ(ThrownCode([&] {
              testmodule m(ContextFor(basin.diag.Stream(), "test_module", absent, basin.settings));
            }),
            28);
  EXPECT_EQ(basin.diag.Lines(),
            (std::vector<std::string>{Init(), DiagCapture::Line(0, "error opening " + absent)}));
}

// A line is due when the hour, shifted by min_to_int_end, meets the output interval. With 24 h and
// 60 min only hour 23 qualifies, as 23 + 1 = 24, while hours 0 and 24 become 1 and 25. A shift of
// 90 min is no whole number of hours and must still not suppress the hourly lines.
TEST(ModuleTimeStep, ProgressLineOnTheOutputInterval) {
  std::vector<long> everyHour(25);
  for (long hour = 0; hour <= 24; ++hour)
    everyHour[hour] = hour;
  struct Case {
    int interval;       // [h]
    double minToIntEnd; // [min]
    std::vector<long> hours;
  } cases[] = {
      {24, 0, {0, 24}},   {24, 60, {23}},    {6, 0, {0, 6, 12, 18, 24}},
      {1, 90, everyHour}, {0, 0, everyHour}, // an interval below 1 h cannot be met more often
  };
  for (const Case& c : cases) {
    Basin basin(kZones);
    basin.settings.outputInterval = c.interval;
    basin.settings.minToIntEnd = c.minToIntEnd;
    int code = 0;
    // The step is a whole day so that the shifts of 60 and 90 min pass the constructor's check; a
    // step shorter than the shift would be refused with code 63.
    auto module = basin.Module("[test_module]\n1\n1440\n0\n", &code);
    ASSERT_EQ(code, 0);
    for (long hour = 0; hour <= 24; ++hour)
      module->RunTimeStep(hour, 15, 3, 2001);
    // Hour 24 stays hour 24 of the same day and is not turned into hour 0 of the next.
    EXPECT_EQ(module->currentDate.hour, 24);
    EXPECT_EQ(module->currentDate.day, 15);
    EXPECT_EQ(module->currentDate.month, 3);
    EXPECT_EQ(module->currentDate.year, 2001);
    std::vector<std::string> expected{Init()};
    for (long hour : c.hours)
      expected.push_back(DiagCapture::Line(4, "         test_module 15.3.2001 " +
                                                  std::to_string(hour) +
                                                  ". h (time of meteo data)"));
    EXPECT_EQ(basin.diag.Lines(), expected) << c.interval << " h, " << c.minToIntEnd << " min";
  }

  // A module that is off keeps silent and keeps no date.
  Basin basin(kZones);
  int code = 0;
  auto module = basin.Module("[test_module]\n0\n60\n", &code);
  // With flow control 0 the step returns before it stores the date, so the year keeps its initial
  // 0.
  module->RunTimeStep(24, 15, 3, 2001);
  EXPECT_EQ(module->currentDate.year, 0);
  EXPECT_EQ(basin.diag.Lines(), std::vector<std::string>{Init()});
}

TEST(ModuleArithmetic, TracerMixingHelpers) {
  Basin basin(kZones);
  int code = 0;
  auto module = basin.Module("[test_module]\n0\n60\n", &code);
  // The mean is (a * wa + b * wb) / (wa + wb): for {2, 4, 3, 1} that is (6 + 4) / 4 = 2.5. Weights
  // that add up to 0 give 0 instead of a division by zero, also when they cancel out as 1 and -1
  // do and the numerator is 4.
  struct Case {
    double a, b, wa, wb, mean;
  } means[] = {{1, 2, 0, 0, 0}, {1, 3, 1, 1, 2}, {2, 4, 3, 1, 2.5}, {5, 1, 1, -1, 0}};
  for (const Case& c : means)
    EXPECT_DOUBLE_EQ(module->WeightedMean(c.a, c.b, c.wa, c.wb), c.mean) << c.a << " " << c.b;
  struct Ratio {
    double a, b, c, result;
  } ratios[] = {{1, 2, 2, 0}, {3, 4, 2, 6}, {2, 1, 3, -1}};
  for (const Ratio& r : ratios)
    EXPECT_DOUBLE_EQ(module->RatioTerm(r.a, r.b, r.c), r.result) << r.a << " " << r.b << " " << r.c;
  EXPECT_DOUBLE_EQ(module->Product(2.5, -4), -10);
}

// A division that the compiler can neither see coming nor drop or move behind the check.
volatile double quotient = 0.0;
double Divide(double a, double b) {
  volatile double x = a;
  volatile double y = b;
  quotient = x / y;
  return quotient;
}

TEST(ModuleFloatingPoint, OneReportPerError) {
  Basin basin(kZones);
  int code = 0;
  auto module = basin.Module("[test_module]\n0\n60\n", &code);
  // The floating-point flags stay set until they are cleared, so an error left by earlier code in
  // this thread would make the first check below fail.
  std::feclearexcept(FE_ALL_EXCEPT);

  EXPECT_FALSE(torrix::TakeFloatingPointErrors());
  module->ReportFPE(1, 2, 3, 4, 0.5, 1, 2, 3, 4); // nothing pending
  EXPECT_EQ(module->fpeFlag.load(), 0);

  EXPECT_TRUE(std::isinf(Divide(1, 0)));
  EXPECT_TRUE(torrix::TakeFloatingPointErrors());
  EXPECT_FALSE(torrix::TakeFloatingPointErrors()); // the thread's flags were cleared
  // fpeFlag is the state between detection and report: 0 is quiet, 1 means an error waits for its
  // report, 2 means it was reported. The test sets the 1 by hand where a loop would do it. The
  // next ReportFPE writes the line and goes to 2, the one after goes back to 0 without writing.
  module->fpeFlag = 1;
  module->ReportFPE(3, 5, 0, 0, 1.5, 0, -2, 0, 7); // the first cell after the error
  EXPECT_EQ(module->fpeFlag.load(), 2);
  module->ReportFPE(3, 6, 0, 0, 0, 0, 0, 0, 0); // re-arms, no second report
  EXPECT_EQ(module->fpeFlag.load(), 0);
  // Called with the flag at 0 again, so it must stay silent; the list at the end would show a
  // further line.
  module->ReportFPE(3, 7, 0, 0, 0, 0, 0, 0, 0);

  // An invalid operation and an overflow count as well.
  EXPECT_TRUE(std::isnan(Divide(0, 0)));
  EXPECT_TRUE(torrix::TakeFloatingPointErrors());
  module->fpeFlag = 1;
  module->ReportFPE(9, 9, 9, 9, 0, 0, 0, 0, 0);
  // The true quotient is 1e616, far above the largest double of about 1.8e308, so the result is
  // infinite and the overflow flag is set. fpeFlag is not set to 1 again from here on, hence no
  // further report.
  EXPECT_TRUE(std::isinf(Divide(1e308, 1e-308)));
  EXPECT_TRUE(torrix::TakeFloatingPointErrors());
  // The quotient 1e-310 lies below the smallest normal double, about 2.2e-308, but can still be
  // held with fewer digits. Such results are common when small amounts fade out, so they must not
  // count.
  EXPECT_FALSE(std::isinf(Divide(1e-300, 1e10))); // an underflow is no error
  EXPECT_FALSE(torrix::TakeFloatingPointErrors());

  EXPECT_EQ(basin.diag.Lines(),
            (std::vector<std::string>{
                Init(),
                DiagCapture::Line(3, "fpe in i1: 3, i2: 5, i3: 0, i4: 0\na1: 1.5 a2: 0 a3: -2 a4: "
                                     "0 a5: 7 (module test_module)"),
                DiagCapture::Line(3, "fpe in i1: 9, i2: 9, i3: 9, i4: 9\na1: 0 a2: 0 a3: 0 a4: 0 "
                                     "a5: 0 (module test_module)")}));
}

TEST(ModuleFloatingPoint, EveryThreadChecksItsOwnFlagsAndOneReports) {
  Basin basin(kZones);
  int code = 0;
  auto module = basin.Module("[test_module]\n0\n60\n", &code);
  std::feclearexcept(FE_ALL_EXCEPT);
  // The reduction gives each thread private copies and adds them up at the end. Since each thread
  // contributes 1 to threads, and 1 to raised if it saw its own error, the two sums agree for
  // whatever team size the machine provides.
  int raised = 0, threads = 0;
#pragma omp parallel reduction(+ : raised, threads)
  {
    threads = 1;
    // Flags belong to a thread. The clearing before the parallel region reached the calling thread
    // only, so the others clear their own before they divide.
    std::feclearexcept(FE_ALL_EXCEPT);
    Divide(1, 0);
    raised = torrix::TakeFloatingPointErrors() ? 1 : 0;
  }
  EXPECT_EQ(raised, threads);
  module->fpeFlag = 1;
#pragma omp parallel for
  // The threads compete for one pending error, and exactly one may win and write. Which cell that
  // is depends on the timing, so the check below looks at the number of lines and the start of the
  // text, not at the cell.
  for (int cell = 0; cell < 1000; ++cell)
    module->ReportFPE(cell, 0, 0, 0, 0, 0, 0, 0, 0);
  const auto lines = basin.diag.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("fpe in i1: "), std::string::npos);
}

// A module's cell loop with 0/0 in two cells reports the earlier one once, in row-major order,
// with one thread and with four (160 x 160 cells run in parallel, both cells outside the calling
// thread's band of rows); the row forms name the row.
TEST(ModuleFloatingPoint, CellLoopReportsItsFirstFaultyCellOnce) {
  constexpr int kSide = 160;
  // The 25600 cells must reach the size from which a loop runs in parallel. Otherwise the cases
  // with four threads would run on one and prove nothing.
  ASSERT_GE(kSide * kSide, torrix::kParallelCells);
  // In the row form the kernel is called for a whole row and the loop knows no column, so the
  // report carries 0 as i2 where the cell form gives 150.
  struct Case {
    int threads;
    bool cellForm;
    std::string report;
  } cases[] = {
      {1, true,
       "fpe in i1: 90, i2: 150, i3: 0, i4: 0\na1: 0 a2: 0 a3: 0 a4: 0 a5: 0 (module test_module)"},
      {4, true,
       "fpe in i1: 90, i2: 150, i3: 0, i4: 0\na1: 0 a2: 0 a3: 0 a4: 0 a5: 0 (module test_module)"},
      {1, false,
       "fpe in i1: 90, i2: 0, i3: 0, i4: 0\na1: 0 a2: 0 a3: 0 a4: 0 a5: 0 (module test_module)"},
      {4, false,
       "fpe in i1: 90, i2: 0, i3: 0, i4: 0\na1: 0 a2: 0 a3: 0 a4: 0 a5: 0 (module test_module)"},
  };
  for (const Case& c : cases) {
    Basin basin(std::vector<std::vector<double>>(kSide, std::vector<double>(kSide, 7.0)));
    int code = 0;
    auto module = basin.Module("[test_module]\n0\n60\n", &code);
    ASSERT_EQ(code, 0);
    // The number of threads is a setting of the process, so it is put back before the checks;
    // later tests would otherwise inherit it.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(c.threads);
    // An error raised before the loop belongs to no cell of it.
    Divide(1, 0);
    // The later faulty cell (150, 2) has the smaller column, so picking by column, or keeping
    // whichever thread reported last, could name the wrong one. Rows and columns start at 1, so
    // the other divisions raise nothing that counts.
    auto kernel = [](int r, int col) {
      return (r == 150 && col == 2) || (r == 90 && col == 150) ? Divide(0, 0) : Divide(r, col);
    };
    const torrix::CellSpan cells = torrix::OwnCells(*module);
    if (c.cellForm) {
      torrix::ForEachCell(cells, [&](int r, int col) { kernel(r, col); });
    } else {
      torrix::ForEachRow(cells, [&](int r, int first, int last) {
        for (int col = first; col <= last; ++col)
          kernel(r, col);
      });
    }
    // A loop without errors reports nothing, nor does a loop of a component that is no module.
    torrix::ForEachCell(cells, [&](int r, int col) { Divide(r, col); });
    // A copy of the span without its module: the kernel fails in the same two cells, but there is
    // nobody to report to. The loop has to cope with the null pointer and stay silent.
    torrix::CellSpan plain = cells;
    plain.module = nullptr;
    torrix::ForEachCell(plain, [&](int r, int col) { kernel(r, col); });
    omp_set_num_threads(saved);
    EXPECT_EQ(basin.diag.Lines(),
              (std::vector<std::string>{DiagCapture::Line(4, "initializing module test_module"),
                                        DiagCapture::Line(3, c.report)}))
        << c.threads << " threads, cell form " << c.cellForm;
  }
}

// Zone rankings of "zonegrid_soilmodel".
struct Ranking {
  // Record 0 is the basin, records 1 to count are the zones in ascending order of their codes.
  std::vector<zonerecord> zones;
  // Leads from a code to its record: it has maxCode + 1 elements and holds 0 for a code that does
  // not occur.
  std::vector<int> index;
  double** grid = nullptr;
  // Start at -1, a value no ranking gives, so a result that was not written is noticed.
  int count = -1, maxCode = -1;
};

// Runs the ranking on the grid registered as "zonegrid_soilmodel" and returns the thrown code, 0
// for success. r.grid receives the registered pointer and not a copy, so it must not be freed
// through r.
int Rank(testmodule& module, Ranking& r) {
  return ThrownCode([&] { module.RankZones(&r.grid, r.zones, r.index, &r.count, &r.maxCode); });
}

TEST(ModuleZoneRanking, CodesInAscendingOrderWithTheirWeights) {
  Basin basin({{N, 5, 5, 2}, {9, 9, 5, N}, {N, N, 2, 99}});
  double** soilZones = basin.Grid({{N, 5, 5, 2}, {9, 9, 5, N}, {N, N, 2, 99}});
  basin.Register(2, "zonegrid_soilmodel", soilZones);
  // Weights that do not sum to a whole number: 6.25 over the 8 cells ranked.
  basin.Register(3, "RelCellArea",
                 basin.Grid({{0, 0.5, 0.5, 1.5}, {1.25, 1.5, 0.5, 0}, {0, 0, 0.5, 7}}));
  // The column ranges leave out the last cell of row 3.
  std::vector<torrix::ColumnRange> ranges{{0, -1}, {2, 4}, {1, 3}, {3, 3}};
  // Element r holds the first and last column of row r; element 0 is an unused empty range. Row 3
  // is limited to column 3, so code 99 and its weight 7 must appear nowhere: the highest code
  // stays 9.
  basin.settings.columnRanges = ranges.data();
  int code = 0;
  auto module = basin.Module("[test_module]\n0\n60\n", &code);
  Ranking r;
  ASSERT_EQ(Rank(*module, r), 0);
  EXPECT_EQ(r.grid, soilZones);
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.maxCode, 9);
  // Ten elements, for the codes 0 to 9. The codes 2, 5 and 9 lead to records 1, 2 and 3, the rest
  // stay 0.
  std::vector<int> index(10, 0);
  index[2] = 1;
  index[5] = 2;
  index[9] = 3;
  EXPECT_EQ(r.index, index);
  ASSERT_EQ(r.zones.size(), 4u);
  // n is the sum of the weights and sx the number of cells: zone 5 has three cells of 0.5, so 1.5
  // and 3. For a zone, rel is its share of the total weight, 1.5 / 6.25 = 0.24. In record 0 it is
  // the basin's area in km2 instead: 6.25 cells of 100 m x 100 m are 0.0625.
  struct Expected {
    double n, sx, code, rel;
  } expected[] = {{0, 0, 1, 6.25 * 100 * 100 / 1e6},
                  {2.0, 2, 2, 2.0 / 6.25},
                  {1.5, 3, 5, 1.5 / 6.25},
                  {2.75, 2, 9, 2.75 / 6.25}};
  for (int k = 0; k <= 3; ++k) {
    EXPECT_DOUBLE_EQ(r.zones[k].n, expected[k].n) << k;
    EXPECT_DOUBLE_EQ(r.zones[k].sx, expected[k].sx) << k;
    EXPECT_DOUBLE_EQ(r.zones[k].zonenwert, expected[k].code) << k;
    EXPECT_DOUBLE_EQ(r.zones[k].rel, expected[k].rel) << k;
    EXPECT_DOUBLE_EQ(r.zones[k].RelCellSum, expected[k].n) << k;
  }
  EXPECT_EQ(basin.diag.Lines(),
            (std::vector<std::string>{
                Init(), DiagCapture::Line(
                            4, "ranking zones from zonegrid_soilmodel.asc for test_module")}));
}

TEST(ModuleZoneRanking, AValueBetweenCodesCountsWithTheCodeItRoundsTo) {
  // 4.6 ranks as zone 5 and its cells are counted there, not dropped into the basin record.
  Basin basin({{4.6, 5}, {3, 3}});
  // No "RelCellArea" is registered here, so each cell weighs 1 and n equals the number of cells.
  basin.Register(2, "zonegrid_soilmodel", basin.Grid({{4.6, 5}, {3, 3}}));
  int code = 0;
  auto module = basin.Module("[test_module]\n0\n60\n", &code);
  Ranking r;
  ASSERT_EQ(Rank(*module, r), 0);
  ASSERT_EQ(r.count, 2);
  EXPECT_EQ(r.index[5], 2);
  // Rounding moves 4.6 to code 5, so code 4 must not get a record of its own.
  EXPECT_EQ(r.index[4], 0);
  EXPECT_DOUBLE_EQ(r.zones[2].zonenwert, 4.6); // the value as met first
  EXPECT_DOUBLE_EQ(r.zones[2].n, 2);
  EXPECT_DOUBLE_EQ(r.zones[1].n, 2);
  EXPECT_DOUBLE_EQ(r.zones[0].n, 0);
  EXPECT_DOUBLE_EQ(r.zones[1].rel + r.zones[2].rel, 1.0);
}

TEST(ModuleZoneRanking, Failures) {
  // The limit applies to the rounded code: 32767.6 becomes 32768 and is refused, while -0.4
  // further below becomes 0 and is accepted. A NaN needs care because it compares false with both
  // limits, so a test for "too small or too large" alone would let it through.
  const std::string range =
      "wrong zone index in zonegrid_soilmodel.asc!\n Zones have to range from 0 to 32767!";
  struct Case {
    const char* what;
    std::vector<std::vector<double>> values;
    int code;
    std::string message; // empty: no ranking message either
  } cases[] = {
      {"code above 32767", {{1, 32767.6}}, 3, range},
      {"negative code", {{1, -1}}, 3, range},
      {"not a number", {{1, std::nan("")}}, 3, range},
      {"only nodata", {{N, N}}, 7, "all cells in zonegrid_soilmodel.asc are NODATA!"},
  };
  for (const Case& c : cases) {
    Basin basin(c.values);
    basin.Register(2, "zonegrid_soilmodel", basin.Grid(c.values));
    int code = 0;
    auto module = basin.Module("[test_module]\n0\n60\n", &code);
    Ranking r;
    EXPECT_EQ(Rank(*module, r), c.code) << c.what;
    EXPECT_EQ(basin.diag.Lines(),
              (std::vector<std::string>{
                  Init(),
                  DiagCapture::Line(4, "ranking zones from zonegrid_soilmodel.asc for test_module"),
                  DiagCapture::Line(0, c.message)}))
        << c.what;
  }

  // Codes 0 and -0.4 both round to zone 0, which is valid.
  Basin zero({{0, -0.4}});
  zero.Register(2, "zonegrid_soilmodel", zero.Grid({{0, -0.4}}));
  int code = 0;
  auto module = zero.Module("[test_module]\n0\n60\n", &code);
  Ranking r;
  EXPECT_EQ(Rank(*module, r), 0);
  EXPECT_EQ(r.count, 1);
  // Code 0 is the highest code, so the table has the single element 0, and it leads to record 1.
  EXPECT_EQ(r.index, std::vector<int>{1});

  // Without the grid: the lookup's own failure.
  Basin none(kZones);
  // kZones fills only "[zone_grid]", so the search for "zonegrid_soilmodel" fails with 33 before
  // anything is ranked.
  auto lonely = none.Module("[test_module]\n0\n60\n", &code);
  EXPECT_EQ(Rank(*lonely, r), 33);
}

// Two limits share code 4 and differ in their message. 10001 zones are too many for the module but
// still below the 16000 that can be collected from a grid; 16001 already break off while
// collecting.
TEST(ModuleZoneRanking, ZoneLimits) {
  struct Case {
    int zones, code;
    std::string message;
  } cases[] = {
      {10000, 0, ""},
      {10001, 4, "too much subbasins (10001) in test_module (max. 10000). Ende!"},
      {16001, 4, "too much zones in zonegrid_soilmodel.asc, (max. 16000!)"},
  };
  for (const Case& c : cases) {
    std::vector<double> row(c.zones);
    // One row with a different code in each cell: for 10000 zones it runs from 10000 down to 1.
    // After sorting, code k must stand in record k.
    for (int k = 0; k < c.zones; ++k)
      row[k] = c.zones - k; // descending, so that the ranking has to sort
    Basin basin({row});
    basin.Register(2, "zonegrid_soilmodel", basin.Grid({row}));
    int code = 0;
    auto module = basin.Module("[test_module]\n0\n60\n", &code);
    Ranking r;
    EXPECT_EQ(Rank(*module, r), c.code) << c.zones;
    std::vector<std::string> expected{
        Init(), DiagCapture::Line(4, "ranking zones from zonegrid_soilmodel.asc for test_module")};
    if (!c.message.empty()) expected.push_back(DiagCapture::Line(0, c.message));
    EXPECT_EQ(basin.diag.Lines(), expected) << c.zones;
    if (c.code != 0) continue;
    EXPECT_EQ(r.count, 10000);
    for (int k = 1; k <= r.count; ++k) {
      EXPECT_EQ(r.zones[k].zonenwert, k);
      EXPECT_EQ(r.index[k], k);
    }
  }
}

// Tracer definitions of "[substance_transport]": record 0 is no tracer.
std::vector<tracerdefinition> Tracers() {
  // Three records for two tracers, since they are counted from 1. Fields not set here keep their
  // defaults, so tracer 1 is not radioactive and neither tracer has a statistics table unless a
  // test sets statcode.
  std::vector<tracerdefinition> d(3);
  d[1].name = "chl";
  d[1].path = "out/";
  d[1].statext = "stat";
  d[1].gridext = "grd";
  d[1].gridcode = 0;
  d[2].name = "tri";
  d[2].radioactive = 1;
  d[2].half_time = 4500; // [d]
  d[2].path = "";
  d[2].statext = "sta";
  d[2].gridext = "asc";
  // The digits are used one by one: the ones digit and the tens digit, both 1 here, go into the
  // table entry of the storage grid. The flux grid's entry keeps 0 in both.
  d[2].gridcode = 11; // with a period grid
  return d;
}

TEST(ModuleTracers, GridsRegisteredBehindTheTableAndReleased) {
  Basin basin(kZones);
  // Takes entry 2, so the first free entry for the tracers is 3.
  basin.Register(2, "[elevation_model]", basin.Grid({{1, 2, 3}, {4, 5, 6}}));
  int code = 0;
  auto module = basin.Module("[test_module]\n1\n1440\n0\n", &code);
  ASSERT_EQ(code, 0);
  auto definitions = Tracers();
  // Starts at a value that is neither success nor a known failure, so the 0 checked below must
  // have been written by InitTracerGrids, which reports through this variable.
  int status = -1;
  module->InitTracerGrids(&status, 2, definitions.data(), nullptr, 200);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(module->tracerCount, 2);
  ASSERT_EQ(module->moduleTracers.size(), 3u);

  // Each tracer takes its storage entry first and its flux entry next, so two tracers fill 3 to 6
  // in the order storage, flux, storage, flux.
  struct Expected {
    int entry;
    const char* registryName;
    int onesDigit, tensDigit;
  } entries[] = {{3, "concstor_tracer_1_test_module", 0, 0},
                 {4, "concflux_tracer_1_test_module", 0, 0},
                 {5, "concstor_tracer_2_test_module", 1, 1},
                 {6, "concflux_tracer_2_test_module", 0, 0}};
  for (const Expected& e : entries) {
    EXPECT_EQ(basin.table[e.entry].registryName, e.registryName);
    EXPECT_EQ(basin.table[e.entry].onesDigit, e.onesDigit) << e.registryName;
    EXPECT_EQ(basin.table[e.entry].tensDigit, e.tensDigit) << e.registryName;
  }
  EXPECT_TRUE(basin.table[7].registryName.empty());
  const moduletracer& chl = module->moduleTracers[1];
  const moduletracer& tri = module->moduleTracers[2];
  EXPECT_EQ(chl.storageGridIndex, 3);
  EXPECT_EQ(chl.fluxGridIndex, 4);
  EXPECT_EQ(tri.storageGridIndex, 5);
  EXPECT_EQ(tri.fluxGridIndex, 6);
  EXPECT_EQ(basin.table[3].data, chl.storageGrid);
  EXPECT_EQ(basin.table[6].data, tri.fluxGrid);
  // Put together from path, tracer name, "test_" and the extension: "out/" + "chl" + "test_" + "."
  // + "sta". Only three letters of the extension "stat" are used.
  EXPECT_EQ(chl.statisticsFileName, "out/chltest_.sta");
  EXPECT_EQ(chl.gridFileName, "out/chltest_.grd");
  EXPECT_EQ(tri.statisticsFileName, "tritest_.sta");
  EXPECT_EQ(basin.table[5].fileName, "tritest_.asc");
  // Storage: nodata outside the zone grid, 0 inside; the flux grid starts at 0.
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) {
      const double expected = kZones[r - 1][c - 1] == N ? N : 0.0;
      EXPECT_EQ(chl.storageGrid[r][c], expected) << r << "," << c;
      EXPECT_EQ(tri.storageGrid[r][c], expected) << r << "," << c;
      EXPECT_EQ(chl.fluxGrid[r][c], 0.0);
    }
  // Zone sums carry the code and area of the module's zones, nothing summed yet.
  ASSERT_EQ(chl.zoneSums.size(), 2u);
  // The code 7, the zone's rel and the basin's 12.5 come from Basin::zones, whose sums of 3 must
  // not come along.
  EXPECT_EQ(chl.zoneSums[1].zonenwert, 7);
  EXPECT_EQ(chl.zoneSums[1].rel, 1);
  EXPECT_EQ(chl.zoneSums[0].rel, 12.5);
  EXPECT_EQ(chl.zoneSums[1].n + chl.zoneSums[1].sx + chl.zoneSums[1].RelCellSum, 0);

  // Frees the grids and empties their entries, so chl and tri, which refer into the module's
  // tracers, are not used after this. Entry 5 also had a period grid, and its pointer must be null
  // as well.
  module->ClearTracers();
  for (int i = 3; i <= 6; ++i) {
    EXPECT_TRUE(basin.table[i].registryName.empty()) << i;
    EXPECT_EQ(basin.table[i].data, nullptr) << i;
    EXPECT_EQ(basin.table[i].periodGrid, nullptr) << i;
  }
  EXPECT_EQ(basin.table[2].registryName, "[elevation_model]");
  module->ClearTracers(); // a second time: nothing left to release
  EXPECT_EQ(module->tracerCount, 0);
  EXPECT_EQ(basin.diag.Lines(), std::vector<std::string>{Init()});
}

TEST(ModuleTracers, StorageGridsReadFromTheirFilesWhenTheRunContinues) {
  Basin basin(kZones);
  int code = 0;
  auto module = basin.Module("[test_module]\n1\n60\n0\n", &code);
  ASSERT_EQ(code, 0);
  // Has to be set before InitTracerGrids, which then fills the storage grid from gridFileName
  // instead of starting at 0.
  module->storageReadControl = 1;
  auto definitions = Tracers();
  // The path is put in front of the file name as it stands, so the slash at its end is needed.
  definitions[1].path = basin.dir.Path() + "/";
  // The concentrations an earlier run left, with the file's own nodata value.
  torrix::test::WriteFile(basin.dir.File("chltest_.grd"),
                          "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                          "NODATA_value -99999\n-99999 0.25 0.5\n1.5 2 -99999\n");
  int status = -1;
  // Asks for one tracer only, because there is no file for the second.
  module->InitTracerGrids(&status, 1, definitions.data(), nullptr, 200);
  ASSERT_EQ(status, 0);
  // The file's nodata value -99999 must arrive as the module's own -9999; the other values are
  // taken over unchanged.
  const double expected[2][3] = {{N, 0.25, 0.5}, {1.5, 2, N}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c)
      EXPECT_EQ(module->moduleTracers[1].storageGrid[r][c], expected[r - 1][c - 1]) << r << c;
  module->ClearTracers();

  // A missing file is the grid reader's failure, reported through the status.
  std::filesystem::remove(basin.dir.File("chltest_.grd"));
  status = -1;
  module->InitTracerGrids(&status, 1, definitions.data(), nullptr, 200);
  EXPECT_EQ(status, 21);
  // Needed after a failure too, since the set-up may have made and registered grids before it
  // stopped.
  module->ClearTracers();
}

TEST(ModuleTracers, ConcentrationTablePerTracerInTheRegistry) {
  Basin basin(kZones);
  int code = 0;
  auto module = basin.Module("[test_module]\n1\n60\n0\n", &code);
  auto definitions = Tracers();
  definitions[1].path = basin.dir.Path() + "/";
  definitions[1].statcode = 2001; // every zone, a row every step
  std::vector<statisticsregistry> registry(kStatisticsRegistryRecords);
  int status = -1;
  module->InitTracerGrids(&status, 2, definitions.data(), registry.data(),
                          kStatisticsRegistryCapacity);
  ASSERT_EQ(status, 0);
  const moduletracer& chl = module->moduleTracers[1];
  ASSERT_NE(chl.statistics, nullptr);
  EXPECT_EQ(chl.statistics->Kind(), 2);
  // A tracer whose table is off still has a statistics object; its kind of -1 marks it as
  // inactive, so the pointer can be used without a test for null.
  EXPECT_EQ(module->moduleTracers[2].statistics->Kind(), -1); // statistics code 0: off
  // The header is already written during the set-up. It has one column for the only zone, 7, and
  // one for the basin average; the third line gives their shares of the area, both 1.
  EXPECT_EQ(torrix::test::ReadFile(basin.dir.File("chltest_.sta")),
            "YY\tMM\tDD\tHH\t\"7\"\ttot_average\n"
            "tracer concentration for tracer 1 (chl) _submodel:test_module\n"
            "--\t--\t--\t--\t1.0000000\t1.0000\n");
  ASSERT_NE(registry[0].label, nullptr);
  EXPECT_EQ(*registry[0].label, "tracer concentration for tracer 1 (chl) _submodel:test_module");
  // The second tracer has no table, so it takes no record of the registry.
  EXPECT_EQ(registry[1].currentValues, nullptr);
  module->ClearTracers();
  EXPECT_EQ(registry[0].currentValues, nullptr); // the table left the registry

  // A listed zone that the module does not have fails the tracer's set-up with status 1.
  std::vector<int> list{1, 9};
  basin.settings.outputListCount = 1;
  basin.settings.outputListCodes = list.data();
  auto listed = basin.Module("[test_module]\n1\n60\n0\n", &code);
  listed->InitTracerGrids(&status, 2, definitions.data(), registry.data(),
                          kStatisticsRegistryCapacity);
  EXPECT_EQ(status, 1);
  listed->ClearTracers();
}

TEST(ModuleTracers, DecayOverEachModulesOwnStep) {
  Basin basin(kZones);
  int code = 0;
  // Both modules share the Basin, its grid table and the name test_module, and differ in their
  // step alone: 1440 min against 60 min.
  auto daily = basin.Module("[test_module]\n1\n1440\n0\n", &code);
  auto hourly = basin.Module("[test_module]\n1\n60\n0\n", &code);
  auto definitions = Tracers();
  int status = -1;
  daily->InitTracerGrids(&status, 2, definitions.data(), nullptr, 200);
  ASSERT_EQ(status, 0);
  hourly->InitTracerGrids(&status, 2, definitions.data(), nullptr, 200);
  ASSERT_EQ(status, 0);
  // Half of a tracer is left after one half-life, whichever module holds it.
  EXPECT_NEAR(std::pow(daily->moduleTracers[2].decayFactor, 4500.0), 0.5, 1e-9);
  EXPECT_NEAR(std::pow(hourly->moduleTracers[2].decayFactor, 4500.0 * 24), 0.5, 1e-9);
  EXPECT_EQ(daily->moduleTracers[1].decayFactor, 1.0); // a stable tracer does not decay
  // The second module's grids follow the first's.
  EXPECT_EQ(hourly->moduleTracers[1].storageGridIndex, 6);
  EXPECT_EQ(basin.table[9].registryName, "concflux_tracer_2_test_module");
  hourly->ClearTracers();
  daily->ClearTracers();
}

TEST(ModuleTracers, NoTracersNoGrids) {
  Basin basin(kZones);
  int code = 0;
  auto module = basin.Module("[test_module]\n1\n60\n0\n", &code);
  int status = -1;
  // With a count of 0 the definitions are not touched, so null is allowed. The tracer list stays
  // empty and does not even get the unused record 0.
  module->InitTracerGrids(&status, 0, nullptr, nullptr, 200);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(module->tracerCount, 0);
  EXPECT_TRUE(module->moduleTracers.empty());
  EXPECT_TRUE(basin.table[2].registryName.empty());
  module->ClearTracers();
}

TEST(ModuleTracers, AReleasedEntryInFrontIsReusedWithoutOverwritingTheNext) {
  Basin basin(kZones);
  basin.Register(2, "a", basin.Grid({{1, 1, 1}, {1, 1, 1}}));
  basin.Register(3, "b", basin.Grid({{2, 2, 2}, {2, 2, 2}}));
  // Empties the entry but not the matrix, which the Basin still owns and frees at its end.
  basin.table[2] = gridentry{}; // released: a gap in front of "b"
  int code = 0;
  auto module = basin.Module("[test_module]\n1\n60\n0\n", &code);
  auto definitions = Tracers();
  int status = -1;
  module->InitTracerGrids(&status, 1, definitions.data(), nullptr, 200);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(basin.table[2].registryName, "concstor_tracer_1_test_module");
  EXPECT_EQ(basin.table[3].registryName, "b");
  // The flux grid needs its own search for a free entry. Taking the storage grid's entry plus one
  // would give 3 and overwrite "b".
  EXPECT_EQ(basin.table[4].registryName, "concflux_tracer_1_test_module");
  module->ClearTracers();
  // The module's entries 2 and 4 enclose a foreign one, so a release of the whole span from first
  // to last would lose "b".
  EXPECT_EQ(basin.table[3].registryName, "b");
}

TEST(ModuleTracers, FullGridTable) {
  const std::string full = "no free grid left. Please contact the author to set the number of "
                           "available grids to a larger value 1000";
  // Entries 2..998 taken: the storage grid gets 999, its flux grid none. Entries up to 999
  // taken: not even the storage grid.
  for (int lastTaken : {998, 999}) {
    Basin basin(kZones);
    // A name alone marks an entry as taken; no data is needed. Entry 1 is already filled by the
    // Basin.
    for (int i = 2; i <= lastTaken; ++i)
      basin.table[i].registryName = "g" + std::to_string(i);
    int code = 0;
    auto module = basin.Module("[test_module]\n1\n60\n0\n", &code);
    auto definitions = Tracers();
    int status = -1;
    module->InitTracerGrids(&status, 2, definitions.data(), nullptr, 200);
    // The set-up stops at the first tracer in both rounds and does not try the second, so the
    // message appears once although two tracers were asked for.
    EXPECT_EQ(status, 12) << lastTaken;
    EXPECT_EQ(basin.diag.Lines(), (std::vector<std::string>{Init(), DiagCapture::Line(0, full)}));
    if (lastTaken == 998) {
      // The storage grid made before the failure stays registered; InitTracerGrids does not undo
      // it. Releasing it is left to ClearTracers, which the caller must run after a failure as
      // well.
      EXPECT_EQ(basin.table[999].registryName, "concstor_tracer_1_test_module");
    }
    // What was made is released (the sanitizer sees no leak).
    module->ClearTracers();
    if (lastTaken == 998) {
      EXPECT_TRUE(basin.table[999].registryName.empty());
    }
  }
}

} // namespace
