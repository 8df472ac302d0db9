// memory_handling: grid matrices in a few blocks of rows, zeroed by the threads that later use
// them where they are large, 3-D stacks, and the failure message of an allocation.
#include "core/memory_handling.h"

#include "core/diagstream.h"

#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

constexpr double kMaxBlockBytes = 2147480000.0; // no allocation is larger than this [bytes]
constexpr double kBlockOverhead = 24.0;         // room left for the heap's own header [bytes]

// rows x columns doubles in bytes, or 0 when that overflows size_t.
std::size_t Bytes(std::size_t rows, std::size_t columns) {
  std::size_t cells = 0, bytes = 0;
  if (__builtin_mul_overflow(rows, columns, &cells)) return 0;
  if (__builtin_mul_overflow(cells, sizeof(double), &bytes)) return 0;
  return bytes;
}

// Storage of at least this many bytes is zeroed by all threads (below it one thread is done
// before the others start).
constexpr std::size_t kSharedZeroingBytes = std::size_t{4} << 20;

// Whether rows of rowBytes each, count of them, are zeroed by the threads (ZeroRows) instead of
// by the allocation: storage comes from the system untouched, and its first write costs a page
// fault per page. On one thread a large model's set-up spent most of its time in them; shared,
// they run at once, and each page lands with the thread whose cell loops use it.
bool SharedZeroing(long count, std::size_t rowBytes) {
  return count > 1 && static_cast<std::size_t>(count) * rowBytes >= kSharedZeroingBytes &&
         omp_get_max_threads() > 1 && !omp_in_parallel();
}

// Zeroes rows first..last in the static order of rows that the cell loops' bands follow.
template <class Row> void ZeroRows(long first, long last, std::size_t rowBytes, Row row) {
#pragma omp parallel for schedule(static) default(none) shared(first, last, rowBytes, row)
  for (long r = first; r <= last; ++r)
    std::memset(row(r), 0, rowBytes);
}

// A block for rows that ZeroRows will zero (then uninitialised), else a zeroed one.
void* RowStorage(std::size_t bytes, bool shared) {
  return shared ? std::malloc(bytes) : std::calloc(bytes, 1);
}

} // namespace

double memory_handling::HalvingCount(double x) {
  double count = 0;
  while (x > 1.0) {
    x *= 0.5;
    ++count;
  }
  return count;
}

bool memory_handling::RowsTooLong(long lastCol) {
  return lastCol < 0 ||
         (static_cast<double>(lastCol) + 1.0) * 8.0 + kBlockOverhead > kMaxBlockBytes;
}

std::vector<memory_handling::RowBlock>
memory_handling::PlanMatrixBlocks(long firstRow, long lastRow, long lastCol) {
  std::vector<RowBlock> blocks;
  if (lastRow < firstRow) return blocks;
  const double rowBytes = (static_cast<double>(lastCol) + 1.0) * 8.0;
  // One row more than the band, as the estimate always was.
  const double estimate = (static_cast<double>(lastRow - firstRow) + 2.0) * rowBytes;
  const double threshold = static_cast<double>(static_cast<long long>(0.1 * estimate));
  long row = firstRow;
  double remaining = estimate;
  while (remaining > 0 && row <= lastRow) {
    const double k = HalvingCount(remaining + kBlockOverhead);
    const double whole = std::ldexp(1.0, static_cast<int>(k));
    const double half = std::ldexp(1.0, static_cast<int>(k) - 1);
    if ((remaining <= threshold && whole < kMaxBlockBytes) || half < rowBytes + kBlockOverhead) {
      blocks.push_back({row, lastRow - row + 1});
      break;
    }
    double blockBytes = half - kBlockOverhead;
    if (blockBytes > kMaxBlockBytes) blockBytes = kMaxBlockBytes;
    long n = static_cast<long>(blockBytes / rowBytes);
    if (n > lastRow - row + 1) n = lastRow - row + 1;
    blocks.push_back({row, n});
    row += n;
    remaining = static_cast<double>(lastRow + 1 - row) * rowBytes;
  }
  return blocks;
}

void memory_handling::Fail(const char* message, int code) {
  if (diagstream* ds = AllocDiagStream())
    *ds << message << "[end-entry]";
  else
    std::cerr << message << std::endl;
  throw code;
}

void memory_handling::AllocError(int code) {
  std::string message =
      "FATAL: memory allocation error in " + AllocOwnerName() + " (" + std::to_string(code) + ")";
  Fail(message.c_str(), 81);
}

void* memory_handling::CheckedCalloc(long long bytes, int code) {
  void* block =
      bytes >= 0 ? std::calloc(static_cast<std::size_t>(bytes > 0 ? bytes : 1), 1) : nullptr;
  if (!block) AllocError(code);
  return block;
}

double** memory_handling::AllocMatrix(long firstRow, long lastRow, long /*firstCol*/, long lastCol,
                                      long maxRow) {
  if (RowsTooLong(lastCol)) Fail("FATAL: too long matrix rows", 1);
  const long pointerRows = (maxRow > 0 ? maxRow : lastRow) + 1;
  if (pointerRows <= 0 || firstRow < 0 || lastRow >= pointerRows)
    Fail("FATAL: memory allocation error 1 in matrix()", 1);
  auto** matrix =
      static_cast<double**>(std::calloc(static_cast<std::size_t>(pointerRows), sizeof(double*)));
  if (!matrix) Fail("FATAL: memory allocation error 1 in matrix()", 1);
  const std::size_t columns = static_cast<std::size_t>(lastCol) + 1;
  const bool shared = SharedZeroing(lastRow - firstRow + 1, Bytes(1, columns));
  for (const RowBlock& block : PlanMatrixBlocks(firstRow, lastRow, lastCol)) {
    std::size_t bytes = Bytes(static_cast<std::size_t>(block.rowCount), columns);
    auto* storage = bytes ? static_cast<double*>(RowStorage(bytes, shared)) : nullptr;
    if (!storage) Fail("FATAL: memory allocation error 2 in matrix()", 1);
    for (long r = 0; r < block.rowCount; ++r)
      matrix[block.firstRow + r] = storage + static_cast<std::size_t>(r) * columns;
  }
  if (shared)
    ZeroRows(firstRow, lastRow, Bytes(1, columns), [matrix](long r) { return matrix[r]; });
  return matrix;
}

void memory_handling::FreeMatrix(double** matrix, long firstRow, long lastRow, long /*firstCol*/,
                                 long lastCol) {
  if (!matrix) return;
  if (RowsTooLong(lastCol)) Fail("FATAL: too long matrix rows", 1);
  for (const RowBlock& block : PlanMatrixBlocks(firstRow, lastRow, lastCol)) {
    std::free(matrix[block.firstRow]);
    matrix[block.firstRow] = nullptr;
  }
  std::free(matrix);
}

double*** memory_handling::Alloc3DMatrix(long firstRow, long lastRow, long firstCol, long lastCol,
                                         long lastLevel, long maxRow) {
  const long pointerRows = (maxRow > 0 ? maxRow : lastRow) + 1;
  if (pointerRows <= 0 || firstRow < 0 || lastRow >= pointerRows)
    Fail("FATAL: memory allocation error (1) in 3_d_matrix()", 1);
  auto** rows =
      static_cast<double***>(std::calloc(static_cast<std::size_t>(pointerRows), sizeof(double**)));
  if (!rows) Fail("FATAL: memory allocation error (1) in 3_d_matrix()", 1);
  if (lastCol < 0 || lastLevel < 0) Fail("FATAL: memory allocation error (2) in 3_d_matrix()", 1);
  const std::size_t columns = static_cast<std::size_t>(lastCol) + 1;
  const std::size_t levels = static_cast<std::size_t>(lastLevel) + 1;
  const bool shared = SharedZeroing(lastRow - firstRow + 1, Bytes(columns, levels));
  for (long row = firstRow; row <= lastRow; ++row) {
    auto** columnPointers = static_cast<double**>(std::calloc(columns, sizeof(double*)));
    if (!columnPointers) Fail("FATAL: memory allocation error (2) in 3_d_matrix()", 1);
    rows[row] = columnPointers;
    std::size_t bytes = Bytes(columns, levels);
    auto* block = bytes ? static_cast<double*>(RowStorage(bytes, shared)) : nullptr;
    if (!block) Fail("FATAL: memory allocation error (3) in 3_d_matrix()", 1);
    columnPointers[0] = block;
    for (long c = firstCol > 1 ? firstCol : 1; c <= lastCol; ++c)
      columnPointers[c] = block + static_cast<std::size_t>(c) * levels;
  }
  if (shared)
    ZeroRows(firstRow, lastRow, Bytes(columns, levels), [rows](long r) { return rows[r][0]; });
  return rows;
}

void memory_handling::Free3DMatrix(double*** stack, long firstRow, long lastRow) {
  if (!stack) return;
  for (long row = firstRow; row <= lastRow; ++row) {
    if (!stack[row]) continue;
    std::free(stack[row][0]);
    std::free(stack[row]);
    stack[row] = nullptr;
  }
  std::free(stack);
}
