// The routing's state-file block: a routing that has run some steps writes its block, a second
// routing set up alike reads it and writes the same bytes, takes the river-link records back
// exactly, and both route the next step to the same outflows bit for bit; a damaged block or a
// file without it stops with its code, message and position; a routing without a state-file
// name writes "storage.ftz". With tracers the same holds for their concentrations, and a block
// of another number of tracers is refused.
#include "core/statefile.h"
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "routing/routingelement.h"
#include "tests/routing/routingbasin.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::InDirectory;
using torrix::test::ReadFile;
using torrix::test::RoutingBasin;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;

std::string ChannelLine(const char* length) {
  return std::string("(k_main= 1, k_flood= 4, width_main= 6.5, width_flood= 60, depth= 1.2, "
                     "n_main= 25, n_flood= 12, slope= 0.01, length= ") +
         length + ", area= 20)";
}

// 3 and 4&6 flow into 5, 5 into 8; 9 has no tributary, but inflow 2 (a channel of its own,
// under slot 12 + 2); 8 has inflow 1; the rest flows into 12.
std::string Section(const char* length = "25200") {
  const std::string descriptions =
      "TG 5 (area= 40, factor= 1.0)\nOL 3 " + ChannelLine(length) + "\nSUMTRIB 4&6 " +
      ChannelLine("5200") + "\nTG 8 (area= 50.0, factor= 0.5)\nOL 5 " + ChannelLine("9100") +
      "\nZL 1 = constant 0.5 " + ChannelLine("3000") +
      "\nTG 9 (area= 10, factor= 1)\nZL 2 = constant 1 " + ChannelLine("8000") + "\n";
  return "[routing_model]\n1  flow control parameter\n60  time step\n10 10000 30 4  table\n"
         "Qstat.txt 0  statistics\nobserved.txt  observed discharge\n0  column descriptors\n"
         "0  R-square offset\n" +
         torrix::test::ToTheOutlet(descriptions) +
         "end of the descriptions\n[output_interval]\n24\n0\n1  unit\n";
}

std::unique_ptr<abflussmodellklasse> SetUpRouting(RoutingBasin& basin, const std::string& content,
                                                  int tracers = 0) {
  int status = -1;
  basin.tracers.resize(3);
  for (std::size_t t = 1; t <= 2; ++t) {
    basin.tracers[t].name = t == 1 ? "chl" : "oxy";
    basin.tracers[t].half_time = -9999.0;
  }
  auto module = std::make_unique<abflussmodellklasse>(
      &status, basin.Context("routing_model", basin.ControlFile(content)), 0, tracers,
      basin.tracers.data());
  EXPECT_EQ(status, 0);
  module->gridFiles.DefaultOutputDirectory.clear();
  module->gridFiles.InitialStateDirectory.clear();
  return module;
}

// Routes every channel of the routing one step; the outflows in order, each followed by the
// concentrations of the routing's tracers.
std::vector<double> RouteStep(abflussmodellklasse& r, int step) {
  std::vector<double> out;
  for (auto& e : r.routingElements)
    for (int k = 1; k <= e->Channels(); ++k) {
      const auto n = static_cast<std::size_t>(e->subIntervals + 1);
      std::vector<double> flow(n, 0.0);
      std::vector<std::vector<double>> conc(static_cast<std::size_t>(e->tracerCount + 1), flow);
      std::vector<double*> rows(conc.size(), nullptr);
      for (int s = 1; s <= e->subIntervals; ++s) {
        flow[static_cast<std::size_t>(s)] = 0.3 + 2.7 * ((step * 7 + s * 3 + k) % 11) / 11.0;
        for (std::size_t t = 1; t < conc.size(); ++t) {
          conc[t][static_cast<std::size_t>(s)] = 1.0 / (t + 2) + ((step + s + k) % 5) / 7.0;
          rows[t] = conc[t].data();
        }
      }
      e->RouteChannel(k, flow.data(), rows.data());
      out.insert(out.end(), flow.begin() + 1, flow.end());
      for (std::size_t t = 1; t < conc.size(); ++t)
        out.insert(out.end(), conc[t].begin() + 1, conc[t].end());
    }
  return out;
}

// The soil model's river-link records of the twelve subbasins and the two inflow slots, handed
// to every element as the routing's set-up hands them.
struct RiverLinks {
  std::vector<riverlinkrecord> records = std::vector<riverlinkrecord>(15);
  // Values that "%g" would not carry back, distinct per slot (the inflows' slots too: they must
  // not be written).
  void Fill() {
    for (std::size_t j = 1; j < records.size(); ++j) {
      for (std::size_t t = 0; t < 10; ++t)
        records[j].flows[t] = 0.1 * static_cast<double>(t + 1) + static_cast<double>(j) / 3.0;
      records[j].discharge = 1.7 * std::sqrt(static_cast<double>(j));
      records[j].velocity = 1.0 / (static_cast<double>(j) + 0.7);
      records[j].owed = 0.01 / (static_cast<double>(j) + 0.3);
    }
  }
  void Attach(abflussmodellklasse& r) {
    for (auto& e : r.routingElements)
      e->tables.riverLinks = records.data();
  }
};

struct Fixture {
  RoutingBasin basin;
  InDirectory cd{basin.dir.Path()};
  std::string name = "state_0";
};

TEST(RoutingStateBlock, ARestartRoutesAsTheRunThatDidNotStop) {
  Fixture f;
  auto first = SetUpRouting(f.basin, Section());
  RiverLinks firstLinks;
  firstLinks.Attach(*first);
  firstLinks.Fill();
  for (int step = 0; step < 9; ++step)
    RouteStep(*first, step);
  first->ReadStorageFile(f.name.c_str(), 0); // keeps the name, reads nothing
  first->WriteStorageFile();
  const std::string written = ReadFile(f.name);
  EXPECT_EQ(written.rfind("[routing_model]\n5 (routing subbasin with tributaries 3\n0 3 ", 0), 0u)
      << written.substr(0, 200);
  // Inflows are labelled apart from the tributaries whose slots precede theirs.
  EXPECT_NE(written.find("9 (routing subbasin with tributaries\n0 14 (tracer/flow index and "
                         "external inflow)\n"),
            std::string::npos);
  EXPECT_NE(written.find("\n0 13 (tracer/flow index and external inflow)\n"), std::string::npos);
  // The joined channel 4&6 keeps the record of 6, then its own, each on two lines after its
  // lanes; no inflow keeps one.
  const std::size_t index4 = written.find("\n0 4 (tracer");
  const std::size_t flow6 = written.find(" (riverflow_table[6].flow_mm[1])\n");
  const std::size_t speed6 = written.find(" (riverflow_table[6].flowm3s/speed/owed\n");
  const std::size_t flow4 = written.find(" (riverflow_table[4].flow_mm[1])\n");
  ASSERT_NE(flow4, std::string::npos);
  EXPECT_LT(index4, flow6);
  EXPECT_EQ(written.rfind("subchannel", flow6), written.rfind("subchannel", speed6));
  EXPECT_EQ(written.find('\n', flow6) + 1, written.rfind('\n', speed6) + 1);
  EXPECT_EQ(written.find('\n', speed6) + 1, written.rfind('\n', flow4) + 1);
  for (int j : {12, 13, 14})
    EXPECT_EQ(written.find("riverflow_table[" + std::to_string(j) + "]"), std::string::npos) << j;

  auto second = SetUpRouting(f.basin, Section());
  RiverLinks secondLinks;
  secondLinks.Attach(*second);
  second->ReadStorageFile(f.name.c_str(), 1);
  // Every channel's subbasin, 1 to 11, has its record back; the outlet 12 (no channel's) and
  // the inflows keep none.
  for (std::size_t j = 1; j <= 11; ++j) {
    EXPECT_EQ(secondLinks.records[j].flows[0], firstLinks.records[j].flows[0]) << j;
    EXPECT_EQ(secondLinks.records[j].discharge, firstLinks.records[j].discharge) << j;
    EXPECT_EQ(secondLinks.records[j].velocity, firstLinks.records[j].velocity) << j;
    EXPECT_EQ(secondLinks.records[j].owed, firstLinks.records[j].owed) << j;
  }
  for (std::size_t j : {12, 13, 14})
    EXPECT_EQ(secondLinks.records[j].discharge, 0.0) << j;
  std::filesystem::rename(f.name, "first");
  second->WriteStorageFile();
  EXPECT_EQ(ReadFile(f.name), written);
  {
    // A file written before the debt was kept: record 6's line ends after the velocity.
    const std::size_t label = written.find(" (riverflow_table[6].flowm3s/speed/owed\n");
    ASSERT_NE(label, std::string::npos);
    const std::size_t owed = written.rfind(' ', label - 1);
    WriteFile("older", written.substr(0, owed) + " (riverflow_table[6].flowm3s/speed\n" +
                           written.substr(written.find('\n', label) + 1));
    auto older = SetUpRouting(f.basin, Section());
    RiverLinks olderLinks;
    olderLinks.Attach(*older);
    older->ReadStorageFile("older", 1);
    EXPECT_EQ(olderLinks.records[6].owed, 0.0);
    EXPECT_EQ(olderLinks.records[6].velocity, firstLinks.records[6].velocity);
    EXPECT_EQ(olderLinks.records[4].owed, firstLinks.records[4].owed);
  }
  for (int step = 9; step < 12; ++step) {
    const std::vector<double> a = RouteStep(*first, step);
    const std::vector<double> b = RouteStep(*second, step);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      ASSERT_EQ(a[i], b[i]) << "step " << step << " value " << i; // bit for bit
  }
  EXPECT_TRUE(f.basin.diag.Lines(0).empty());
}

TEST(RoutingStateBlock, WithoutANameTheBlockGoesToStorageFtz) {
  Fixture f;
  auto r = SetUpRouting(f.basin, Section());
  r->ReadStorageFile(nullptr, 1);
  r->WriteStorageFile();
  EXPECT_EQ(ReadFile("storage.ftz").rfind("[routing_model]\n", 0), 0u);
}

// The text with the first occurrence of from after the position of after replaced by to.
std::string Changed(const std::string& text, const std::string& from, const std::string& to,
                    const std::string& after = "") {
  const std::size_t start = after.empty() ? 0 : text.find(after);
  const std::size_t at = text.find(from, start);
  EXPECT_NE(at, std::string::npos) << from;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

std::string CutAfter(const std::string& text, const std::string& mark) {
  const std::size_t at = text.find(mark);
  EXPECT_NE(at, std::string::npos) << mark;
  return text.substr(0, at + mark.size());
}

// The line number of position at of text, from 1.
std::string LineOf(const std::string& text, std::size_t at) {
  return std::to_string(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n') + 1);
}

// The reader's position of the index line that begins at at: counted by the format's rule from
// the lines of the element before it (index lines 1, lanes and river-link records 2 each).
std::string PositionOf(const std::string& text, std::size_t at) {
  const std::size_t element = text.rfind("(routing subbasin", at);
  auto count = [&](const std::string& what) {
    int n = 0;
    for (std::size_t i = text.find(what, element); i < at; i = text.find(what, i + 1))
      ++n;
    return n;
  };
  return std::to_string(2 + count("(tracer/flow index") + 2 * count("qvzuq/lastPos") +
                        2 * count("flowm3s/speed"));
}

TEST(RoutingStateBlock, ADamagedBlockStopsWithCodeMessageAndPosition) {
  Fixture f;
  auto writer = SetUpRouting(f.basin, Section());
  RiverLinks links;
  links.Attach(*writer);
  links.Fill();
  for (int step = 0; step < 3; ++step)
    RouteStep(*writer, step);
  writer->ReadStorageFile(f.name.c_str(), 0);
  writer->WriteStorageFile();
  const std::string good = ReadFile(f.name);
  const std::string path = f.basin.dir.File(f.name);
  const std::string lane0 = "(wqtab[local tributary 1].QausMain[subchannel 0]";
  // Behind the records of 3 (channel 1) and of 6 (joined to 4): their lines count.
  const std::size_t index4 = good.find("\n0 4 (tracer") + 1;
  const std::size_t index9 = good.find("\n0 9 (tracer") + 1;
  const std::string flow6 = "(riverflow_table[6].flow_mm[1])\n";
  const std::string speed6 = "(riverflow_table[6].flowm3s/speed/owed\n";
  struct Case {
    const char* what;
    std::string text;   // the file; empty: no file
    const char* length; // of the reading routing's first channel
    int code;
    std::string message; // the FATAL line
  } const cases[] = {
      {"no file", "", "25200", 64, "FATAL: error opening storage content file " + path},
      {"no routing block", "[unsatzon_model]\n1 (number of subasins)\n", "25200", 71,
       "FATAL: error looking for the section routing_model in " + path},
      {"another routing subbasin first", Changed(good, "5 (routing", "6 (routing"), "25200", 71,
       "FATAL: error reading subbasin code in file " + path + " (position 1, line 2)"},
      {"a wrong tributary index", Changed(good, "\n0 4 (tracer", "\n0 7 (tracer"), "25200", 71,
       "FATAL: error reading tributary index in file " + path + " (position " +
           PositionOf(good, index4) + ", line " + LineOf(good, index4) + ")"},
      {"a wrong tributary index behind four records",
       Changed(good, "\n0 9 (tracer", "\n0 2 (tracer"), "25200", 71,
       "FATAL: error reading tributary index in file " + path + " (position " +
           PositionOf(good, index9) + ", line " + LineOf(good, index9) + ")"},
      {"cut inside a river-link record", CutAfter(good, flow6), "25200", 71,
       "FATAL: error in storage file content reading river-link discharge (routing): the file "
       "ends where a number belongs (a file cut short) (line " +
           LineOf(good, good.find(flow6) + flow6.size()) + " of " + path + ")"},
      {"cut between a joined record and its channel's own", CutAfter(good, speed6), "25200", 71,
       "FATAL: error in storage file content reading river-link flow (routing): the file ends "
       "where a number belongs (a file cut short) (line " +
           LineOf(good, good.find(speed6) + speed6.size()) + " of " + path + ")"},
      {"a channel that owes less than nothing",
       [&] {
         const std::size_t label = good.find(" (riverflow_table[6].flowm3s/speed/owed");
         const std::size_t owed = good.rfind(' ', label - 1) + 1;
         return good.substr(0, owed) + "-0.5" + good.substr(label);
       }(),
       "25200", 71,
       "FATAL: error in storage file content reading river-link debt (routing): the channel of "
       "record 6 owes"},
      {"a wrong tracer number", Changed(good, "\n0 5 (tracer", "\n1 5 (tracer"), "25200", 71,
       "FATAL: error reading tracer code in file " + path + " (position 2, line "},
      {"a reservoir count", Changed(good, "0 (number of reservoirs)", "1 (number of reservoirs)"),
       "25200", 71, "FATAL: error reading reservoir code in file " + path + " (position "},
      {"cut inside a translation buffer",
       CutAfter(good, "0 3 (tracer/flow index and tributary "
                      "subbasin)\n"),
       "25200", 71,
       "FATAL: error in storage file content reading translation buffer (routing): the file "
       "ends where a number belongs (a file cut short) (line 4 of " +
           path + ")"},
      {"cut before a lane's flood plain", CutAfter(good, lane0), "25200", 71,
       "FATAL: error in storage file content reading flood-plain outflow (routing): the file "
       "ends where a number belongs"},
      {"cut before the last element", CutAfter(good, "\n\n\n8 (routing"), "25200", 71,
       "FATAL: error in storage file content reading tracer code (routing): the file ends"},
      {"a longer channel reads into its lanes", good, "45200", 71,
       "FATAL: error in storage file content reading translation buffer (routing): no finite "
       "number at \"" +
           lane0.substr(0, 40)},
  };
  for (const Case& c : cases) {
    auto reader = SetUpRouting(f.basin, Section(c.length));
    RiverLinks readerLinks;
    readerLinks.Attach(*reader);
    std::filesystem::remove(f.name);
    if (!c.text.empty()) WriteFile(f.name, c.text);
    reader->gridFiles.InitialStateDirectory = f.basin.dir.Path() + "/";
    EXPECT_EQ(ThrownCode([&] { reader->ReadStorageFile(f.name.c_str(), 3); }), c.code) << c.what;
    const std::vector<std::string> fatal = f.basin.diag.Lines(0);
    ASSERT_FALSE(fatal.empty()) << c.what;
    // The file holds the message without its level word.
    EXPECT_NE(fatal.back().find(diagstream::EscapeForFile(c.message.substr(7))), std::string::npos)
        << c.what << "\n"
        << fatal.back();
  }
}

TEST(RoutingStateBlock, TracersComeBackWithTheirWaterAndACountThatDiffersIsRefused) {
  Fixture f;
  auto first = SetUpRouting(f.basin, Section(), 2);
  RiverLinks firstLinks;
  firstLinks.Attach(*first);
  firstLinks.Fill();
  for (int step = 0; step < 9; ++step)
    RouteStep(*first, step);
  first->ReadStorageFile(f.name.c_str(), 0);
  first->WriteStorageFile();
  const std::string written = ReadFile(f.name);
  // Each tracer's buffer follows the water's under its own index line; each lane's
  // concentrations follow its water; a river-link record holds its flow and two tracers.
  EXPECT_EQ(written.rfind("[routing_model]\n5 (routing subbasin with tributaries 3\n0 3 ", 0), 0u);
  EXPECT_NE(written.find("\n1 3 (tracer/flow index and tributary subbasin)\n"), std::string::npos);
  EXPECT_NE(written.find("\n2 14 (tracer/flow index and external inflow)\n"), std::string::npos);
  const std::size_t main =
      written.find("(wqtab[local tributary 1].QausMainConc[subchannel 0][tracer 2][0..4])\n");
  const std::size_t lastPos =
      written.find("(wqtab[local tributary 1].qvzuq/lastPos[subchannel 0])\n");
  ASSERT_NE(main, std::string::npos);
  EXPECT_LT(lastPos, main);
  EXPECT_NE(written.find(" (riverflow_table[6].flow_mm[3])\n"), std::string::npos);

  auto second = SetUpRouting(f.basin, Section(), 2);
  RiverLinks secondLinks;
  secondLinks.Attach(*second);
  second->ReadStorageFile(f.name.c_str(), 1);
  for (std::size_t j = 1; j <= 11; ++j)
    for (std::size_t t = 0; t <= 2; ++t)
      EXPECT_EQ(secondLinks.records[j].flows[t], firstLinks.records[j].flows[t]) << j << " " << t;
  EXPECT_EQ(secondLinks.records[3].flows[3], 0.0); // no third tracer
  std::filesystem::rename(f.name, "first");
  second->WriteStorageFile();
  EXPECT_EQ(ReadFile(f.name), written);
  for (int step = 9; step < 12; ++step)
    ASSERT_EQ(RouteStep(*first, step), RouteStep(*second, step)) << "step " << step; // bit for bit

  // A block of the water alone, read with tracers, and one with tracers, read without.
  auto water = SetUpRouting(f.basin, Section());
  water->ReadStorageFile(f.name.c_str(), 0);
  water->WriteStorageFile();
  const std::string waterOnly = ReadFile(f.name);
  EXPECT_EQ(waterOnly.find("Conc"), std::string::npos);
  EXPECT_EQ(waterOnly.find("\n1 3 (tracer"), std::string::npos);
  for (int readers : {2, 0}) {
    SCOPED_TRACE(readers);
    WriteFile(f.name, readers == 2 ? waterOnly : written);
    auto reader = SetUpRouting(f.basin, Section(), readers);
    EXPECT_EQ(ThrownCode([&] { reader->ReadStorageFile(f.name.c_str(), 3); }), 71);
    EXPECT_NE(f.basin.diag.Lines(0).back().find("error"), std::string::npos);
  }
}

} // namespace
