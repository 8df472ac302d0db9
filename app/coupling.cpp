// External coupling of defaultini: the [ExternalCoupling] section, the exchanged grids and the
// grids and statistics handed to the external model (see app/defltuzr.h). The wait for the
// external model and the model's own semaphore belong to the application (app/modapuzr.cpp).
#include "app/defltuzr.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/sectionreader.h"
#include "core/signals.h"
#include "core/statisticsregistry.h"
#include "core/stringtools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int kCouplingSectionCode = 10;
// The coupling's own code for a control file that cannot be opened (the set-up's is 28).
constexpr int kCouplingOpenCode = 14;
// Also used when the semaphore file cannot be deleted after the exchange.
constexpr int kExternalReadCode = 1001;
// Covers both ways of clearing a grid file away, renaming and deleting.
constexpr int kExternalRenameCode = 1002;
constexpr int kReadGridNameCode = 1003;
constexpr int kWriteGridNameCode = 1004;
constexpr int kStatisticNameCode = 1005;
constexpr int kSeveralProcessesCode = 1009;
constexpr std::size_t kWriteCodeLength = 49; // a write code holds at most 49 characters

const char* const kErrorHead = "-----------------error------------\n";
const char* const kPossibleReason =
    "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block";

// The next word of the file (blank-separated, across line ends); false at the end of the file
// or for a word longer than maxLength.
bool NextWord(FILE* file, std::string& word, std::size_t maxLength) {
  // A word that is too long is still read to its end before the function fails, and the caller's
  // string then holds it whole.
  word.clear();
  int c = std::fgetc(file);
  while (c != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r'))
    c = std::fgetc(file);
  while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
    word.push_back(static_cast<char>(c));
    c = std::fgetc(file);
  }
  // The separator goes back into the file, because SkipLine follows most items. If the line end
  // after the last word were consumed, SkipLine would swallow the next line.
  if (c != EOF) std::ungetc(c, file);
  return !word.empty() && word.size() <= maxLength;
}

bool NextInt(FILE* file, int& value) {
  std::string word;
  // The number may be followed by other characters in the same word: "12abc" gives 12 and "3.7"
  // gives 3. Without leading digits the value keeps its former content.
  return NextWord(file, word, modelobject::kMaxWordLength) &&
         std::sscanf(word.c_str(), "%d", &value) == 1;
}

bool NextLong(FILE* file, long& value) {
  std::string word;
  return NextWord(file, word, modelobject::kMaxWordLength) &&
         std::sscanf(word.c_str(), "%ld", &value) == 1;
}

void SkipLine(FILE* file) {
  std::string rest;
  torrix::ReadLine(file, rest);
}

bool StartsWith(const std::string& text, const char* prefix) {
  // A text shorter than the prefix compares as unequal, so it needs no length test.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Decides which rows collect values over the steps. A row with another write code hands over the
// values current at the hand-over.
bool IsAccumulated(const std::string& code) {
  return code == "Sum" || code == "Mean" || StartsWith(code, "SumTotal");
}

} // namespace

// Reads the section strictly in order: mode, semaphore and wait interval, coupling interval and
// time step, the three lists, and the semaphore the model writes. The rest of a line after its
// items is ignored. The mode stays 0 until the whole section has been read, so an absent or
// incomplete section does not switch the coupling on.
void defaultini::GetCouplingParameters() {
  coupling.couplingMode = 0;
  // The file stays open as the object's control file; the closing step closes it.
  torrix::ControlSection file(log, controlFileName, name, controlFile, {.code = kCouplingOpenCode});
  file.Keep();
  if (!FindSection("[ExternalCoupling]", false)) return;

  auto fail = [&](const char* item) {
    Fatal(std::string(kErrorHead) + item + name + kPossibleReason, kCouplingSectionCode);
  };
  int mode = 0;
  if (!NextInt(controlFile, mode)) {
    Fatal(std::string(kErrorHead) + "error reading coupling mode for " + name +
              "\npossible reason: parameter missing or a linefeed \nbefore the end of the "
              "parameter block\n",
          kCouplingSectionCode);
  }
  SkipLine(controlFile);
  // Comes before the process count is tested, so a section that is switched off does no harm in a
  // run with several processes; the rest of it is not read.
  if (mode == 0) return;
  if (processCount > 1)
    Fatal(std::string(kErrorHead) +
              "external coupling does not work when running in MPI mode with more than 1 "
              "instance (i.e. you should use the non-MPI-version)",
          kSeveralProcessesCode);

  // The accumulations of an earlier reading must be freed while the old write list still exists;
  // clearing the list first would lose their pointers.
  FreeCouplingGrids();
  if (!NextWord(controlFile, coupling.semaphoreFileName, kMaxWordLength))
    fail("error reading name of the external groundwater table grid for ");
  SkipLine(controlFile);
  if (!NextLong(controlFile, coupling.waitInterval))
    fail("error reading of wait interval for scanning for external gw table grid ");
  SkipLine(controlFile);
  std::string line;
  // The interval is the first character of the line, so a leading blank is an error, while "Day"
  // counts as D. The test for a zero character is needed because strchr also finds the terminator
  // of its string.
  if (!torrix::ReadLine(controlFile, line) || line.empty() ||
      std::strchr("IHDMY", line[0]) == nullptr || line[0] == '\0')
    fail("error reading Coupling Mode (I, H, D, M or Y) for external gw table grid ");
  coupling.couplingInterval = line[0];
  if (!NextInt(controlFile, coupling.externalTimeStep))
    fail("error reading time step of the external model (should be given in minutes after "
         "coupling mode) ");
  SkipLine(controlFile);

  int count = 0;
  if (!NextInt(controlFile, count) || count < 0)
    fail("error reading number of external grids to read in ");
  SkipLine(controlFile);
  // Rows are taken as they are read, so that a count larger than the section holds ends in
  // the missing-row error, never in an allocation of that size.
  coupling.couplingReads.clear();
  for (int i = 0; i < count; ++i) {
    CouplingReadGrid row;
    // NextWord crosses line ends, so an item missing from a row is taken from the next line, and
    // the error may only show up further down.
    if (!NextWord(controlFile, row.fileName, kMaxWordLength) ||
        !NextWord(controlFile, row.internalName, kMaxWordLength) ||
        !NextInt(controlFile, row.fillCode) || !NextInt(controlFile, row.renameCode))
      fail("error reading external (read) grid name/entity/fill code/rename code ");
    else
      SkipLine(controlFile);
    coupling.couplingReads.push_back(std::move(row));
  }

  // The count is reused for the three lists; 0 is valid and leaves a list empty.
  if (!NextInt(controlFile, count) || count < 0)
    fail("error reading number of external grids to write in ");
  SkipLine(controlFile);
  coupling.couplingWrites.clear();
  for (int i = 0; i < count; ++i) {
    CouplingWriteGrid row;
    if (!NextWord(controlFile, row.fileName, kMaxWordLength) ||
        !NextWord(controlFile, row.internalName, kMaxWordLength) ||
        !NextWord(controlFile, row.writeCode, kWriteCodeLength))
      fail("error reading external (write) grid name/entity/Writecode");
    else
      SkipLine(controlFile);
    coupling.couplingWrites.push_back(std::move(row));
  }

  if (!NextInt(controlFile, count) || count < 0)
    fail("error reading number of external Stats to write in ");
  SkipLine(controlFile);
  coupling.couplingStatistics.clear();
  for (int i = 0; i < count; ++i) {
    CouplingStatistic row;
    if (!NextWord(controlFile, row.fileName, kMaxWordLength) ||
        !NextWord(controlFile, row.entityName, kMaxWordLength) ||
        !NextWord(controlFile, row.writeCode, kWriteCodeLength))
      fail("error reading external (write) Statfile name/entity/writecode");
    else
      SkipLine(controlFile);
    coupling.couplingStatistics.push_back(std::move(row));
  }

  if (!NextWord(controlFile, coupling.informSemaphoreName, kMaxWordLength))
    fail("error reading semaphore file name for file to be written by torrix ");
  SkipLine(controlFile);
  // The content is a single word, as reading stops at the first blank.
  if (!NextWord(controlFile, coupling.informSemaphoreContent, kMaxWordLength))
    fail("error reading semaphore Content for file to be written by torrix ");
  SkipLine(controlFile);
  // Set last, when the items before it have been read.
  coupling.couplingMode = mode;

  for (CouplingWriteGrid& row : coupling.couplingWrites) {
    // Rows without accumulation keep null arrays; a null sum is what later tells
    // AccumulateCouplingStep and WriteExternalStatistics to use the grid directly.
    if (!IsAccumulated(row.writeCode)) continue;
    row.sum = AllocMatrix(1, nrows, 1, ncols, nrows);
    row.counts = AllocMatrix(1, nrows, 1, ncols, nrows);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        // Nodata outside the zones stays through the accumulation, since such cells are skipped
        // there, and so reaches the output grid.
        row.sum[r][c] = sharedGrids.zoneGrid[r][c] == nodata ? nodata : 0.0;
        row.counts[r][c] = 0.0;
      }
  }
}

// Needs the nrows and ncols of the allocation. The pointers are set to null, so a second call
// frees nothing twice.
void defaultini::FreeCouplingGrids() {
  for (CouplingWriteGrid& row : coupling.couplingWrites) {
    if (row.sum) FreeMatrix(row.sum, 1, nrows, 1, ncols);
    if (row.counts) FreeMatrix(row.counts, 1, nrows, 1, ncols);
    row.sum = row.counts = nullptr;
  }
}

// Ties the names of the control file to grids and statistics, so it must run after these have been
// entered and before the first accumulation or exchange. A name that is not found ends the run
// with a code of its own for read grids, write grids and statistics.
void defaultini::ResolveCouplingNames(statisticsregistry* registry, int capacity) {
  coupling.couplingRegistry = registry;
  coupling.couplingRegistryCapacity = capacity;
  for (CouplingReadGrid& row : coupling.couplingReads) {
    const int index = FindGrid(row.internalName.c_str(), false);
    if (index <= 0)
      Fatal(std::string(kErrorHead) + "error looking for internal grid to read from " +
                row.fileName + ", with internal name \"" + row.internalName +
                "\"\npossible reason: internal name of the grid is wrong (case sensitive!)",
            kReadGridNameCode);
    // A borrowed pointer, valid as long as the grid-table entry keeps this array.
    row.grid = gridTable[index].data;
  }
  for (CouplingWriteGrid& row : coupling.couplingWrites) {
    const int index = FindGrid(row.internalName.c_str(), false);
    if (index <= 0)
      Fatal(std::string(kErrorHead) + "error looking for internal grid to write to " +
                row.fileName + ", with internal name \"" + row.internalName +
                "\"\npossible reason: internal name of the grid is wrong (case sensitive!)",
            kWriteGridNameCode);
    row.grid = gridTable[index].data;
  }
  // Each statistic keeps the number of its registry record; the records themselves stay as
  // the statistics tables entered them.
  for (CouplingStatistic& row : coupling.couplingStatistics) {
    row.record = -1;
    // The search ends at the first match, at the capacity or at the first record without values,
    // which marks the end of the entries in use. A null registry finds nothing and leads to the
    // error below.
    for (int k = 0; registry && k < capacity && registry[k].currentValues && row.record < 0; ++k) {
      std::string label = registry[k].label ? *registry[k].label : std::string();
      // Names in the control file are single words, so the blanks of a label are compared as
      // underscores.
      for (char& c : label)
        if (c == ' ') c = '_';
      // A part of the label is enough: "air_temp" finds "air temperature". If several labels
      // contain the name, the first in the registry's order is taken.
      if (label.find(row.entityName) != std::string::npos) row.record = k;
    }
    if (row.record < 0)
      Fatal(std::string(kErrorHead) + "error looking for zonal statistic with internal name \"" +
                row.entityName +
                "\"\npossible reason: name of the statistic entity is wrong (case sensitive!)",
            kStatisticNameCode);
    const int columns = registry[row.record].columnCount;
    // Index 0 stays unused, as in the registry's columns, so columnCount elements hold the columns
    // 1 to columnCount - 1.
    row.sums.assign(static_cast<std::size_t>(columns > 0 ? columns : 0), 0.0);
    row.counts.assign(row.sums.size(), 0.0);
  }
}

// Takes in the grids one by one, clears each file away once it is read, and removes the semaphore
// file last. The semaphore thus stays in place until the whole set has been taken over.
void defaultini::ExchangeExternalGrids(long year, long month, long day, long hour) {
  for (CouplingReadGrid& row : coupling.couplingReads) {
    try {
      ReadGrid(row.fileName.c_str(), &row.grid,
               {.fillMode = row.fillCode,
                .verbose = true,
                .fillFromNeighbours = true,
                .keepWhole = true,
                .haloRows = true});
    } catch (int) {
      // The reader's own error code is replaced by the coupling's code, with the name of the
      // external file.
      Fatal("error reading external grid " + row.fileName, kExternalReadCode);
    }
    // The reader took the name under the initial-state directory; so does the clean-up.
    std::string file = row.fileName;
    // Expands a copy, so that the row keeps the name as given for the next exchange.
    ExpandFileName(gridFiles.InitialStateDirectory, file);
    // Code 1 keeps the file under a new name and 0 deletes it; with another value it stays where
    // it is.
    if (row.renameCode == 1) {
      // With the date 2001-3-7, hour 5 and a clock of 120000, "gw.grd" becomes
      // "gw.grd_2001_03_07_05_120000". The clock value helps to tell apart exchanges within the
      // same hour.
      const std::string renamed =
          torrix::FormatText("%s_%.4ld_%.2ld_%.2ld_%.2ld_%ld", file.c_str(), year, month, day, hour,
                             static_cast<long>(std::clock()));
      if (std::rename(file.c_str(), renamed.c_str()) != 0)
        Fatal("error renaming external grid " + file + " nach " + renamed, kExternalRenameCode);
    } else if (row.renameCode == 0) {
      if (std::remove(file.c_str()) != 0)
        Fatal("error deleting external grid " + file, kExternalRenameCode);
    }
  }
  if (std::remove(coupling.semaphoreFileName.c_str()) != 0)
    Fatal("error deleting semaphore file " + coupling.semaphoreFileName, kExternalReadCode);
}

// Looks for the exact name in the read list and does not consider the coupling mode.
bool defaultini::HasExternalGWTable() {
  for (const CouplingReadGrid& row : coupling.couplingReads)
    if (row.internalName == "GWTableExtern") return true;
  return false;
}

void defaultini::AccumulateCouplingStep() {
  for (CouplingWriteGrid& row : coupling.couplingWrites) {
    if (!row.sum || !row.grid) continue;
    for (int r = 1; r <= nrows; ++r) {
      const double* zone = sharedGrids.zoneGrid[r];
      const double* value = row.grid[r];
      double* sum = row.sum[r];
      double* count = row.counts[r];
      for (int c = 1; c <= ncols; ++c) {
        // A nodata step is left out of both sum and count, so a mean covers the valid steps only:
        // 2, nodata and 4 give the sum 6, the count 2 and the mean 3.
        if (zone[c] == nodata || value[c] == nodata) continue;
        sum[c] += value[c];
        count[c] += 1.0;
      }
    }
  }
  for (CouplingStatistic& row : coupling.couplingStatistics) {
    if (!IsAccumulated(row.writeCode) || row.record < 0) continue;
    const statisticsregistry& record = coupling.couplingRegistry[row.record];
    if (!record.currentValues) continue;
    // Bounded by the present column count and by the size fixed in ResolveCouplingNames, as the
    // registry belongs to others and the sums do not grow with it.
    for (int j = 1; j < record.columnCount && j < static_cast<int>(row.sums.size()); ++j) {
      const double value = record.currentValues[j];
      if (value == nodata) continue;
      row.sums[static_cast<std::size_t>(j)] += value;
      row.counts[static_cast<std::size_t>(j)] += 1.0;
    }
  }
}

// For steps without a hand-over. WriteExternalStatistics adds its own step, so calling both for
// one step would count its values twice.
void defaultini::AccumulateExternalWriteGrids() {
  AccumulateCouplingStep();
  ++coupling.couplingStepCounter;
}

// Adds the current step, writes the grids, then the statistics, and finally starts a new period.
// Sum and Mean begin again after a hand-over, while the SumTotal codes are not reset here and run
// on over the periods. An error on the way leaves the grid sums as they are, since these are reset
// last.
void defaultini::WriteExternalStatistics(int day, int month, int year, bool dayEnded,
                                         bool monthEnded, bool yearEnded) {
  ++coupling.couplingStepCounter;
  AccumulateCouplingStep();

  for (CouplingWriteGrid& row : coupling.couplingWrites) {
    if (!row.sum) {
      WriteGrid(row.fileName.c_str(), row.grid, gridFiles.WriteAsciiGrids,
                gridFiles.WriteDoubleGrids);
      continue;
    }
    // A cell without any value in the period has no sum or mean either.
    const bool mean = row.writeCode == "Mean";
    double** output = AllocMatrix(1, nrows, 1, ncols, nrows);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        const double n = row.counts[r][c];
        // The test for n = 0 also keeps the mean from dividing by zero.
        output[r][c] = (row.sum[r][c] == nodata || n == 0.0) ? nodata
                       : mean                                ? row.sum[r][c] / n
                                                             : row.sum[r][c];
      }
    try {
      WriteGrid(row.fileName.c_str(), output, gridFiles.WriteAsciiGrids,
                gridFiles.WriteDoubleGrids);
      const std::string& code = row.writeCode;
      // The prefix of the period files belongs in front of the file name, not the directory:
      // "out/gw.grd" gives "out/SumTotal_EndOf_Day_2001_03_07_gw.grd".
      const std::size_t slash = row.fileName.find_last_of("/\\");
      const std::string directory =
          slash == std::string::npos ? std::string() : row.fileName.substr(0, slash + 1);
      const std::string base =
          slash == std::string::npos ? row.fileName : row.fileName.substr(slash + 1);
      // By its prefix this also takes SumTotal_DM and SumTotal_DMY.
      if (dayEnded && StartsWith(code, "SumTotal_D"))
        WriteGrid(torrix::FormatText("%sSumTotal_EndOf_Day_%.04d_%.02d_%.02d_%s", directory.c_str(),
                                     year, month, day, base.c_str())
                      .c_str(),
                  output, gridFiles.WriteAsciiGrids, gridFiles.WriteDoubleGrids);
      // Takes SumTotal_M, SumTotal_MY, SumTotal_DM and SumTotal_DMY. The file holds the running
      // total at the end of the month, not the sum of that month.
      if (monthEnded && (StartsWith(code, "SumTotal_M") || StartsWith(code, "SumTotal_DM")))
        WriteGrid(torrix::FormatText("%sSumTotal_EndOf_Month_%.04d_%.02d_%s", directory.c_str(),
                                     year, month, base.c_str())
                      .c_str(),
                  output, gridFiles.WriteAsciiGrids, gridFiles.WriteDoubleGrids);
      if (yearEnded && (code == "SumTotal_Y" || code == "SumTotal_MY" || code == "SumTotal_DMY"))
        WriteGrid(torrix::FormatText("%sSumTotal_EndOf_Year_%.04d_%s", directory.c_str(), year,
                                     base.c_str())
                      .c_str(),
                  output, gridFiles.WriteAsciiGrids, gridFiles.WriteDoubleGrids);
    } catch (int) {
      // The output array is local to this row and must be freed before the error leaves the loop.
      FreeMatrix(output, 1, nrows, 1, ncols);
      throw;
    }
    FreeMatrix(output, 1, nrows, 1, ncols);
  }

  // A Ctrl-C while the partner's files are written is answered at the next step.
  torrix::SigintHold hold;
  for (CouplingStatistic& row : coupling.couplingStatistics) {
    const statisticsregistry& record = coupling.couplingRegistry[row.record];
    if (!record.currentValues)
      Fatal("the zonal statistic \"" + row.entityName + "\" for " + row.fileName +
                " is no longer available",
            kStatisticNameCode);
    FILE* file = std::fopen(row.fileName.c_str(), "w");
    if (!file) WriteError(row.fileName.c_str(), 1);
    const std::string label = record.label ? *record.label : std::string();
    // Holds the result of the latest fprintf; a negative value stops the output, and the error is
    // raised only after the file has been closed.
    int written = 0;
    // A label of more than 100 characters is cut to 100 and marked with dots.
    if (label.size() >= 101)
      written = std::fprintf(file, "%s...; %d Gebiete\n", label.substr(0, 100).c_str(),
                             zoneTable.zoneCount);
    else
      written = std::fprintf(file, "%s; %d zones\n", label.c_str(), zoneTable.zoneCount);
    const bool mean = row.writeCode == "Mean";
    const bool accumulated = IsAccumulated(row.writeCode);
    for (int j = 1; written >= 0 && j < record.columnCount; ++j) {
      const std::size_t k = static_cast<std::size_t>(j);
      double value = record.currentValues[j];
      // A column without a counted step gives nodata; a column beyond the collected ones keeps its
      // current value.
      if (accumulated && k < row.sums.size())
        value = row.counts[k] == 0.0 ? nodata : mean ? row.sums[k] / row.counts[k] : row.sums[k];
      written = std::fprintf(
          file, "%llu\t%g\n",
          static_cast<unsigned long long>(record.zoneCodes ? record.zoneCodes[j] : 0), value);
    }
    // Buffered output may fail only on closing, so the result of fclose counts as a write error
    // too.
    const bool closed = std::fclose(file) == 0;
    if (written < 0 || !closed) WriteError(row.fileName.c_str(), 2);
    if (row.writeCode == "Sum" || row.writeCode == "Mean") {
      std::fill(row.sums.begin(), row.sums.end(), 0.0);
      std::fill(row.counts.begin(), row.counts.end(), 0.0);
    }
  }

  // Grid sums return to their state after GetCouplingParameters: nodata outside the zones and 0
  // inside.
  for (CouplingWriteGrid& row : coupling.couplingWrites) {
    if (!row.sum || !(row.writeCode == "Sum" || row.writeCode == "Mean")) continue;
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        row.sum[r][c] = sharedGrids.zoneGrid[r][c] == nodata ? nodata : 0.0;
        row.counts[r][c] = 0.0;
      }
  }
  coupling.couplingStepCounter = 0;
}
