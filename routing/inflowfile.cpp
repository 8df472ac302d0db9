// InflowFile: an external inflow's time series opened, its values taken step by step with their
// checks; the inflow files of routingclass and the link of an abstraction.
#include "routing/inflowfile.h"

#include "core/diagstream.h"
#include "routing/reservoir/abstraction.h"
#include "routing/routingelement.h"

namespace torrix {

namespace {
constexpr int kDateCode = 36;
constexpr int kOpenCode = 37;
constexpr int kSearchCode = 38;
constexpr int kEndCode = 39;
constexpr int kValueCode = 201; // a value that no record can hold (core/recordtable.h)
// Values at or below this are missing (the files write -9999).
constexpr double kMissingBelow = -9998.0;
constexpr int kYearsBefore = 1000;
constexpr int kFirstTracerColumn = 5; // the date in columns 0..3, the inflow in 4
constexpr int kCentury = 1900;
} // namespace

// Leaves the table on the record of start without moving past it, so that OpenInflowFiles can read
// the starting values and the first Take finds the same record again. Take and Value need a table
// opened here first.
void InflowFile::Open(const std::string& fileName, int inflow, long startRow, int firstTracerColumn,
                      int tracerCount, const ModelDate& start, const std::string& where,
                      diagstream* log) {
  name_ = fileName;
  where_ = where;
  log_ = log;
  tracerCount_ = tracerCount;
  firstTracerColumn_ = firstTracerColumn;
  // Concentration(t) reads value column firstTracerColumn - 5 + t: with a first tracer column of
  // 4, tracer 1 would come from column 0, the inflow itself.
  if (tracerCount > 0 && firstTracerColumn < kFirstTracerColumn) {
    *log << "FATAL: the first tracer column of " << name_ << " for inflow " << inflow << " is "
         << firstTracerColumn << "; with " << tracerCount
         << " tracers it must be 5 or more, the columns counted from 0 with the date in 0 to 3 "
            "and the inflow in 4 ("
         << where_ << ")"
         << "[end-entry]";
    throw kSearchCode;
  }
  long h = table_.Open(fileName, 0, kInflowBufferBytes, log);
  if (table_.State() == recordtable::kNoFile) {
    *log << "FATAL: error opening " << name_ << " for inflow " << inflow << " (" << where_ << ")"
         << "[end-entry]";
    throw kOpenCode;
  }
  // h counts the rows passed: from 0 with startRow 5, four calls of Next bring it to 4 and the
  // loop ends.
  while (h < startRow - 1) {
    table_.Next();
    if (table_.State() == recordtable::kPastEnd) {
      *log << "FATAL: error searching in " << name_ << " for row " << startRow
           << "\nactual reached row: " << h << " (" << where_ << ")"
           << "[end-entry]";
      throw kSearchCode;
    }
    ++h;
  }
  // Zeros match no calendar date, so the search below runs at least once, and a date kept from an
  // earlier Open cannot end it before a record is read.
  for (int& d : date_)
    d = 0;
  // The loop calls Next before it reads a date, hence the index one before the first record; from
  // 0 that record would be stepped over.
  table_.SetIndex(-1);
  while (date_[0] != start.year || date_[1] != start.month || date_[2] != start.day ||
         date_[3] != start.hour) {
    table_.Next();
    if (table_.State() == recordtable::kPastEnd) {
      *log << "FATAL: starting date " << start.day << "." << start.month << "." << start.year
           << ", " << start.hour << ". h in " << name_ << " not found (search started at row "
           << startRow << ") (" << where_ << ")"
           << "[end-entry]";
      throw kSearchCode;
    }
    TakeDate();
  }
  // The last column needed is firstTracerColumn - 5 + tracerCount, counted from 0: two tracers
  // from column 5 use value columns 0 to 2, and 2 + 5 - 4 = 3 columns must be there.
  if (tracerCount + firstTracerColumn - 4 > table_.Columns()) {
    *log << "FATAL: there is not the required number of columns in " << name_ << " for reading ZL["
         << inflow << "] and the follwoing " << tracerCount
         << " tracer values starting from column " << firstTracerColumn << " (the file has "
         << table_.Columns() << " value columns; " << where_ << ")"
         << "[end-entry]";
    throw kSearchCode;
  }
  CheckValues(start);
}

// Reads the current record and only then moves on, so the end of the file is noticed by the call
// after the last record: a file that ends with the run's last step is long enough.
double InflowFile::Take(const ModelDate& date, int inflowCode, double* concentrations) {
  if (table_.State() == recordtable::kPastEnd) {
    *log_ << "FATAL: error reading from " << name_ << " (or from its buffer) for inflow "
          << inflowCode << "\nreached end of file! (" << where_ << ")"
          << "[end-entry]";
    throw kEndCode;
  }
  TakeDate();
  if (date_[0] != date.year || date_[1] != date.month || date_[2] != date.day ||
      date_[3] != date.hour) {
    *log_ << "FATAL: error comparing dates in " << name_ << ":\n     read: " << date_[0] << "."
          << date_[1] << "." << date_[2] << ", " << date_[3] << ". h,\nshould be: " << date.year
          << "." << date.month << "." << date.day << ", " << date.hour << ". h.\n(" << where_ << ")"
          << "[end-entry]";
    throw kDateCode;
  }
  const double q = Value(0);
  CheckValues(date);
  // A null pointer skips the copying only; CheckValues has already tested the concentrations.
  // Element 0 is left as it was.
  for (int t = 1; concentrations && t <= tracerCount_; ++t)
    concentrations[t] = Concentration(t);
  table_.Next();
  return q;
}

void InflowFile::CheckValues(const ModelDate& date) const {
  // An inflow brings water: a negative one would take from the channel what it never had.
  // Missing values (-9999) stay an inflow of 0.
  const double q = Value(0);
  // Value has already turned missing values into 0, so what is refused lies between -9998 and 0:
  // -9999 passes, -0.5 ends the run.
  if (q < 0.0) {
    *log_ << "FATAL: the inflow of " << date.day << "." << date.month << "." << date.year << ", "
          << date.hour << ". h in " << name_ << " is " << q
          << " m3/s; an inflow is 0 or more (the missing value -9999 counts as 0) (" << where_
          << ")"
          << "[end-entry]";
    throw kValueCode;
  }
  for (int t = 1; t <= tracerCount_; ++t)
    if (Concentration(t) < 0.0) {
      *log_ << "FATAL: the concentration of tracer " << t << " of " << date.day << "." << date.month
            << "." << date.year << ", " << date.hour << ". h in " << name_ << " is "
            << Concentration(t) << "; a concentration is 0 or more (" << where_ << ")"
            << "[end-entry]";
      throw kValueCode;
    }
}

double InflowFile::Value(int column) const {
  const double v = table_.GetValue(column);
  return v <= kMissingBelow ? 0.0 : v;
}

void InflowFile::TakeDate() {
  table_.GetDate(date_[0], date_[1], date_[2], date_[3]);
  // A year written as 5 becomes 1905, not 2005, and Take then refuses it against a model date in
  // 2005.
  if (date_[0] < kYearsBefore) date_[0] += kCentury;
}

} // namespace torrix

void routingclass::OpenInflowFiles(int channel, int inflowCode, int mode,
                                   const std::string& fileName, long startRow,
                                   int firstTracerColumn, const torrix::ModelDate& start,
                                   double constant, const std::string& place) {
  // The inflows are numbered behind the other channels, from 1: with sumtribCount 2 and olCount 1,
  // channel 4 is inflow 1.
  const auto z = static_cast<std::size_t>(channel - sumtribCount - olCount);
  zlNumbers[z] = inflowCode;
  zlModes[z] = mode;
  // No file object is made for these modes; ReadInflows makes the same test before it uses the
  // pointer.
  if (mode != torrix::kInflowExtern) {
    zlValues[z] = constant;
    return;
  }
  zlFiles[z] = std::make_unique<torrix::InflowFile>();
  const std::string where = "inflow ZL " + std::to_string(inflowCode) + " of routing subbasin " +
                            std::to_string(tgCode) + ", " + place;
  zlFiles[z]->Open(fileName, static_cast<int>(z), startRow, firstTracerColumn, tracerCount, start,
                   where, log);
  zlValues[z] = zlFiles[z]->Value(0);
  for (int t = 1; t <= tracerCount; ++t)
    zlConcentrations[z][static_cast<std::size_t>(t)] = zlFiles[z]->Concentration(t);
}

void routingclass::ReadInflows(double* flowTable, double* const* concentration, long year,
                               long month, long day, long hour) {
  // The braces follow the member order hour, day, month, year, the reverse of the parameters.
  const torrix::ModelDate date{hour, day, month, year};
  for (int z = 1; z <= zlCount; ++z) {
    const auto i = static_cast<std::size_t>(z);
    // The slots of constant and internal inflows keep what flowTable already holds.
    if (zlModes[i] != torrix::kInflowExtern) continue;
    std::vector<double>& c = zlConcentrations[i];
    const double q = zlFiles[i]->Take(date, zlNumbers[i], concentration ? c.data() : nullptr);
    // A depth in mm belongs to the area it is spread over, here that of the inflow's own channel.
    flowTable[InflowSlot(z)] =
        ConvertM3sToMm(q, params[static_cast<std::size_t>(InflowChannel(z))].area, timeStep);
    for (int t = 1; concentration && t <= tracerCount; ++t)
      concentration[t][InflowSlot(z)] = c[static_cast<std::size_t>(t)];
  }
}

void routingclass::LinkAbstraction(AL_class& al) const {
  // With olCount 0, channelCode[1] is not read and index 0 is passed on.
  const int firstTributary = olCount > 0 ? zoneTable.zoneIndex[channelCode[1]] : 0;
  al.SetInflowLink(zoneTable.zoneIndex[tgCode], firstTributary, catchmentArea, areaFactor,
                   catchmentArea);
}
