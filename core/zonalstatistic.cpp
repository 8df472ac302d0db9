// zonalstatistic and routstatistic: the per-zone sums of a step, their rows buffered and written,
// the sums across processes, the table headers and the goodness-of-fit blocks of the routing.
#include "core/zonalstatistic.h"

#include "core/diagstream.h"
#include "core/modelobject.h"
#include "core/outputbuffer.h"
#include "core/procexchange.h"
#include "core/signals.h"
#include "core/statisticsregistry.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

namespace {

// The three codes are thrown as plain int values, so a handler has to catch int.
constexpr int kOpenCode = 15;
constexpr int kCloseCode = 16;
constexpr int kWriteCode = 18;
constexpr const char* kBlockRule = "----------------------\n";

// Releases a vector's memory, not only its elements.
template <class T> void Release(std::vector<T>& v) {
  // Swapping with an empty temporary gives the memory back at once, whereas clear() would keep the
  // capacity.
  std::vector<T>().swap(v);
}

} // namespace

// No exception leaves the body: a failure ends in fail(), which leaves an object with kind_ -1, so
// the operations that test kind_ return at once. The caller has to look at *err or Valid().
zonalstatistic::zonalstatistic(int* err, diagstream* log, statisticsregistry* /*registry*/,
                               int /*capacity*/, double** cellWeights, int nrows, int ncols,
                               zonerecord* zones, int zoneCount, int statisticsCode, int precision,
                               const std::string& fileName, const std::string& directory,
                               int listCount, const int* outputList)
    : log_(log), process_(torrix::px::Rank()) {
  if (err) *err = 0;
  // Here kind_ keeps its initial -1, so the table counts as valid but is off, and no buffer is
  // allocated.
  if (statisticsCode < 1001) {
    valid_ = true;
    return;
  }
  auto fail = [&] {
    valid_ = false;
    kind_ = -1;
    if (err) *err = 1;
  };
  // The kinds are 1 to 6; a code of a kind beyond them is a typing error, not a table.
  if (statisticsCode >= 7000) {
    *log_ << "FATAL: the statistics code " << statisticsCode << " of the table " << fileName
          << " has no kind " << statisticsCode / 1000
          << ": the codes are 1000 or less (no table) or 1001 to 6999, the thousands giving the "
             "kind (1 basin mean, 2 zone means, 3 basin sum, 4 zone sums, 5 listed zones' means, "
             "6 listed zones' sums) and the rest the steps per row"
          << "[end-entry]";
    fail();
    return;
  }
  try {
    zones_ = zones;
    zoneCount_ = std::max(zoneCount, 0);
    cellWeights_ = cellWeights;
    nrows_ = nrows;
    ncols_ = ncols;
    precision_ = precision;
    // Code 2024 gives kind 2 and 24 steps per row; 5001 gives kind 5 and a row every step.
    kind_ = statisticsCode / 1000;
    stepsPerRow_ = statisticsCode % 1000;
    // The list is cut to the number of zones: 12 codes for 8 zones leave the first 8. Without a
    // list kinds 5 and 6 show the total alone.
    listed_ = outputList ? std::max(std::min(zoneCount_, listCount), 0) : 0;
    directory_ = directory;
    fileName_ = fileName;
    if (!directory_.empty()) modelobject::ExpandFileName(directory_, fileName_);
    // Missing zone records are reported through *err only, without a message.
    if (!zones_) {
      fail();
      return;
    }

    // The lists count from 1 as the zones do, hence one element more; index 0 stays unused.
    listCodes_.assign(static_cast<std::size_t>(listed_) + 1, 0);
    listedIndex_.assign(static_cast<std::size_t>(listed_) + 1, 0);
    for (int k = 1; k <= listed_; ++k) {
      listCodes_[k] = outputList[k];
      int found = 0;
      // The search may begin at k because both lists ascend: with distinct codes, the k-th listed
      // one cannot stand before zone k. For zones 1, 4, 7, 9 and the list 4, 9, the first search
      // ends at zone 2 and the second, starting at 2, at zone 4.
      for (int i = k; i <= zoneCount_ && found == 0; ++i)
        if (zones_[i].zonenwert == static_cast<double>(outputList[k])) found = i;
      if (found == 0) {
        *log_ << "\n\n ------ error ------\n\n there is a code in the output list which no zone "
                 "exists for ("
              << outputList[k] << ")"
              << "[end-entry]";
        fail();
        return;
      }
      listedIndex_[k] = found;
    }

    long slots = 2; // value slots of a row: the zone columns and the total
    switch (kind_) {
    case 2:
    case 4:
      slots = zoneCount_ + 1;
      break;
    case 5:
    case 6:
      slots = listed_ + 1;
      break;
    default:
      break;
    }
    capacity_ = torrix::TableBufferRows(slots);
    columnCount_ = static_cast<int>(slots);
    // Index 0 of a row is unused. Kind 2 with 5 zones has 6 slots and so 7 elements: zones at 1 to
    // 5, the total at 6. Kinds 1 and 3 need only the unused element and the total.
    rowSlots_ = static_cast<std::size_t>(kind_ == 1 || kind_ == 3 ? 2 : slots + 1);
    // The buffer's pages are touched only as rows are stored: a run shorter than the buffer
    // never maps the rest (each row is cleared when it starts).
    rowDates_ = std::make_unique_for_overwrite<RowDate[]>(static_cast<std::size_t>(capacity_) + 1);
    rowValues_ = std::make_unique_for_overwrite<double[]>(
        (static_cast<std::size_t>(capacity_) + 1) * rowSlots_);
    currentValues_.assign(rowSlots_, 0.0);
    spareValues_.assign(rowSlots_, 0.0);
    areaShares_.assign(rowSlots_, 0.0);
    zoneCodes_.assign(rowSlots_, 0);
    direct_.assign(static_cast<std::size_t>(zoneCount_) + 1, zonerecord{});

    // The records belong to the module, whose array must reach index zoneCount_; the table starts
    // from zero whatever they held.
    for (int i = 0; i <= zoneCount_; ++i)
      zones_[i].n = zones_[i].sx = zones_[i].RelCellSum = 0.0;

    // Only a period of two or more steps has sums to keep from one step to the next, because
    // ResetSums clears the zone records at every step.
    if (stepsPerRow_ >= 2) {
      try {
        carriedN_.assign(static_cast<std::size_t>(zoneCount_) + 1, 0.0);
        carriedSx_.assign(static_cast<std::size_t>(zoneCount_) + 1, 0.0);
        carriedRel_.assign(static_cast<std::size_t>(zoneCount_) + 1, 0.0);
      } catch (const std::bad_alloc&) {
        *log_ << "FATAL: no free memory in zonalstatistik::zonalstatistik "
              << "[end-entry]";
        fail();
        return;
      }
    }
    valid_ = true;
  } catch (...) {
    fail();
  }
}

// Only the file handle is closed here. Rows still buffered are not written and registry records
// are not cleared; both are the work of Free, which must run first.
zonalstatistic::~zonalstatistic() {
  if (file_) std::fclose(file_);
}

void zonalstatistic::Open(const char* mode) {
  // A file left open is closed first, so that its handle is not lost when file_ is overwritten.
  if (file_) std::fclose(file_);
  file_ = std::fopen(fileName_.c_str(), mode);
  if (!file_) {
    *log_ << "FATAL: error opening \n" << fileName_ << "[end-entry]";
    throw kOpenCode;
  }
}

void zonalstatistic::Close() {
  if (!file_) return;
  std::FILE* file = file_;
  // file_ is emptied before fclose because the stream is gone even when closing fails; the
  // destructor would otherwise close it a second time.
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    *log_ << "FATAL: cannot close " << fileName_ << "[end-entry]";
    throw kCloseCode;
  }
}

void zonalstatistic::WriteFailed(int marker) {
  // The file is closed before the throw and its result ignored, as the write error is the one to
  // report. The markers are 1 for buffered rows, 2 for the header and 3 for the goodness-of-fit
  // blocks.
  if (file_) std::fclose(file_);
  file_ = nullptr;
  *log_ << "FATAL: write error " << fileName_ << " ! (" << marker << ")"
        << "[end-entry]";
  throw kWriteCode;
}

void zonalstatistic::PrintValue(std::FILE* file, double value, int precision) const {
  // With precision 3 the value 1.23456 is written as 1.235; with 99 it is written with six
  // significant digits, as 1.23456.
  if (precision > 98)
    std::fprintf(file, "\t%.6g", value);
  else
    std::fprintf(file, "\t%.*f", precision, value);
}

void zonalstatistic::FlushBuffers() {
  if (kind_ <= 0 || rowsBuffered_ <= 0 || !valid_) return;
  torrix::SigintHold hold;
  // Appending keeps the header and the rows of earlier flushes; the file is open only for the
  // length of this call.
  Open("a+");
  long valuesPerRow = 0;
  for (long row = 1; row <= rowsBuffered_; ++row) {
    const RowDate& d = rowDates_[static_cast<std::size_t>(row)];
    std::fprintf(file_, "%2ld\t%2ld\t%2ld\t%2ld", d.year, d.month, d.day, d.hour);
    const double* values = rowValues_.get() + static_cast<std::size_t>(row) * rowSlots_;
    // The row's own count decides, not rowSlots_: rows of the routing have no total, and their
    // last slot must not be printed.
    for (long k = 1; k <= d.columns; ++k)
      PrintValue(file_, values[k], precision_);
    std::fputc('\n', file_);
    valuesPerRow = std::max(valuesPerRow, d.columns);
  }
  // The results of the single prints are not tested; ferror finds their failures here. Flushing
  // before Close makes a full disk a write error, code 18, rather than a close error.
  if (std::fflush(file_) != 0 || std::ferror(file_)) WriteFailed(1);
  Close();
  torrix::AnnounceTableWrite(*log_, fileName_, rowsBuffered_, valuesPerRow);
  // The count falls to zero only after everything succeeded, so an exception above leaves the rows
  // in the buffer.
  rowsBuffered_ = 0;
}

// Two cells with values 4 and 8 and relative areas 0.25 and 0.75, each of weight 1, give sx = 1 +
// 6 = 7 and RelCellSum = 1, hence the zone value 7. Without areas they give 12 / 2 = 6.
void zonalstatistic::AddValue(int row, int col, int zone, double value, double weight) {
  if (kind_ <= 0 || zone < 0 || zone > zoneCount_) return;
  const double* weights = nullptr;
  if (cellWeights_ && row >= 1 && row <= nrows_ && col >= 1 && col <= ncols_)
    weights = cellWeights_[row];
  // A cell outside the weight grid, or a table without one, takes the nodata value and thereby the
  // branch that weights by weight alone.
  const double r = weights ? weights[col] : nodata_;
  // The same sums go into the zone record and into direct_, which keeps the share of AddValue
  // separate from that of AddGrid for the combination over processes.
  for (zonerecord* z : {&zones_[zone], &direct_[static_cast<std::size_t>(zone)]}) {
    z->n += weight;
    if (r > nodata_) {
      z->RelCellSum += r * weight;
      z->sx += value * r * weight;
    } else {
      z->RelCellSum += weight;
      z->sx += value * weight;
    }
  }
}

void zonalstatistic::ResetSums() {
  if (kind_ <= 0) return;
  // EndStep compares this count with the steps per row, so ResetSums must run exactly once per
  // step. The carried sums are left alone here: they hold the earlier steps of the period.
  ++stepCounter_;
  for (int i = 0; i <= zoneCount_; ++i)
    zones_[i].n = zones_[i].sx = zones_[i].RelCellSum = 0.0;
  std::fill(direct_.begin(), direct_.end(), zonerecord{});
  pending_.clear();
  gridCalls_ = 0;
}

void zonalstatistic::MPIReduce(long year, long month, long day, long hour, int reduce) {
  if (kind_ <= 0) return;
  // The combination has to come before pending_ and gridCalls_ are cleared, since the packed runs
  // are its input.
  if (reduce > 0 && torrix::px::Size() > 1) CombineProcesses();
  pending_.clear();
  gridCalls_ = 0;
  // Rows are formed and buffered on process 0 alone; the others have done their part with the
  // reduction.
  if (process_ != 0) return;
  EndStep(year, month, day, hour, true);
}

// Take 3 steps per row and a zone with weights 2 in each step and sx 4, 6 and 8. A mean kind
// carries both sums and gives 18 / 6 = 3; a sum kind carries sx alone and gives 18 / 2 = 9, which
// is 2 + 3 + 4, the sum of the step means.
bool zonalstatistic::EndStep(long year, long month, long day, long hour, bool withTotal) {
  const bool carrying = stepsPerRow_ >= 2;
  // These are the mean kinds, whose divisor must grow with the period; the sum kinds keep the
  // weights of the current step.
  const bool carryAll = kind_ == 1 || kind_ == 2 || kind_ == 5;
  if (carrying)
    for (int i = 0; i <= zoneCount_; ++i) {
      zones_[i].sx += carriedSx_[i];
      if (carryAll) {
        zones_[i].n += carriedN_[i];
        zones_[i].RelCellSum += carriedRel_[i];
      }
    }

  // With 0 steps per row this never holds once ResetSums has counted a step, as the count is then
  // at least 1.
  const bool rowStarted = stepCounter_ == stepsPerRow_;
  double* values = nullptr;
  if (rowStarted) {
    if (rowsBuffered_ >= capacity_) FlushBuffers(); // only after a failed write
    ++rowsBuffered_;
    RowDate& d = rowDates_[static_cast<std::size_t>(rowsBuffered_)];
    d = RowDate{year, month, day, hour, 0};
    // The date is written in place because WriteHeader handed this array's address to the
    // registry.
    lastRowDate_[0] = year;
    lastRowDate_[1] = month;
    lastRowDate_[2] = day;
    lastRowDate_[3] = hour;
    columnsFilled_ = 0;
    values = rowValues_.get() + static_cast<std::size_t>(rowsBuffered_) * rowSlots_;
    // The buffer was allocated without initialisation, so slots that no column fills would
    // otherwise hold arbitrary values.
    std::fill_n(values, rowSlots_, 0.0);
  }

  double basinSx = 0.0, basinRel = 0.0;
  int next = 1; // next code of the output list
  // One pass serves the listed kinds too, because zones and listed codes both ascend: next moves
  // on only when its code is met. Record 0 stays out of the columns and of the basin total.
  for (int i = 1; i <= zoneCount_; ++i) {
    const zonerecord& z = zones_[i];
    const double value = z.n > 0.0 && z.RelCellSum != 0.0 ? z.sx / z.RelCellSum : 0.0;
    // The total is formed from the sums, not from the zone values: zones with sx 10 over 5 and sx
    // 3 over 1 have the values 2 and 3, but the total is 13 / 6, about 2.17, not 2.5.
    basinSx += z.sx;
    basinRel += z.RelCellSum;
    if (!values) continue;
    if (kind_ == 2 || kind_ == 4) {
      values[++columnsFilled_] = value;
    } else if ((kind_ == 5 || kind_ == 6) && next <= listed_ &&
               z.zonenwert == static_cast<double>(listCodes_[next])) {
      values[++columnsFilled_] = value;
      ++next;
    }
  }
  const double total = basinRel > 0.0 ? basinSx / basinRel : 0.0;

  if (carrying)
    for (int i = 0; i <= zoneCount_; ++i) {
      // The zone records already include what was carried in, so the sums are replaced; adding
      // them would count earlier steps twice.
      carriedN_[i] = zones_[i].n;
      carriedSx_[i] = zones_[i].sx;
      carriedRel_[i] = zones_[i].RelCellSum;
    }
  // Within a period the step ends here, after its sums were saved for the next one.
  if (!values) return false;

  if (withTotal) values[++columnsFilled_] = total;
  rowDates_[static_cast<std::size_t>(rowsBuffered_)].columns = columnsFilled_;
  // The registry refers to currentValues_, not to the row buffer, whose rows are overwritten after
  // a flush.
  std::copy(values, values + rowSlots_, currentValues_.begin());
  // The period is complete, so the sums just saved are dropped and the next row starts from
  // nothing.
  if (carrying) {
    std::fill(carriedN_.begin(), carriedN_.end(), 0.0);
    std::fill(carriedSx_.begin(), carriedSx_.end(), 0.0);
    std::fill(carriedRel_.begin(), carriedRel_.end(), 0.0);
  }
  stepCounter_ = 0;
  // Flushing as soon as the last row is filled leaves room for the next row.
  if (rowsBuffered_ >= capacity_) FlushBuffers();
  return true;
}

// The entries are indices into zones_, not codes: with zones 1, 4 and 9 and the list 4, 9 the
// result is 2, 3.
std::vector<int> zonalstatistic::ColumnZones() const {
  std::vector<int> columns;
  if (kind_ == 2 || kind_ == 4)
    for (int i = 1; i <= zoneCount_; ++i)
      columns.push_back(i);
  else if (kind_ == 5 || kind_ == 6)
    for (int k = 1; k <= listed_; ++k)
      columns.push_back(listedIndex_[k]);
  return columns;
}

void zonalstatistic::Enter(statisticsregistry* registry, int capacity, int& index, int columnCount,
                           const long* date, double* current, double* spare, const double* shares,
                           const std::string* label, const std::uint64_t* codes) {
  // The index is set to -1 first, so that after a failed entry Leave finds nothing to clear.
  index = -1;
  // A record without current values counts as free. A null registry skips the search and ends in
  // the warning; the table itself goes on working.
  for (int k = 0; registry && k < capacity && index < 0; ++k)
    if (!registry[k].currentValues) index = k;
  if (index < 0) {
    *log_ << "WARNING: no free record in the statistics registry (capacity " << capacity << ") for "
          << *label << " (" << fileName_ << "); the external coupling cannot find this table"
          << "[end-entry]";
    return;
  }
  registry_ = registry;
  registry[index] = statisticsregistry{date, columnCount, current, spare, shares, label, codes};
}

void zonalstatistic::Leave(int index, const double* values) {
  if (!registry_ || index < 0) return;
  // A record may have been copied elsewhere (the coupling does); clear it only while it still
  // points at this table.
  if (registry_[index].currentValues == values) registry_[index] = statisticsregistry{};
}

void zonalstatistic::WriteHeaderLines(const std::vector<int>& columns, const double* shares,
                                      bool withTotal) {
  std::fprintf(file_, "YY\tMM\tDD\tHH");
  for (int zone : columns)
    std::fprintf(file_, "\t\"%.0lf\"", zones_[zone].zonenwert);
  std::fputs(withTotal ? "\ttot_average\n" : "\n", file_);
  std::fprintf(file_, "%s\n", label_.c_str());
  std::fprintf(file_, "--\t--\t--\t--");
  for (std::size_t k = 1; k <= columns.size(); ++k)
    std::fprintf(file_, "\t%.7lf", shares[k]);
  std::fputs(withTotal ? "\t1.0000\n" : "\n", file_);
  if (std::fflush(file_) != 0 || std::ferror(file_)) WriteFailed(2);
}

int zonalstatistic::WriteHeader(const std::string& name1, const std::string& name2,
                                statisticsregistry* registry, int capacity) {
  if (kind_ <= 0 || process_ != 0) return -1;
  torrix::SigintHold hold;
  // This mode empties an existing file, so the header must be written before the first flush,
  // which appends.
  Open("wt");
  label_ = name1 + "_submodel:" + name2;

  const std::vector<int> columns = ColumnZones();
  std::size_t k = 1;
  for (int zone : columns) {
    areaShares_[k] = zones_[zone].rel;
    // The code is stored as a double in the zone record and becomes an integer for the registry.
    zoneCodes_[k] = static_cast<std::uint64_t>(zones_[zone].zonenwert);
    ++k;
  }
  areaShares_[k] = 1.0; // the total
  zoneCodes_[k] = 0;
  // The registry receives the addresses of these arrays, so they must not be resized while the
  // record stands; Free clears the record before it releases them.
  Enter(registry, capacity, registryIndex_, columnCount_, lastRowDate_, currentValues_.data(),
        spareValues_.data(), areaShares_.data(), &label_, zoneCodes_.data());
  WriteHeaderLines(columns, areaShares_.data(), true);
  Close();
  return registryIndex_;
}

// The order matters: rows are written while their buffer exists, and the registry record is
// cleared while currentValues_ still has the address that Leave compares. When the flush throws,
// nothing has been released. Afterwards kind_ is -1 and a second call has no effect.
void zonalstatistic::Free() {
  if (kind_ > 0 && valid_ && rowsBuffered_ > 0) FlushBuffers();
  Leave(registryIndex_, currentValues_.data());
  registryIndex_ = -1;
  kind_ = -1;
  rowsBuffered_ = 0;
  rowDates_.reset();
  rowValues_.reset();
  Release(currentValues_);
  Release(spareValues_);
  Release(areaShares_);
  Release(zoneCodes_);
  Release(listCodes_);
  Release(listedIndex_);
  Release(carriedN_);
  Release(carriedSx_);
  Release(carriedRel_);
  Release(direct_);
  Release(rowRuns_);
  Release(pending_);
  label_.clear();
}

// --- routstatistic ---------------------------------------------------------------------------

routstatistic::routstatistic(int* err, diagstream* log, statisticsregistry* registry, int capacity,
                             double** cellWeights, int nrows, int ncols, zonerecord* zones,
                             int zoneCount, const double* zoneValues, int statisticsCode,
                             int precision, const std::string& fileName,
                             const std::string& directory, int listCount, const int* outputList)
    : zonalstatistic(err, log, registry, capacity, cellWeights, nrows, ncols, zones, zoneCount,
                     statisticsCode, precision, fileName, directory, listCount, outputList) {
  // The base constructor has run already; when it failed or the table is off, there is nothing to
  // size here.
  if (statisticsCode <= 1000 || !valid_) return;
  try {
    if (zoneValues)
      zoneValues_.assign(zoneValues, zoneValues + zoneCount_ + 1);
    else
      zoneValues_.assign(static_cast<std::size_t>(zoneCount_) + 1, 0.0);
    // Without a total column the table shows one value less per row than the base; readers of
    // the registry take every zone column.
    const std::size_t zoneColumns = ColumnZones().size();
    columnCount_ = static_cast<int>(zoneColumns) + 1;
    observedColumnCount_ = columnCount_;
    // The observed arrays have the row layout of the base, so one column number fits both the
    // table's values and the observed ones.
    observedValues_.assign(rowSlots_, 0.0);
    observedSpare_.assign(rowSlots_, 0.0);
    observedShares_.assign(rowSlots_, 0.0);
    observedCodes_.assign(rowSlots_, 0);
  } catch (...) {
    // The same state as after a failure in the base constructor: off, and reported through *err.
    valid_ = false;
    kind_ = -1;
    if (err) *err = 1;
  }
}

int routstatistic::WriteHeader(const std::string& name1, const std::string& name2,
                               statisticsregistry* registry, int capacity) {
  // Process 0 alone writes the file, as for every statistics table.
  if (kind_ <= 0 || process_ != 0) return -1;
  torrix::SigintHold hold;
  Open("wt");
  label_ = name1 + "_submodel:" + name2;

  const std::vector<int> columns = ColumnZones();
  std::size_t k = 1;
  for (int zone : columns) {
    areaShares_[k] = zones_[zone].rel;
    // The construction values go to the second record and to the third header line, while the
    // first record keeps the zones' area shares.
    observedShares_[k] = zoneValues_[static_cast<std::size_t>(zone)];
    zoneCodes_[k] = observedCodes_[k] = static_cast<std::uint64_t>(zones_[zone].zonenwert);
    ++k;
  }
  Enter(registry, capacity, registryIndex_, columnCount_, lastRowDate_, currentValues_.data(),
        spareValues_.data(), areaShares_.data(), &label_, zoneCodes_.data());
  // The second record is searched after the first was taken, so it gets a later free place. When
  // none is left, observedIndex_ is -1 and a warning is written, but the table is still usable.
  Enter(registry, capacity, observedIndex_, observedColumnCount_, observedDate_,
        observedValues_.data(), observedSpare_.data(), observedShares_.data(), &observedLabel_,
        observedCodes_.data());
  WriteHeaderLines(columns, observedShares_.data(), false);
  Close();
  return registryIndex_;
}

void routstatistic::Free() {
  // The observed record must be cleared before its values are released, for Leave compares their
  // address. The base part comes last and writes the rows still buffered.
  Leave(observedIndex_, observedValues_.data());
  observedIndex_ = -1;
  Release(observedValues_);
  Release(observedSpare_);
  Release(observedShares_);
  Release(observedCodes_);
  Release(zoneValues_);
  zonalstatistic::Free();
}

void routstatistic::EndOfStep(long year, long month, long day, long hour) {
  if (kind_ <= 0 || process_ != 0) return;
  // The observed date moves only when a row was stored, so both records carry the date of the same
  // row.
  if (EndStep(year, month, day, hour, false)) {
    observedDate_[0] = year;
    observedDate_[1] = month;
    observedDate_[2] = day;
    observedDate_[3] = hour;
  }
}

// For the observations 1, 2 and 3, r[3] = 3, r[4] = 6 and r[5] = 14, so the variance is (14 - 12)
// / 2 = 1. If every difference is 0.5, r[1] = 1.5 and r[2] = 0.75: the R-square is 1 - 0.375 =
// 0.625, whereas the coefficient of variation is 1, because a constant offset has no variance.
double routstatistic::Fit(const fitrecord& record, bool coefficientOfVariation) {
  const double* r = record.r;
  // The negated comparisons also catch NaN, which fails every comparison, so the divisions below
  // have divisors above 1.
  if (!(r[3] > 2.0) || !(r[0] > 2.0)) return kNodata;
  const double variance = (r[5] - r[4] * r[4] / r[3]) / (r[3] - 1.0);
  if (!(variance > 0.0)) return kNodata;
  const double error =
      coefficientOfVariation ? (r[2] - r[1] * r[1] / r[0]) / (r[0] - 1.0) : r[2] / (r[0] - 1.0);
  return 1.0 - error / variance;
}

void routstatistic::WriteGoodnessOfFit(fitrecord* lin[kShifts], fitrecord* log[kShifts]) {
  if (kind_ <= 0 || process_ != 0) return;
  // The buffered rows are written first so that the blocks follow the last row. FlushBuffers opens
  // and closes the file itself, hence the new Open below.
  FlushBuffers();
  torrix::SigintHold hold;
  Open("a+");
  std::fprintf(file_, "%s", kBlockRule);
  struct Block {
    const char* label;
    fitrecord** records;
    bool coefficientOfVariation;
  };
  const Block blocks[] = {{"lin. R-square", lin, false},
                          {"log. R-square", log, false},
                          {"coeff.var.lin", lin, true},
                          {"coeff.var.log", log, true}};
  const std::vector<int> columns = ColumnZones();
  for (const Block& block : blocks) {
    // The line of shift 0 carries its label in capitals, which makes it easy to find among the 21
    // lines of a block.
    std::string upper = block.label;
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int s = -10; s <= 10; ++s) {
      std::fprintf(file_, "%s\t%d", s == 0 ? upper.c_str() : block.label, s);
      // Shift -10 is at index 0 and shift 10 at index 20. A shift without records still gets its
      // line, filled with kNodata.
      const fitrecord* records = block.records ? block.records[s + 10] : nullptr;
      // The linear coefficient of variation without a shift is left in the zone records as n = 1
      // and sx = the value. This overwrites the sums of the last step, so the blocks belong after
      // the last EndOfStep.
      const bool keep = s == 0 && block.records == lin && block.coefficientOfVariation;
      for (int zone : columns) {
        const double value = records ? Fit(records[zone], block.coefficientOfVariation) : kNodata;
        // The fits have one decimal less than the table's values: precision 4 gives three.
        std::fprintf(file_, "\t%.*lf", precision_ - 1, value);
        if (keep) {
          zones_[zone].n = 1.0;
          zones_[zone].sx = value;
        }
      }
      std::fprintf(file_, "\n");
    }
    std::fprintf(file_, "%s", kBlockRule);
  }
  if (std::fflush(file_) != 0 || std::ferror(file_)) WriteFailed(3);
  Close();
}
