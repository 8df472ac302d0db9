// Output by write code: when a registered grid or stack is written, under which name, and the
// companion grids accumulated over time (period sums and means, minimum and maximum, sums and
// means over the vegetation period).
//
// Ones digit (the grid itself): 0, 9 never; 1 every call; 2 every call, time-stamped; 3 at the
// end date; 4 at the end of every day; 5 at the end of every day, time-stamped; 6 at the end of
// the last day of a month, time-stamped; 7 at the end of 31 December, time-stamped; 8 every call
// and at registration under "<base>.filled". Digits 2, 5, 6, 7 and 8 also write the grid under
// its base file name when the end date is reached, whether or not the step wrote it otherwise,
// so that a run ending inside a period still leaves its final grid.
// Tens digit: 1 to 4 sum over the run, the year, the month, the day; 5 to 8 the mean; 9 summed
// and never written. Periods end at the end date (run), at the end of 31 December, at the end of
// the last day of the month (February of the date's own year) and at the end of every day.
// Hundreds digit 1, 2, 3: minimum, maximum or both, written at the end date; nodata values of
// the grid do not take part. Thousands digit: 2 mean, other values sum over the vegetation
// period, written when the land-use update marks its end; the mean of a cell whose period
// lasted no day is nodata.
//
// Names ("stem": the part after the last '/' cut before its first '.'; the directory part is put
// back in front): time-stamped "<stem>_YYYYMMDD.HHH" ("_NNN" appended for repeated writes in
// the same hour; stacks cut the stem to 4 characters), period sums "<stem>.sum",
// "<stem>_YY00.sum", "<stem>_YYMM.sum", "<stem>_YYMM.DDs", means ".mit" and "m" alike,
// "<stem>.min", "<stem>.max", vegetation period "<stem>_00YY_vegper.sum" / ".mit".
#include "core/cellloop.h"
#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modelobject.h"
#include "core/startstate.h"
#include "core/stringtools.h"
#include "core/writebatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using torrix::FormatText;

// A name split for the output names made from it.
struct NameParts {
  std::string directory; // up to and including the last '/'
  std::string stem;      // the rest, cut before its first '.'
};

NameParts SplitName(const std::string& name, std::size_t maxStem = std::string::npos) {
  const std::size_t slash = name.rfind('/');
  NameParts parts;
  std::string rest = name;
  if (slash != std::string::npos) {
    parts.directory = name.substr(0, slash + 1);
    rest = name.substr(slash + 1);
  }
  parts.stem = rest.substr(0, std::min(rest.find('.'), maxStem));
  return parts;
}

// The dates of the current call that the timing rules ask about.
struct Timing {
  bool endReached = false; // current index >= end index
  bool endOfDay = false;   // hour + whole hours of min_to_int_end = 24
  bool endOfMonth = false; // end of the last day of the month
  bool endOfYear = false;  // end of 31 December
};

Timing TimingOf(const modelobject& o) {
  const torrix::ModelDate& d = o.currentDate;
  Timing t;
  t.endReached = torrix::dateindex(d) >= o.endIndex;
  t.endOfDay = d.hour + static_cast<long>(o.minToIntEndHours) == 24;
  t.endOfMonth = t.endOfDay && d.day == torrix::DaysInMonth(d.month, d.year);
  t.endOfYear = t.endOfDay && d.month == 12 && d.day == 31;
  return t;
}

// "<stem>_YYYYMMDD.HHH", with "_NNN" when the entry was written under a stamp of the same hour
// before; keeps the stamp and the repeat counter of the entry.
std::string StampedName(gridentry& e, const torrix::ModelDate& d, std::size_t maxStem) {
  const NameParts p = SplitName(e.baseFileName, maxStem);
  const bool sameHour = e.lastStamp[0] == d.year && e.lastStamp[1] == d.month &&
                        e.lastStamp[2] == d.day && e.lastStamp[3] == d.hour;
  std::string name;
  if (sameHour) {
    ++e.repeatCounter;
    name = FormatText("%s%.*s_%04ld%02ld%02ld.%03ld_%.03ld", p.directory.c_str(),
                      static_cast<int>(p.stem.size()), p.stem.c_str(), d.year, d.month, d.day,
                      d.hour, e.repeatCounter);
  } else {
    e.repeatCounter = 0;
    name =
        FormatText("%s%.*s_%04ld%02ld%02ld.%03ld", p.directory.c_str(),
                   static_cast<int>(p.stem.size()), p.stem.c_str(), d.year, d.month, d.day, d.hour);
  }
  e.lastStamp[0] = d.year;
  e.lastStamp[1] = d.month;
  e.lastStamp[2] = d.day;
  e.lastStamp[3] = d.hour;
  return name;
}

// Name of the period grid whose period ends now (tens digit 1 to 8).
std::string PeriodName(const gridentry& e, const torrix::ModelDate& d) {
  const NameParts p = SplitName(e.periodName);
  const bool mean = e.tensDigit >= 5;
  const int stemLength = static_cast<int>(p.stem.size());
  const long yy = d.year % 100;
  switch ((e.tensDigit - 1) % 4) {
  case 0: // run
    return FormatText("%s%.*s%s", p.directory.c_str(), stemLength, p.stem.c_str(),
                      mean ? ".mit" : ".sum");
  case 1: // year
    return FormatText("%s%.*s_%02ld00%s", p.directory.c_str(), stemLength, p.stem.c_str(), yy,
                      mean ? ".mit" : ".sum");
  case 2: // month
    return FormatText("%s%.*s_%02ld%02ld%s", p.directory.c_str(), stemLength, p.stem.c_str(), yy,
                      d.month, mean ? ".mit" : ".sum");
  default: // day
    return FormatText("%s%.*s_%02ld%02ld.%02ld%s", p.directory.c_str(), stemLength, p.stem.c_str(),
                      yy, d.month, d.day, mean ? "m" : "s");
  }
}

bool PeriodEnds(int tensDigit, const Timing& t) {
  switch (tensDigit) {
  case 1:
  case 5:
    return t.endReached;
  case 2:
  case 6:
    return t.endOfYear;
  case 3:
  case 7:
    return t.endOfMonth;
  case 4:
  case 8:
    return t.endOfDay;
  default:
    return false;
  }
}

std::string SuffixedName(const std::string& name, const char* suffix) {
  const NameParts p = SplitName(name);
  return FormatText("%s%.*s%s", p.directory.c_str(), static_cast<int>(p.stem.size()),
                    p.stem.c_str(), suffix);
}

// Where an entry's cells lie and which of them count.
struct CellScope {
  int firstRow = 1, lastRow = 0;
  int ncols = 0;
  const torrix::ColumnRange* ranges = nullptr; // null: every column
  double** zoneGrid = nullptr;                 // entry 1; null: every cell of the ranges
  double** owners = nullptr;                   // null: not restricted to this process
  double process = 0.0;
  double nodata = -9999.0;
};

CellScope ScopeOf(const modelobject& o, const gridentry& e, bool distributed) {
  CellScope s;
  s.firstRow = static_cast<int>(std::max<long>(e.firstRow, 1));
  s.lastRow = static_cast<int>(std::min<long>(e.lastRow, o.nrows));
  s.ncols = o.ncols;
  s.ranges = o.zoneTable.columnRanges;
  s.zoneGrid = o.gridTable[1].data;
  s.owners = distributed ? o.partition.MPIRegions : nullptr;
  s.process = o.processNumber;
  s.nodata = o.nodata;
  return s;
}

// The rows of the scope within their column ranges, for the loops of core/cellloop.h.
torrix::CellSpan SpanOf(const CellScope& s) {
  torrix::CellSpan span;
  span.firstRow = s.firstRow;
  span.lastRow = s.lastRow;
  span.ncols = s.ncols;
  span.ranges = s.ranges;
  return span;
}

// Calls cell(row, column, counts) for every cell of the scope's rows within the column ranges,
// rows in parallel. cell must only touch the cell it is given.
template <class Cell> void ForEachScopeCell(const CellScope& s, Cell&& cell) {
  torrix::ForEachRow(SpanOf(s), [&s, &cell](int row, int first, int last) {
    const double* zones = s.zoneGrid ? s.zoneGrid[row] : nullptr;
    const double* owners = s.owners ? s.owners[row] : nullptr;
    const bool noneOwned = s.owners && !owners;
    for (int col = first; col <= last; ++col) {
      const bool counts =
          !noneOwned && (!zones || zones[col] > s.nodata) && (!owners || owners[col] == s.process);
      cell(row, col, counts);
    }
  });
}

// Writes a grid of entry index (clipped to the column ranges when asked): distributed among
// several processes, every process writes its own cells into the file together with the others
// (core/gridfileio.h), so that process 0 holds no whole grid; otherwise this process writes it.
// together: the grid stays as it is until the step's writes are done, so that its file may
// wait in the component's batch.
void WriteEntryGrid(modelobject& o, int index, double** grid, const std::string& name,
                    bool clipToRanges, bool distributed, bool together = false) {
  // A start-state grid itself (not its companions) is read back by a continued run: written
  // to read back as the same doubles (core/startstate.h).
  const gridentry& e = o.gridTable[index];
  const bool exact = grid == e.data && torrix::IsStartStateGrid(e.registryName);
  const bool doublePrecision = o.gridFiles.WriteDoubleGrids || exact;
  torrix::GridFileContext context = o.FileContext();
  context.exactText = exact;
  if (together && o.writeBatch) {
    context.batch = o.writeBatch;
    torrix::WriteGridFile(o.Layout(), context, name.c_str(), grid, o.gridFiles.WriteAsciiGrids,
                          doublePrecision, clipToRanges);
    return;
  }
  if (distributed && o.processCount > 1) {
    torrix::WriteGridFileTogether(o.Layout(), context, name.c_str(), grid,
                                  o.gridFiles.WriteAsciiGrids, doublePrecision, clipToRanges);
    return;
  }
  if (o.processNumber != 0) return;
  torrix::WriteGridFile(o.Layout(), context, name.c_str(), grid, o.gridFiles.WriteAsciiGrids,
                        doublePrecision, clipToRanges);
}

// The land-use layer of an entry: the text after "_Layer_" up to the next '.', else "1".
std::string LayerOf(const std::string& baseFileName) {
  const std::string key = "_Layer_";
  const std::size_t at = baseFileName.find(key);
  if (at == std::string::npos) return "1";
  const std::size_t from = at + key.size();
  const std::size_t dot = baseFileName.find('.', from);
  return baseFileName.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
}

// Resolves the vegetation-period grids of the entry's land-use layer once (code 33 when one is
// missing).
void ResolveVegetationGrids(modelobject& o, gridentry& e) {
  if (e.thousandsDigit == 0 || e.VegetationStart) return;
  const std::string layer = LayerOf(e.baseFileName);
  const int start = o.GetGridIndex(("VegetationStart" + layer).c_str());
  const int stop = o.GetGridIndex(("VegetationStop" + layer).c_str());
  const int duration = o.GetGridIndex(("VegetationDuration" + layer).c_str());
  e.VegetationStart = o.gridTable[start].data;
  e.VegetationStop = o.gridTable[stop].data;
  e.VegetationDuration = o.gridTable[duration].data;
}

// The companion grids of an entry that this step accumulates into (null: not kept).
struct Companions {
  double*** stack = nullptr; // level 1 copied into the grid first
  double** period = nullptr;
  double** minimum = nullptr;
  double** maximum = nullptr;
  double** vegetation = nullptr;
};

Companions CompanionsOf(const gridentry& e) {
  const bool extremes = e.minimumFlag || e.maximumFlag;
  Companions c;
  c.stack = e.stack && e.noStackCopy == 0 && (e.tensDigit != 0 || extremes) ? e.stack : nullptr;
  c.period = e.tensDigit != 0 ? e.periodGrid : nullptr;
  c.minimum = e.minimumFlag ? e.minimumGrid : nullptr;
  c.maximum = e.maximumFlag ? e.maximumGrid : nullptr;
  c.vegetation = e.thousandsDigit != 0 ? e.vegetationPeriodGrid : nullptr;
  return c;
}

bool Accumulates(const Companions& c) {
  return c.stack || c.period || c.minimum || c.maximum || c.vegetation;
}

// Every accumulation of the step in one row's cells first .. last of the scope.
void AccumulateRow(const gridentry& e, const Companions& c, const CellScope& scope, int row,
                   int first, int last) {
  double* g = e.data[row];
  if (!g) return;
  const double nodataValue = scope.nodata;
  const double* zones = scope.zoneGrid ? scope.zoneGrid[row] : nullptr;
  const double* owners = scope.owners ? scope.owners[row] : nullptr;
  const bool noneOwned = scope.owners && !owners;
  const bool startExtremes = e.extremesStarted == 0;
  double** const vegetationStart = e.VegetationStart;
  double** const vegetationStop = e.VegetationStop;
  for (int col = first; col <= last; ++col) {
    const bool counts = !noneOwned && (!zones || zones[col] > scope.nodata) &&
                        (!owners || owners[col] == scope.process);
    if (c.stack && counts && c.stack[row]) g[col] = c.stack[row][col][1];
    const double v = g[col];
    if (c.period && c.period[row])
      c.period[row][col] = counts ? c.period[row][col] + v : nodataValue;
    if (c.minimum && c.minimum[row]) {
      double& m = c.minimum[row][col];
      if (startExtremes)
        m = counts ? v : nodataValue;
      else if (counts && v != nodataValue && !std::isnan(v) && (m == nodataValue || v < m))
        m = v;
    }
    if (c.maximum && c.maximum[row]) {
      double& m = c.maximum[row][col];
      if (startExtremes)
        m = counts ? v : nodataValue;
      else if (counts && v != nodataValue && !std::isnan(v) && (m == nodataValue || v > m))
        m = v;
    }
    if (c.vegetation && c.vegetation[row] && counts && v != nodataValue && vegetationStart &&
        vegetationStart[row] && vegetationStop && vegetationStop[row] &&
        vegetationStart[row][col] >= 0.0 && vegetationStop[row][col] <= 0.0)
      c.vegetation[row][col] += v;
  }
}

// One pass over the cells does every accumulation of the step.
void AccumulateStep(gridentry& e, const Companions& c, const CellScope& scope) {
  // A grid written as it stands (the state grids of every step) has nothing to accumulate: the
  // pass would only wake the threads.
  if (!Accumulates(c)) return;
  torrix::ForEachRow(SpanOf(scope), [&](int row, int first, int last) {
    AccumulateRow(e, c, scope, row, first, last);
  });
  if (e.minimumFlag || e.maximumFlag) e.extremesStarted = 1;
}

// The vegetation-period grid: written (as mean or sum) when the land-use update marked the end
// of the period, cleared when it marked a start.
void VegetationPeriodOutput(modelobject& o, int index, gridentry& e, double** vegetation,
                            const CellScope& scope, bool spread) {
  if (!vegetation) return;
  const double nodataValue = scope.nodata;
  if (e.vegetationPeriodEnded == 1) {
    e.vegetationPeriodEnded = 0;
    const bool mean = e.thousandsDigit == 2;
    if (mean) {
      double** duration = e.VegetationDuration;
      ForEachScopeCell(scope, [&](int row, int col, bool counts) {
        if (!counts || !vegetation[row]) return;
        const double days = duration && duration[row] ? duration[row][col] : nodataValue;
        double& cell = vegetation[row][col];
        cell = days > 0.0 && days != nodataValue ? cell / days : nodataValue;
      });
    }
    const NameParts p = SplitName(e.vegetationPeriodName);
    const std::string itemName =
        FormatText("%s%.*s_%04ld_vegper%s", p.directory.c_str(), static_cast<int>(p.stem.size()),
                   p.stem.c_str(), o.currentDate.year % 100, mean ? ".mit" : ".sum");
    WriteEntryGrid(o, index, vegetation, itemName, true, spread);
  }
  if (e.vegetationPeriodStarted == 1) {
    ForEachScopeCell(scope, [&](int row, int col, bool counts) {
      if (vegetation[row]) vegetation[row][col] = counts ? 0.0 : nodataValue;
    });
    e.vegetationPeriodStarted = 0;
  }
}

// The grid itself, by the ones digit; an empty name with written set stands for a time stamp.
struct OnesDigitWrite {
  bool written = false;
  std::string itemName;
};

OnesDigitWrite OnesDigitRule(const gridentry& e, const Timing& timing) {
  switch (e.onesDigit) {
  case 1:
    return {true, e.baseFileName};
  case 2:
    return {true, {}};
  case 3:
    return {timing.endReached, e.baseFileName};
  case 4:
    return {timing.endOfDay, e.baseFileName};
  case 5:
    return {timing.endOfDay, {}};
  case 6:
    return {timing.endOfMonth, {}};
  case 7:
    return {timing.endOfYear, {}};
  case 8:
    return {true, e.baseFileName + ".filled"};
  default:
    return {};
  }
}

// Minimum and maximum at the end date; the period grid at the end of its period (divided by the
// steps first for a mean), then cleared for the next period.
void PeriodOutput(modelobject& o, int index, gridentry& e, const Companions& c,
                  const CellScope& scope, const Timing& timing, bool spread) {
  if (timing.endReached) {
    if (c.minimum)
      WriteEntryGrid(o, index, c.minimum, SuffixedName(e.minimumName, ".min"), true, spread);
    if (c.maximum)
      WriteEntryGrid(o, index, c.maximum, SuffixedName(e.maximumName, ".max"), true, spread);
  }
  double** period = c.period;
  if (!period || e.tensDigit > 8 || !PeriodEnds(e.tensDigit, timing)) return;
  if (e.tensDigit >= 5) {
    const double steps = e.stepCount;
    ForEachScopeCell(scope, [&](int row, int col, bool counts) {
      if (counts && period[row]) period[row][col] /= steps;
    });
  }
  WriteEntryGrid(o, index, period, PeriodName(e, o.currentDate), true, spread);
  e.stepCount = 0.0;
  ForEachScopeCell(scope, [&](int row, int col, bool counts) {
    if (counts && period[row]) period[row][col] = 0.0;
  });
}

// One entry's output of the step, as far as its cell pass: what the pass and the writes after
// it need.
struct EntryOutput {
  modelobject* object = nullptr;
  int index = 0;
  gridentry* entry = nullptr;
  CellScope scope;
  Companions companions;
  bool spread = false;
  int noPeriodOutput = 0;
};

// The output of entry index up to its cell pass; none when the entry writes nothing.
std::optional<EntryOutput> StartOutput(modelobject& o, int index, int distributed,
                                       int noPeriodOutput) {
  if (!o.gridTable || index < 1 || index > kGridTableLimit) return std::nullopt;
  gridentry& e = o.gridTable[index];
  if (!e.HasOutput() || !e.data) return std::nullopt;

  e.stepCount += 1.0;
  EntryOutput out;
  out.object = &o;
  out.index = index;
  out.entry = &e;
  out.spread = distributed != 0;
  out.noPeriodOutput = noPeriodOutput;
  out.scope = ScopeOf(o, e, out.spread);
  ResolveVegetationGrids(o, e);
  out.companions = CompanionsOf(e);
  const Companions& c = out.companions;
  // The passes below change these grids: a file of the batch still to be written from one of
  // them is written first.
  if (o.writeBatch && o.writeBatch->Holds({e.data, c.period, c.minimum, c.maximum, c.vegetation}))
    o.writeBatch->Finish();
  return out;
}

// The output of the step after the cell pass: the vegetation period, the grid itself, the
// period grids and extremes.
void FinishOutput(EntryOutput& out) {
  modelobject& o = *out.object;
  gridentry& e = *out.entry;
  const Timing timing = TimingOf(o);
  VegetationPeriodOutput(o, out.index, e, out.companions.vegetation, out.scope, out.spread);

  OnesDigitWrite own = OnesDigitRule(e, timing);
  if (own.written && own.itemName.empty())
    own.itemName = StampedName(e, o.currentDate, std::string::npos);
  if (own.written) WriteEntryGrid(o, out.index, e.data, own.itemName, false, out.spread, true);
  const bool endCopy = e.onesDigit == 2 || (e.onesDigit >= 5 && e.onesDigit <= 8);
  if (endCopy && timing.endReached)
    WriteEntryGrid(o, out.index, e.data, e.baseFileName, false, out.spread, true);

  if (out.noPeriodOutput) return;
  PeriodOutput(o, out.index, e, out.companions, out.scope, timing, out.spread);
}

// Whether the cell passes of outputs may run in one loop ahead of the writes that follow each,
// told from the entries as they stand: no component collects its files in a batch, every
// vegetation-period grid is resolved, at least two entries accumulate, and no pass writes a
// grid that another entry's output reads or writes (its grid, its companions, the limits of
// the vegetation period; an entry handed over twice shares its companions with itself).
bool PassesTogether(const std::vector<modelobject::GridOutput>& outputs) {
  struct Entry {
    const gridentry* entry;
    Companions companions;
  };
  std::vector<Entry> entries;
  int passes = 0;
  for (const modelobject::GridOutput& g : outputs) {
    const modelobject& o = *g.object;
    if (o.writeBatch) return false;
    if (!o.gridTable || g.index < 1 || g.index > kGridTableLimit) continue;
    const gridentry& e = o.gridTable[g.index];
    if (!e.HasOutput() || !e.data) continue;
    if (e.thousandsDigit != 0 && !e.VegetationStart) return false;
    entries.push_back({&e, CompanionsOf(e)});
    if (Accumulates(entries.back().companions)) ++passes;
  }
  if (passes < 2) return false;
  auto written = [](const Entry& x) {
    const Companions& c = x.companions;
    return std::vector<double**>{c.stack ? x.entry->data : nullptr, c.period, c.minimum, c.maximum,
                                 c.vegetation};
  };
  for (std::size_t a = 0; a < entries.size(); ++a)
    for (std::size_t b = 0; b < entries.size(); ++b) {
      if (a == b) continue;
      std::vector<double**> touched = written(entries[b]);
      touched.insert(touched.end(), {entries[b].entry->data, entries[b].entry->VegetationStart,
                                     entries[b].entry->VegetationStop});
      for (double** w : written(entries[a]))
        for (double** t : touched)
          if (w && w == t) return false;
    }
  return true;
}

} // namespace

void modelobject::WriteGridOutput(int index, int distributed, int noPeriodOutput) {
  std::optional<EntryOutput> out = StartOutput(*this, index, distributed, noPeriodOutput);
  if (!out) return;
  AccumulateStep(*out->entry, out->companions, out->scope);
  FinishOutput(*out);
}

void modelobject::WriteGridOutputs(const std::vector<GridOutput>& outputs) {
  if (!PassesTogether(outputs)) {
    for (const GridOutput& g : outputs)
      g.object->modelobject::WriteGridOutput(g.index, g.distributed, g.noPeriodOutput);
    return;
  }
  // No start can fail now: the vegetation-period grids are resolved, and no batch waits.
  std::vector<EntryOutput> started;
  for (const GridOutput& g : outputs)
    if (std::optional<EntryOutput> out =
            StartOutput(*g.object, g.index, g.distributed, g.noPeriodOutput))
      started.push_back(*out);
  // Every row of an entry that accumulates, whole: each entry takes its own columns of a row.
  // Entries of one zone table share its column ranges: the loop then hands each thread the rows
  // the modules' loops gave it.
  torrix::CellSpan rows;
  bool any = false, sameRanges = true;
  for (const EntryOutput& out : started) {
    if (!Accumulates(out.companions)) continue;
    rows.firstRow = any ? std::min(rows.firstRow, out.scope.firstRow) : out.scope.firstRow;
    rows.lastRow = any ? std::max(rows.lastRow, out.scope.lastRow) : out.scope.lastRow;
    rows.ncols = std::max(rows.ncols, out.scope.ncols);
    sameRanges = sameRanges && (!any || out.scope.ranges == rows.ranges);
    rows.ranges = out.scope.ranges;
    any = true;
  }
  if (!sameRanges) rows.ranges = nullptr;
  torrix::ForEachRow(rows, [&started](int row, int, int) {
    for (const EntryOutput& out : started) {
      if (!Accumulates(out.companions) || row < out.scope.firstRow || row > out.scope.lastRow)
        continue;
      const torrix::ColumnRange columns = torrix::ColumnsOf(SpanOf(out.scope), row);
      if (columns.last >= columns.first)
        AccumulateRow(*out.entry, out.companions, out.scope, row, columns.first, columns.last);
    }
  });
  for (EntryOutput& out : started) {
    if (Accumulates(out.companions) && (out.entry->minimumFlag || out.entry->maximumFlag))
      out.entry->extremesStarted = 1;
    FinishOutput(out);
  }
}

void modelobject::WriteStackOutput(int index) {
  if (!gridTable || index < 1 || index > kGridTableLimit) return;
  gridentry& e = gridTable[index];
  if (e.onesDigit < 1 || e.onesDigit > 5 || !e.stack) return;
  const Timing timing = TimingOf(*this);
  const bool stamped = e.onesDigit == 2 || e.onesDigit == 5;
  bool written = false;
  switch (e.onesDigit) {
  case 1:
  case 2:
    written = true;
    break;
  case 3:
    written = timing.endReached;
    break;
  default: // 4, 5
    written = timing.endOfDay;
    break;
  }
  const bool endCopy = stamped && timing.endReached;
  if (!written && !endCopy) return;
  std::string itemName = e.baseFileName;
  if (written && stamped) itemName = StampedName(e, currentDate, 4);

  const int levels = e.levelCount;
  // Text stacks are written in round-trip precision; binary start-state stacks in doubles.
  const bool doublePrecision =
      gridFiles.WriteDoubleGrids || torrix::IsStartStateGrid(e.registryName);
  if (gridFiles.WriteAsciiGrids) {
    // Among several processes the rows stream through process 0 (core/gridfileio.h).
    if (processCount > 1) {
      const torrix::GridLayout layout = Layout();
      const torrix::GridFileContext context = FileContext();
      if (written)
        torrix::WriteTextStackTogether(layout, context, itemName.c_str(), e.stack, levels);
      if (endCopy)
        torrix::WriteTextStackTogether(layout, context, e.baseFileName.c_str(), e.stack, levels);
      return;
    }
    if (written) WriteStack(itemName.c_str(), e.stack, levels, true, doublePrecision);
    if (endCopy) WriteStack(e.baseFileName.c_str(), e.stack, levels, true, doublePrecision);
    return;
  }
  // Binary stacks are written by every process together; a single process may let them wait in
  // its batch, as nothing changes the stack before the step's writes are done.
  torrix::GridFileContext context = FileContext();
  context.batch = writeBatch;
  if (written)
    torrix::WriteStackFile(Layout(), context, itemName.c_str(), e.stack, levels, false,
                           doublePrecision);
  if (endCopy)
    torrix::WriteStackFile(Layout(), context, e.baseFileName.c_str(), e.stack, levels, false,
                           doublePrecision);
}

modelobject::WritesTogether::WritesTogether(modelobject& object) : object_(object) {
  if (object.processCount != 1 || object.writeBatch) return; // an outer one collects already
  batch_ = std::make_unique<torrix::WriteBatch>();
  object.writeBatch = batch_.get();
}

modelobject::WritesTogether::~WritesTogether() {
  if (batch_) object_.writeBatch = nullptr;
}

void modelobject::WritesTogether::Finish() {
  if (batch_) batch_->Finish();
}
