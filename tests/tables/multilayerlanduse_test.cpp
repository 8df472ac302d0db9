// The multilayer land-use table: an absent section, entries field by field, a count of zero and
// each failure with its code and messages.
#include "tables/multilayerlanduse.h"

#include "tests/tables/controlfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torrix::test::ControlFile;
using torrix::test::Fatal;
using torrix::test::ThrownCode;

// Wraps the entries in a whole control file. The zero-count [landuse_table] in front means the
// reader has to find its own section, and "[next]" follows the entries. The count is written apart
// from the entries, so a test can announce a number that differs from what the text holds, as
// CountZero does.
std::string Section(int count, const std::string& entries) {
  return "[landuse_table]\n0\n[multilayer_landuse]\n" + std::to_string(count) + " types\n" +
         entries + "[next]\n";
}

// Hands back the reader's pointer unchanged, so a null result (no section) stays distinct from a
// table without entries. The failure tests drop the result because they expect a throw.
std::unique_ptr<std::vector<multilayer_landuse_entry>> Read(ControlFile& file) {
  return torrix::ReadMultilayerLanduseTable(file.reader, 2);
}

// The section is optional: without it the reader returns null and reports nothing.
TEST(MultilayerLanduse, AbsentSectionMeansNoTable) {
  ControlFile file("[landuse_table]\n0\n");
  EXPECT_EQ(Read(file), nullptr);
  EXPECT_TRUE(file.Lines().empty());
}

// The first entry stands on one line with commas and both canopy values. The second spans three
// lines, separates by blanks and leaves the canopy values out.
TEST(MultilayerLanduse, EntriesFieldByField) {
  ControlFile file(Section(2,
                           "1 forest { Landuse_Layers = 5, 3; k_extinct = 0.5; LAI_scale = 8; }\n"
                           "2 orchard {\n  Landuse_Layers = 4 -9999;\n}\n"));
  const auto table = Read(file);
  ASSERT_NE(table, nullptr);
  // Entries start at index 1, so two entries make three elements. This is an ASSERT because the
  // lines below index up to 2.
  ASSERT_EQ(table->size(), 3u);
  // Element 0 is no entry; its code carries the number of entries, 2 here and 0 in CountZero.
  EXPECT_EQ((*table)[0].code, 2);

  const multilayer_landuse_entry& forest = (*table)[1];
  EXPECT_EQ(forest.code, 1);
  EXPECT_EQ(forest.name, "forest");
  EXPECT_EQ(forest.codeAsRead, 1);
  EXPECT_EQ(forest.count, 2);
  // Element 0 of the code list repeats the layer count and the codes follow in written order: "5,
  // 3" becomes {2, 5, 3}.
  EXPECT_EQ(forest.landuseCodes, (std::vector<int>{2, 5, 3}));
  EXPECT_EQ(forest.landuseCodesAsRead, forest.landuseCodes);
  EXPECT_EQ(forest.k_extinct, 0.5);
  EXPECT_EQ(forest.LAI_scale, 8.0);

  // Blanks separate the codes as commas do; absent canopy values take their defaults.
  const multilayer_landuse_entry& orchard = (*table)[2];
  EXPECT_EQ(orchard.code, 2);
  EXPECT_EQ(orchard.name, "orchard");
  EXPECT_EQ(orchard.count, 2);
  // -9999 is kept and counted like another code, so "4 -9999" gives two layers.
  EXPECT_EQ(orchard.landuseCodes, (std::vector<int>{2, 4, -9999}));
  EXPECT_EQ(orchard.k_extinct, 0.3);
  EXPECT_EQ(orchard.LAI_scale, 10.0);
  EXPECT_TRUE(file.Lines().empty());
}

// The announced count decides, not the text: the entry behind the 0 is not read, and the result is
// a table with element 0 alone instead of null.
TEST(MultilayerLanduse, CountZero) {
  ControlFile file(Section(0, "1 forest { Landuse_Layers = 5, 3; }\n"));
  const auto table = Read(file);
  ASSERT_EQ(table->size(), 1u);
  EXPECT_EQ((*table)[0].code, 0);
}

// One faulty section, with the code the reader must throw and the fatal texts it must leave, in
// order.
struct FailureCase {
  const char* name;
  int count;
  std::string entries;
  int code;
  std::vector<std::string> messages;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. It makes a failing case show its name instead of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class MultilayerLanduseFailure : public testing::TestWithParam<FailureCase> {};

// The messages are compared after the throw, as a whole list, so an extra, missing or reordered
// line fails too.
TEST_P(MultilayerLanduseFailure, CodeAndMessages) {
  const FailureCase& c = GetParam();
  ControlFile file(Section(c.count, c.entries));
  EXPECT_EQ(ThrownCode([&] { Read(file); }), c.code);
  EXPECT_EQ(file.Lines(), Fatal(c.messages));
}

// The closing message of the code 110 cases, which quotes the entry's text. The code is the
// entry's own once read (4 in CanopyValueNotANumber), otherwise its position: "forest {" without a
// code is reported as code 1.
std::string Unreadable(int code, const std::string& text) {
  return "multilayer_landuse_table code " + std::to_string(code) +
         ": some parameters could not be read\n" + text;
}

// Code 110 stands for an entry that cannot be read and leaves two messages, the precise cause and
// then the quoted entry. Codes 111 (unequal layer counts) and 112 (no Landuse_Layers) leave one.
// In BlockNotClosed the search for "}" runs to the end of the file, so the quoted text includes
// "[next]".
INSTANTIATE_TEST_SUITE_P(
    Cases, MultilayerLanduseFailure,
    testing::Values(
        FailureCase{"UnequalLayerCounts",
                    2,
                    "1 forest { Landuse_Layers = 5, 3; }\n2 park { Landuse_Layers = 5, 3, 1; }\n",
                    111,
                    {"\nThe numbers of landuse layers has to be equal for all multilayer-landuse "
                     "types\n(here: multilayer-landuse type 2: 3 layers, but multilayer-landuse "
                     "type 1: 2 layers)\n\n"}},
        // A line without a block would leave a type without its layer codes.
        FailureCase{"FreeTextLine",
                    1,
                    "forest and meadow\n",
                    112,
                    {"multiple landuse table: parameter Landuse_Layers not found forest and "
                     "meadow\n"}},
        FailureCase{"BlockWithoutLayers",
                    1,
                    "1 forest {\n k_extinct = 0.3; }\n",
                    112,
                    {"multiple landuse table: parameter Landuse_Layers not found 1 forest {\n "
                     "k_extinct = 0.3; }\n"}},
        FailureCase{"CodeNotAnInteger",
                    1,
                    "1 forest { Landuse_Layers = 5, x; }\n",
                    110,
                    {"[multilayer_landuse] code 1, key \"Landuse_Layers\": \"5, x\" is not a list "
                     "of integers separated by blanks or commas",
                     Unreadable(1, "1 forest { Landuse_Layers = 5, x; }\n")}},
        FailureCase{"CanopyValueNotANumber",
                    1,
                    "4 forest { Landuse_Layers = 5; LAI_scale = ten; }\n",
                    110,
                    {"[multilayer_landuse] code 4, key \"LAI_scale\": \"ten\" is not a number",
                     Unreadable(4, "4 forest { Landuse_Layers = 5; LAI_scale = ten; }\n")}},
        FailureCase{"NoCodeAndName",
                    1,
                    "forest { Landuse_Layers = 5; }\n",
                    110,
                    {"[multilayer_landuse] code 1: the entry does not begin with its code and name",
                     Unreadable(1, "forest { Landuse_Layers = 5; }\n")}},
        FailureCase{"BlockNotClosed",
                    1,
                    "1 forest { Landuse_Layers = 5;\n",
                    110,
                    {"[multilayer_landuse] code 1: the entry's block is not closed by \"}\" "
                     "before the end of the control file",
                     Unreadable(1, "1 forest { Landuse_Layers = 5;\n[next]\n")}}));

} // namespace
