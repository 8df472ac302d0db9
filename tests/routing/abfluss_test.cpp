// The set-up of the discharge routing: the section, the routing descriptions with the counts
// of the network and every refusal (code and message, one table), the areas, the
// waterlevel-discharge table file, and a step without the input runoff.
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "routing/routingdescriptions.h"
#include "routing/routingelement.h"
#include "tests/routing/routingbasin.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::Fatal;
using torrix::test::InDirectory;
using torrix::test::kChannel;
using torrix::test::Made;
using torrix::test::Make;
using torrix::test::RoutingBasin;
using torrix::test::Section;
using torrix::test::ThrownCode;
using torrix::test::ToTheOutlet;

// Set-up only counts the descriptions, so Make still ends with status 0. The link between internal
// inflows and internal abstractions is checked later, in InitRouting, which throws its code
// instead of returning a status.
TEST(RoutingSetUp, TheExampleDescriptionIsCountedAndItsUnfedInflowRefused) {
  RoutingBasin basin;
  InDirectory cd(basin.dir.Path());
  const std::string example =
      "TG 5 (area= 112.4, factor= 1.0)\n"
      "OL 3 (k_main= 0.1, k_flood= 0.4, width_main= 6.5, width_flood= 60, depth= 1.2, n_main= 25, "
      "n_flood= 12, slope= 0.01, length= 5200, area= 48.2)\n"
      "SUMTRIB 7&8 (k_main= 0.1, k_flood= 0.4, width_main= 4, width_flood= 30, depth= 0.8, "
      "n_main= 25, n_flood= 12, slope= 0.02, length= 2600, area= 21.0)\n"
      "ZL 1 = intern (k_main= 0.1, k_flood= 0.4, width_main= 4, width_flood= 30, depth= 0.8, "
      "n_main= 25, n_flood= 12, slope= 0.01, length= 900, area= 10.0)\n";
  // Its four subbasins are 40 km2 of the test basin, and all must reach an outlet.
  std::string described = example;
  // The 5 is the length of "112.4". That text occurs first in the TG line, so the channel areas
  // stay as they are. The 40 km2 belong to subbasins 5, 3, 7 and 8 at 10 km2 each; leaving 112.4
  // would contradict the zone grid and end the set-up with 41.
  described.replace(described.find("112.4"), 5, "40");
  const Made m = Make(basin, Section(ToTheOutlet(described)));
  EXPECT_EQ(m.status, 0) << Fatal(basin);
  const std::vector<std::string> info = basin.diag.Lines(4);
  // The eight count lines follow two other lines at level 4. A line added ahead of them or between
  // them shifts this slice and breaks the comparison.
  const std::vector<std::string> counts(info.begin() + 2, info.begin() + 10);
  // Worked from the network: OL 3 and the eight subbasins left for outlet 12 (1, 2, 4, 5, 6, 9,
  // 10, 11) join at the end of a channel, which gives 9. The pair 7&8 joins at the start of its
  // channel, which gives 2, so there are 11 tributaries. The pair shares one channel, hence 9 + 1
  // = 10 routing channels; the channel of ZL 1 is counted as an inflow only.
  const std::vector<std::string> expected = {
      DiagCapture::Line(4, "number inbetween areas (routings)    : 2"),
      DiagCapture::Line(4, "number tributaries  total      (OL)  : 11"),
      DiagCapture::Line(4, " - flowing into another at the end   : 9"),
      DiagCapture::Line(4, " - flowing into another at the start : 2"),
      DiagCapture::Line(4, "so the total of routingchannels is   : 10"),
      DiagCapture::Line(4, "number of inflows              (ZL)  : 1"),
      DiagCapture::Line(4, "number of abstractions         (AL)  : 0"),
      DiagCapture::Line(4, "number reservoirs              (SP)  : 0")};
  EXPECT_EQ(counts, expected);
  // Its internal inflow has no abstraction to feed it.
  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(0, 12);
  // The flow table is handed over before InitRouting, so that the unfed inflow is the error that
  // ends the call.
  m.module->SetQg(qg.Table());
  EXPECT_EQ(ThrownCode([&] { m.module->InitRouting(); }), 302);
  EXPECT_EQ(Fatal(basin),
            DiagCapture::Line(0, "\n ---> Error in connecting internal abstractions with "
                                 "internal inflows:\nin routing description 1 for TG 5:\n"
                                 "Internal Inflow ZL 1 has no conenction to an internal "
                                 "abstraction.\nthis is not allowed\n(line 12 of " +
                                     basin.dir.File("control.txt_0.$$$") + ")"));
}

// Each row damages one thing in an otherwise usable control file and expects set-up to stop there.
// Many descriptions carry areas such as a= 1 that do not fit the zone grid, so these rows also
// rely on their own error being found before the areas are compared.
TEST(RoutingSetUp, BrokenSectionsAndDescriptionsGiveTheirCodes) {
  // With "OL 3 " in front the line has 1205 characters, over the limit of 1200 for a single line.
  const std::string longLine = "OL 3 " + std::string(1200, 'x') + "\n";
  std::string tooMany;
  // Each line has 3 + 1100 = 1103 characters and passes the limit for a single line, but eleven of
  // them make 12133, over the 12000 allowed for the joined description. Ten would make only 11030,
  // so the count of 11 matters.
  for (int i = 0; i < 11; ++i)
    tooMany += "OL " + std::string(1100, ' ') + "\n";
  struct Case {
    const char* what;
    std::string content;
    // The status expected from set-up. Unrelated errors share a code (17 and 41 above all), so a
    // row proves its point only together with its message part.
    int code;
    // Only a part is compared, because the full message goes on with the place in the control
    // file. The area rows rest on 10 km2 per subbasin: 5, 3 and 4 cover 30 km2, so 30.6 is 2 % off
    // and refused.
    std::string fatal; // part of the FATAL message
  } const cases[] = {
      {"line of 1201 characters", Section("TG 5 (area= 10, factor= 1)\n" + longLine), 40,
       "string is too long (max. 1200 chars):"},
      {"joined description of more than 12000", Section("TG 5 (a= 1, f= 1)\n" + tooMany), 40,
       "routing description is too long (max. 12000 chars)"},
      {"no subbasin", Section("TG 99 (a= 1, f= 1)\n"), 41, "there is no subbasin with code 99"},
      {"no tributary", Section("TG 5 (a= 1, f= 1)\nOL 99 " + kChannel + "\n"), 41,
       "there cant be a tributary with code 99 for no subbasin"},
      {"tributary is the subbasin", Section("TG 5 (a= 1, f= 1)\nOL 5 " + kChannel + "\n"), 41,
       "is equal to subbasin code!"},
      {"further SUMTRIB code no subbasin",
       Section("TG 5 (a= 1, f= 1)\nSUMTRIB 3&77 " + kChannel + "\n"), 41,
       "there cant be a tributary with code 77"},
      {"ten further SUMTRIB codes",
       Section("TG 12 (a= 1, f= 1)\nSUMTRIB 1&2&3&4&5&6&7&8&9&10&11 " + kChannel + "\n"), 41,
       "a SUMTRIB channel joins at most 10 tributaries"},
      {"a subbasin in two channels",
       Section("TG 5 (a= 1, f= 1)\nOL 3 " + kChannel + "\nTG 6 (a= 1, f= 1)\nSUMTRIB 4&3 " +
               kChannel + "\n"),
       41, "subbasin 3 flows into channel 1 of routing subbasin 5"},
      {"list begins without TG", Section("OL 3 " + kChannel + "\n"), 41,
       "a routing description begins with a line holding TG"},
      {"nine channel values",
       Section("TG 5 (a= 1, f= 1)\nOL 3 (k= 1, k= 4, w= 6, w= 60, d= 1, "
               "n= 25, n= 12, s= 0.01, l= 5200)\n"),
       17, "the catchment area of the channel expected"},
      {"value no number",
       Section("TG 5 (a= 1, f= 1)\nOL 3 (k= 1, k= abc, w= 6, w= 60, d= 1, "
               "n= 25, n= 12, s= 0.01, l= 5200, a= 3)\n"),
       17, "the storage constant of the flood plains expected"},
      {"value beyond the doubles", Section("TG 5 (a= 1e999, f= 1)\n"), 17,
       "the catchment area of TG expected"},
      {"inflow code beyond the network",
       Section("TG 5 (a= 1, f= 1)\nZL 3 = intern " + kChannel + "\n"), 42,
       "there is/are only 1 inflow(s) for the entire basin"},
      {"inflow mode", Section("TG 5 (a= 1, f= 1)\nZL 1 = internal " + kChannel + "\n"), 42,
       "the modus \"internal\" is not supported for inflow 1"},
      {"inflow file name too long",
       Section("TG 5 (a= 1, f= 1)\nZL 1 = extern " + std::string(300, 'f') + " 3 1 " + kChannel +
               "\n"),
       40, "the inflow file name is too long (max. 299 chars)"},
      {"abstraction mode", Section("TG 5 (a= 1, f= 1)\nAL 1 = something\n"), 44,
       "the modus \"something\" is not supported for abstraction 1 (abstraction AL 1 of routing "
       "subbasin 5, line 10 of"},
      {"abstraction code twice",
       Section("TG 5 (a= 1, f= 1)\nAL 2 = extern_with_rule a.txt\nAL 2 = intern 0 1 5 mm\n"), 17,
       "the abstraction code AL 2 stands twice, at line 10 of"},
      {"catchment area 2 % off the zone grid's",
       Section("TG 5 (area= 30.6, factor= 1)\nOL 3 " + kChannel + "\nOL 4 " + kChannel + "\n"), 41,
       "routing subbasin 5 (line 9 of"},
      {"catchment area misses a tributary",
       Section("TG 5 (area= 40, factor= 1)\nOL 3 " + kChannel + "\n"), 41,
       "its catchment area is 40 km2 in the description, but 20 km2 in the zone grid (subbasins "
       "5, 3 with their catchments); a tributary is missing or too many are named"},
      {"area factor 0", Section("TG 5 (area= 10, factor= 0)\n"), 17,
       "routing subbasin 5 (line 9 of"},
      {"negative flow control",
       Section("TG 5 (area= 10, factor= 1)\n", "10 10000 30 4", "0  column descriptors\n", "1",
               "observed.txt", "0", "-1"),
       17, "\"flow control parameter for [routing_model]\" is -1; 0 (off), 1 (on) or 2"},
      {"reservoir without its keys", Section("TG 5 (a= 1, f= 1)\nSP 2 = something\n"), 35,
       "for reservoir 2: no \"file =\" found!"},
      {"inflow number twice",
       Section("TG 5 (a= 1, f= 1)\nZL 2 = constant 2.5 " + kChannel + "\nTG 6 (a= 1, f= 1)\n" +
               "ZL 2 = constant 1 " + kChannel + "\n"),
       42, "): the inflow ZL 2 is described a second time; its first description is at line 10 of"},
      {"inflow file missing",
       Section("TG 5 (a= 1, f= 1)\nZL 1 = extern nofile.txt 1 1 " + kChannel + "\n"), 37,
       "error opening nofile.txt for inflow 1 (inflow ZL 1 of routing subbasin 5, line 10 of"},
      {"no finite velocity",
       Section("TG 5 (a= 1, f= 1)\nOL 3 (k= 1, k= 4, w= 6, w= 60, d= 1, n= 1e308, n= 12, s= 9e10, "
               "l= 5200, a= 3)\n"),
       17, "channel 1 (line 10 of"},
      {"file ends in the list",
       "[routing_model]\n1\n60\n10 10000 30 4\nQ.txt 2001\no.txt\n0\n0\nTG 5 (a= 1, f= 1)\n", 38,
       "error reading a routing description from control file! (eof reached)."},
      {"line 3 short", Section("", "10 10000 30"), 17,
       "values for min/max specific discharge and/or discharge and time interval splitting"},
      {"qMin 0", Section("", "0 10000 30 4"), 17, "0 < minimum <= maximum is needed"},
      {"half an interval", Section("", "10 10000 30.5 4"), 17, "a whole number from 1 to 10000"},
      {"sub-intervals 0", Section("", "10 10000 30 0"), 17, "1 to 1000 is possible"},
      {"column of no subbasin", Section("", "10 10000 30 4", "1  column descriptors\n44 2\n"), 41,
       "there is no subbasin with code 44 for the column"},
      {"column no number", Section("", "10 10000 30 4", "2  column descriptors\n4 2 text\n5 3\n"),
       17, "error reading a subbasin index for column indexing in routing model"},
  };
  for (const Case& c : cases) {
    // A fresh basin for every row keeps the messages and grids of one refusal out of the next.
    RoutingBasin basin;
    // Relative names in the rows, such as nofile.txt, are looked up from the current directory, so
    // the run has to stand in the basin's own folder.
    InDirectory cd(basin.dir.Path());
    const Made m = Make(basin, c.content);
    EXPECT_EQ(m.status, c.code) << c.what;
    // A refusal during set-up comes back as a status; no exception may leave Make.
    EXPECT_EQ(m.thrown, 0) << c.what;
    const std::string fatal = Fatal(basin);
    // The captured message is in escaped form, so the expected part goes through the same escaping
    // before the search. Without it a row with quotes or other escaped characters could miss its
    // match.
    EXPECT_NE(fatal.find(diagstream::EscapeForFile(c.fatal)), std::string::npos)
        << c.what << ": " << fatal;
    // An assertion that ends the test, since the next line dereferences the module. The remaining
    // rows are then not run.
    ASSERT_TRUE(m.module) << c.what;
    // A set-up that stops halfway must not keep its pointer to the control file.
    EXPECT_EQ(m.module->controlFile, nullptr) << c.what;
  }
}

TEST(RoutingSetUp, ElementsAreasAndTheTableFile) {
  RoutingBasin basin;
  InDirectory cd(basin.dir.Path());
  // 3 and 4 flow into 5 (through OL 3 and SUMTRIB 4&6), 5 into 8; 8 has a channel-less twin 9.
  const std::string descriptions =
      "TG 5 (area= 40, factor= 1.0)\nOL 3 " + kChannel + "\nSUMTRIB 4&6 " + kChannel + "\n" +
      "TG 8 (area= 50.0, factor= 0.5)\nOL 5 " + kChannel + "\n" + "TG 9 (area= 10.05, factor= 1)\n";
  const Made m = Make(basin, Section(ToTheOutlet(descriptions)));
  ASSERT_EQ(m.status, 0) << Fatal(basin);
  // Three described subbasins (5, 8, 9) and the outlet 12 that ToTheOutlet adds. The elements
  // stand in the order of the descriptions, which the fixed indices 0 and 2 below rely on.
  ASSERT_EQ(m.module->routingElements.size(), 4u);
  const routingclass& e5 = *m.module->routingElements[0];
  EXPECT_EQ(e5.Channels(), 2);
  // Index 2 is the SUMTRIB channel. Its first code, 4, names the channel, and only the further
  // codes are kept here.
  EXPECT_EQ(e5.joinedCodes[2], std::vector<int>{6});
  // 5 drains 5, 3, 4 and 6: 4/12 of 120 km2, as the description says.
  EXPECT_NEAR(m.module->abfrel[0][5], 4.0 / 12.0, 1e-15);
  // Share 0 is the subbasin's own area, the others follow the channels: 10/40, 10/40 and, for 4
  // and 6 together, 20/40. They have to add up to 1.
  EXPECT_NEAR(e5.areaShare[0] + e5.areaShare[1] + e5.areaShare[2], 1.0, 1e-15);
  EXPECT_NEAR(e5.areaShare[2], 0.5, 1e-15);
  EXPECT_EQ(e5.catchmentArea, 40.0);
  // 8 drains 8 and all of 5: 50 km2; its factor is kept.
  EXPECT_NEAR(m.module->abfrel[0][8], 5.0 / 12.0, 1e-15);
  // Row 0 of abfrel holds the share of the whole basin, 50/120 for subbasin 8, and row 1 the area
  // factor from the description.
  EXPECT_EQ(m.module->abfrel[1][8], 0.5);
  // A description with no channel: the own area alone, its catchment area corrected.
  const routingclass& e9 = *m.module->routingElements[2];
  EXPECT_EQ(e9.Channels(), 0);
  EXPECT_EQ(e9.areaShare[0], 1.0);
  EXPECT_NEAR(e9.catchmentArea, 10.0, 1e-12); // 10.05 in the description
  // Row 1 gives, by subbasin index, the routing subbasin that receives it. 6 leads to 5 just as 3
  // does, although it is only a further code of a SUMTRIB channel.
  EXPECT_EQ(m.module->routingTarget[1][3], 5);
  EXPECT_EQ(m.module->routingTarget[1][6], 5);
  EXPECT_EQ(m.module->routingTarget[1][5], 8);
  EXPECT_EQ(m.module->routingTarget[2][8], 2);
  // Then the tributaries of the outlet 12, ended by 0.
  EXPECT_EQ((std::vector<int>(m.module->routingTarget[0].begin(),
                              m.module->routingTarget[0].begin() + 13)),
            (std::vector<int>{0, 3, 4, 6, 5, 1, 2, 7, 8, 9, 10, 11, 0}));
  // Only 9's area differs from the zone grid's.
  std::vector<std::string> areas;
  for (const std::string& line : basin.diag.Lines(3))
    if (line.find("Basin") != std::string::npos) areas.push_back(line);
  // 10.05 against 10 km2 is 0.5 % off and is corrected with a message, whereas the 2 % of the
  // refusal table ends the set-up. The areas of 5 and 8 match the grid exactly and give no line.
  EXPECT_EQ(areas, std::vector<std::string>{DiagCapture::Line(
                       3, "Basin 9: area in contr.file: 10.05 <-> zone-grid 10 (adjusted to the "
                          "latter)")});
  EXPECT_EQ(m.module->settings.outputUnit, 1);
  // Without lakes the routing keeps no grid of its own.
  EXPECT_EQ(basin.RegisteredGrids(), std::vector<std::string>{});
  // The table files, one per channel, named by the subbasin index.
  for (const char* f : {"wq_table.003", "wq_table.004", "wq_table.005"})
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
  // The channel of 4&6 writes its table under its first code. The whole text is compared, so a
  // change in number format fails here as well as a change in the hydraulics.
  EXPECT_EQ(torrix::test::ReadFile("wq_table.004"),
            torrix::test::ReadFile(torrix::test::DataFile("routing/wq_table.004")));

  // A step without the input runoff of the soil model.
  basin.diag.Lines();
  // No flow table was handed over with SetQg in this test, so the first step has nothing to route.
  // Unlike the set-up errors, this one is thrown to the caller.
  const int code = ThrownCode([&] { m.module->RunTimeStep(24, 1, 1, 2001); });
  EXPECT_EQ(code, 43);
  EXPECT_EQ(Fatal(basin),
            DiagCapture::Line(0, "No valid discharges for discharge routing!\nYou have to run the "
                                 "model including at least precipitation interpolation and soil "
                                 "model\nif discharges are wished."));
  m.module->DeleteModule();
  EXPECT_TRUE(basin.RegisteredGrids().empty());
}

// A subbasin is left out when following its channel never arrives at the outlet. In the fifth row
// 4 leads to 3, 3 to 2 and 2 back to 3, so 4 is left out together with the loop, while 5 goes
// straight to outlet 1.
TEST(RoutingSetUp, SubbasinsThatDoNotReachTheOutlet) {
  struct Case {
    const char* what;
    // Element 0 is a filler, because subbasin indices start at 1; the highest index is therefore
    // size - 1. A value of 0 means that no channel leads on.
    std::vector<int> receiving; // [subbasin index] the one its channel leads to
    // 0 means that no outlet is described. A single subbasin then serves as its own outlet, but
    // with two or more none can be chosen and all are left out.
    int outlet;
    // The vectors are compared element by element, so the indices must also come in ascending
    // order.
    std::vector<int> left;
  } const cases[] = {
      {"one subbasin, empty list: its own outlet", {0, 0}, 0, {}},
      {"two subbasins, empty list", {0, 0, 0}, 0, {1, 2}},
      {"a chain 3 to 2 to 1", {0, 0, 1, 2}, 1, {}},
      {"a loop of 2 and 3 beside the outlet", {0, 0, 3, 2}, 1, {2, 3}},
      {"4 into the loop, 5 into the outlet", {0, 0, 3, 2, 3, 1}, 1, {2, 3, 4}},
      {"a routing subbasin that flows nowhere", {0, 0, 1, 0, 3}, 1, {3, 4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        torrix::SubbasinsLeftOut(c.receiving, c.outlet, static_cast<int>(c.receiving.size()) - 1),
        c.left)
        << c.what;
}

TEST(RoutingSetUp, SwitchedOffItReadsNothingMore) {
  RoutingBasin basin;
  // The fourth line would be refused as the line of discharge limits if it were read, so status 0
  // shows that reading stops early when the switch is 0.
  const Made m = Make(basin, "[routing_model]\n0  flow control parameter\n60\nnothing else\n");
  ASSERT_EQ(m.status, 0);
  EXPECT_EQ(m.module->controlFile, nullptr);
  abflussmodellklasse& a = *m.module;
  // From here on the calls of a normal run are made on the switched-off module. Each must return
  // without using its null table, reading the storage file or registering a grid.
  a.SetQg(nullptr);
  a.InitLakeModelMPI(0);
  a.InitRouting();
  a.SetIrrigationWithdrawal(nullptr);
  a.SetRiverLinkRecords(nullptr);
  a.ReadStorageFile("storage.ftz_0", 1);
  // Null tells the callers that there is no routing table to read; they must test for it before
  // indexing.
  EXPECT_EQ(a.GetMaxIrrig(), nullptr);
  EXPECT_EQ(a.GetMaxIrrigFromReservoirs(), nullptr);
  EXPECT_EQ(a.GetRoutingTarget(), nullptr);
  EXPECT_EQ(a.GetAbfrel(), nullptr);
  // With the routing switched on, a step without input runoff throws 43. Here it has to pass
  // silently.
  a.RunTimeStep(24, 1, 1, 2001);
  a.FlushBuffers();
  EXPECT_TRUE(basin.RegisteredGrids().empty());
  EXPECT_TRUE(m.module->routingElements.empty());
  EXPECT_TRUE(basin.diag.Lines(0).empty());
  m.module->DeleteModule();
}

// A basin whose one lake grid, "lake_codes", the routing finds when its lake switch is on.
class RoutingLakeSetUp : public ::testing::Test {
protected:
  RoutingLakeSetUp() {
    // Entry 2 borrows the zone grid as its data; no second grid is allocated.
    basin.table[2].registryName = "lake_codes";
    basin.table[2].data = basin.zoneGrid;
  }
  // The body runs before the members are destroyed, so the entry no longer points to the borrowed
  // zone grid when the basin is taken down.
  ~RoutingLakeSetUp() override { basin.table[2] = gridentry{}; }
  RoutingBasin basin;
  // Declared after basin because it needs the basin's folder when it is built. Members are
  // destroyed in reverse order, so it also ends before the folder's owner.
  InDirectory cd{basin.dir.Path()};
};

TEST_F(RoutingLakeSetUp, LakesReadTheirSectionAndNeedTheirGrids) {
  // The lake switch on: the routing reads "readgrids for " and looks for the lakes' grids,
  // of which this basin has only "lake_codes".
  const Made m = Make(basin, Section("") + "[lake_model]\n1  flow control parameter\n1  init\n"
                                           "0.08  albedo\n0.001  roughness\n1  readgrids for\n");
  // "lake_codes" is found, so the first grid missed is the maximum ponding storage. The lookup
  // stops there, before the grids of the exchanged water.
  EXPECT_EQ(m.status, 33);
  EXPECT_NE(Fatal(basin).find("max_ponding_storage not found in memory"), std::string::npos)
      << Fatal(basin);
}

TEST_F(RoutingLakeSetUp, LakesNameEveryMissingWaterGridAtOnce) {
  // With the lakes' shape there, the grids of the water they exchange are looked up together:
  // the pond (with its alternative) and the evaporation are named in one message.
  basin.table[3].registryName = "max_ponding_storage";
  // With this second borrowed grid the same control text gets one stage further, to the joint
  // lookup of the water grids.
  basin.table[3].data = basin.zoneGrid;
  const Made m = Make(basin, Section("") + "[lake_model]\n1  flow control parameter\n1  init\n"
                                           "0.08  albedo\n0.001  roughness\n1  readgrids for\n");
  EXPECT_EQ(m.status, 33);
  // Either of the two ponding names would do, so the message offers both as one item and then adds
  // the missing evaporation grid.
  EXPECT_NE(Fatal(basin).find("ponding_storage or ponding_storage_top, real_transpiration0 not "
                              "found in memory"),
            std::string::npos)
      << Fatal(basin);
  // The fixture's destructor clears only entry 2, so this one is cleared by hand. The checks above
  // are EXPECT, not ASSERT, so a failed one still reaches this line.
  basin.table[3] = gridentry{};
}

TEST_F(RoutingLakeSetUp, LakesWithoutTheirReadGridsLineStop) {
  // The routing needs the fifth value of the section, which the soil model and the
  // evapotranspiration do not read.
  const Made m = Make(basin, Section("") + "[lake_model]\n1  flow control parameter\n1  init\n"
                                           "0.08  albedo\n0.001  roughness\n");
  // Most lake grids are missing here too. Getting 17 and not 33 shows that the section is read
  // completely before any grid is looked up.
  EXPECT_EQ(m.status, 17);
  EXPECT_NE(Fatal(basin).find("readgrids for [lake_model]; routing_model"), std::string::npos)
      << Fatal(basin);
}

} // namespace
