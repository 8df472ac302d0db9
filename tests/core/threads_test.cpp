// The share of the processors that one process of a run takes.
#include "core/threads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A processor set as bytes, one bit per processor as the affinity mask holds it.
std::string Set(std::initializer_list<int> processors) {
  // Sixteen bytes cover processors 0 to 127, so a number outside that range would index past the
  // string.
  std::string bytes(16, '\0');
  // Processor 10 sets bit 2 of byte 1; a processor listed twice changes nothing, since the bits
  // are ORed in.
  for (int p : processors)
    bytes[static_cast<std::size_t>(p / 8)] |= static_cast<char>(1 << (p % 8));
  return bytes;
}

TEST(Threads, ProcessesThatShareProcessorsSplitThem) {
  struct Case {
    const char* what;
    std::vector<std::string> masks; // every process of the run on the machine
    // Also present in masks, so a process counts itself: alone gives 1, not 0.
    std::string mine;
    int processors;
    // Masks with at least one processor in common with mine: {0,1,2} meets {2,3,4} but not {5,6},
    // giving 2. An empty mask meets none, giving 0.
    int sharing;
    // Processors divided by sharing, rounded down but at least 1: 8 / 3 gives 2, 2 / 4 gives 1.
    // With sharing 0, all 8 are taken.
    int threads;
  } cases[] = {
      {"alone", {Set({0, 1, 2, 3, 4, 5, 6, 7})}, Set({0, 1, 2, 3, 4, 5, 6, 7}), 8, 1, 8},
      {"four on the same eight", std::vector<std::string>(4, Set({0, 1, 2, 3, 4, 5, 6, 7})),
       Set({0, 1, 2, 3, 4, 5, 6, 7}), 8, 4, 2},
      {"three on eight: the remainder stays idle",
       std::vector<std::string>(3, Set({0, 1, 2, 3, 4, 5, 6, 7})), Set({0, 1, 2, 3, 4, 5, 6, 7}), 8,
       3, 2},
      {"four bound to a core each", {Set({0}), Set({1}), Set({2}), Set({3})}, Set({2}), 1, 1, 1},
      {"two cores each, apart", {Set({0, 1}), Set({2, 3}), Set({4, 5})}, Set({2, 3}), 2, 1, 2},
      {"two per socket",
       {Set({0, 1, 2, 3}), Set({0, 1, 2, 3}), Set({4, 5, 6, 7}), Set({4, 5, 6, 7})},
       Set({4, 5, 6, 7}),
       4,
       2,
       2},
      {"overlapping by one processor",
       {Set({0, 1, 2}), Set({2, 3, 4}), Set({5, 6})},
       Set({0, 1, 2}),
       3,
       2,
       1},
      {"more processes than processors", std::vector<std::string>(4, Set({0, 1})), Set({0, 1}), 2,
       4, 1},
      {"no mask known", {std::string(16, '\0')}, std::string(16, '\0'), 8, 0, 8},
  };
  for (const Case& c : cases) {
    // The computed count feeds the thread check below, so a wrong count can fail both
    // expectations.
    const int sharing = torrix::ProcessesSharing(c.masks, c.mine);
    EXPECT_EQ(sharing, c.sharing) << c.what;
    EXPECT_EQ(torrix::ThreadsForShare(c.processors, sharing), c.threads) << c.what;
  }
}

} // namespace
