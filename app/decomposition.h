// The phases of the domain decomposition (defaultini::CreateMPIRegions, app/mpiregions.cpp),
// each a function of its inputs: the grids it reads and writes are passed in, with the shape
// of the model grid, so that every phase can be run and checked alone. Only
// ExchangeHaloRecords talks to other processes.
//
// Grids are indexed [row][column] from 1, as every model grid; the owner grid ("MPIRegions")
// holds the process of every valid cell and nodata elsewhere, the strip table ("MPIHelper")
// the runs of cells the exchanges walk, the halo grid ("MPIHalo") the owner of every halo cell
// of a process and nodata elsewhere.
#pragma once

#include "core/halorecord.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace torrix {

// What the decomposition leaves with the defaults: the modelobject fields point into the
// counts and lists.
struct DecompositionState {
  std::vector<long> processCellCounts;             // valid cells of every process
  std::vector<halorecord> haloSends, haloReceives; // halo runs this process sends, receives
  double** MPIHalo = nullptr; // owner of every halo cell of this process, nodata elsewhere
};

// The rows and columns of the model grid and its nodata value.
struct GridShape {
  int nrows = 0;
  int ncols = 0;
  double nodata = 0.0;
};

// The time in a speed file: its first number when that is finite, else NaN and word receives
// the first word of the file (at most 40 characters, empty for an empty file) for the message.
double ReadSpeedFactor(std::FILE* file, std::string& word);

// The share of the cells per process from the processes' times: 1 / t each (1 for a time not
// above 0), scaled to a sum of 1.
std::vector<double> PerformanceWeights(const std::vector<double>& times);

// Cells of the zone grid above nodata.
long CountValidCells(double** zones, const GridShape& shape);

// Cells per process: floor(cells * weight + 0.4999), the rest to the last process; then a
// process left without a cell takes one from the largest share (the first of equal ones), so
// that every process has a band. Needs at least as many cells as processes.
std::vector<long> ShareCells(long cells, const std::vector<double>& weights);

// Writes the owner of every valid cell into owners: the runs in row-major order, from the
// highest process down to process 0, shares[p] cells each. firstRows and lastRows receive the
// band of every process (-1 for a process without a cell).
void AssignOwners(double** zones, double** owners, const GridShape& shape, std::vector<long> shares,
                  std::vector<int>& firstRows, std::vector<int>& lastRows);

// The rows a process other than 0 holds the decomposition grids for: its band and one row
// above and below, within the grid.
std::array<int, 2> HeldWindow(int firstBandRow, int lastBandRow, int nrows);

// A strip-table row with more runs than its columns hold: the first such row (0: none) and the
// pairs that row needs.
struct StripOverflow {
  int row = 0;
  int pairs = 0;
};

// The strip table of rows first .. last. A row holds pairs in columns 1 .. ncols, after a
// terminating pair (0, 0). Process 0 (whole rows): column 0 the leading nodata cells, then
// (owner, length) per run of equal owners. Other processes: (first column, length) per run of
// their own cells. Stops at the first row that does not fit and reports it.
StripOverflow BuildStripTable(double** owners, double** strips, const GridShape& shape, int rank,
                              int first, int last);

// Marks in halo the owner of every cell of another process next to a cell of rank in rows
// first .. last (eight neighbours); owners must hold the rows around them.
void MarkHaloCells(double** owners, double** halo, const GridShape& shape, int rank, int first,
                   int last);

// Valid cells of the zone grid per process, from the whole owner grid.
std::vector<long> CountProcessCells(double** zones, double** owners, const GridShape& shape,
                                    int processes);

// The halo runs of rows first .. last to receive, one record per run of one owner; a run of
// the same owner later in the same row stretches the record over the gap, so that one message
// carries both. recordsFrom[p] receives the records of process p.
std::vector<halorecord> BuildReceiveList(double** owners, double** halo, const GridShape& shape,
                                         int first, int last, std::vector<int>& recordsFrom);

// Collective: tells every owner the runs this process receives from it and returns the runs
// the other processes ask of this one, in the askers' order (the send list). Every process
// calls it once with its own list.
std::vector<halorecord> ExchangeHaloRecords(const std::vector<halorecord>& receiveList,
                                            const std::vector<int>& recordsFrom, int rank);

} // namespace torrix
