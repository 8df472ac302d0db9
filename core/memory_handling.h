// memory_handling: the one allocator of gridded data, at the root of the class tree.
//
// Grid matrix (double**): a zeroed row-pointer array for rows 0..max(maxRow, lastRow); rows
// firstRow..lastRow point to zeroed rows of lastCol + 1 doubles (column 0 unused), all other
// row pointers are null. Rows are stored in a few large blocks (see PlanMatrixBlocks), so a
// band of many rows costs a handful of allocations; FreeMatrix finds the blocks again from the
// same arguments.
//
// Stack (double***), indexed stack[row][column][level] as the grid table holds it: a
// row-pointer array for rows 0..max(maxRow, lastRow); each row firstRow..lastRow owns one
// zeroed block of (lastCol + 1) x (lastLevel + 1) doubles and a column-pointer array in which
// column 0 and columns firstCol..lastCol point into the block (levels 0..lastLevel of a cell
// lie next to each other).
//
// Failures write one FATAL message on the owner's diagnostics stream and throw an int: 1 for
// matrices and stacks, 81 for CheckedCalloc. Nothing is freed on the way.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class diagstream;

class memory_handling {
public:
  virtual ~memory_handling() = default;

  double*** Alloc3DMatrix(long firstRow, long lastRow, long firstCol, long lastCol, long lastLevel,
                          long maxRow);
  void Free3DMatrix(double*** stack, long firstRow, long lastRow);
  double** AllocMatrix(long firstRow, long lastRow, long firstCol, long lastCol, long maxRow);
  void FreeMatrix(double** matrix, long firstRow, long lastRow, long firstCol, long lastCol);
  // A zeroed block of bytes; a negative count fails like an exhausted heap (code 81).
  void* CheckedCalloc(long long bytes, int code);
  // Writes "FATAL: memory allocation error in <name> (<code>)" and throws 81.
  [[noreturn]] void AllocError(int code);
  // How often x must be halved until it is at most 1 (the ceiling of log2 x for x > 1).
  static double HalvingCount(double x);

  // One block of consecutive matrix rows held by a single allocation.
  struct RowBlock {
    long firstRow;
    long rowCount;
    bool operator==(const RowBlock&) const = default;
  };
  // The blocks AllocMatrix uses for rows firstRow..lastRow of lastCol + 1 doubles: about half
  // of what remains per block (powers of two less 24 bytes, below 2,147,480,000 bytes), until a
  // tenth of the estimate or less is left. Assumes the row length passed RowsTooLong.
  static std::vector<RowBlock> PlanMatrixBlocks(long firstRow, long lastRow, long lastCol);
  // True when a row of lastCol + 1 doubles is longer than one allocation may be.
  static bool RowsTooLong(long lastCol);

protected:
  // Where allocation failures are reported; model objects name their stream and themselves.
  // Without a stream the message goes to standard error.
  virtual diagstream* AllocDiagStream() const { return nullptr; }
  virtual std::string AllocOwnerName() const { return {}; }

private:
  [[noreturn]] void Fail(const char* message, int code);
};
