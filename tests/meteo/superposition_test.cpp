// The regional superposition: one cell against a hand computation, and the reading of the
// entity blocks with their failures.
#include "core/regionrecord.h"
#include "meteo/superposblock.h"
#include "meteo/superposition.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

// SuperposeCell takes one share per region set, each a rank and a weight, and adds up share weight
// * input value * input weight at that rank. The outer index of weights is the input, in the order
// of values; the inner one is the region rank, with element 0 left for "no region".
TEST(Superposition, TwoRegionsAsComputedByHand) {
  // Inputs G1 = 10 and G2 = 2; weights per region rank: G1 0.25 and 0.6, G2 0.75 and 0.4.
  const std::vector<std::vector<double>> weights{{0.0, 0.25, 0.6}, {0.0, 0.75, 0.4}};
  const std::vector<double> values{10.0, 2.0};
  // Inside region 1: 10 * 0.25 + 2 * 0.75 = 4.
  const torrix::RegionShare inside[] = {{1, 1.0}, {0, 0.0}};
  EXPECT_DOUBLE_EQ(torrix::SuperposeCell(inside, values, weights), 4.0);
  // At the border: 0.7 of region 1 and 0.3 of region 2 (10 * 0.6 + 2 * 0.4 = 6.8):
  // 0.7 * 4 + 0.3 * 6.8 = 4.84.
  const torrix::RegionShare border[] = {{1, 0.7}, {2, 0.3}};
  EXPECT_DOUBLE_EQ(torrix::SuperposeCell(border, values, weights), 4.84);
  // A third set without a region adds nothing, whatever its weight.
  const torrix::RegionShare three[] = {{1, 0.7}, {2, 0.3}, {0, 0.5}};
  // The share weights add up to 1.5 here and the result is unchanged, so the sum is not divided by
  // the total weight; that would give 4.84 / 1.5, about 3.23.
  EXPECT_DOUBLE_EQ(torrix::SuperposeCell(three, values, weights), 4.84);
  // Region 2 alone in set 1.
  const torrix::RegionShare second[] = {{2, 1.0}};
  EXPECT_DOUBLE_EQ(torrix::SuperposeCell(second, values, weights), 6.8);
}

// A region grid with the codes 1, 2 and 3 (or fewer).
struct Regions {
  std::vector<int> index;
  torrix::RegionTable table;
  // Each code is its own rank, so the messages checked below show the same number for both. The
  // extra element is for code 0, which has no region. The table points into index, so a copy of
  // this struct would still refer to the vector of the first one.
  explicit Regions(int count) : index(static_cast<std::size_t>(count) + 1, 0) {
    for (int c = 1; c <= count; ++c)
      index[static_cast<std::size_t>(c)] = c;
    table.regionIndex = index.data();
    table.regionCount = count;
    table.maxRegionCode = count;
  }
};

struct Reader {
  // The stream of diag is handed to source, so diag has to be declared, and thus constructed,
  // first. The tests take a new Reader for each case, which keeps the FATAL lines of one case out
  // of the next.
  DiagCapture diag;
  torrix::SuperpositionSource source{diag.Stream(), "RegionalSuperposition", "basin.ctl_0.$$$"};
  std::string Fatal() {
    const auto lines = diag.Lines(0);
    // An empty text instead of front() on an empty list lets a missing message fail the comparison
    // rather than break the test.
    return lines.empty() ? "" : lines.front();
  }
};

// Per region the weights of the two inputs add up to 1: 1 + 0, 0.25 + 0.75 and 0 + 1. The block
// also mixes commas, blanks and a line break as separators and puts statcode before the other
// output keys, whose order is free.
const char* const kTwoInputs =
    "  rain_blend {\n"
    "    entityinputgrid = precipitation_a; regions = 1, 2, 3; weights = 1 0.25 0;\n"
    "    entityinputgrid = precipitation_b;\n"
    "    regions = 1 2\n 3;\n"
    "    weights = 0 0.75 1;\n"
    "    statcode = 2001; outputgrid = blend.grd; writecode = 23; outputtable = blend.tab;\n"
    "  }\n";

TEST(Superposition, BlockOverSeveralLinesOrOne) {
  Regions regions(3);
  // The second block has no blanks or line breaks at all, so the name must end at the brace and
  // each entry at its semicolon. Its one input carries the full weight 1 in all three regions.
  for (std::string block :
       {std::string(kTwoInputs), std::string("x{entityinputgrid=g;regions=1,2,3;"
                                             "weights=1,1,1;outputgrid=o;"
                                             "writecode=0;outputtable=t;"
                                             "statcode=0;}")}) {
    Reader r;
    const torrix::SuperpositionEntitySettings e =
        torrix::ParseEntityBlock(block, regions.table, r.source, 1);
    if (block == kTwoInputs) {
      EXPECT_EQ(e.name, "rain_blend");
      ASSERT_EQ(e.inputs.size(), 2u);
      // The second input is the one whose region list runs over a line break.
      EXPECT_EQ(e.inputs[1].gridName, "precipitation_b");
      EXPECT_EQ(e.inputs[1].regionCodes, (std::vector<int>{1, 2, 3}));
      EXPECT_EQ(e.inputs[0].weights, (std::vector<double>{1, 0.25, 0}));
      EXPECT_EQ(e.outputGridFile, "blend.grd");
      EXPECT_EQ(e.writeCode, 23);
      EXPECT_EQ(e.outputTableFile, "blend.tab");
      EXPECT_EQ(e.statCode, 2001);
    } else {
      EXPECT_EQ(e.name, "x");
      EXPECT_EQ(e.inputs.size(), 1u);
    }
  }
}

TEST(Superposition, BlocksReadFromTheFileEndAtTheirBrace) {
  Reader r;
  torrix::test::ScratchDir dir("superpos");
  const std::string file = dir.File("s.txt");
  // The word after the semicolon on the count line is to be skipped. The last block opens but has
  // no closing brace before the end of the file.
  torrix::test::WriteFile(file, std::string("NumberOfEntities = 2;   count\n") + kTwoInputs +
                                    "second { outputgrid = o; writecode = 0;\n"
                                    "outputtable = t; statcode = 0; }\n"
                                    "third {\n");
  std::FILE* in = std::fopen(file.c_str(), "r");
  ASSERT_NE(in, nullptr);
  // The calls share one file position: the count comes first, then the blocks in order, each
  // starting where the read before it stopped. The entity number passed in does not select a
  // block; it serves to name the entity in messages.
  EXPECT_EQ(torrix::ReadEntityCount(in, r.source), 2);
  // The text comes back unchanged, with its indentation, inner line breaks and the newline after
  // the brace; splitting it into keys is left to ParseEntityBlock.
  EXPECT_EQ(torrix::ReadEntityBlock(in, r.source, 1), kTwoInputs);
  EXPECT_EQ(torrix::ReadEntityBlock(in, r.source, 2),
            "second { outputgrid = o; writecode = 0;\noutputtable = t; statcode = 0; }\n");
  // A block that the file ends in: the section's code, naming the entity.
  EXPECT_EQ(ThrownCode([&] { torrix::ReadEntityBlock(in, r.source, 3); }), 133);
  EXPECT_NE(r.Fatal().find("entity 3 (third)"), std::string::npos) << r.Fatal();
  EXPECT_NE(r.Fatal().find("ends before the"), std::string::npos) << r.Fatal();
  std::fclose(in);
}

TEST(Superposition, EntityCountLine) {
  struct Case {
    const char* text;
    // A negative count is taken as 0, so -2 means no entities. The semicolon is required, and an
    // empty file is refused like a malformed line.
    int count; // or the code thrown
    bool fails;
  } cases[] = {{"NumberOfEntities = 3;\n", 3, false},      {"NumberOfEntities=0; none\n", 0, false},
               {"NumberOfEntities = -2;\n", 0, false},     {"Entities = 3;\n", 133, true},
               {"NumberOfEntities 3;\n", 133, true},       {"NumberOfEntities = 3\n", 133, true},
               {"NumberOfEntities = three;\n", 133, true}, {"", 133, true}};
  for (const Case& c : cases) {
    Reader r;
    torrix::test::ScratchDir dir("count");
    const std::string file = dir.File("s.txt");
    torrix::test::WriteFile(file, c.text);
    std::FILE* in = std::fopen(file.c_str(), "r");
    // The start value -1 is no expected result, so a reader that throws where a count is wanted
    // fails the comparison below, although the code itself is not looked at in that case.
    int count = -1;
    const int code = ThrownCode([&] { count = torrix::ReadEntityCount(in, r.source); });
    // The reader leaves the file open even when it throws, so it is closed here on both paths,
    // before the checks.
    std::fclose(in);
    EXPECT_EQ(c.fails ? code : count, c.count) << c.text;
    if (c.fails) {
      EXPECT_EQ(r.diag.Lines(0).size(), 1u) << c.text;
    }
  }
}

TEST(Superposition, MalformedBlocksAreRefused) {
  struct Case {
    std::string block;
    // The code tells the kind of fault: 133 for the structure of the block, 134 for its regions,
    // 135 for its weights. Region and weight lists are checked before missing output keys, since
    // several blocks without any output key give 134 or 135. The sum over the inputs comes last: a
    // block without inputs that also lacks statcode gives 133, and the complete one gives 135 with
    // the sum 0.
    int code;
    const char* message; // a piece of the FATAL line
  } cases[] = {
      // Structure: the section's code.
      {"a { entityinputgrid = g; regions = 1 2; weights = 0.5 0.5; outputgrid = o; writecode = 1;"
       " outputtable = t; statcode = 0 }",
       133, "is not closed by"},
      {"a { entityinputgrid g; regions = 1 2; weights = 0.5 0.5; }", 133, "has no"},
      {"a { outputgrid = o; writecode = 1; outputtable = t; }", 133, "statcode"},
      {"a { entityinputgrid = g; outputgrid = o; }", 133, "lacks"},
      {"a { entityinputgrid = g; regions = 1 2; outputgrid = o; }", 133, "lacks"},
      {"a { outputgrid = o; entityinputgrid = g; }", 133, "output keys"},
      {"a { outputgrid = o; outputgrid = p; }", 133, "twice"},
      {"a { outputfile = o; }", 133, "unknown key"},
      {"a { outputgrid = o; writecode = x1; outputtable = t; statcode = 0; }", 133,
       "not an integer"},
      {"{ outputgrid = o; }", 133, "no name"},
      {"a outputgrid = o; }", 133, "the block needs"},
      // Regions: wrong count, wrong order, unknown code.
      {"a { entityinputgrid = g; regions = 1; weights = 1; }", 134,
       "The number of regions here (1) does not equal the number of"},
      {"a { entityinputgrid = g; regions = 2 1; weights = 0.5 0.5; }", 134,
       "region on position 1 in the region list should have value 1"},
      {"a { entityinputgrid = g; regions = 1 5; weights = 0.5 0.5; }", 134,
       "region on position 2 was read as 5"},
      {"a { entityinputgrid = g; regions = 1 -1; weights = 0.5 0.5; }", 134, "was read as -1"},
      {"a { entityinputgrid = g; regions = 1 two; weights = 0.5 0.5; }", 134, "region codes"},
      // Weights: wrong count, not numbers, sums.
      {"a { entityinputgrid = g; regions = 1 2; weights = 1; }", 135,
       "The number of regions (2) does not equal the number of weights (1)"},
      {"a { entityinputgrid = g; regions = 1 2; weights = 1 x; }", 135, "not a list of numbers"},
      {"a { entityinputgrid = g; regions = 1 2; weights = 0.5 1;"
       " entityinputgrid = h; regions = 1 2; weights = 0.4998 0;"
       " outputgrid = o; writecode = 1; outputtable = t; statcode = 0; }",
       135, "region 1: The sum of all weights is not 1.0 but 0.9998"},
      {"a { outputgrid = o; writecode = 1; outputtable = t; statcode = 0; }", 135,
       "region 1: The sum of all weights is not 1.0 but 0"},
  };
  Regions regions(2);
  for (const Case& c : cases) {
    Reader r;
    const int code =
        ThrownCode([&] { torrix::ParseEntityBlock(c.block, regions.table, r.source, 4); });
    EXPECT_EQ(code, c.code) << c.block;
    // Exactly one FATAL line: the first fault ends the parsing. With no inputs both regions have
    // the sum 0, yet region 1 alone is reported.
    ASSERT_EQ(r.diag.Lines(0).size(), 1u) << c.block;
    EXPECT_NE(r.Fatal().find(c.message), std::string::npos) << c.block << "\n" << r.Fatal();
  }
  // The weights of one region may miss 1 by up to 0.0001.
  Reader ok;
  // Region 1 has 0.5 + 0.49999 = 0.99999, which is 0.00001 short and accepted; the refused case
  // above has 0.9998, which is 0.0002 short. Region 2 has 1 + 0 in both, so region 1 decides.
  const auto e =
      torrix::ParseEntityBlock("a { entityinputgrid = g; regions = 1 2; weights = 0.5 1;"
                               " entityinputgrid = h; regions = 1 2; weights = 0.49999 0;"
                               " outputgrid = o; writecode = 1; outputtable = t; statcode = 0; }",
                               regions.table, ok.source, 1);
  EXPECT_EQ(e.inputs.size(), 2u);
  // Region list 3, 1, 2 for the codes 1, 2, 3: refused at position 1.
  Regions three(3);
  Reader wrongOrder;
  // The list has the right length and known codes, and its weights are 1 throughout, so the order
  // is the one thing left to refuse.
  EXPECT_EQ(ThrownCode([&] {
              torrix::ParseEntityBlock(
                  "a { entityinputgrid = g; regions = 3 1 2; weights = 1 1 1; }", three.table,
                  wrongOrder.source, 1);
            }),
            134);
  EXPECT_NE(wrongOrder.Fatal().find("position 1 in the region list should have value 1"),
            std::string::npos);
  // Inputs without a region grid.
  Regions none(0);
  // Even for a count of 0 the vector holds one element and its pointer is not null, so the missing
  // region grid has to be set by hand. The parser must then refuse the region list with its usual
  // code without looking anything up through the null pointer.
  none.table.regionIndex = nullptr;
  Reader noGrid;
  EXPECT_EQ(ThrownCode([&] {
              torrix::ParseEntityBlock("a { entityinputgrid = g; regions = 1; weights = 1; }",
                                       none.table, noGrid.source, 1);
            }),
            134);
}

} // namespace
