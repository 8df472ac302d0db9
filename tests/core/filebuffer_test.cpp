// The large buffer of the grid and stack writers: it is really used, and each open file keeps
// its own until it is closed.
#include "core/filebuffer.h"
#include "core/gridfile.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using torrix::test::ReadFile;
using torrix::test::ScratchDir;
using torrix::test::WriteFile;

long SizeOnDisk(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// The C library asked for a size without memory keeps its 4 KiB buffer, and a write of half a
// MiB then reaches the file at once.
TEST(LargeFileBuffer, HoldsWritesUpToAMiBUntilTheFileIsClosed) {
  ScratchDir dir("filebuffer");
  const std::string path = dir.File("grid.bin");
  WriteFile(path, std::string(1000, 'o')); // an older, longer content is written over
  std::FILE* file = torrix::OpenToRewrite(path, true);
  ASSERT_NE(file, nullptr);
  const std::string half(torrix::kLargeFileBuffer / 2, 'x');
  ASSERT_EQ(std::fwrite(half.data(), 1, half.size(), file), half.size());
  EXPECT_EQ(SizeOnDisk(path), 1000);
  EXPECT_EQ(ReadFile(path), std::string(1000, 'o'));
  ASSERT_TRUE(torrix::CutAfterWritten(file));
  EXPECT_EQ(torrix::CloseFile(file), 0);
  EXPECT_EQ(ReadFile(path), half);
}

// Several files open at once, written in turns and closed both ways: no buffer is shared or
// released while its file is open.
TEST(LargeFileBuffer, EveryOpenFileKeepsItsOwnBuffer) {
  ScratchDir dir("filebuffer");
  const std::vector<char> marks = {'a', 'b', 'c'};
  std::vector<std::string> paths;
  std::vector<torrix::FilePointer> files;
  for (char mark : marks) {
    paths.push_back(dir.File(std::string(1, mark)));
    files.emplace_back(torrix::OpenToRewrite(paths.back(), true));
    ASSERT_TRUE(files.back());
  }
  const std::size_t piece = torrix::kLargeFileBuffer / 3 + 17; // flushes at different points
  for (int turn = 0; turn < 4; ++turn)
    for (std::size_t k = 0; k < files.size(); ++k) {
      const std::string text(piece, static_cast<char>(marks[k] + (turn % 2 ? 'A' - 'a' : 0)));
      ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), files[k].get()), text.size());
    }
  EXPECT_EQ(torrix::CloseFile(files[0].release()), 0);
  files.clear(); // the others through FileCloser
  for (std::size_t k = 0; k < marks.size(); ++k) {
    std::string expected;
    for (int turn = 0; turn < 4; ++turn)
      expected += std::string(piece, static_cast<char>(marks[k] + (turn % 2 ? 'A' - 'a' : 0)));
    EXPECT_EQ(ReadFile(paths[k]), expected) << paths[k];
  }
}

} // namespace
