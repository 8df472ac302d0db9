// recordtable: a text table of dated records read one block at a time.
//
// A series of decades of hourly observations must not cost its whole length in memory: the
// table holds one block of records, and every refill opens the file, seeks to where the last
// block ended, reads the next block and closes the file again.
//
// File format:
//   - header lines: every line up to the first one that begins with a digit '0'..'9' (a line
//     beginning with a blank, a letter or a minus sign is a header line);
//   - data lines, one record per line: the date as four integers (year month day hour), then
//     the values as decimal numbers, separated by white space. The first data line fixes the
//     number of values; every later line holds exactly as many.
//   - lines holding only white space are passed over, so blank lines, a final newline and
//     trailing blanks end nothing; CR LF line ends are read like LF.
//
// A data line that breaks the format stops the reading with a FATAL message naming the file,
// the line number and the offending text, and the int code thrown is 202 for the date and 201
// for the values. A series never ends silently at a bad line: users would take the missing
// records for the end of the observations.
//
// The table writes no message of its own for a file that cannot be opened (state 3) or that
// holds no data line (state 5); its users check State() after construction and report.
#pragma once

#include <fstream>
#include <string>
#include <vector>

class diagstream;

class recordtable : public std::fstream {
public:
  // The states of a table.
  static constexpr int kNotOpened = 0;
  static constexpr int kReading = 1;   // more blocks may follow
  static constexpr int kEndOfFile = 2; // the block holds the last records of the file
  static constexpr int kNoFile = 3;    // the file could not be opened
  static constexpr int kPastEnd = 4;   // Next was called on the last record
  static constexpr int kReadError = 5; // no data line found, or a malformed data line

  // What GetValue gives for a column the records do not have.
  static constexpr double kMissingValue = -9999.0;

  recordtable();
  // An empty table, then Open; the codes 201 and 202 pass to the caller.
  recordtable(std::string fileName, int mode, long bufferBytes, diagstream* ds);
  ~recordtable() override;
  recordtable(const recordtable&) = delete;
  recordtable& operator=(const recordtable&) = delete;

  // Opens the table (only in state 0) and reads its first block. Returns the number of header
  // lines; 3 when the file cannot be opened (state 3), 5 when it holds no data line (state 5).
  // As 3 and 5 are also header counts, tell the cases apart by State(). In any state but 0 it
  // does nothing and returns -1.
  // bufferBytes sets the block size: bufferBytes / (8 * columns + 16) records, at least one.
  // mode is kept for the caller and plays no part in the reading.
  // Failures are written to ds (standard error without a stream): 202 when the first data
  // line cannot be reached or does not begin with a date, 201 when its values are malformed,
  // and the codes of ReadBlock for the first block.
  int Open(std::string fileName, int mode, long bufferBytes, diagstream* ds);
  // Reads the next block (state 1 only); current becomes 0. Ends in state 2 when the file has
  // no further data line, state 1 when the block is full. A malformed data line: the records
  // before it stay in the block, state 5, the file is closed, then FATAL and code 202 (date) or
  // 201 (values). A file that can no longer be opened or read: FATAL and code 202.
  void ReadBlock();
  // Moves to the next record, reading the next block when needed; state 4 past the last record.
  void Next();
  // current = i when -1 <= i <= records in block; otherwise nothing changes.
  void SetIndex(long i);
  // current += delta when the result stays in -1..records in block; otherwise nothing changes.
  void MoveIndex(long delta);
  // The date of the current record; 0 0 0 0 when current is not at a record of the block.
  void GetDate(int& year, int& month, int& day, int& hour) const;
  // Value `column` (0..columns - 1) of the current record; kMissingValue for any other column
  // and when current is not at a record of the block.
  double GetValue(int column) const;
  // Releases the records and the line buffer; the table is empty and in state 0 again.
  void Free();

  int State() const { return state_; }
  int Mode() const { return mode_; }
  long Columns() const { return columns_; }
  long Current() const { return current_; }
  long RecordsInBlock() const { return recordsInBlock_; }
  long BlockSize() const { return blockSize_; }
  const std::string& FileName() const { return fileName_; }

private:
  struct record {
    long year, month, day, hour;
    double* values; // columns_ values, held in values_
  };

  // Takes a data line apart. With `into` its date and exactly columns_ values are stored
  // there; without, the values are only counted. Returns the number of values.
  long ParseDataLine(const std::string& text, long lineNumber, record* into);
  // Closes the file, sets state 5, writes "FATAL: <text>" and throws code.
  [[noreturn]] void Fail(const std::string& text, int code);
  bool AtRecord() const { return current_ >= 0 && current_ < recordsInBlock_; }

  std::string fileName_;
  std::vector<record> records_; // block size + 1 records
  std::vector<double> values_;  // the values of all records, columns_ per record
  long bufferBytes_ = 0;        // memory granted to one block [bytes]
  long blockSize_ = 0;          // records per block
  long current_ = -1;           // index of the current record in the block; -1 before the first
  long recordsInBlock_ = 0;
  long columns_ = 0; // values per record
  std::streampos nextPosition_ = 0;
  long nextLine_ = 0;  // line number at nextPosition_ (from 1)
  long firstLine_ = 0; // line number of the first data line
  int mode_ = 0;
  int state_ = kNotOpened;
  diagstream* ds_ = nullptr;
  std::string line_; // the line being read
};
