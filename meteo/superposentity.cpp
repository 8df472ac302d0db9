// cSuperposition: one entity of the regional superposition.
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/moduleinputs.h"
#include "core/procexchange.h"
#include "core/zonalstatistic.h"
#include "meteo/superpos.h"
#include "meteo/superposition.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using torrix::SuperpositionGrid;
// Entry s - 1 belongs to region set s. kWeightGrids below must keep the same order, because
// Superpose pairs a region grid with its transition weight through one common index.
constexpr SuperpositionGrid kRegionGrids[3] = {
    SuperpositionGrid::regions1, SuperpositionGrid::regions2, SuperpositionGrid::regions3};
constexpr SuperpositionGrid kWeightGrids[3] = {
    SuperpositionGrid::weights1, SuperpositionGrid::weights2, SuperpositionGrid::weights3};

// The name of region set s's grid (1..3).
std::string RegionGridName(int s) {
  return std::string(torrix::SpecOf(torrix::kSuperpositionGrids, kRegionGrids[s - 1]).name);
}

// The rank of a region code, 0 for a code the table does not hold.
int RankOf(const torrix::RegionTable& regions, double value) {
  // A code is cut to its whole part, so 3.7 looks up code 3. The negated comparison in the next
  // line also turns away NaN, whose conversion to int would be undefined.
  const double code = std::trunc(value);
  if (!regions.regionIndex || !(code >= 0.0) || code > regions.maxRegionCode) return 0;
  return regions.regionIndex[static_cast<int>(code)];
}

} // namespace

// Builds the entity in order of dependence: settings, inputs, output grid, statistics, then the
// region grids. Any exception passes through the outer handler, which calls Finish and throws on,
// so Finish must cope with a half-built object.
cSuperposition::cSuperposition(RegionalSuperposition* owner, const std::string& block, int entity)
    : owner_(owner) {
  // What a failed construction made goes again: no destructor runs for it.
  try {
    RegionalSuperposition& o = *owner;
    const torrix::SuperpositionSource source{o.log, o.name, o.controlFileName};
    settings = torrix::ParseEntityBlock(block, o.regions, source, entity);
    // The inputs go by the names of the block, every absent one named in one message.
    torrix::ModuleInputs inputs;
    // Sized once before the loop: Take receives the address of each element, and Resolve runs only
    // afterwards. Growing the vector in between could move the elements and leave those addresses
    // dangling.
    inputGrids.assign(settings.inputs.size(), nullptr);
    for (std::size_t k = 0; k < settings.inputs.size(); ++k) {
      const torrix::SuperpositionInputSettings& input = settings.inputs[k];
      inputs.Take(input.gridName, &inputGrids[k]);
      // Slot 0 is padding, so that a weight is found directly by region rank: weights 0.3 and 0.7
      // become {0, 0.3, 0.7}, and rank 2 reads 0.7.
      std::vector<double> w(1, 0.0);
      w.insert(w.end(), input.weights.begin(), input.weights.end());
      weights.push_back(std::move(w));
    }
    inputs.Resolve(o);

    outputGrid = o.AllocMatrix(o.firstRow, o.lastRow, 1, o.ncols, o.nrows);
    // Cells outside the zones get nodata here once and for all: Superpose skips them through
    // OwnCell and leaves the value standing.
    for (int r = o.firstRow; r <= o.lastRow; ++r)
      for (int c = 1; c <= o.ncols; ++c)
        outputGrid[r][c] = o.zoneGrid[r][c] == o.nodata ? o.nodata : 0.0;
    // A matrix without a registry entry is freed here at once. Setting the pointer to null keeps
    // Finish, which the outer handler calls next, from freeing it a second time.
    try {
      outputIndex =
          o.RegisterAtFreeEntry(settings.outputGridFile.c_str(), outputGrid, nullptr, 1,
                                settings.name.c_str(), settings.writeCode, o.firstRow, o.lastRow,
                                "no free grid anymore, allowed number of grids is " +
                                    std::to_string(kGridTableLimit) + "!");
    } catch (...) {
      o.FreeMatrix(outputGrid, o.firstRow, o.lastRow, 1, o.ncols);
      outputGrid = nullptr;
      outputIndex = -1;
      throw;
    }

    // The model's zones with the sums cleared.
    zoneRecords.assign(static_cast<std::size_t>(o.zoneTable.zoneCount) + 1, zonerecord{});
    // Works on a copy, so this entity's sums stay apart from those in the model's zone table.
    // Without a zone table the records stay zeroed.
    for (int z = 0; z <= o.zoneTable.zoneCount && o.zoneTable.zoneRecords; ++z) {
      zoneRecords[static_cast<std::size_t>(z)] = o.zoneTable.zoneRecords[z];
      zoneRecords[static_cast<std::size_t>(z)].n = 0.0;
      zoneRecords[static_cast<std::size_t>(z)].sx = 0.0;
    }
    int failure = 0;
    // The statistics get the address of the records in zoneRecords, so that vector must not be
    // resized while they exist.
    statistics = std::make_unique<zonalstatistic>(
        &failure, o.log, o.registry, o.registryCapacity, o.RelCellArea, o.nrows, o.ncols,
        zoneRecords.data(), o.zoneTable.zoneCount, settings.statCode, 4, settings.outputTableFile,
        o.gridFiles.DefaultOutputDirectory, o.outputList.count, o.outputList.codes);
    if (failure != 0) throw failure;
    statistics->WriteHeader(settings.name, o.name, o.registry, o.registryCapacity);

    if (o.regions.regionIndex && o.regions.regionCount >= 1) {
      // No more sets are used than there are regions: 2 regions give 2 sets, 7 regions give 3.
      // Grids of unused sets are not asked for.
      sets = std::min(o.regions.regionCount, 3);
      torrix::GridSet<SuperpositionGrid> grids(torrix::kSuperpositionGrids);
      for (int s = 0; s < sets; ++s) {
        grids.Need(kRegionGrids[s]);
        grids.Need(kWeightGrids[s]);
      }
      grids.Resolve(o);
      for (int s = 0; s < sets; ++s) {
        regionGrids[s] = grids[kRegionGrids[s]];
        weightGrids[s] = grids[kWeightGrids[s]];
      }
      CheckRegionCodes();
    }
  } catch (...) {
    Finish();
    throw;
  }
}

cSuperposition::~cSuperposition() {
  Finish();
}

// Without a partition map every cell inside the zones counts as this process's own.
bool cSuperposition::OwnCell(int row, int column) const {
  const RegionalSuperposition& o = *owner_;
  return o.zoneGrid[row][column] != o.nodata &&
         (!o.partition.MPIRegions || o.partition.MPIRegions[row][column] == o.processNumber);
}

// Checks each own cell once at set-up, since Superpose uses the looked-up ranks without testing
// them. The reductions are collective, so all processes have to make this call together.
void cSuperposition::CheckRegionCodes() {
  RegionalSuperposition& o = *owner_;
  // The first refused cell of this process in row-major order: each row finds its own first,
  // and the lowest row that found one wins.
  struct Refused {
    long cell = LONG_MAX; // (row - 1) ncols + column
    int set = 0;          // region set 1..3
    double value = 0.0;   // what the region grid holds there
  };
  const torrix::CellSpan cells = torrix::OwnCells(o);
  std::vector<Refused> perRow(
      static_cast<std::size_t>(std::max(cells.lastRow - cells.firstRow + 1, 0)));
  torrix::ForEachRow(cells, [&](int r, int firstColumn, int lastColumn) {
    // Each row writes only its own slot, so the result does not depend on the order in which rows
    // are handled.
    Refused& found = perRow[static_cast<std::size_t>(r - cells.firstRow)];
    for (int c = firstColumn; c <= lastColumn && found.cell == LONG_MAX; ++c) {
      if (!OwnCell(r, c)) continue;
      for (int s = 0; s < sets; ++s) {
        const double v = regionGrids[s][r][c];
        // In sets 2 and 3 a value such as 0 or -9999 means no region and passes. In set 1 it is
        // refused, because rank 0 would read the padding weight and yield 0 for the cell.
        const bool none = s > 0 && std::trunc(v) < 1.0;
        if (none || RankOf(o.regions, v) >= 1) continue;
        // Numbers cells from 1: with 100 columns, row 3, column 5 gives 205. Below, 204 / 100 + 1
        // and 204 % 100 + 1 lead back to row 3, column 5.
        found = {static_cast<long>(r - 1) * o.ncols + c, s + 1, v};
        break;
      }
    }
  });
  Refused mineFirst;
  for (const Refused& found : perRow)
    if (found.cell != LONG_MAX) {
      mineFirst = found;
      break;
    }
  const long first = mineFirst.cell;
  const int set = mineFirst.set;
  const double value = mineFirst.value;
  // Every process learns the first refused cell of all and which set and value it holds.
  const long agreed = torrix::px::AllReduce(first, torrix::px::Op::Min);
  // The minimum is the same on all processes, so they all return here or all throw below.
  if (agreed == LONG_MAX) return;
  // Only the finder contributes its set and value. The others send 0 and -HUGE_VAL, which the
  // maximum drops.
  const bool mine = agreed == first;
  const int agreedSet = torrix::px::AllReduce(mine ? set : 0, torrix::px::Op::Max);
  const double agreedValue = torrix::px::AllReduce(mine ? value : -HUGE_VAL, torrix::px::Op::Max);
  const long row = (agreed - 1) / o.ncols + 1, column = (agreed - 1) % o.ncols + 1;
  *o.log << "FATAL: [" << o.name << "] entity " << settings.name << ": the cell in row " << row
         << ", column " << column << " holds " << agreedValue << " in the grid "
         << RegionGridName(agreedSet) << ", a region code that the region table of the "
         << "region grid does not hold"
         << (agreedSet > 1 ? " (a value below 1 there means no region)" : "") << "[end-entry]";
  throw torrix::kSuperpositionRegionError;
}

// Computes one time step. The date is kept for CollectStatistics, which must follow for the same
// step, as the sums are cleared here.
void cSuperposition::Superpose(long h, long d, long m, long y) {
  hour = h, day = d, month = m, year = y;
  RegionalSuperposition& o = *owner_;
  statistics->ResetSums();
  const std::size_t inputs = inputGrids.size();
  torrix::ForEachRow(torrix::OwnCells(o), [&](int row, int firstColumn, int lastColumn) {
    // The work arrays belong to one row, so rows share no scratch memory.
    std::vector<double> values(inputs);
    std::array<torrix::RegionShare, 3> shares{};
    for (int c = firstColumn; c <= lastColumn; ++c) {
      if (!OwnCell(row, c)) continue;
      for (std::size_t k = 0; k < inputs; ++k)
        values[k] = inputGrids[k][row][c];
      // With ranks 1 and 2, transition weights 0.25 and 0.75, and inputs 10 and 20 that count
      // fully in region 1 and region 2 respectively, the cell gets 0.25 * 10 + 0.75 * 20 = 17.5.
      for (int s = 0; s < sets; ++s)
        shares[static_cast<std::size_t>(s)] = {RankOf(o.regions, regionGrids[s][row][c]),
                                               weightGrids[s][row][c]};
      outputGrid[row][c] = torrix::SuperposeCell(
          std::span<const torrix::RegionShare>(shares.data(), static_cast<std::size_t>(sets)),
          values, weights);
    }
  });
}

void cSuperposition::CollectStatistics() {
  RegionalSuperposition& o = *owner_;
  o.WriteGridOutput(outputIndex, 1, 0);
  if (statistics->Active())
    statistics->AddGrid(outputGrid, o.zoneGrid, o.zoneTable.zoneIndex, o.zoneTable.maxZoneCode,
                        o.zoneTable.columnRanges, o.firstRow, o.lastRow, o.partition.MPIRegions,
                        o.processNumber);
  // Stands outside the Active test, so the reduction is called even when no grid was added.
  statistics->MPIReduce(year, month, day, hour, 1);
}

void cSuperposition::FlushBuffers() {
  if (statistics) statistics->FlushBuffers();
}

// Can run on a half-built or already finished object, as each resource is tested before and reset
// after its release.
void cSuperposition::Finish() {
  if (!owner_) return;
  RegionalSuperposition& o = *owner_;
  if (outputGrid) {
    // The registry entry goes before the matrix, so that the registry does not refer to freed
    // memory.
    if (outputIndex > 0) o.ReleaseGrid(outputIndex);
    o.FreeMatrix(outputGrid, o.firstRow, o.lastRow, 1, o.ncols);
    outputGrid = nullptr;
    outputIndex = -1;
  }
  // The statistics go before zoneRecords, whose memory they were given.
  if (statistics) {
    statistics->Free();
    statistics.reset();
  }
  zoneRecords.clear();
}
