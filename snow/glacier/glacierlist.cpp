// The glacier records with their elevation bands, the list built from the grids, the yearly
// change of the glaciers' areas and cells, and the yearly step and new firn of a cell.
#include "snow/glacier/glacierlist.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace torrix::snow {

namespace {

constexpr int kLevelFatal = 0;
constexpr int kLevelWarning = 2;
constexpr int kLevelDebug = 4;

// The sink may be empty: then the text is dropped and the calculation goes on the same way.
void Say(const GlacierMessageSink& messages, int level, const std::string& text) {
  if (messages) messages(level, text);
}

// The loops over the grid below skip cells without a subbasin, so such cells never join a glacier.
bool HasSubbasin(const GlacierGrids& g, int r, int c) {
  return g.subbasin[r][c] != g.nodata;
}

// Codes are stored as doubles. Rounding instead of truncating keeps a value such as 6.9999999 at
// glacier 7 rather than 6.
int CodeOf(double value) {
  return static_cast<int>(std::lround(value));
}

// The firn total F of a cell.
double FirnOf(const GlacierGrids& g, int r, int c) {
  // Level 0 of the firn stack holds the total and goes before the single firn grid; with neither
  // of them the cell counts as free of firn.
  if (g.firn != nullptr) return g.firn[r][c][0];
  return g.firnGrid != nullptr ? g.firnGrid[r][c] : 0.0;
}

// Writes the stack and the single grid alike, so that FirnOf gives the same total from either. The
// caller must pass a total that equals perLevel times the number of levels.
void SetFirn(GlacierGrids& g, int r, int c, double total, double perLevel) {
  if (g.firn != nullptr) {
    double* levels = g.firn[r][c];
    for (int k = 1; k <= g.firnLevels; ++k)
      levels[k] = perLevel;
    levels[0] = total;
  }
  if (g.firnGrid != nullptr) g.firnGrid[r][c] = total;
}

// Rows and columns count from 1, and the upper limits are inclusive.
bool Inside(const GlacierGrids& g, int r, int c) {
  return r >= 1 && r <= g.nrows && c >= 1 && c <= g.ncols;
}

std::string Number(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// Volume and area start at 0; the area then grows with each cell that is added.
glacierrecord NewRecord(int id, int subbasin, const GlacierGrids& g, const GlacierYearSettings& s) {
  glacierrecord r;
  r.Set(id, s.numElevBands, s.extraWeightFactorBand0, subbasin, s.VAscaling, s.VAexponent, 0.0, 0.0,
        g.cellSize);
  return r;
}

// A cell joins its record as at set-up: the first cell sets the elevation range, later cells
// move it only when they hold no firn (the accumulation area does not stretch the bands).
void AddCellAsAtSetUp(glacierrecord& r, const GlacierGrids& g, int row, int col) {
  const bool first = r.cellCount == 0;
  r.AddCell(g.fraction[row][col], g.elevation[row][col], first || FirnOf(g, row, col) <= 0.0);
}

} // namespace

// Volume in 10^6 m3 from area in km2. With c = 0.05 and gamma = 1.5 an area of 4 gives 0.05 * 8 =
// 0.4.
double GlacierVolumeFromArea(double area, double c, double gamma) {
  return c * std::pow(area, gamma);
}

// Inverse of GlacierVolumeFromArea: 0.4 / 0.05 = 8, and 8^(1/1.5) = 4 again. A negative volume
// would give NaN for a fractional exponent, so the callers here raise the volume to
// kGlacierMinVolume first.
double GlacierAreaFromVolume(double volume, double c, double gamma) {
  return std::pow(volume / c, 1.0 / gamma);
}

// rows, cols and flags run in parallel, one entry per cell. Flag 0 means that the cell may take a
// share of the change, which holds until CountBand decides otherwise.
void ElevationBand::AddCellToBand(int row, int col) {
  ++cellCount;
  rows.push_back(row);
  cols.push_back(col);
  flags.push_back(0);
}

void ElevationBand::Reset() {
  cellCount = 0;
  rows.clear();
  cols.clear();
  flags.clear();
}

void glacierrecord::SetDefaults() {
  *this = glacierrecord();
}

// Starts from the defaults, so cells, bands and elevation range of an earlier use are gone. Old
// and new values begin equal, which means no change is pending.
void glacierrecord::Set(int idIn, int bandsIn, int extraWeight, int subbasinIn, double c,
                        double gamma, double volume, double area, double cellSizeIn) {
  SetDefaults();
  id = idIn;
  numElevBands = bandsIn;
  extraWeightFactorBand0 = extraWeight;
  subbasin = subbasinIn;
  VAscaling = c;
  VAexponent = gamma;
  oldVolume = newVolume = volume;
  oldArea = newArea = area;
  cellSize = cellSizeIn;
}

void glacierrecord::AddCell(double fraction, double elevation, bool updateRange) {
  ++cellCount;
  // m2 to km2: a cell of 100 m with fraction 0.5 adds 0.005.
  newArea += cellSize * cellSize * fraction / 1e6;
  if (updateRange) {
    lowestElevation = std::min(lowestElevation, elevation);
    highestElevation = std::max(highestElevation, elevation);
  }
}

void glacierrecord::AreasFromVolumes() {
  oldVolume = std::max(oldVolume, kGlacierMinVolume);
  oldArea = GlacierAreaFromVolume(oldVolume, VAscaling, VAexponent);
  newVolume = std::max(newVolume, kGlacierMinVolume);
  newArea = GlacierAreaFromVolume(newVolume, VAscaling, VAexponent);
}

void glacierrecord::NewVolumeFromNewArea() {
  newArea = std::max(newArea, kGlacierMinArea);
  newVolume = GlacierVolumeFromArea(newArea, VAscaling, VAexponent);
}

// The change of area in units of whole cells, negative for a shrinking glacier: 0.05 km2 with
// cells of 100 m is 5 cells.
double glacierrecord::CellsToChange() const {
  return (newArea - oldArea) * 1e6 / (cellSize * cellSize);
}

// Prepares a recount by AddCell. The range returns to its no-cell values so that the first cell
// can set both ends; volumes, oldArea and the bands are kept.
void glacierrecord::ResetCells() {
  cellCount = 0;
  newArea = 0.0;
  lowestElevation = kGlacierNoCellLowest;
  highestElevation = kGlacierNoCellHighest;
}

// Empties the bands but keeps their limits, so cells can be assigned anew without rebuilding them.
void glacierrecord::ResetBands() {
  for (ElevationBand& b : bands)
    b.Reset();
  changeableCount = 0;
}

// Cuts the elevation range into equal bands, lowest first: 2000 to 2300 m with 3 bands gives
// 2000-2100, 2100-2200 and 2200-2300. The range must be complete before this call, and the bands
// hold no cells afterwards, so AssignCellsToBands has to follow.
void glacierrecord::BuildElevationBands() {
  bands.assign(static_cast<std::size_t>(std::max(numElevBands, 0)), ElevationBand{});
  changeableCount = 0;
  const double h = numElevBands > 0 ? (highestElevation - lowestElevation) / numElevBands : 0.0;
  for (int i = 0; i < numElevBands; ++i) {
    bands[i].lower = lowestElevation + i * h;
    bands[i].upper = lowestElevation + (i + 1) * h;
    bands[i].height = h;
  }
}

// Puts the cell into the first band that contains it. Cells beyond the range, such as firn cells
// that did not stretch it, go to the top or bottom band; a cell that finds no band is dropped and
// not counted in changeableCount.
void glacierrecord::AddCellByElevation(double elevation, int row, int col) {
  if (bands.empty()) return;
  ElevationBand* target = nullptr;
  for (ElevationBand& b : bands) {
    if (b.Contains(elevation)) {
      target = &b;
      break;
    }
  }
  if (target == nullptr) {
    // Bands of height 0 contain nothing: the range's two ends take the cells.
    if (elevation >= highestElevation)
      target = &bands.back();
    else if (elevation <= lowestElevation)
      target = &bands.front();
    else
      return;
  }
  target->AddCellToBand(row, col);
  ++changeableCount;
}

namespace {

// Counts the cells that can still move in the direction of change and marks the others with flag
// 1: growth needs a fraction below 1, shrinking one above 0. A NaN change excludes every cell.
std::int64_t CountBand(ElevationBand& b, double change, const GlacierGrids& g) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < b.rows.size(); ++i) {
    const double f = g.fraction[b.rows[i]][b.cols[i]];
    bool counts = false;
    if (std::isnan(change))
      counts = false;
    else if (change > 0.0)
      counts = f < 1.0;
    else if (change < 0.0)
      counts = f > 0.0;
    else {
      continue; // no change: nothing counts, the flags stay
    }
    b.flags[i] = counts ? 0 : 1;
    if (counts) ++n;
  }
  return n;
}

} // namespace

// Besides counting, this renews the flags in all bands, and ChangeCells relies on them.
std::int64_t glacierrecord::CountCellsBySign(double change, const GlacierGrids& g) {
  std::int64_t n = 0;
  for (ElevationBand& b : bands)
    n += CountBand(b, change, g);
  return n;
}

// Share of a cell to change per visit, so that one full sweep over the bands adds up to the wanted
// change. UpdateGlaciers calls ChangeCellsAllBands with last band 0, 1, ... n-1, so band k is
// visited n-k times and band 0 another extraWeightFactorBand0 * n times. With 3 bands of 4, 2 and
// 1 cells and an extra weight of 1 the weights sum to 12 + 12 + 4 + 1 = 29, and each visit changes
// a cell by x / 29. Without changeable cells the result is 0.
double glacierrecord::FractionPerIteration(double change, bool useChange, const GlacierGrids& g) {
  const double x = useChange ? change : cellsToChange;
  const int n = static_cast<int>(bands.size());
  double weights = 0.0;
  for (int k = 0; k < n; ++k) {
    const double ck = static_cast<double>(CountBand(bands[k], x, g));
    weights += ck * (n - k);
    if (k == 0) weights += static_cast<double>(extraWeightFactorBand0) * ck * n;
  }
  return weights > 0.0 ? x / weights : 0.0;
}

double glacierrecord::ChangeCells(ElevationBand& band, double fraction, GlacierGrids& g,
                                  const GlacierMessageSink& messages) {
  std::int64_t unflagged = 0;
  for (int flag : band.flags)
    if (flag == 0) ++unflagged;
  double toDistribute = static_cast<double>(unflagged) * fraction;
  std::int64_t tookShare = unflagged;
  double rest = toDistribute;
  for (int round = 1; round <= kGlacierMaxRounds; ++round) {
    const double per = tookShare > 0 ? toDistribute / static_cast<double>(tookShare) : 0.0;
    rest = toDistribute;
    std::int64_t k = 0;
    for (std::size_t i = 0; i < band.rows.size(); ++i) {
      if (band.flags[i] != 0) continue;
      double& f = g.fraction[band.rows[i]][band.cols[i]];
      double& code = g.codes[band.rows[i]][band.cols[i]];
      if (code < 0.0) continue; // a cell without glacier number is left alone
      const double v = f + per;
      if (v < 0.0) {
        // per is negative here and per - v equals -f, so exactly the fraction the cell still had
        // is taken off the amount to remove.
        rest -= per - v;
        f = 0.0;
        // The emptied cell leaves the glacier. CollectGlacierCells skips codes below -1, so it is
        // not numbered again, and UpdateGlacierCells sees the changed code and gives its whole
        // balance to the remaining cells.
        code = -9999.0;
      } else if (v > 1.0) {
        // The cell takes only 1 - f, the room it had left; a cell that is already full takes 0
        // when it is met again.
        rest -= per - (v - 1.0);
        f = 1.0;
      } else {
        f = v;
        rest -= per;
        // Only cells that took a whole share are counted, since the next round divides the rest
        // among them.
        ++k;
      }
    }
    // Ends when nothing is left to place or when the round placed nothing, as with a band whose
    // cells are all full. In the second case the rest goes back to the caller.
    if (std::fabs(rest) <= kGlacierAreaTolerance ||
        std::fabs(toDistribute - rest) <= kGlacierAreaTolerance) {
      if (round == kGlacierMaxRounds) break;
      return rest;
    }
    toDistribute = rest;
    tookShare = k;
  }
  Say(messages, kLevelWarning,
      "WARNING: error: could not remove or add the required number of cells for the glacier " +
          std::to_string(id));
  return rest;
}

// One sweep from the lowest band up to lastBand, with band 0 served extraWeightFactorBand0 more
// times. The flags must have been set for the sign of fraction before. The sum of the rests is
// what the glacier still has to change.
double glacierrecord::ChangeCellsAllBands(int lastBand, double fraction, GlacierGrids& g,
                                          const GlacierMessageSink& messages) {
  double rest = 0.0;
  for (int k = 0; k <= lastBand && k < static_cast<int>(bands.size()); ++k) {
    rest += ChangeCells(bands[k], fraction, g, messages);
    if (k == 0)
      for (int e = 0; e < extraWeightFactorBand0; ++e)
        rest += ChangeCells(bands[0], fraction, g, messages);
  }
  changeOfLastPass = rest;
  return rest;
}

// The index holds positions instead of pointers, so it stays right when the records grow.
glacierrecord* GlacierList::Find(int id) {
  auto it = indexOf.find(id);
  return it == indexOf.end() ? nullptr : &records[it->second];
}

// The caller must have checked with Find that the id is new: a second record with the same id
// would take over the index entry, while the first stayed in the list.
glacierrecord& GlacierList::Add(const glacierrecord& record) {
  indexOf[record.id] = records.size();
  records.push_back(record);
  return records.back();
}

void GlacierList::Clear() {
  records.clear();
  indexOf.clear();
}

// Builds the records from scratch in one pass over the grid, then derives volumes and bands, which
// need the complete area and elevation range of each glacier.
void BuildGlacierList(GlacierList& list, const GlacierGrids& g, const GlacierYearSettings& s,
                      const GlacierMessageSink& messages) {
  list.Clear();
  for (int r = 1; r <= g.nrows; ++r) {
    for (int c = 1; c <= g.ncols; ++c) {
      // The negated comparisons also leave out cells with NaN.
      if (!HasSubbasin(g, r, c) || !(g.fraction[r][c] > 0.0) || !(g.codes[r][c] > 0.0)) continue;
      const int id = CodeOf(g.codes[r][c]);
      const int subbasin = CodeOf(g.subbasin[r][c]);
      glacierrecord* rec = list.Find(id);
      if (rec == nullptr) rec = &list.Add(NewRecord(id, subbasin, g, s));
      if (rec->subbasin != subbasin) {
        Say(messages, kLevelFatal,
            "FATAL: \n\n=======================================\n!!!! ERROR !!!! \n\nglacier " +
                std::to_string(id) + " is located in more than one subbasin:\n" +
                "First cell was found in subbasin " + std::to_string(rec->subbasin) + ",\n" +
                "whereas the cell in row " + std::to_string(r) + " and col " + std::to_string(c) +
                " belongs to subbasin " + std::to_string(subbasin) +
                ".\nPlease make sure that each single glacier belongs to one specific subbasin "
                "only.");
        throw kGlacierInTwoSubbasins;
      }
      AddCellAsAtSetUp(*rec, g, r, c);
    }
  }
  for (glacierrecord& rec : list.records) {
    // The area summed from the cells fixes the volume. Old values are set to the new ones, so the
    // first yearly update starts without a change left over from set-up.
    rec.NewVolumeFromNewArea();
    rec.oldVolume = rec.newVolume;
    rec.oldArea = rec.newArea;
    rec.AreasFromVolumes();
    rec.BuildElevationBands();
  }
  AssignCellsToBands(list, g, -1);
}

// Recounts cells, area and elevation range of the glaciers; the caller resets the records first,
// or the area would be added twice. A glacierId of 0 or more limits the recount to that glacier,
// but cells whose code has no record yet are taken in whatever glacierId says.
void CollectGlacierCells(GlacierList& list, GlacierGrids& g, const GlacierYearSettings& s,
                         int glacierId, bool fullRange) {
  // Neighbours in the order a new cell looks for its glacier: above, right, below, left, then
  // the diagonals clockwise from above-right.
  static constexpr int kDr[8] = {-1, 0, 1, 0, -1, 1, 1, -1};
  static constexpr int kDc[8] = {0, 1, 0, -1, 1, 1, -1, -1};
  for (int r = 1; r <= g.nrows; ++r) {
    for (int c = 1; c <= g.ncols; ++c) {
      // A code of -1 is the request of GlacierCellYear for a glacier number; anything lower marks
      // a cell without glacier.
      if (!HasSubbasin(g, r, c) || g.codes[r][c] < -1.0) continue;
      int id = CodeOf(g.codes[r][c]);
      glacierrecord* rec = list.Find(id);
      if (rec == nullptr) {
        if (id == -1) {
          int found = -1;
          for (int n = 0; n < 8 && found < 0; ++n) {
            const int nr = r + kDr[n], nc = c + kDc[n];
            // A neighbour in another subbasin is passed over, since a glacier must lie within one
            // subbasin.
            if (Inside(g, nr, nc) && g.codes[nr][nc] > 0.0 &&
                g.subbasin[nr][nc] == g.subbasin[r][c])
              found = CodeOf(g.codes[nr][nc]);
          }
          // No glacier next to the cell: it founds one with the highest number so far plus 1, or 1
          // in an empty list. The number is written to the grid at once, so an adjacent new cell
          // met later in the scan can join it.
          if (found < 0) found = list.indexOf.empty() ? 1 : list.indexOf.rbegin()->first + 1;
          id = found;
        }
        g.codes[r][c] = id;
        // With the old code equal to the new one, UpdateGlacierCells treats the cell as one that
        // kept its glacier.
        g.codesOld[r][c] = id;
        g.fraction[r][c] = s.relSizeNewGlacier;
        rec = list.Find(id);
        if (rec == nullptr) {
          rec = &list.Add(NewRecord(id, CodeOf(g.subbasin[r][c]), g, s));
          rec->ResetCells();
        }
        AddCellAsAtSetUp(*rec, g, r, c);
        continue;
      }
      if (glacierId >= 0 && id != glacierId) continue;
      const bool first = rec->cellCount == 0;
      rec->AddCell(g.fraction[r][c], g.elevation[r][c], fullRange || first);
    }
  }
}

namespace {

// A cell lies at the edge when one of its four direct neighbours has a different code, be it
// another glacier or none. Neighbours outside the grid do not count.
bool AtGlacierEdge(const GlacierGrids& g, int r, int c) {
  static constexpr int kDr[4] = {-1, 0, 1, 0};
  static constexpr int kDc[4] = {0, -1, 0, 1};
  for (int n = 0; n < 4; ++n) {
    const int nr = r + kDr[n], nc = c + kDc[n];
    if (Inside(g, nr, nc) && g.codes[nr][nc] != g.codes[r][c]) return true;
  }
  return false;
}

} // namespace

// Fills the bands with the cells whose area may change: those without firn, at the edge or only
// partly glacierized. The bands must have been built before. A negative glacierId serves all
// glaciers; otherwise the bands of the others stay as they are.
void AssignCellsToBands(GlacierList& list, const GlacierGrids& g, int glacierId) {
  for (glacierrecord& rec : list.records)
    if (glacierId < 0 || rec.id == glacierId) rec.ResetBands();
  for (int r = 1; r <= g.nrows; ++r) {
    for (int c = 1; c <= g.ncols; ++c) {
      const double f = g.fraction[r][c];
      if (!HasSubbasin(g, r, c) || !(f > 0.0) || !(g.codes[r][c] > 0.0) || FirnOf(g, r, c) > 0.0)
        continue;
      const int id = CodeOf(g.codes[r][c]);
      if (glacierId >= 0 && id != glacierId) continue;
      if (!AtGlacierEdge(g, r, c) && !(f >= 0.0 && f < 1.0)) continue;
      if (glacierrecord* rec = list.Find(id)) rec->AddCellByElevation(g.elevation[r][c], r, c);
    }
  }
  // A glacier wholly in firn or without an edge still needs cells that can change.
  for (glacierrecord& rec : list.records) {
    // This second search drops the conditions on firn and on a fraction above 0, so it also takes
    // cells that AddNeighbourCells has just claimed with fraction 0.
    if ((glacierId >= 0 && rec.id != glacierId) || rec.changeableCount > 0) continue;
    for (int r = 1; r <= g.nrows; ++r) {
      for (int c = 1; c <= g.ncols; ++c) {
        if (!HasSubbasin(g, r, c) || CodeOf(g.codes[r][c]) != rec.id) continue;
        const double f = g.fraction[r][c];
        if (!AtGlacierEdge(g, r, c) && !(f >= 0.0 && f < 1.0)) continue;
        rec.AddCellByElevation(g.elevation[r][c], r, c);
      }
    }
  }
}

// Claims cells next to full cells of the glacier so that it can grow. Up to four passes loosen the
// conditions, and the first one that places a cell in a band is the last: pass 1 takes cells
// without number beside firn-free ice, pass 2 also numbered cells and firn, and passes 3 and 4
// repeat this with fractions below 0 allowed.
void AddNeighbourCells(GlacierList& list, GlacierGrids& g, int glacierId) {
  glacierrecord* rec = list.Find(glacierId);
  if (rec == nullptr) return;
  rec->ResetBands();
  static constexpr int kDr[4] = {-1, 0, 1, 0}; // above, right, below, left
  static constexpr int kDc[4] = {0, 1, 0, -1};
  for (int pass = 1; pass <= 4 && rec->changeableCount == 0; ++pass) {
    const bool onlyWithoutNumber = pass == 1 || pass == 3;
    const bool takesFirn = pass == 2 || pass == 4;
    for (int r = 1; r <= g.nrows; ++r) {
      for (int c = 1; c <= g.ncols; ++c) {
        if (!HasSubbasin(g, r, c)) continue;
        const double f = g.fraction[r][c];
        if (pass <= 2 ? f != 0.0 : f > 0.0) continue;
        if (onlyWithoutNumber && !(g.codes[r][c] < 0.0)) continue;
        for (int n = 0; n < 4; ++n) {
          const int nr = r + kDr[n], nc = c + kDc[n];
          // The neighbour must be wholly glacierized. Cells claimed here have fraction 0, so they
          // cannot pass the glacier on, and one call adds at most one ring per pass.
          if (!Inside(g, nr, nc) || g.subbasin[nr][nc] != g.subbasin[r][c] ||
              g.fraction[nr][nc] != 1.0 || CodeOf(g.codes[nr][nc]) != glacierId)
            continue;
          const double neighbourFirn = FirnOf(g, nr, nc);
          if (!takesFirn && !(neighbourFirn < 1e-4)) continue;
          if (takesFirn) {
            // The neighbour's total is spread evenly: 600 mm over 3 levels gives 200 mm each.
            const double perLevel = g.firnLevels > 0 ? neighbourFirn / g.firnLevels : 0.0;
            SetFirn(g, r, c, neighbourFirn, perLevel);
          } else {
            SetFirn(g, r, c, 0.0, 0.0);
          }
          g.fraction[r][c] = 0.0;
          g.codes[r][c] = glacierId;
          rec->AddCellByElevation(g.elevation[r][c], r, c);
          break;
        }
      }
    }
  }
}

// Turns the year's mass balance into a new volume and area for each glacier, then changes cell
// fractions until the area fits. Cells are collected first, because new cells need a glacier
// number before their balance can be added.
void UpdateGlaciers(GlacierList& list, GlacierGrids& g, const GlacierYearSettings& s,
                    const GlacierMessageSink& messages) {
  for (glacierrecord& rec : list.records) {
    rec.ResetCells();
    // The balance is added to last year's volume, so newVolume has to start from it.
    rec.newVolume = rec.oldVolume;
  }
  CollectGlacierCells(list, g, s, -1, false);
  for (glacierrecord& rec : list.records) {
    if (rec.lowestElevation != kGlacierNoCellLowest) continue;
    rec.ResetCells();
    CollectGlacierCells(list, g, s, rec.id, true);
  }
  for (glacierrecord& rec : list.records)
    rec.BuildElevationBands();
  AssignCellsToBands(list, g, -1);

  for (int r = 1; r <= g.nrows; ++r) {
    for (int c = 1; c <= g.ncols; ++c) {
      const double f = g.fraction[r][c];
      if (!HasSubbasin(g, r, c) || !(f >= 0.0) || g.codes[r][c] < 0.0) continue;
      glacierrecord* rec = list.Find(CodeOf(g.codes[r][c]));
      if (rec == nullptr) continue;
      // mm water equivalent -> m of ice over the glacierized share of the cell -> 10^6 m3
      rec->newVolume += (g.massBalance[r][c] - g.oldMassBalance[r][c]) / kIcePerWaterEquivalent *
                        f / 1000.0 * g.cellSize * g.cellSize / 1e6;
    }
  }
  Say(messages, kLevelDebug, "DEBUG: Glacierbalance\n");

  for (std::size_t i = 0; i < list.records.size(); ++i) {
    glacierrecord& rec = list.records[i];
    // The floor keeps the area formula defined when the balance takes more than the glacier had.
    rec.newVolume = std::max(rec.newVolume, kGlacierMinVolume);
    rec.newArea = GlacierAreaFromVolume(rec.newVolume, rec.VAscaling, rec.VAexponent);
    const double targetArea = rec.newArea;
    rec.changeOfLastPass = 0.0;
    double x = rec.CellsToChange();
    rec.cellsToChange = x;
    rec.FractionPerIteration(0.0, false, g);
    Say(messages, kLevelDebug,
        "DEBUG: Glacier:\t" + std::to_string(i) + "\nOld Volume:\t" + Number(rec.oldVolume) +
            "\nNew Volume:\t" + Number(rec.newVolume) + "\nOld Area:\t" + Number(rec.oldArea) +
            "\nNew Area:\t" + Number(rec.newArea) + "\n");
    bool done = false;
    bool lastPassChanged = false;
    // Passes that distribute the change alternate with passes that renew the cells and bands:
    // after a distribution lastPassChanged forces a rebuild if x is still too large, since cells
    // may have become full or empty.
    for (int pass = 1; pass <= kGlacierMaxPasses; ++pass) {
      if (std::fabs(x) <= kGlacierAreaTolerance) {
        done = true;
        break;
      }
      const std::int64_t changeable = rec.CountCellsBySign(x, g);
      if (rec.bands.empty() || changeable < 1 || lastPassChanged) {
        rec.ResetCells();
        if (x <= 0.0) {
          Say(messages, kLevelDebug, "DEBUG: shrinking the glacier...");
        } else {
          Say(messages, kLevelDebug, "DEBUG: growing the glacier...");
          AddNeighbourCells(list, g, rec.id);
        }
        CollectGlacierCells(list, g, s, rec.id, false);
        if (rec.cellCount == 0) {
          rec.ResetCells();
          CollectGlacierCells(list, g, s, rec.id, true);
        }
        // The recount gives the cells and their range; the area sought stays the one of the
        // new volume, so that next year's change starts from what the cells now hold.
        rec.newArea = targetArea;
        rec.BuildElevationBands();
        AssignCellsToBands(list, g, rec.id);
        lastPassChanged = false;
        continue;
      }
      // x is what the previous distribution could not place, so later passes spread only that
      // remainder.
      const double q = pass == 1 ? rec.FractionPerIteration(rec.cellsToChange, false, g)
                                 : rec.FractionPerIteration(x, true, g);
      Say(messages, kLevelDebug,
          "DEBUG: number of cells to add: \t" + Number(x) + "\nnumber of changeable cells: \t" +
              std::to_string(changeable) + "\nfraction of cells to add per iteration: \t" +
              Number(q));
      double rest = 0.0;
      for (int b = 0; b < static_cast<int>(rec.bands.size()); ++b)
        rest += rec.ChangeCellsAllBands(b, q, g, messages);
      x = rest;
      lastPassChanged = true;
    }
    if (!done && std::fabs(x) <= kGlacierAreaTolerance) done = true;
    if (!done) {
      Say(messages, kLevelWarning,
          "WARNING: \n----------- WARNING: ----------\nThere were too many iterations when trying "
          "to remove or add glacier areas for glacier" +
              std::to_string(i) + "\n-----------------------------\n");
    }
    Say(messages, kLevelDebug, "DEBUG: ---------------------------------\n\n");
    // The new state becomes the reference for the next yearly change.
    rec.oldArea = rec.newArea;
    rec.oldVolume = rec.newVolume;
  }
}

// Moves the balance of lost glacier area to the area that remains. A cell with 500 mm that shrinks
// from 1.0 to 0.6 gives 200; with new fractions summing to 4, each cell of the glacier gets 50 mm
// more. Growth counts with the opposite sign. The balances are changed in a last loop, after all
// sums have been taken from the old values.
void UpdateGlacierCells(GlacierList& list, GlacierGrids& g, int glacierId) {
  auto selected = [&](double code) -> glacierrecord* {
    if (code < 0.0) return nullptr;
    glacierrecord* rec = list.Find(CodeOf(code));
    if (rec == nullptr || (glacierId >= 0 && rec->id != glacierId)) return nullptr;
    return rec;
  };
  for (glacierrecord& rec : list.records) {
    if (glacierId >= 0 && rec.id != glacierId) continue;
    rec.lostMass = rec.oldFractionSum = rec.newFractionSum = 0.0;
  }
  for (int r = 1; r <= g.nrows; ++r) {
    for (int c = 1; c <= g.ncols; ++c) {
      if (!HasSubbasin(g, r, c)) continue;
      glacierrecord* rec = selected(g.codesOld[r][c]);
      if (rec == nullptr) continue;
      // A cell that left the glacier gives its balance over its whole old fraction, not just over
      // the difference.
      if (g.codes[r][c] != g.codesOld[r][c])
        rec->lostMass += g.massBalance[r][c] * g.fractionOld[r][c];
      else
        rec->lostMass += (g.fractionOld[r][c] - g.fraction[r][c]) * g.massBalance[r][c];
      rec->oldFractionSum += g.fractionOld[r][c];
    }
  }
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      if (HasSubbasin(g, r, c))
        if (glacierrecord* rec = selected(g.codes[r][c])) rec->newFractionSum += g.fraction[r][c];
  for (glacierrecord& rec : list.records) {
    if (glacierId >= 0 && rec.id != glacierId) continue;
    // A glacier without any area left gets 0 instead of a division by zero.
    rec.massPerNewFraction = rec.newFractionSum > 0.0 ? rec.lostMass / rec.newFractionSum : 0.0;
  }
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      if (HasSubbasin(g, r, c))
        if (glacierrecord* rec = selected(g.codes[r][c]))
          g.massBalance[r][c] += rec->massPerNewFraction;
}

// What the yearly step of a cell keeps: the cell's water
//   (1 - f) W + f (G_t + F)
// with f, W, G_t and F before and after the step, plus f times the firn that left level L for
// the ice (the return value). It holds with the glacier pack; a cell with f >= 1 loses its pack
// without glacier, which has no area. Without the glacier pack the pack stands for both parts
// and goes to the firn whole.
double GlacierCellYear(const GlacierYearSettings& s, GlacierYearCell& c) {
  // Without a glacier pack these names refer to the cell's only pack, so emptying them below
  // empties that pack.
  double& Gs = c.hasGlacierPack ? c.glacierSolid : c.solid;
  double& Gl = c.hasGlacierPack ? c.glacierLiquid : c.liquid;
  double& Gt = c.hasGlacierPack ? c.glacierTotal : c.total;
  const double M = s.maxSnowPackToCreateGlacier;
  const double fBefore = c.fraction;
  double* level = c.firn;
  const int L = c.firnLevels;

  // The excess of the pack without glacier over M, moved onto the glacier part of the cell.
  auto moveExcess = [&]() {
    const double W = c.total;
    const double e = W - M;
    const double f = c.fraction;
    // Solid and liquid parts are moved in their ratio in the pack, which has to be taken before
    // the pack is lowered.
    const double ss = c.solid * e / W;
    const double sl = c.liquid * e / W;
    // The factor turns a depth on the part without glacier into one on the glacier. With f = 0.25
    // and an excess of 200 mm the glacier gains 600 mm, and 0.75 * 200 = 0.25 * 600. It needs f
    // above 0.
    Gt += (1.0 - f) / f * e;
    Gs += (1.0 - f) / f * ss;
    Gl += (1.0 - f) / f * sl;
    c.total -= e;
    c.solid -= ss;
    c.liquid -= sl;
    c.massBalance += e;
  };

  if (fBefore <= 0.0) {
    if (c.total > M) {
      // A cell without number asks for one with -1, which CollectGlacierCells resolves; a cell
      // that still has a number keeps it.
      if (c.code < 0.0)
        c.code = -1.0;
      else
        c.codeOld = c.code;
      c.fraction = s.relSizeNewGlacier;
      Gt = c.total;
      Gl = c.liquid;
      Gs = c.solid;
      // Only with two packs: otherwise source and target would be the same variables. For a pack
      // of 1200 mm, M = 1000 and f = 0.25 the glacier gets 1200 + 600 = 1800 mm, and 0.75 * 1000 +
      // 0.25 * 1800 gives 1200 again.
      if (c.hasGlacierPack) moveExcess();
      for (int k = 1; k <= L; ++k)
        level[k] = 0.0;
      if (L >= 1) level[1] = Gt;
      level[0] = L >= 1 ? Gt : 0.0;
      // The snow now stands in firn level 1, so leaving it in the pack would count it twice.
      Gt = Gs = Gl = 0.0;
      c.oldMassBalance = 0.0;
      c.massBalance = level[0];
    }
    return 0.0;
  }
  if (fBefore < 1.0) {
    if (c.total > M && c.hasGlacierPack) moveExcess();
  } else if (c.hasGlacierPack) {
    c.solid = c.liquid = c.total = 0.0;
  }
  c.codeOld = c.code;
  double toIce = 0.0;
  if (L >= 1) {
    // A level without firn (nodata) ages as 0.
    toIce = std::max(level[L], 0.0);
    // Runs from the oldest level down so that each value is read before it is overwritten. Levels
    // of 300, 200 and 100 mm with 400 mm of snow become 400, 300 and 200, and 100 mm goes to the
    // ice.
    for (int k = L; k >= 2; --k)
      level[k] = std::max(level[k - 1], 0.0);
    level[1] = Gt;
    double sum = 0.0;
    for (int k = 1; k <= L; ++k)
      sum += level[k];
    level[0] = sum;
  }
  Gt = Gs = Gl = 0.0;
  return toIce;
}

// Sets the initial firn of a cell, the same amount in each level, with level 0 as their sum. Cells
// off the glacier get nodata in all levels, the total included.
void NewFirnLevels(bool glacierCell, double elevation, double firnBase, double deltafirnper100m,
                   int firnLevels, double nodata, double* levels) {
  if (!glacierCell) {
    for (int k = 0; k <= firnLevels; ++k)
      levels[k] = nodata;
    return;
  }
  const double perLevel = std::max((elevation - firnBase) * deltafirnper100m, 0.0);
  for (int k = 1; k <= firnLevels; ++k)
    levels[k] = perLevel;
  levels[0] = perLevel * firnLevels;
}

} // namespace torrix::snow
