// memory_handling: the block plans, the rows and stacks over them, the failures and their
// messages, and large storage zeroed with any thread count.
#include "core/memory_handling.h"

#include "core/diagstream.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <vector>

void PrintTo(const memory_handling::RowBlock& b, std::ostream* os) {
  *os << "{" << b.firstRow << "," << b.rowCount << "}";
}

namespace {

using Block = memory_handling::RowBlock;

TEST(MemoryHandling, BlockPlansOfTheWorkedExamples) {
  struct Case {
    long firstRow, lastRow, lastCol;
    std::vector<Block> blocks;
  } cases[] = {
      // rows of 40 bytes: the first block may hold at most 2^7 - 24 = 104 bytes
      {1, 3, 4, {{1, 2}, {3, 1}}},
      // rows of 8,008 bytes, estimate 104,856,752: below 2^26, below 2^25, then the last 4 MiB
      {1, 13093, 1000, {{1, 8380}, {8381, 4190}, {12571, 523}}},
      // short rows: halving goes on while a block still holds a row plus 24 bytes
      {5, 8, 10, {{5, 2}, {7, 1}, {8, 1}}},
      {1, 1, 1, {{1, 1}}},
      {4, 3, 10, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(memory_handling::PlanMatrixBlocks(c.firstRow, c.lastRow, c.lastCol), c.blocks)
        << c.firstRow << ".." << c.lastRow << " x " << c.lastCol;
    // Every block but the last stays below half of what remained, within the size limit.
    long next = c.firstRow;
    for (const Block& b : memory_handling::PlanMatrixBlocks(c.firstRow, c.lastRow, c.lastCol)) {
      EXPECT_EQ(b.firstRow, next);
      EXPECT_LT(b.rowCount * (c.lastCol + 1) * 8.0, 2147480000.0);
      next += b.rowCount;
    }
  }
  auto big = memory_handling::PlanMatrixBlocks(1, 13093, 1000);
  ASSERT_EQ(big.size(), 3u);
  EXPECT_LT(big[0].rowCount * 8008.0, 67108864.0);
  EXPECT_LT(big[1].rowCount * 8008.0, 33554432.0);
}

TEST(MemoryHandling, MatrixRowsFollowTheirBlocks) {
  memory_handling m;
  struct Case {
    long firstRow, lastRow, lastCol, maxRow;
  } cases[] = {{1, 3, 4, 0}, {5, 8, 6, 10}, {1, 13093, 1000, 0}, {1, 1, 1, 0}};
  for (const Case& c : cases) {
    double** grid = m.AllocMatrix(c.firstRow, c.lastRow, 1, c.lastCol, c.maxRow);
    const long pointers = (c.maxRow > 0 ? c.maxRow : c.lastRow) + 1;
    for (long r = 0; r < pointers; ++r) {
      bool inBand = r >= c.firstRow && r <= c.lastRow;
      EXPECT_EQ(grid[r] != nullptr, inBand) << "row " << r;
      if (!inBand) continue;
      for (long col = 0; col <= c.lastCol; ++col)
        ASSERT_EQ(grid[r][col], 0.0);
      grid[r][c.lastCol] = static_cast<double>(r); // every cell is writable
    }
    for (const Block& b : memory_handling::PlanMatrixBlocks(c.firstRow, c.lastRow, c.lastCol))
      for (long r = b.firstRow + 1; r < b.firstRow + b.rowCount; ++r)
        EXPECT_EQ(grid[r], grid[r - 1] + c.lastCol + 1) << "row " << r;
    m.FreeMatrix(grid, c.firstRow, c.lastRow, 1, c.lastCol);
  }
}

TEST(MemoryHandling, FirstColumnArgumentIsIgnored) {
  memory_handling m;
  double** grid = m.AllocMatrix(1, 3, 7, 4, 0);
  EXPECT_EQ(grid[0], nullptr);
  EXPECT_EQ(grid[2], grid[1] + 5); // rows of columns 0..4, rows 1 and 2 in the first block
  for (long r = 1; r <= 3; ++r)
    for (long c = 0; c <= 4; ++c)
      EXPECT_EQ(grid[r][c], 0.0);
  m.FreeMatrix(grid, 1, 3, 7, 4);
}

TEST(MemoryHandling, StackIsIndexedRowColumnLevel) {
  // Rows, columns and levels of three different extents, passed as every caller passes them:
  // a swap of two of them leaves cells unreachable, or makes neighbouring cells share memory
  // (seen when the values are read back) or write past their block (seen by the sanitizer).
  struct Case {
    long firstRow, lastRow, firstCol, lastCol, lastLevel, maxRow;
  } cases[] = {{2, 4, 3, 5, 6, 7}, {1, 3, 1, 7, 2, 3}, {1, 6, 1, 2, 4, 0}, {5, 5, 1, 4, 0, 9}};
  memory_handling m;
  for (const Case& c : cases) {
    double*** s =
        m.Alloc3DMatrix(c.firstRow, c.lastRow, c.firstCol, c.lastCol, c.lastLevel, c.maxRow);
    const long pointerRows = std::max(c.maxRow, c.lastRow);
    auto value = [](long r, long col, long l) { return r * 10000.0 + col * 100.0 + l; };
    for (long r = 0; r <= pointerRows; ++r) {
      const bool held = r >= c.firstRow && r <= c.lastRow;
      ASSERT_EQ(s[r] != nullptr, held) << "row " << r;
      if (!held) continue;
      EXPECT_NE(s[r][0], nullptr); // column 0 holds the row's block
      for (long col = 1; col < c.firstCol; ++col)
        EXPECT_EQ(s[r][col], nullptr) << r << " " << col;
      for (long col = c.firstCol; col <= c.lastCol; ++col) {
        // The levels of a cell lie next to each other.
        EXPECT_EQ(s[r][col], s[r][0] + col * (c.lastLevel + 1)) << r << " " << col;
        for (long l = 0; l <= c.lastLevel; ++l) {
          EXPECT_EQ(s[r][col][l], 0.0);
          s[r][col][l] = value(r, col, l);
        }
      }
    }
    for (long r = c.firstRow; r <= c.lastRow; ++r)
      for (long col = c.firstCol; col <= c.lastCol; ++col)
        for (long l = 0; l <= c.lastLevel; ++l)
          ASSERT_EQ(s[r][col][l], value(r, col, l)) << r << " " << col << " " << l;
    m.Free3DMatrix(s, c.firstRow, c.lastRow);
  }
}

TEST(MemoryHandling, NullReleasesDoNothing) {
  memory_handling m;
  m.FreeMatrix(nullptr, 1, 10, 1, 10);
  m.Free3DMatrix(nullptr, 1, 10);
}

TEST(MemoryHandling, HalvingCount) {
  struct Case {
    double x, count;
  } cases[] = {{1.0, 0}, {2.0, 1},  {2.5, 2},     {600.0, 10},
               {0.5, 0}, {-3.0, 0}, {1024.0, 10}, {1025.0, 11}};
  for (const Case& c : cases)
    EXPECT_EQ(memory_handling::HalvingCount(c.x), c.count) << c.x;
}

// A component with a name and a stream, as model objects are.
class NamedComponent : public memory_handling {
public:
  explicit NamedComponent(diagstream* ds) : ds_(ds) {}

protected:
  diagstream* AllocDiagStream() const override { return ds_; }
  std::string AllocOwnerName() const override { return "unit"; }

private:
  diagstream* ds_;
};

struct Failure {
  int code = 0;
  std::string console;
};

template <class F> Failure Capture(F&& body) {
  torrix::test::ScratchDir dir("mem");
  Failure failure;
  testing::internal::CaptureStdout();
  {
    diagstream ds(dir.File("d.xml"), 4);
    NamedComponent component(&ds);
    try {
      body(component);
    } catch (int code) {
      failure.code = code;
    }
  }
  failure.console = testing::internal::GetCapturedStdout();
  return failure;
}

TEST(MemoryHandling, Failures) {
  // The longest row allowed: (lastCol + 1) * 8 + 24 = 2,147,480,000 bytes exactly.
  EXPECT_FALSE(memory_handling::RowsTooLong(268434996));
  EXPECT_TRUE(memory_handling::RowsTooLong(268434997));
  EXPECT_EQ(memory_handling::PlanMatrixBlocks(1, 1, 268434996).size(), 1u);

  Failure tooLong = Capture([](NamedComponent& c) { c.AllocMatrix(1, 1, 1, 268434997, 0); });
  EXPECT_EQ(tooLong.code, 1);
  EXPECT_NE(tooLong.console.find("too long matrix rows"), std::string::npos);

  Failure tooLongFree = Capture([](NamedComponent& c) {
    double* row = nullptr;
    c.FreeMatrix(&row, 1, 1, 1, 268434997);
  });
  EXPECT_EQ(tooLongFree.code, 1);

  Failure negative = Capture([](NamedComponent& c) { c.CheckedCalloc(-1, 7); });
  EXPECT_EQ(negative.code, 81);
  EXPECT_NE(negative.console.find("memory allocation error in unit (7)"), std::string::npos);

  Failure direct = Capture([](NamedComponent& c) { c.AllocError(12); });
  EXPECT_EQ(direct.code, 81);
  EXPECT_NE(direct.console.find("memory allocation error in unit (12)"), std::string::npos);
}

TEST(MemoryHandling, CheckedCallocIsZeroed) {
  memory_handling m;
  auto* block = static_cast<unsigned char*>(m.CheckedCalloc(4096, 1));
  for (int i = 0; i < 4096; ++i)
    ASSERT_EQ(block[i], 0);
  std::free(block);
}

// Storage of several MiB is zeroed by the threads rather than by the allocation: every row of
// every block must still come out zero, with one thread and with several, also where the heap
// hands back storage that held values before (written over and freed here first).
TEST(MemoryHandling, LargeStorageIsZeroedWithAnyThreadCount) {
  struct Case {
    long firstRow, lastRow, lastCol, lastLevel;
  } cases[] = {{1, 700, 999, 0}, {3, 300, 750, 8}, {1, 2, 400000, 0}, {2, 2, 700, 900}};
  const int before = omp_get_max_threads();
  memory_handling m;
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    for (const Case& c : cases) {
      const auto cells = [&](auto visit) {
        for (long r = c.firstRow; r <= c.lastRow; ++r)
          for (long col = 0; col <= c.lastCol; ++col)
            visit(r, col);
      };
      for (int round = 0; round < 3; ++round) {
        if (c.lastLevel == 0) {
          double** g = m.AllocMatrix(c.firstRow, c.lastRow, 1, c.lastCol, 0);
          long nonzero = 0;
          cells([&](long r, long col) {
            nonzero += g[r][col] != 0.0;
            g[r][col] = 7.0;
          });
          EXPECT_EQ(nonzero, 0) << threads << " threads, rows " << c.firstRow << "-" << c.lastRow;
          m.FreeMatrix(g, c.firstRow, c.lastRow, 1, c.lastCol);
        } else {
          double*** s = m.Alloc3DMatrix(c.firstRow, c.lastRow, 1, c.lastCol, c.lastLevel, 0);
          long nonzero = 0;
          cells([&](long r, long col) {
            for (long l = 0; l <= c.lastLevel; ++l) {
              nonzero += s[r][0][col * (c.lastLevel + 1) + l] != 0.0;
              s[r][0][col * (c.lastLevel + 1) + l] = 7.0;
            }
          });
          EXPECT_EQ(nonzero, 0) << threads << " threads, stack rows " << c.firstRow << "-"
                                << c.lastRow;
          m.Free3DMatrix(s, c.firstRow, c.lastRow);
        }
      }
    }
  }
  omp_set_num_threads(before);
}

} // namespace
