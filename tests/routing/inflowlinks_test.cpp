// The pairing of internal abstractions with internal inflows: the links made, the modes that
// take part, and each refusal (300 to 303) with its whole message, in one table.
#include "routing/inflowlinks.h"
#include "routing/routingdescriptions.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torrix::InflowLink;
using torrix::LinkElement;
using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

// The modes of the inflows. The abstractions' modes stand in the table as plain numbers: 3, 6 and
// 8 take part as internal ones, while 4, 5 and 7 neither feed an inflow nor need one.
constexpr int kConstant = torrix::kInflowConstant;
constexpr int kIntern = torrix::kInflowIntern;
constexpr int kExtern = torrix::kInflowExtern;

// Takes the inflows before the abstractions, each entry as code, mode and the place quoted in
// messages. Swapped lists would turn feeders into receivers.
LinkElement Element(int tgCode, std::vector<LinkElement::Inflow> inflows,
                    std::vector<LinkElement::Abstraction> abstractions) {
  return {tgCode, std::move(inflows), std::move(abstractions)};
}

struct LinkCase {
  const char* what;
  // The position in this list is the element index of the expected links, counted from 0; the
  // messages count the same descriptions from 1, so index 1 appears as "routing description 2".
  std::vector<LinkElement> network;
  // Each row reads abstraction element, abstraction, inflow element, inflow, all as indices from 0
  // and not as codes. The order follows the inflows: in the case of modes 6 and 8, inflow 1 comes
  // first and gives {1, 1, 0, 0}, although its abstraction is the second of its element.
  std::vector<InflowLink> links; // expected when no code
  int code;
  const char* message; // the whole FATAL message behind its level word
};

const std::string kHead =
    "\n ---> Error in connecting internal abstractions with internal inflows:\n";

// An abstraction and an inflow belong together when their codes are equal, wherever their elements
// stand in the network. Each refused network holds a single fault, so the expected code does not
// depend on which check runs first.
const LinkCase kLinkCases[] = {
    {"nothing internal",
     {Element(3, {{1, kConstant, "l1"}, {2, kExtern, "l2"}},
              {{2, 4, "l3"}, {1, 5, "l4"}, {1, 7, ""}})},
     {},
     0,
     ""},
    {"one pair across two subbasins",
     {Element(3, {}, {{2, 3, "l2"}}), Element(5, {{1, kConstant, "l4"}, {2, kIntern, "l5"}}, {})},
     {{0, 0, 1, 1}},
     0,
     ""},
    {"modes 6 and 8 feed too, and the abstraction may lie downstream",
     {Element(3, {{1, kIntern, "l1"}, {2, kIntern, "l2"}}, {}),
      Element(5, {}, {{2, 8, "l4"}, {1, 6, "l5"}})},
     {{1, 1, 0, 0}, {1, 0, 0, 1}},
     0,
     ""},
    {"an external abstraction of the same code is no second feed",
     {Element(3, {}, {{5, 3, "l1"}}), Element(4, {}, {{5, 4, "l2"}}),
      Element(9, {{5, kIntern, "l3"}}, {})},
     {{0, 0, 2, 0}},
     0,
     ""},
    {"two abstractions feed one inflow",
     {Element(3, {}, {{5, 3, "line 1"}}), Element(4, {}, {{5, 6, "line 2"}}),
      Element(9, {{5, kIntern, "line 3"}}, {})},
     {},
     300,
     "in routing description 2 for TG 4:\nInflow 5 is already connected to an internal "
     "abstraction.\nEach abstaction (AL-element) must be conencted to exactly one internal "
     "inflow(ZL-element)\n(line 1; line 2)"},
    {"an abstraction feeds its own subbasin",
     {Element(5, {{1, kIntern, "line 2"}}, {{1, 3, "line 3"}})},
     {},
     301,
     "Abstraction AL 1 from routing description 1 and inflow ZL 1 are both defined for the same "
     "routing-subbasin TG 5.\nthis is not allowed\n(line 3; line 2)"},
    {"two descriptions of one subbasin are one subbasin",
     {Element(5, {}, {{1, 8, "line 2"}}), Element(5, {{1, kIntern, "line 4"}}, {})},
     {},
     301,
     "Abstraction AL 1 from routing description 1 and inflow ZL 1 are both defined for the same "
     "routing-subbasin TG 5.\nthis is not allowed\n(line 2; line 4)"},
    {"an internal inflow without abstraction",
     {Element(3, {}, {{3, 4, "line 1"}}),
      Element(7, {{1, kConstant, ""}, {3, kIntern, "line 5"}}, {})},
     {},
     302,
     "in routing description 2 for TG 7:\nInternal Inflow ZL 3 has no conenction to an internal "
     "abstraction.\nthis is not allowed\n(line 5)"},
    {"an internal abstraction whose inflow is constant",
     {Element(3, {}, {{7, 8, "line 1"}}), Element(7, {{7, kConstant, "line 3"}}, {})},
     {},
     303,
     "in routing description 1 for TG 3:\nInternal abstraction AL 7 is not connected to any "
     "internal inflow.\n(line 1)"},
};

TEST(InflowLinks, LinksAndRefusals) {
  for (const LinkCase& c : kLinkCases) {
    // A new capture for each case keeps the messages of earlier cases out of the count below.
    DiagCapture diag;
    std::vector<InflowLink> links;
    // A refusal throws before the assignment, so links stays empty and matches the empty list of
    // the refused cases.
    const int code =
        ThrownCode([&] { links = torrix::LinkInternalInflows(c.network, diag.Stream()); });
    EXPECT_EQ(code, c.code) << c.what;
    // Stops the test on a different count, since the loop indexes both lists by the same i.
    ASSERT_EQ(links.size(), c.links.size()) << c.what;
    for (std::size_t i = 0; i < links.size(); ++i) {
      EXPECT_EQ(links[i].abstractionElement, c.links[i].abstractionElement) << c.what;
      EXPECT_EQ(links[i].abstraction, c.links[i].abstraction) << c.what;
      EXPECT_EQ(links[i].inflowElement, c.links[i].inflowElement) << c.what;
      EXPECT_EQ(links[i].inflow, c.links[i].inflow) << c.what;
    }
    const std::vector<std::string> fatal = diag.Lines(0);
    if (c.code == 0) {
      EXPECT_TRUE(fatal.empty()) << c.what;
    } else {
      ASSERT_EQ(fatal.size(), 1u) << c.what;
      // Compares the whole line, so a change of wording, line break or quoted place fails here.
      EXPECT_EQ(fatal[0], DiagCapture::Line(0, kHead + c.message)) << c.what;
    }
  }
}

} // namespace
