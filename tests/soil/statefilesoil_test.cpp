// The soil model's state-file block: written, read and written again it is the same file byte
// for byte and gives the same doubles; a damaged or mismatched block stops the reading with its
// code, the label and the line; a block without subbasins has the documented shape.
#include "core/statefile.h"
#include "soil/statefilesoil.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using torrix::SoilStateBlock;
using torrix::test::DiagCapture;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;

// Two subbasins (codes 3 and 11), one tracer, zone counts 3 and 0; values that six digits
// would not carry.
SoilStateBlock Configured(int tracers = 1, std::vector<int> zoneCounts = {0, 3, 0}) {
  // Slot 0 of each per-subbasin array is a filler, so codes and zoneCounts carry a leading 0 and
  // the loop runs from 1. With the defaults, subbasin 1 has code 3 and three zones, subbasin 2 has
  // code 11 and none.
  SoilStateBlock b;
  b.Shape(2, tracers, zoneCounts);
  const double codes[] = {0, 3, 11};
  for (int i = 1; i <= 2; ++i) {
    b.subbasinCode[i] = codes[i];
    // Gives 600 and 1200. The damage cases below compare against the stored 1200, so a change here
    // must be carried over to their messages.
    b.kelsqd[i] = 600.0 * i;
    b.kelsqi[i] = 1234.5678901 * i;
    // An exact 0 is kept on purpose: one damage case needs a stored 0 to set against a tiny
    // configured value.
    b.channelNetworkDensity[i] = 0.0;
    b.kelsqlat[i] = 1.0 / 3.0;
    b.qbReductionFactor[i] = 0.25;
    b.SnowRunoff_fraction[i] = 0.1;
  }
  return b;
}

// Configured() plus a distinct value for each record, so that records swapped or shifted on
// reading would show up as a difference.
SoilStateBlock WithState() {
  SoilStateBlock b = Configured();
  double v = 0.1;
  for (auto& perTracer : b.zones)
    for (std::size_t i = 1; i < perTracer.size(); ++i) {
      // QD and QI are filled through pointers, since a list of the vectors themselves would hold
      // copies and leave b unchanged.
      for (auto* records : {&perTracer[i].QD, &perTracer[i].QI})
        for (std::size_t k = 1; k < records->size(); ++k) {
          (*records)[k] = {v, v / 7.0, 3.0, 1.0 / 9.0, v * 1e-17};
          // Grows by a third per record. Three zones give three QD and three QI records, so after
          // subbasin 1 of tracer 0 v has gone from 0.1 to about 2.1, making QDd about 1.4 and QIi
          // about -2.1e-300.
          v += 1.0 / 3.0;
        }
      // Set for a subbasin with zero zones too: its record loops do nothing, but the block still
      // has a QDd and a QIi line for it.
      perTracer[i].QDd = v * 2.0 / 3.0;
      // A negative number with a three-digit exponent, which a fixed-point format would lose.
      perTracer[i].QIi = -v * 1e-300;
    }
  return b;
}

std::string Text(const SoilStateBlock& b) {
  torrix::StateFileText out;
  torrix::WriteSoilStateBlock(b, out);
  return out.Str();
}

// Reads text (a whole file) into model; the code thrown, 0 when it reads.
int Read(const std::string& text, SoilStateBlock& model, DiagCapture& diag) {
  ScratchDir dir("soilstate_read");
  WriteFile(dir.File("state_0"), text);
  // The second argument is the label that comes back in the messages as "(soil model)".
  torrix::StateFileReader in(*diag.Stream(), "soil model");
  EXPECT_TRUE(in.Open(dir.File("state_0")));
  // The reading starts behind the header, so FindBlock has to come before ReadSoilStateBlock. A
  // failure here is recorded without ending the helper, because the ASSERT macros need a void
  // function.
  EXPECT_TRUE(in.FindBlock("unsatzon_model"));
  return ThrownCode([&] { torrix::ReadSoilStateBlock(in, model); });
}

TEST(SoilStateBlock, WriteReadWriteGivesTheSameBytesAndDoubles) {
  const SoilStateBlock written = WithState();
  const std::string first = Text(written);
  // Holds the same configuration but none of the values from WithState(), so whatever agrees
  // afterwards came from the text.
  SoilStateBlock model = Configured();
  DiagCapture diag;
  // The foreign block in front makes FindBlock search for the header instead of finding it on the
  // first line.
  ASSERT_EQ(Read("[routing_model]\n\n" + first, model, diag), 0);
  EXPECT_EQ(Text(model), first);
  for (std::size_t t = 0; t < written.zones.size(); ++t)
    for (std::size_t i = 1; i < written.zones[t].size(); ++i) {
      // Compares bytes from element 1 on, which is stricter than ==: 0.0 and -0.0 would count as
      // different. The length size() - 1 is unsigned and relies on the filler slot being there;
      // for zero zones it is 0 and nothing is compared.
      const auto& a = written.zones[t][i];
      const auto& b = model.zones[t][i];
      EXPECT_EQ(
          std::memcmp(a.QD.data() + 1, b.QD.data() + 1, (a.QD.size() - 1) * sizeof(zonerecord)), 0);
      EXPECT_EQ(
          std::memcmp(a.QI.data() + 1, b.QI.data() + 1, (a.QI.size() - 1) * sizeof(zonerecord)), 0);
      EXPECT_EQ(a.QDd, b.QDd);
      EXPECT_EQ(a.QIi, b.QIi);
    }
}

TEST(SoilStateBlock, WithoutSubbasinsOnlyTheCommentsStand) {
  SoilStateBlock b;
  // Even with no tracers the runoff itself remains as tracer 0, hence the one "0 (0=runoff" line
  // in the expected text.
  b.Shape(0, 0, {});
  EXPECT_EQ(Text(b), "[unsatzon_model]\n"
                     "0 (number of subasins)\n"
                     "(code)\n"
                     "(kelsqd in min)\n"
                     "(kelsqi in min)\n"
                     "(drainage density)\n"
                     "(inverse recession constant for baseflow [needed when using no groundwater "
                     "model])\n"
                     "(max. baseflow [needed when using no groundwater model])\n"
                     "(surface runoff fraction of snowmelt)\n"
                     "0 (number of tracers)\n"
                     "0 (0=runoff, 1...9 = tracers)\n"
                     "1 (number of processes that wrote the state files)\n"
                     "0 0 0 0 (year month day hour: the end of the step that the state belongs "
                     "to)\n"
                     "0 (start-state grids written with the state: registry name, fingerprint, "
                     "file)\n"
                     "\n");
  // The reading must also accept control lines that hold a comment and no values.
  SoilStateBlock model;
  model.Shape(0, 0, {});
  DiagCapture diag;
  EXPECT_EQ(Read(Text(b), model, diag), 0);
}

// The text of the block with the first occurrence of from replaced by to.
std::string Changed(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

// The text cut after the first occurrence of mark (mark kept).
std::string CutAfter(const std::string& text, const std::string& mark) {
  const std::size_t at = text.find(mark);
  EXPECT_NE(at, std::string::npos) << mark;
  return text.substr(0, at + mark.size());
}

// One row of the table: damage alters the good text, configure alters the model that reads it.
// Most rows change just one of the two, so the mismatch has a single cause.
struct DamageCase {
  const char* name;
  std::function<std::string(const std::string&)> damage;
  std::function<void(SoilStateBlock&)> configure; // the reading run's configuration
  std::string message;                            // in the FATAL line
  int line;                                       // where the reading stopped
};

TEST(SoilStateBlock, ADamagedOrMismatchedBlockStopsWithLabelCodeAndLine) {
  const std::string good = Text(WithState());
  auto same = [](const std::string& t) { return t; };
  // Leaves the model as Configured() made it, matching the good text.
  auto asIs = [](SoilStateBlock&) {};
  // Lines of the good block (the header is line 1): 2 count, 3 codes, 4..9 controls, 10 T,
  // 11 tracer 0, 12 zone 1, 13..18 records, 19 QDd, 20 QIi, 21 zone 2, 22 QDd, 23 QIi,
  // 24 tracer 1 ... 37 process count.
  const DamageCase cases[] = {
      {"cut after the header", [&](const std::string& t) { return CutAfter(t, "]\n"); }, asIs,
       "reading number of subbasins (soil model): the file ends where a number belongs", 2},
      {"cut inside a zone record",
       [&](const std::string& t) { return CutAfter(t, "(zone 1 and maxzeit)\n") + "0.5 "; }, asIs,
       "reading number of fields for zonal statistics QD:\nvalue in actual control is:   "
       "5\nbut value in storage file is: 1",
       13},
      {"cut before QIi", [&](const std::string& t) { return CutAfter(t, "(QDd[0][1])\n"); }, asIs,
       "reading QIi (soil model): the file ends where a number belongs", 20},
      {"cut before the process count",
       [&](const std::string& t) { return CutAfter(t, "(QIi[1][2])\n"); }, asIs,
       "reading number of processes (soil model): the file ends", 37},
      {"another subbasin count", same,
       [](SoilStateBlock& b) {
         // Only the count matters here, since it is compared first and the reading stops before
         // codes or zones are looked at.
         b.Shape(1, 1, {0, 3});
       },
       "reading number of subbasins:\nvalue in actual control is:   1\nbut value in storage "
       "file is: 2",
       2},
      {"another subbasin code", same, [](SoilStateBlock& b) { b.subbasinCode[2] = 12; },
       "reading subbasin code:\nvalue in actual control is:   12\nbut value in storage file "
       "is: 11",
       3},
      {"kelsqd beyond the bound, labelled m", same,
       [](SoilStateBlock& b) { b.kelsqd[2] = 1200.02; },
       "reading m:\nvalue in actual control is:   1200.02\nbut value in storage file is: 1200", 4},
      {"a stored 0 agrees only with 0", same,
       [](SoilStateBlock& b) { b.channelNetworkDensity[1] = 1e-12; },
       "reading flussdichte:\nvalue in actual control is:   1e-12\nbut value in storage file is: "
       "0",
       6},
      {"another tracer count", same, [](SoilStateBlock& b) { b = Configured(0); },
       "reading number of tracers:", 10},
      {"another zone count", same,
       [](SoilStateBlock& b) {
         b = Configured(1, {0, 4, 0});
       },
       "reading maxzeit of actual subbasin:\nvalue in actual control is:   4\nbut value in "
       "storage file is: 3",
       12},
      {"a wrong tracer label",
       [&](const std::string& t) { return Changed(t, "1 (0=runoff", "2 (0=runoff"); }, asIs,
       "reading actual tracers(0=runoff):\nvalue in actual control is:   1\nbut value in "
       "storage file is: 2",
       24},
      {"a corrupt value",
       [&](const std::string& t) {
         return Changed(t, "(zone 1 and maxzeit)\n", "(zone 1 and maxzeit)\n1.5x ");
       },
       asIs,
       "reading number of fields for zonal statistics QD:\nvalue in actual control is:   "
       "5\nbut value in storage file is: 0",
       13},
      {"a value that is no number",
       [&](const std::string& t) { return Changed(t, "(QDd[0][1])", "(QDd[0][1])\nnan"); }, asIs,
       "reading QIi (soil model): no finite number at \"nan\"", 20},
      {"written by another number of processes", same,
       [](SoilStateBlock& b) { b.processCount = 2; },
       "reading number of processes (soil model): the state files were written by 1 processes "
       "and this run has 2; each state file belongs to the process that wrote it (process 0's "
       "holds the runoff of every cell on its way to the outlets)",
       37},
  };
  // Each case gets a fresh model, because configure changes it and a stopped reading may have
  // filled part of it.
  for (const DamageCase& c : cases) {
    SoilStateBlock model = Configured();
    c.configure(model);
    DiagCapture diag;
    EXPECT_EQ(Read(c.damage(good), model, diag), torrix::kStateFileContentCode) << c.name;
    const auto fatal = diag.Lines(0);
    // Exactly one fatal line is demanded before fatal[0] is used. ASSERT leaves the whole test, so
    // the cases after a failing one do not run.
    ASSERT_EQ(fatal.size(), 1u) << c.name;
    // The messages contain line breaks but are looked for within one captured line, so the
    // expected text goes through the same escaping first.
    const std::string expected =
        diagstream::EscapeForFile("error in storage file content " + c.message);
    EXPECT_NE(fatal[0].find(expected), std::string::npos) << c.name << "\n" << fatal[0];
    EXPECT_NE(fatal[0].find("(line " + std::to_string(c.line) + " of "), std::string::npos)
        << c.name << "\n"
        << fatal[0];
  }
}

} // namespace

// Read control 3 takes only the date and the start-state records: it passes over zones, values
// and control values by the counts the file holds, so a configuration that differs in them
// (other recession constants, zone counts, tracers) still finds the moment of the file.
TEST(SoilStateBlock, TheMomentIsReadPastBlocksOfAnyShape) {
  // tracers does not count the water, which is tracer 0: a value of 1 writes two tracer sections.
  // The third case has three sections with eight records each for its four zones, so 24 record
  // lines lie before the date.
  struct Case {
    const char* what;
    int tracers;
    std::vector<int> zoneCounts;
  };
  for (const Case& c :
       std::vector<Case>{{"two tracers, zones 3 and 0", 1, {0, 3, 0}},
                         {"water alone, no zones", 0, {0, 0, 0}},
                         {"zones of one subbasin only in the second", 2, {0, 0, 4}}}) {
    SoilStateBlock written = Configured(c.tracers, c.zoneCounts);
    written.date.year = 2012;
    written.date.month = 12;
    written.date.day = 31;
    // Hour 24 must come back as 24 and not roll over to hour 0 of the next day.
    written.date.hour = 24;
    // The second fingerprint has its top bit set, so it would not fit a signed 64-bit number.
    written.startGrids = {{"snowstorage_solid", 0x0123456789abcdefULL, "snowstorage_solid"},
                          {"theta", 0xfedcba9876543210ULL, "out dir/theta"}};
    // Differs from the file in tracers, zone counts and kelsqd (1 against 600), each of which
    // stops ReadSoilStateBlock. The subbasin count is 2 on both sides.
    SoilStateBlock other = Configured(0, {0, 1, 1});
    other.kelsqd[1] = 1.0;
    DiagCapture diag;
    ScratchDir dir("soilstate_moment");
    // Another block follows directly, so the list of start grids has to end by its count and not
    // at the end of the file.
    WriteFile(dir.File("state_0"), Text(written) + "[snow_model]\n");
    torrix::StateFileReader in(*diag.Stream(), "soil model");
    ASSERT_TRUE(in.Open(dir.File("state_0")));
    ASSERT_TRUE(in.FindBlock("unsatzon_model"));
    ASSERT_EQ(ThrownCode([&] { torrix::ReadSoilStateMoment(in, other); }), 0) << c.what;
    EXPECT_EQ(other.date.year, 2012) << c.what;
    EXPECT_EQ(other.date.hour, 24) << c.what;
    ASSERT_EQ(other.startGrids.size(), 2u) << c.what;
    EXPECT_EQ(other.startGrids[1].fingerprint, 0xfedcba9876543210ULL) << c.what;
    EXPECT_EQ(other.startGrids[1].fileName, "out dir/theta") << c.what; // a name with a space
  }
}
