// The surface routing's state-file block: its exact lines, whose flow-time part is the soil
// block's; written and read it gives the same doubles; a count that does not match stops the
// reading with code 71, its label and line; a file or block that is missing is a warning and
// leaves the records as they were.
#include "core/statefile.h"
#include "soil/statefilesoil.h"
#include "soil/statefilesurface.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using torrix::FlowTimeState;
using torrix::test::DiagCapture;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;

// Two subbasins with 3 and 0 zones, the water and one tracer.
FlowTimeState SurfaceShape(int tracers = 1, std::vector<int> zoneCounts = {0, 3, 0}) {
  // Subbasins count from 1, so zoneCounts[0] is a placeholder: {0, 3, 0} gives subbasin 1 three
  // zones and subbasin 2 none. With tracers = 1 there are two tables, 0 for the runoff and 1 for
  // the tracer.
  FlowTimeState b;
  b.ShapeZones(2, tracers, zoneCounts);
  return b;
}

// Values that fewer than 17 digits would not carry, and the extremes of a double.
FlowTimeState SurfaceState() {
  FlowTimeState b = SurfaceShape();
  const double values[] = {
      0.1 + 0.2, 1e-300, 1.0 / 3.0, -2.5e-320, 1.7976931348623157e308, -0.0, 2.0 / 3.0 * 1e-17};
  std::size_t at = 0;
  // Hands out the seven values in turn and starts over after the last, so the shape may ask for
  // more than seven.
  auto next = [&] { return values[at++ % std::size(values)]; };
  for (auto& perTracer : b.zones)
    for (std::size_t i = 1; i < perTracer.size(); ++i) {
      // Record 0 is skipped, as the block does not hold it. The third field is the record's number
      // k, the other four take the next values. Braces evaluate left to right, so the first record
      // filled, QD[1] of subbasin 1, becomes 0.1 + 0.2, 1e-300, 1, 1.0 / 3.0, -2.5e-320.
      for (auto* records : {&perTracer[i].QD, &perTracer[i].QI})
        for (std::size_t k = 1; k < records->size(); ++k)
          (*records)[k] = {next(), next(), static_cast<double>(k), next(), next()};
      perTracer[i].QDd = next();
      perTracer[i].QIi = next();
    }
  return b;
}

std::string SurfaceText(const FlowTimeState& b) {
  torrix::StateFileText out;
  torrix::WriteSurfaceStateBlock(b, out);
  return out.Str();
}

// Reads text (a whole file) into model; the code thrown, 0 when it reads.
int ReadSurface(const std::string& text, FlowTimeState& model, DiagCapture& diag) {
  ScratchDir dir("surfacestate_read");
  WriteFile(dir.File("state_0"), text);
  bool read = false;
  const int code = ThrownCode(
      [&] { read = torrix::ReadSurfaceStateFile(*diag.Stream(), dir.File("state_0"), model); });
  // Returning false without a throw is the outcome for a missing file or block. The texts passed
  // here hold the block, so that outcome must fail instead of passing as code 0.
  EXPECT_TRUE(read || code != 0);
  return code;
}

TEST(SurfaceStateBlock, TheLinesAreTheSoilBlocksFlowTimeLines) {
  FlowTimeState b;
  b.ShapeZones(1, 0, {0, 1});
  // The five numbers stand in the order of the written line: n, sx, zonenwert, rel, RelCellSum.
  b.zones[0][1].QD[1] = {1, 0.25, 1, 1, 2};
  b.zones[0][1].QI[1] = {3, 0, 1, 1, 3};
  b.zones[0][1].QDd = 0.5;
  b.zones[0][1].QIi = 0.1 + 0.2;
  b.processCount = 3;
  // The text begins at the tracer count because the lines shared with the soil block begin there;
  // the section header and the subbasin count are added below for the surface block alone. QIi
  // shows 17 digits where the double needs them, while 0.25 and 0.5 stay short.
  const std::string flowTimeLines = "0 (number of tracers)\n"
                                    "0 (0=runoff, 1...9 = tracers)\n"
                                    "1 1 (zone 1 and maxzeit)\n"
                                    "1 0.25 1 1 2 (zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
                                    "3 0 1 1 3 (zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
                                    "0.5 (QDd[0][1])\n"
                                    "0.30000000000000004 (QIi[0][1])\n"
                                    "3 (number of processes that wrote the state files)\n";
  EXPECT_EQ(SurfaceText(b),
            "[SurfaceRoutingModel]\n1 (number of subasins)\n" + flowTimeLines + "\n");

  torrix::SoilStateBlock soil;
  soil.Shape(1, 0, {0, 1});
  soil.zones = b.zones;
  soil.processCount = 3;
  torrix::StateFileText out;
  torrix::WriteSoilStateBlock(soil, out);
  // The search text is anchored on both sides, by the end of the snowmelt line before and the
  // zeros after, so the flow-time lines must stand in that place with nothing between.
  EXPECT_NE(out.Str().find("(surface runoff fraction of snowmelt)\n" + flowTimeLines + "0 0 0 0 "),
            std::string::npos)
      << out.Str();
}

TEST(SurfaceStateBlock, WrittenAndReadItGivesTheSameDoubles) {
  const FlowTimeState written = SurfaceState();
  const std::string text = SurfaceText(written);
  // The reader checks the file's counts against the model's, so the model needs the shape of the
  // written state beforehand.
  FlowTimeState model = SurfaceShape();
  DiagCapture diag;
  // Behind the blocks that the routing and the soil model write first.
  ASSERT_EQ(ReadSurface("[routing_model]\n\n[unsatzon_model]\n0 (number of subasins)\n\n" + text +
                            "[snow_model]\n",
                        model, diag),
            0);
  EXPECT_TRUE(diag.Lines(2).empty());
  for (std::size_t t = 0; t < written.zones.size(); ++t)
    for (std::size_t i = 1; i < written.zones[t].size(); ++i) {
      const auto& a = written.zones[t][i];
      const auto& b = model.zones[t][i];
      // Equal sizes must be certain before memcmp runs over both buffers. The byte count relies on
      // record 0 being there: a subbasin without zones has size 1 and compares 0 bytes, whereas
      // size() - 1 would wrap for an empty vector.
      ASSERT_EQ(a.QD.size(), b.QD.size());
      // Record 0 is not part of the block.
      EXPECT_EQ(
          std::memcmp(a.QD.data() + 1, b.QD.data() + 1, (a.QD.size() - 1) * sizeof(zonerecord)), 0)
          << t << " " << i;
      EXPECT_EQ(
          std::memcmp(a.QI.data() + 1, b.QI.data() + 1, (a.QI.size() - 1) * sizeof(zonerecord)), 0)
          << t << " " << i;
      // Bytes are compared because == would accept 0.0 in place of -0.0.
      EXPECT_EQ(std::memcmp(&a.QDd, &b.QDd, sizeof(double)), 0) << t << " " << i;
      EXPECT_EQ(std::memcmp(&a.QIi, &b.QIi, sizeof(double)), 0) << t << " " << i;
    }
  EXPECT_EQ(SurfaceText(model), text);
}

// The text with the first occurrence of from replaced by to.
std::string Replace(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

TEST(SurfaceStateBlock, ACountThatDoesNotMatchStopsWithItsLabel) {
  const std::string good = SurfaceText(SurfaceState());
  // Each case puts one side wrong: either the text is damaged and the model keeps its shape, or
  // the text is good and the model gets another shape.
  auto same = [](const std::string& t) { return t; };
  auto asIs = [](FlowTimeState&) {};
  // Lines of the good block (the header is line 1): 2 Z, 3 T, 4 tracer 0, 5 zone 1, 6..11
  // records, 12 QDd, 13 QIi, 14 zone 2, 15 QDd, 16 QIi, 17 tracer 1, ... 30 process count.
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> damage;
    std::function<void(FlowTimeState&)> configure; // the reading run's shape
    std::string label;
    // control is what the reading model has and file what the text holds: a model with 2 zones
    // against 3 written ones gives "2" and "3".
    std::string control, file; // the values of the message; empty: not checked
    int line;
  } cases[] = {
      {"another subbasin count", same,
       [](FlowTimeState& b) {
         // Subbasins 1 and 2 keep their 3 and 0 zones, so the subbasin count is the first value
         // that differs.
         b.ShapeZones(3, 1, {0, 3, 0, 1});
       },
       "number of subbasins", "3", "2", 2},
      {"another tracer count", same, [](FlowTimeState& b) { b = SurfaceShape(0); },
       "number of tracers", "0", "1", 3},
      {"another zone count", same,
       [](FlowTimeState& b) {
         b = SurfaceShape(1, {0, 2, 0});
       },
       "maxzeit of actual subbasin", "2", "3", 5},
      {"a wrong zone number",
       [](const std::string& t) { return Replace(t, "2 0 (zone 2", "1 0 (zone 2"); }, asIs,
       "actual zone", "2", "1", 14},
      {"a wrong tracer number",
       [](const std::string& t) { return Replace(t, "1 (0=runoff", "2 (0=runoff"); }, asIs,
       "actual tracers(0=runoff)", "1", "2", 17},
      {"a record of four fields",
       [](const std::string& t) {
         const std::size_t qi = t.find("(zoneFZT_QI");
         const std::size_t start = t.rfind('\n', qi) + 1;
         return t.substr(0, start) + "1 2 3 4 " + t.substr(qi);
       },
       asIs, "number of fields for zonal statistics QI", "5", "4", 7},
  };
  for (const Case& c : cases) {
    FlowTimeState model = SurfaceShape();
    c.configure(model);
    DiagCapture diag;
    EXPECT_EQ(ReadSurface(c.damage(good), model, diag), torrix::kStateFileContentCode) << c.what;
    const auto fatal = diag.Lines(0);
    ASSERT_EQ(fatal.size(), 1u) << c.what;
    // The message spans several lines, so the expected text is escaped in the same way as the
    // captured entry before the search.
    const std::string expected =
        diagstream::EscapeForFile("error in storage file content reading " + c.label +
                                  ":\nvalue in actual control is:   " + c.control +
                                  "\nbut value in storage file is: " + c.file + "\n");
    EXPECT_NE(fatal[0].find(expected), std::string::npos) << c.what << "\n" << fatal[0];
    EXPECT_NE(fatal[0].find("(line " + std::to_string(c.line) + " of "), std::string::npos)
        << c.what << "\n"
        << fatal[0];
  }

  // The process count: files of P processes continue only a run of P processes.
  FlowTimeState model = SurfaceShape();
  // The good text was written with a process count of 1. That count is the block's last line, so
  // the shape has to match for the reading to get that far.
  model.processCount = 2;
  DiagCapture diag;
  EXPECT_EQ(ReadSurface(good, model, diag), torrix::kStateFileContentCode);
  ASSERT_EQ(diag.Lines(0).size(), 1u);
  EXPECT_NE(diag.Lines(0)[0].find(diagstream::EscapeForFile(
                "reading number of processes (surface routing): the state files were written by "
                "1 processes and this run has 2")),
            std::string::npos)
      << diag.Lines(0)[0];
}

TEST(SurfaceStateBlock, AMissingFileOrBlockIsAWarningAndChangesNothing) {
  const std::string means = ". This means that the actual model run will not initialize the flow "
                            "travel time zones for direct runoff and interflow.";
  const std::string block = SurfaceText(SurfaceState());
  struct Case {
    const char* what;
    const char* content; // null: no file
    std::string warning; // before the file name
  } cases[] = {
      {"no file", nullptr, "error opening storage content file "},
      {"the blocks of the other modules only",
       "[routing_model]\n\n[unsatzon_model]\n0 (number of subasins)\n\n[snow_model]\n",
       "error locking for the section [SurfaceRoutingModel] in "},
      {"a header on the last line without its line end", "[routing_model]\n\n[SurfaceRoutingModel]",
       "error locking for the section [SurfaceRoutingModel] in "},
      {"an empty file", "", "error locking for the section [SurfaceRoutingModel] in "},
  };
  for (const Case& c : cases) {
    ScratchDir dir("surfacestate_missing");
    const std::string path = dir.File("state_0");
    // A null content leaves the path without a file, while "" creates an empty one; the two cases
    // expect different warnings.
    if (c.content) WriteFile(path, c.content);
    // The model starts with filled records, not just the shape, so that a reader clearing them
    // would show in the comparison with before.
    FlowTimeState model = SurfaceState();
    const std::string before = SurfaceText(model);
    DiagCapture diag;
    // Starts as true so that the false expected below can only come from the reader.
    bool read = true;
    EXPECT_EQ(ThrownCode([&] { read = torrix::ReadSurfaceStateFile(*diag.Stream(), path, model); }),
              0)
        << c.what;
    EXPECT_FALSE(read) << c.what;
    // The whole list is compared, so a second warning would fail as well.
    EXPECT_EQ(diag.Lines(2),
              std::vector<std::string>{DiagCapture::Line(2, c.warning + path + means)})
        << c.what;
    EXPECT_TRUE(diag.Lines(0).empty()) << c.what;
    EXPECT_EQ(SurfaceText(model), before) << c.what;
  }
}

TEST(SurfaceStateBlock, TheFileIsWrittenAfterTheOtherBlocksOrAnew) {
  ScratchDir dir("surfacestate_write");
  const std::string path = dir.File("state_0");
  const FlowTimeState state = SurfaceState();
  DiagCapture diag;
  WriteFile(path, "[unsatzon_model]\n\n");
  // The last argument chooses between appending (true), which keeps the soil block in front, and
  // replacing the file (false), which leaves the surface block alone.
  torrix::WriteSurfaceStateFile(*diag.Stream(), path, state, true);
  EXPECT_EQ(torrix::test::ReadFile(path), "[unsatzon_model]\n\n" + SurfaceText(state));
  torrix::WriteSurfaceStateFile(*diag.Stream(), path, state, false);
  EXPECT_EQ(torrix::test::ReadFile(path), SurfaceText(state));
  FlowTimeState model = SurfaceShape();
  bool read = false;
  EXPECT_EQ(ThrownCode([&] { read = torrix::ReadSurfaceStateFile(*diag.Stream(), path, model); }),
            0);
  EXPECT_TRUE(read);
  EXPECT_EQ(SurfaceText(model), SurfaceText(state));
}

} // namespace
