// External inflow files: the time series of an inflow (ZL ... = extern <file> <start row>
// <first tracer column>) that brings water into a routing subbasin from outside the modelled
// area, one record per routing step.
//
// File (core/recordtable.h, opened as named, in blocks of 100,000 bytes): header lines, then
// per record "year month day hour" and the value columns, numbered from 0 behind the date:
// column 0 the inflow [m3/s], tracer t (1..T) in column firstTracerColumn - 5 + t, so that the
// first tracer column counts the line's columns from 0 with the date in 0..3 and the inflow in
// 4 (5: the tracers follow the inflow). A year below 1000 is a year of the 1900s (98 is 1998). A
// value of -9998 or less (the missing value -9999, or a column the record lacks) is an inflow,
// or a concentration, of 0.
//
// Set-up (Open): the first startRow - 1 lines (header lines included) must exist; the records
// are then searched from the first one of the block for the run's start date, and the table
// stays there. The file needs T + firstTracerColumn - 4 value columns, the columns the tracers
// are taken from (a reader of columns 0..T whatever the first tracer column would take another
// file's layout for this one's); with tracers the first tracer column is 5 or more.
// Step (Take): the current record must carry the step's date, and the table moves on by one
// record: the file holds one record per step from the start date on, in the model's step.
//
// Errors ("FATAL: ...", then the code; `where` names the inflow, its routing subbasin and the
// line of its description): 37 the file cannot be opened; 38 the start row lies behind the end
// of the file, the start date is not in it, or it has too few value columns; 39 a step finds
// the file ended; 36 the current record's date is not the step's (a file with another step
// length, or a gap); 38 also a first tracer column below 5 with tracers; 201 and 202 a
// malformed line (core/recordtable.h), and 201 also a negative inflow or concentration (at
// set-up for the start date's record, then at every step).
#pragma once

#include "core/calendar.h"
#include "core/recordtable.h"

#include <string>

class diagstream;

namespace torrix {

constexpr long kInflowBufferBytes = 100000;

class InflowFile {
public:
  // Opens fileName and moves to the record of start. inflow: the inflow's number among the
  // inflows of its routing element; tracerCount: T.
  void Open(const std::string& fileName, int inflow, long startRow, int firstTracerColumn,
            int tracerCount, const ModelDate& start, const std::string& where, diagstream* log);
  // The inflow of the step [m3/s] from the current record, which must carry date, and the
  // concentrations[1..T] of the tracers (null: not wanted); then moves on to the next record.
  // inflowCode: the inflow's number in the network.
  double Take(const ModelDate& date, int inflowCode, double* concentrations = nullptr);
  // Value `column` of the current record, 0 for a missing one.
  double Value(int column) const;
  // The concentration of tracer t (1..T) in the current record, 0 for a missing one.
  double Concentration(int t) const { return Value(firstTracerColumn_ - 5 + t); }

private:
  // A negative inflow or concentration in the current record (of date) ends the run (201).
  void CheckValues(const ModelDate& date) const;
  // The current record's date into date_, with the year of the 1900s for a year below 1000.
  void TakeDate();

  recordtable table_;
  std::string name_;
  std::string where_;
  diagstream* log_ = nullptr;
  int date_[4] = {}; // year, month, day, hour of the last record read
  int tracerCount_ = 0;
  int firstTracerColumn_ = 5;
};

} // namespace torrix
