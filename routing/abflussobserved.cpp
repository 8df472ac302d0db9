// The routing statistics table and the comparison with observed discharge.
//
// The observed window holds 21 records: slot k the record k - 10 steps from the step's own,
// slot 10 the step's. It is filled at set-up from the record of the start date on (slots 0 to
// 9 copies of it) and moves on by one record per step. Each slot keeps its record's date: a
// step is compared only when slot 10 holds the record of the step's date, so that a file with
// a gap or of another time step is never compared with the wrong step (a WARNING says so once).
// The comparison runs as long as the window holds records: to the file's last record, its
// shifts to the records it still holds; then an INFO each step says that the date has none.
#include "core/calendar.h"
#include "core/diagstream.h"
#include "core/recordtable.h"
#include "routing/abfluss.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr long kObservedBufferBytes = 1000000;
constexpr int kCurrent = 10;                       // window slot of the step's own record
constexpr int kLast = zonalstatistic::kShifts - 1; // 20

// A year below 1000 counts from 1900: 84 becomes 1984 and 105 becomes 2005, while 1984 stays as it
// is. The dates from the observed file go through here before they are compared with the run's
// dates.
long FullYear(int year) {
  return year < 1000 ? year + 1900 : year;
}

// As the comparison's other messages write a date.
std::string DateText(long day, long month, long year, long hour) {
  return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year) + " " +
         std::to_string(hour) + "h";
}
} // namespace

// The statistics object gets pointers into statisticsZones, abfrel and settings, so these must
// stay in place while it lives. The zone copy has zoneCount + 1 records because subbasins count
// from 1.
void abflussmodellklasse::OpenStatistics() {
  statisticsZones.assign(zoneTable.zoneRecords, zoneTable.zoneRecords + zoneTable.zoneCount + 1);
  int status = 0;
  routingStatistics = std::make_unique<routstatistic>(
      &status, log, registry, registryCapacity, nullptr, nrows, ncols, statisticsZones.data(),
      zoneTable.zoneCount, abfrel[0].data(), settings.statisticsWriteCode, 5,
      settings.statisticsFileName, gridFiles.DefaultOutputDirectory, outputList.count,
      outputList.codes);
  if (status != 0) throw status;
  const char* title = settings.outputUnit == 0   ? "routed discharge [mm per subbasin] "
                      : settings.outputUnit == 1 ? "routed discharge [ m3 per sec ] "
                                                 : "routed discharge (unknown measure)";
  statisticsRegistryIndex = routingStatistics->WriteHeader(title, name, registry, registryCapacity);
  // One block per fit kind holds kShifts rows of zoneCount + 1 records, and linearFit[k][s]
  // addresses shift k of subbasin s. With 3 subbasins a row has 4 records, so row 2 begins at
  // record 8. Resizing fitValues later would leave these row pointers dangling.
  for (auto& fits : fitValues)
    fits.assign(static_cast<std::size_t>(zonalstatistic::kShifts * (zoneTable.zoneCount + 1)),
                fitrecord{});
  for (int k = 0; k < zonalstatistic::kShifts; ++k) {
    linearFit[k] = fitValues[0].data() + k * (zoneTable.zoneCount + 1);
    logFit[k] = fitValues[1].data() + k * (zoneTable.zoneCount + 1);
  }
}

// Builds a list such as "3 (column 2), 7 (column 5)" from the subbasins with a positive column.
// The callers also use an empty result as the test that no subbasin is compared, so the answer
// changes once OpenObservedFile has set a column to 0.
std::string abflussmodellklasse::ComparedSubbasins() const {
  std::string named;
  for (int s = 1; s <= zoneTable.zoneCount; ++s) {
    const int column = settings.observedColumn[static_cast<std::size_t>(s)];
    if (column > 0)
      named += (named.empty() ? "" : ", ") +
               std::to_string(static_cast<int>(zoneTable.zoneRecords[s].zonenwert)) + " (column " +
               std::to_string(column) + ")";
  }
  return named;
}

// Both early returns come before observedTable is set. A null observedTable is what makes
// CompareWithObserved return at once and CloseStatistics leave out the goodness of fit.
void abflussmodellklasse::OpenObservedFile() {
  observedEndCount = 10;
  // The column descriptors ask for a comparison; a file without them is only read.
  const std::string asked = ComparedSubbasins();
  auto table = std::make_unique<recordtable>();
  table->Open(settings.observedFileName, 0, kObservedBufferBytes, log);
  if (table->State() == recordtable::kNoFile) {
    if (!asked.empty())
      *log << "WARNING: observed discharge: the file " << settings.observedFileName
           << " cannot be opened; the subbasins " << asked
           << " of the column descriptors are not compared"
           << "[end-entry]";
    else
      *log << "INFO: error opening " << settings.observedFileName
           << "\nRouting will be done without comparison to observed discharge data!"
           << "[end-entry]";
    return;
  }
  if (table->State() == recordtable::kReadError) {
    // Malformed records stop the reader with their own FATAL message: this file has none.
    *log << "WARNING: observed discharge: the file " << settings.observedFileName
         << " holds no record (no line begins with a date); routing is done without comparison"
         << (asked.empty() ? "" : ", the subbasins " + asked + " are not compared")
         << "[end-entry]";
    return;
  }
  observedTable = std::move(table);
  recordtable& t = *observedTable;
  observedColumnCount = static_cast<int>(t.Columns());
  for (int s = 1; s <= zoneTable.zoneCount; ++s) {
    // A reference into the settings: the 0 written below switches the subbasin off for the later
    // comparison too. Columns count from 1, so with 4 value columns a 4 is accepted and a 5 is
    // reported; 0 means not compared.
    int& column = settings.observedColumn[static_cast<std::size_t>(s)];
    if (column <= observedColumnCount) continue;
    *log << "WARNING: observed discharge: subbasin "
         << static_cast<int>(zoneTable.zoneRecords[s].zonenwert) << " is given column " << column
         << " of " << settings.observedFileName << ", but its records hold " << observedColumnCount
         << " value column(s); the subbasin is not compared"
         << "[end-entry]";
    column = 0;
  }
  const bool compared = !ComparedSubbasins().empty();
  // Value column c stands at index c of a slot and index 0 stays unused, hence one more than the
  // number of columns.
  const auto width = static_cast<std::size_t>(observedColumnCount + 1);
  observedValues.assign(width * zonalstatistic::kShifts, 0.0);
  // The slots are reached through row pointers, so that the window can later move on by shifting
  // pointers instead of values.
  for (int k = 0; k < zonalstatistic::kShifts; ++k)
    observedWindow[k] = observedValues.data() + static_cast<std::size_t>(k) * width;
  observedEndCount = 0;
  std::fill(observedDate, observedDate + 4, 0);
  // The search below calls Next before it reads a date, so the reader must stand before the first
  // record.
  t.SetIndex(-1);

  const long start =
      torrix::dateindex(startDate.year, startDate.month, startDate.day, startDate.hour);
  auto readDate = [&] {
    t.GetDate(observedDate[0], observedDate[1], observedDate[2], observedDate[3]);
    observedDate[0] = static_cast<int>(FullYear(observedDate[0]));
  };
  auto dateNow = [&] {
    return torrix::dateindex(observedDate[0], observedDate[1], observedDate[2], observedDate[3]);
  };
  int firstDate[4] = {};
  // Looks for the record whose date equals the start date exactly. When the reader runs past the
  // end, readDate is not called again, so observedDate keeps the last record's date for the
  // warning below.
  while (dateNow() != start) {
    t.Next();
    if (t.State() == recordtable::kPastEnd) {
      ++observedEndCount;
      break;
    }
    readDate();
    // FullYear turns a year 0 into 1900, so a 0 here means that no record has been noted yet.
    if (firstDate[0] == 0) std::copy(observedDate, observedDate + 4, firstDate);
  }
  if (observedEndCount > 0 && compared) {
    *log << "WARNING: observed discharge: " << settings.observedFileName
         << " holds no record of the start of the run, "
         << DateText(startDate.day, startDate.month, startDate.year, startDate.hour)
         << " (its records run from "
         << DateText(firstDate[2], firstDate[1], firstDate[0], firstDate[3]) << " to "
         << DateText(observedDate[2], observedDate[1], observedDate[0], observedDate[3])
         << "); the comparison begins with the record of the start date, so no step is compared"
         << "[end-entry]";
    // The reader is already past the end here, so the loop below would otherwise add the warning
    // of a short file to this one.
    shortFileWarned = true;
  }
  // Fills slots 10 to 20 with the start record and the ten after it. Without a start record the
  // reader is past the end already, so slot 10 gets date 0 and CompareWithObserved finds no record
  // at its first step.
  for (int k = kCurrent; k <= kLast; ++k) {
    double* slot = observedWindow[k];
    const bool past = t.State() == recordtable::kPastEnd;
    // Beyond the last record a slot holds no observation.
    for (int c = 0; c < observedColumnCount; ++c)
      slot[c + 1] = past ? 0.0 : t.GetValue(c);
    if (past) {
      if (compared) WarnObservedFileShort();
      ++observedEndCount;
      observedSlotDate[k] = 0;
    } else {
      readDate();
      observedSlotDate[k] = dateNow();
    }
    t.Next();
  }
  for (int k = 0; k < kCurrent; ++k) {
    std::copy(observedWindow[kCurrent], observedWindow[kCurrent] + width, observedWindow[k]);
    observedSlotDate[k] = observedSlotDate[kCurrent];
  }
  // The reader now stands on the record after the one in slot 20. observedDate takes that waiting
  // record's date, which CompareWithObserved needs when it moves the record into the window.
  if (t.State() != recordtable::kPastEnd) readDate();
}

// Call it once per time step, after the routing: it compares first and then moves the window by
// one record, whatever the dates say. If hourly data lack the record of 2h, slot 10 holds 3h at
// step 2h and 4h at step 3h, and the date test rejects both.
void abflussmodellklasse::CompareWithObserved(long hour, long day, long month, long year) {
  if (!observedTable) return;
  recordtable& t = *observedTable;
  const long held = observedSlotDate[kCurrent];
  if (held != 0) {
    // Counts the steps that find a record in slot 10, also one of another date. With rsquareOffset
    // 24 the first 24 such steps stay out of the fit and the 25th is the first that can enter it.
    ++comparisonStepCount;
    const bool sameStep = held == torrix::dateindex(year, month, day, hour);
    if (!sameStep && !warnedObservedDate) {
      warnedObservedDate = true;
      *log << "WARNING: observed discharge: the record of the step of " << day << "." << month
           << "." << year << " " << hour << "h is not at its place in " << settings.observedFileName
           << " (missing records or another time step); steps without their record are not "
              "compared"
           << "[end-entry]";
    }
    if (routingStatistics) {
      double* shown = routingStatistics->ObservedValues();
      const std::vector<int> zones = routingStatistics->ShownZones();
      // ShownZones gives the subbasin number behind each shown column, and the shown values count
      // from 1. A 0.0 stands for a step without an observation.
      for (std::size_t c = 0; c < zones.size(); ++c) {
        const int column = settings.observedColumn[static_cast<std::size_t>(zones[c])];
        shown[c + 1] = column > 0 && sameStep ? observedWindow[kCurrent][column] : 0.0;
      }
    }
    if (sameStep && comparisonStepCount > settings.rsquareOffset)
      for (int s = 1; s <= zoneTable.zoneCount; ++s) {
        const int column = settings.observedColumn[static_cast<std::size_t>(s)];
        if (column <= 0) continue;
        const double x = RoutedValue(s);
        // The step's routed value is paired with 21 observed records: slot 10 is the unshifted
        // pair, slot 12 the record two steps later. The test for o > 0 skips zeros, NaN and the
        // empty slots past the file's end, so shifts can end up with different counts.
        for (int k = 0; k < zonalstatistic::kShifts; ++k) {
          const double o = observedWindow[k][column];
          if (!(o > 0.0)) continue;
          auto add = [](fitrecord& f, double sim, double obs) {
            // A routed 3 against an observed 2 adds 1, 1, 1, 1, 2 and 4 to the six sums.
            f.r[0] += 1.0;
            f.r[1] += sim - obs;
            f.r[2] += (sim - obs) * (sim - obs);
            f.r[3] += 1.0;
            f.r[4] += obs;
            f.r[5] += obs * obs;
          };
          add(linearFit[k][s], x, o);
          // The logarithm needs both values positive; o has been tested above, x is tested here.
          // The log fit can therefore hold fewer pairs than the linear one.
          if (x > 0.0) add(logFit[k][s], std::log(x), std::log(o));
        }
      }
  } else {
    // Clears the shown values so that those of an earlier step do not remain in the table.
    if (routingStatistics) {
      double* shown = routingStatistics->ObservedValues();
      const std::size_t columns = routingStatistics->ShownZones().size();
      std::fill(shown + 1, shown + columns + 1, 0.0);
    }
    *log << "INFO: observed runoff: actual date " << day << "." << month << "." << year << " "
         << hour << "h not found (end of discharge file at " << observedDate[2] << "."
         << observedDate[1] << "." << observedDate[0] << ", " << observedDate[3] << "h)"
         << "[end-entry]";
  }

  // The window moves on by one record.
  double* first = observedWindow[0];
  // The row pointers and dates shift down by one, and the row of the oldest record is reused for
  // slot 20. std::copy may be used on these overlapping ranges because the target begins before
  // the source.
  std::copy(observedWindow + 1, observedWindow + zonalstatistic::kShifts, observedWindow);
  std::copy(observedSlotDate + 1, observedSlotDate + zonalstatistic::kShifts, observedSlotDate);
  observedWindow[kLast] = first;
  if (t.State() != recordtable::kPastEnd) {
    for (int c = 0; c < observedColumnCount; ++c)
      first[c + 1] = t.GetValue(c);
    // observedDate still belongs to the record just copied; the date must be taken before Next and
    // GetDate replace it with that of the following record.
    observedSlotDate[kLast] =
        torrix::dateindex(observedDate[0], observedDate[1], observedDate[2], observedDate[3]);
    t.Next();
    if (t.State() != recordtable::kPastEnd) {
      t.GetDate(observedDate[0], observedDate[1], observedDate[2], observedDate[3]);
      observedDate[0] = static_cast<int>(FullYear(observedDate[0]));
    } else {
      *log << "INFO: end of discharge file reached!"
           << "[end-entry]";
      // observedDate has not been overwritten at the end of the file, so the warning can name the
      // last record.
      if (!ComparedSubbasins().empty()) WarnObservedFileShort();
      ++observedEndCount;
    }
  } else {
    std::fill(first + 1, first + observedColumnCount + 1, 0.0);
    // Date 0 marks an empty slot. It reaches slot 10 ten moves later, and from then on the
    // comparison takes its branch without a record.
    observedSlotDate[kLast] = 0;
  }
}

// Gives its warning at most once in a run, and none when the last record's date reaches the end
// date; equal dates count as reached.
void abflussmodellklasse::WarnObservedFileShort() {
  // observedDate holds the file's last record when the reader has gone past it.
  if (shortFileWarned || torrix::dateindex(observedDate[0], observedDate[1], observedDate[2],
                                           observedDate[3]) >= torrix::dateindex(endDate))
    return;
  shortFileWarned = true;
  *log << "WARNING: observed discharge: " << settings.observedFileName
       << " ends with the record of "
       << DateText(observedDate[2], observedDate[1], observedDate[0], observedDate[3])
       << ", before the end of the run, "
       << DateText(endDate.day, endDate.month, endDate.year, endDate.hour)
       << "; the later steps are not compared"
       << "[end-entry]";
}

// The goodness of fit is written while observedTable still exists, because its presence is the
// condition for writing. Both pointers are empty afterwards, so a second call does nothing.
void abflussmodellklasse::CloseStatistics() {
  if (routingStatistics) {
    if (initialised && observedTable) routingStatistics->WriteGoodnessOfFit(linearFit, logFit);
    routingStatistics->Free();
    routingStatistics.reset();
  }
  observedTable.reset();
}
