// main of the MPI test programs: every process runs every test; only process 0 prints, and
// the run fails when a test failed on any process.
#include "core/procexchange.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  torrix::px::Init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (torrix::px::Rank() != 0) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
  }
  int failed = RUN_ALL_TESTS() != 0 ? 1 : 0;
  int anyFailed = torrix::px::AllReduce(failed, torrix::px::Op::Max);
  if (anyFailed && !failed) std::fprintf(stderr, "a test failed on another process\n");
  torrix::px::Finalize();
  return anyFailed;
}
