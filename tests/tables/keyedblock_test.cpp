// The keyed block entries: numbers read whole or refused, keys matched whole, the entry heads and
// a control file ending before an announced entry.
#include "tables/keyedblock.h"

#include "tables/landusetable.h"
#include "tables/multilayerlanduse.h"
#include "tables/soiltable.h"
#include "tests/support/diagcapture.h"
#include "tests/tables/controlfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using torrix::test::ControlFile;
using torrix::test::DiagCapture;
using torrix::test::Fatal;
using torrix::test::ThrownCode;

// Each text goes through both parsers. Surrounding whitespace is accepted, but a trailing unit, a
// second number or a blank text is refused. A double must also be finite, so 1e999 fails by
// overflow while 1e-400, which underflows, is still read. 2147483648 is one past the largest
// 32-bit int, so only the double parser takes it.
TEST(TableValues, NumbersAreReadWholeOrRefused) {
  struct Case {
    const char* text;
    bool isDouble;
    bool isInt;
  } cases[] = {
      {" 2.5 ", true, false},  {"\n-3\n", true, true},      {"1e-5", true, false},
      {"0.2m", false, false},  {"", false, false},          {"  ", false, false},
      {"1 2", false, false},   {"nan", false, false},       {"inf", false, false},
      {"1e999", false, false}, {"2147483648", true, false}, {"-2147483648", true, true},
      {"0x10", true, false},   {"1e-400", true, false},     {"-inf", false, false},
  };
  for (const Case& c : cases) {
    // No case parses to -7, so finding it unchanged afterwards proves that a refused text wrote
    // nothing.
    double d = -7;
    int i = -7;
    EXPECT_EQ(torrix::ParseDouble(c.text, d), c.isDouble) << "'" << c.text << "'";
    EXPECT_EQ(torrix::ParseInt(c.text, i), c.isInt) << "'" << c.text << "'";
    // A refused value is not stored.
    if (!c.isDouble) {
      EXPECT_EQ(d, -7) << "'" << c.text << "'";
    }
    if (!c.isInt) {
      EXPECT_EQ(i, -7) << "'" << c.text << "'";
    }
  }
  // The initial 9 must be gone after the read: a successful parse replaces the list instead of
  // appending to it.
  std::vector<double> values{9};
  EXPECT_TRUE(torrix::ParseDoubleList("1, 2\t3\n4,,5", values));
  EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4, 5}));
  // The failure comes only at the third item, after two good numbers, yet the list must keep its
  // earlier five values.
  EXPECT_FALSE(torrix::ParseDoubleList("1 2 three", values));
  // Separators alone hold no number, which counts as a refusal and not as an empty list.
  EXPECT_FALSE(torrix::ParseDoubleList(" , ", values));
  EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4, 5}));
  std::vector<int> codes;
  EXPECT_TRUE(torrix::ParseIntList("5, -9999 3", codes));
  EXPECT_EQ(codes, (std::vector<int>{5, -9999, 3}));
  EXPECT_FALSE(torrix::ParseIntList("5 3.5", codes));
}

// The block places ksat_topmodel and xksat ahead of the real ksat, so a plain substring search
// would stop at the wrong key. ksat itself appears twice to tell the first occurrence from the
// last.
TEST(TableValues, KeysMatchAsWholeKeys) {
  DiagCapture diag;
  const torrix::KeyedBlock block(diag.Stream(), "[t]", 4, 55,
                                 "{ ksat_topmodel = 1; xksat = 2; ksat = 3 4; F* = 5;\n"
                                 "  n-factor = 6; ksat = 7; }");
  // The default is the first occurrence, returned as raw text with the space after the equals sign
  // kept.
  EXPECT_EQ(block.Value("ksat"), " 3 4");
  EXPECT_EQ(block.Value("ksat", torrix::KeyedBlock::Occurrence::Last), " 7");
  EXPECT_EQ(block.Value("ksat_topmodel"), " 1");
  EXPECT_EQ(block.Double("F*"), 5.0);
  EXPECT_EQ(block.Int("n-factor"), 6);
  // Hyphen and underscore belong to a key, so the tail of n-factor or of ksat_topmodel is no
  // match. An absent key yields nullopt without a message, as the empty diagnostics below confirm.
  EXPECT_EQ(block.Value("factor"), std::nullopt);
  EXPECT_EQ(block.Value("topmodel"), std::nullopt);
  EXPECT_EQ(block.DoubleList("ksat"), (std::vector<double>{3, 4}));
  EXPECT_TRUE(diag.Lines().empty());
  // A list read as one number is refused, not cut short.
  EXPECT_EQ(ThrownCode([&] { block.Double("ksat"); }), 55);
  // The message quotes the value trimmed, although Value returns it with its leading space.
  EXPECT_EQ(diag.Lines(), std::vector<std::string>{DiagCapture::Line(
                              0, "[t] code 4, key \"ksat\": \"3 4\" is not a number")});
}

// A head needs a code, a name and an opening brace, which may touch the name as in "clay{". Unlike
// the number parsers, a refusal can leave a result behind: "3 {" returns false but still sets the
// code to 3, so only the return value tells success.
TEST(TableValues, EntryHeads) {
  struct Case {
    const char* text;
    bool read;
    int code;
    const char* name;
  } cases[] = {{"3 loam { method = x; }", true, 3, "loam"},
               {"  12\tclay{", true, 12, "clay"},
               {"3 {", false, 3, ""},
               {"loam 3 {", false, 0, ""},
               {"3", false, 3, ""}};
  for (const Case& c : cases) {
    int code = 0;
    std::string name;
    EXPECT_EQ(torrix::ReadCodeAndName(c.text, code, name), c.read) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
  }
}

// Leading whitespace is skipped and the word ends at the next whitespace, including a vertical tab
// or carriage return. Blank text gives an empty word.
TEST(TableValues, FirstWords) {
  const std::pair<const char*, const char*> cases[] = {{"precip.txt 12 rest", "precip.txt"},
                                                       {" \t shadow\r\n", "shadow"},
                                                       {"one", "one"},
                                                       {"a\vb", "a"},
                                                       {" \t\r\n", ""},
                                                       {"", ""}};
  for (const auto& [text, word] : cases)
    EXPECT_EQ(torrix::FirstWord(text), word) << "'" << text << "'";
}

// Every table whose control file ends before an entry its count announces names the section
// and the entry and ends with the table's own code.
TEST(TableEntries, AControlFileEndingBeforeAnAnnouncedEntryIsFatal) {
  struct Case {
    const char* section;
    const char* firstEntry;
    // Wrapping each reader in a lambda drops its returned table, so readers of different tables
    // fit one signature.
    std::function<void(const torrix::SectionReader&)> read;
    int code;
  } cases[] = {
      {"[soil_table]", "1 sand 20 35 1e-5 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 0.5",
       [](const torrix::SectionReader& r) { torrix::ReadSoilTable(r, 2); }, 30},
      {"[landuse_table]",
       "1 grass 0.2 80 80 80 70 60 60 60 60 70 80 80 90 1 120 240 365 1 4 3 1 0.02 0.1 0.08 0.02 "
       "0.5 0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5 4.2",
       [](const torrix::SectionReader& r) { torrix::ReadLanduseTable(r, 2); }, 29},
      {"[multilayer_landuse]", "1 forest { Landuse_Layers = 5, 3; k_extinct = 0.5; }",
       [](const torrix::SectionReader& r) { torrix::ReadMultilayerLanduseTable(r, 2); }, 110},
  };
  for (const Case& c : cases) {
    // The count line announces 2 but a single complete entry follows, so the reader has to accept
    // entry 1 and fail only when it looks for the second.
    ControlFile file(std::string(c.section) + "\n2\n" + c.firstEntry + "\n");
    EXPECT_EQ(ThrownCode([&] { c.read(file.reader); }), c.code) << c.section;
    EXPECT_EQ(file.Lines(), Fatal({std::string(c.section) +
                                   " code 2: the control file ends before entry 2 of the 2 the "
                                   "section announces"}))
        << c.section;
  }
}

} // namespace
