// recordtable: series read block by block, files without records, the index within a block, the
// reopening, and the malformed lines and files removed between blocks that end the run.
#include "core/recordtable.h"

#include "core/diagstream.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using torrix::test::ReadFile;
using torrix::test::ScratchDir;
using torrix::test::WriteFile;

// Checks recordtable by writing small series files, walking the table over them and comparing what
// it delivers with records built independently of the parser. MakeSeries produces a file's text
// together with the expected records, Current turns the table's current record into the same type,
// and WalkToEnd collects records and block starts until the table is past its end. The case tables
// choose the buffer size to place block borders where they matter, since errors met on opening and
// errors met by Next leave different states behind. Further tests cover the index rules, reopening
// after Free and a file that vanishes between two blocks.
struct Record {
  int year, month, day, hour;
  std::vector<double> values;
  bool operator==(const Record&) const = default;
};

// Lets a failed comparison print dates and values instead of raw bytes; it must stay in the
// namespace of Record to be found.
void PrintTo(const Record& r, std::ostream* os) {
  *os << r.year << "-" << r.month << "-" << r.day << " " << r.hour << "h {";
  for (double v : r.values)
    *os << " " << v;
  *os << " }";
}

// n hourly records of `columns` values each, numbered from `first`; every seventh record has
// the missing marker in its last column, which the table must pass on as data.
struct Series {
  // What goes into the file; the records beside it are the same data as the table should return
  // them.
  std::string text;
  std::vector<Record> records;
};
// Record i depends on i alone, so a series can start anywhere and two adjoining series read as
// one. Lines are written with the stream's default of six significant digits: 8759.75 still fits,
// but from 10000 on the quarter steps would be rounded in the text and differ from the records.
Series MakeSeries(int first, int n, int columns, const std::string& eol = "\n") {
  Series s;
  for (int i = first; i < first + n; ++i) {
    // The calendar has 28-day months, so each date exists without month lengths. For i = 25 it
    // gives 2001 1 2 1, and i = 8064 is the first hour of 2002.
    Record r{2001 + i / (24 * 28 * 12), 1 + (i / (24 * 28)) % 12, 1 + (i / 24) % 28, i % 24, {}};
    std::ostringstream line;
    line << r.year << " " << r.month << " " << r.day << " " << r.hour;
    for (int c = 0; c < columns; ++c) {
      // Record 0 counts as a seventh one too. Otherwise the value names record and column: record
      // 4, column 2 gives 4.5.
      double v = (c == columns - 1 && i % 7 == 0) ? -9999.0 : i + 0.25 * c;
      r.values.push_back(v);
      line << " " << v;
    }
    s.text += line.str() + eol;
    s.records.push_back(r);
  }
  return s;
}

// Also usable where there is no record: the table then gives a zero date and missing values, which
// become part of the result.
Record Current(const recordtable& t) {
  Record r{};
  t.GetDate(r.year, r.month, r.day, r.hour);
  for (long c = 0; c < t.Columns(); ++c)
    r.values.push_back(t.GetValue(static_cast<int>(c)));
  return r;
}

// Everything a user sees when walking a table from its first record to state 4.
struct Walk {
  std::vector<Record> records;
  std::vector<std::pair<long, int>> blocks; // records in block and state at each block start
};
// Starts at the table's current position, so it needs a freshly opened table to see the whole
// series.
Walk WalkToEnd(recordtable& t) {
  Walk w;
  // The guard ends the loop if a faulty table never reaches its end, so the comparison fails
  // instead of the test hanging.
  for (long guard = 0; guard < 1000000 && t.State() != recordtable::kPastEnd; ++guard) {
    // Opening and each refill make record 0 current, so index 0 marks the start of a block.
    if (t.Current() == 0) w.blocks.push_back({t.RecordsInBlock(), t.State()});
    if (t.Current() >= 0 && t.Current() < t.RecordsInBlock()) {
      w.records.push_back(Current(t));
      // columns outside 0..columns - 1 give the missing value at every record
      EXPECT_EQ(t.GetValue(-1), -9999.0);
      EXPECT_EQ(t.GetValue(static_cast<int>(t.Columns())), -9999.0);
    }
    // Within a block this moves on by one; behind the last record it reads the next block or
    // reaches the end.
    t.Next();
  }
  return w;
}

std::string Lines(int n, const std::string& text) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += text;
  return s;
}

// One file and what opening and walking it must give.
struct ReadCase {
  const char* name;
  std::string text;
  // Sets the block size: the bytes divided by 8 per column plus 16 per record, rounded down, but
  // at least 1.
  long bufferBytes;
  int headers; // result of Open
  long columns;
  long blockSize;
  std::vector<std::pair<long, int>> blocks; // {records in block, state} at each block start
  std::vector<Record> records;
};

// In the block lists, state 1 means that reading can go on and state 2 that the end of the file
// was met while filling the block. A file whose last block is exactly full can therefore end in
// state 1, and the following Next finds nothing more.
std::vector<ReadCase> ReadCases() {
  std::vector<ReadCase> cases;
  Series s25 = MakeSeries(0, 25, 3);
  // 400 / (8 * 3 + 16) = 10 records per block
  cases.push_back(
      {"blocks_10_10_5", s25.text, 400, 0, 3, 10, {{10, 1}, {10, 1}, {5, 2}}, s25.records});
  Series s20 = MakeSeries(0, 20, 3);
  // the third block finds nothing, so Next after the 20th record goes straight to state 4
  cases.push_back({"exact_multiple", s20.text, 400, 0, 3, 10, {{10, 1}, {10, 1}}, s20.records});
  // The carriage return must not become part of the last value or turn into a value of its own.
  Series crlf = MakeSeries(0, 25, 3, "\r\n");
  cases.push_back({"crlf",
                   "station 7\r\n  Q [m3/s]\r\n" + crlf.text,
                   400,
                   2,
                   3,
                   10,
                   {{10, 1}, {10, 1}, {5, 2}},
                   crlf.records});
  // One column needs 24 bytes, so 72 bytes hold 3 records and the 12 records fill four blocks.
  Series s12 = MakeSeries(0, 12, 1);
  // last line without newline, ending a full block: end of file, not a further block
  std::string noNewline = s12.text.substr(0, s12.text.size() - 1);
  cases.push_back(
      {"no_final_newline", noNewline, 72, 0, 1, 3, {{3, 1}, {3, 1}, {3, 1}, {3, 2}}, s12.records});
  // trailing blanks and blank lines, more than the few bytes a final newline takes
  cases.push_back({"trailing_white_space",
                   s12.text + "   \t\n\n\r\n" + Lines(8, "    \n") + "  ",
                   72,
                   0,
                   1,
                   3,
                   {{3, 1}, {3, 1}, {3, 1}, {3, 1}},
                   s12.records});
  // Records 0 to 3 and 4 to 7 around the blank lines. With 3 records per block the gap falls
  // inside the second block, which must still collect 3 records.
  Series a = MakeSeries(0, 4, 2), b = MakeSeries(4, 4, 2);
  cases.push_back({"blank_lines_between_records",
                   a.text + "\n \n" + b.text,
                   96,
                   0,
                   2,
                   3,
                   {{3, 1}, {3, 1}, {2, 2}},
                   [&] {
                     auto r = a.records;
                     r.insert(r.end(), b.records.begin(), b.records.end());
                     return r;
                   }()});
  // Lines that begin with a blank, a letter or a minus count as headers. The data lines then mix
  // tabs, repeated blanks, a plus sign, an exponent and a number without a leading digit.
  cases.push_back({"headers_blank_letter_minus",
                   " observed discharge\nQ gauge 12\n-1 header, not a negative year\n"
                   "2001 1 1 0 3.5 4.0 -9999\n2001\t1  1 1\t+2.5e1 -0.5 .25  \n",
                   4000,
                   3,
                   3,
                   100,
                   {{2, 2}},
                   {{2001, 1, 1, 0, {3.5, 4.0, -9999.0}}, {2001, 1, 1, 1, {25.0, -0.5, 0.25}}}});
  // A buffer of 0 bytes still gives room for one record, so each Next reads the file again.
  Series one = MakeSeries(0, 5, 1);
  cases.push_back({"small_buffer_one_record_per_block",
                   one.text,
                   0,
                   0,
                   1,
                   1,
                   {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
                   one.records});
  // A date without values is a valid record. It takes 16 bytes, so 40 bytes hold 2.
  cases.push_back({"date_only_records",
                   "2001 1 1 0\n2001 1 1 1\n",
                   40,
                   0,
                   0,
                   2,
                   {{2, 1}},
                   {{2001, 1, 1, 0, {}}, {2001, 1, 1, 1, {}}}});
  // Four columns take 48 bytes, so 4800 bytes hold 100 records; 8760 records make 87 full blocks
  // and one of 60.
  Series year = MakeSeries(0, 8760, 4);
  std::vector<std::pair<long, int>> yearBlocks(87, {100, 1});
  yearBlocks.push_back({60, 2});
  cases.push_back(
      {"hourly_year", "year 2001\n" + year.text, 4800, 1, 4, 100, yearBlocks, year.records});
  return cases;
}

TEST(RecordTable, ReadsEveryRecordBlockByBlock) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("recordtable");
    std::string path = dir.File("series.txt");
    WriteFile(path, c.text);
    recordtable t;
    EXPECT_EQ(t.State(), recordtable::kNotOpened);
    // Open returns the number of header lines when it finds data.
    EXPECT_EQ(t.Open(path, 7, c.bufferBytes, nullptr), c.headers);
    EXPECT_EQ(t.Columns(), c.columns);
    EXPECT_EQ(t.BlockSize(), c.blockSize);
    // The mode is handed back just as it was given to Open.
    EXPECT_EQ(t.Mode(), 7);
    EXPECT_FALSE(t.is_open()); // closed between blocks
    // Each refill must reopen the file and continue behind the last record read, so a wrong
    // position shows up as a lost or repeated record.
    Walk w = WalkToEnd(t);
    EXPECT_EQ(w.blocks, c.blocks);
    EXPECT_EQ(w.records, c.records);
    EXPECT_EQ(t.State(), recordtable::kPastEnd);
    t.Next(); // stays past the end
    EXPECT_EQ(t.State(), recordtable::kPastEnd);
    EXPECT_FALSE(t.is_open());
  }
}

TEST(RecordTable, FilesWithoutRecordsAreStatesNotErrors) {
  struct Case {
    const char* name;
    const char* text; // nullptr: no file
    // Open reports 3 for a missing file and 5 for one without a data line; these are distinct from
    // header counts only through the state.
    int result;
    int state;
  } cases[] = {
      {"missing_file", nullptr, 3, recordtable::kNoFile},
      {"empty_file", "", 5, recordtable::kReadError},
      {"headers_only", "station\nQ [m3/s]\n", 5, recordtable::kReadError},
      {"indented_data_is_header", " 2001 1 1 0 5\n", 5, recordtable::kReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("recordtable");
    std::string path = dir.File("series.txt");
    if (c.text) WriteFile(path, c.text);
    // Without a diagnostic stream, messages would go to standard error, so capturing it shows that
    // nothing is reported.
    testing::internal::CaptureStderr();
    recordtable t;
    EXPECT_EQ(t.Open(path, 0, 400, nullptr), c.result);
    EXPECT_EQ(t.State(), c.state);
    EXPECT_EQ(t.RecordsInBlock(), 0);
    EXPECT_EQ(t.GetValue(0), -9999.0);
    // Starting from 1 proves that GetDate writes zeros rather than leaving its arguments alone.
    int y = 1, m = 1, d = 1, h = 1;
    t.GetDate(y, m, d, h);
    EXPECT_EQ(Record({y, m, d, h, {}}), Record({0, 0, 0, 0, {}}));
    EXPECT_FALSE(t.is_open());
    // From either state, Next moves past the end without throwing, so a user's loop ends normally.
    t.Next();
    EXPECT_EQ(t.State(), recordtable::kPastEnd);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // the users report these
    // The constructor leaves the same state.
    recordtable constructed(path, 0, 400, nullptr);
    EXPECT_EQ(constructed.State(), c.state);
  }
}

TEST(RecordTable, IndexStaysWithinTheBlock) {
  ScratchDir dir("recordtable");
  std::string path = dir.File("series.txt");
  Series s = MakeSeries(0, 25, 3);
  WriteFile(path, s.text);
  recordtable t(path, 0, 400, nullptr);
  // 400 bytes at 40 per record give 10, so the valid indices run from 0 to 9, with -1 before and
  // 10 behind.
  ASSERT_EQ(t.RecordsInBlock(), 10);
  EXPECT_EQ(t.Current(), 0); // the first record is current after opening
  EXPECT_EQ(Current(t), s.records[0]);

  // A target outside -1 to 10 is refused, not cut to the nearest end: from 2, a move by 9 would
  // reach 11 and the index stays 2. The extreme arguments check that adding them to the index does
  // not overflow into the valid range.
  struct Step {
    const char* op;
    long argument;
    long current; // afterwards
  } steps[] = {
      {"set", -1, -1},       {"set", -2, -1},  {"set", 10, 10},        {"set", 11, 10},
      {"move", -11, -1},     {"move", -1, -1}, {"move", 3, 2},         {"move", 9, 2},
      {"move", 8, 10},       {"move", 1, 10},  {"move", LONG_MAX, 10}, {"move", LONG_MIN, 10},
      {"set", LONG_MIN, 10}, {"set", 4, 4},    {"move", -5, -1},       {"next", 0, 0},
  };
  // Each step starts from the index the previous one left, so the order of the table matters.
  for (const Step& step : steps) {
    std::string op = step.op;
    if (op == "set")
      t.SetIndex(step.argument);
    else if (op == "move")
      t.MoveIndex(step.argument);
    else
      t.Next();
    EXPECT_EQ(t.Current(), step.current) << op << " " << step.argument;
    // None of the steps may load another block, not even Next, which only goes from -1 to 0.
    EXPECT_EQ(t.State(), recordtable::kReading);
  }
  EXPECT_EQ(Current(t), s.records[0]); // -1 then Next is the first record again

  // Before the first and behind the last record there is no record to read.
  for (long i : {-1L, 10L}) {
    // 10 comes last because the Next after the loop has to start from behind the block.
    t.SetIndex(i);
    EXPECT_EQ(Current(t), Record({0, 0, 0, 0, {-9999.0, -9999.0, -9999.0}})) << i;
  }
  // From behind the last record, Next reads the next block.
  t.Next();
  EXPECT_EQ(t.Current(), 0);
  EXPECT_EQ(Current(t), s.records[10]);
}

TEST(RecordTable, OpensOnlyWhenEmptyAndAgainAfterFree) {
  ScratchDir dir("recordtable");
  // The second series differs in dates, column count and header, so leftovers of the first would
  // show.
  Series first = MakeSeries(0, 3, 2), second = MakeSeries(100, 4, 1);
  WriteFile(dir.File("a.txt"), first.text);
  WriteFile(dir.File("b.txt"), "head\n" + second.text);
  recordtable t(dir.File("a.txt"), 0, 400, nullptr);
  // An opened table refuses another file with -1 and keeps its own, which the walk below then
  // reads in full.
  EXPECT_EQ(t.Open(dir.File("b.txt"), 0, 400, nullptr), -1);
  EXPECT_EQ(t.FileName(), dir.File("a.txt"));
  EXPECT_EQ(WalkToEnd(t).records, first.records);

  // Clears the block as well as the state, so no old value can be read before the next Open.
  t.Free();
  EXPECT_EQ(t.State(), recordtable::kNotOpened);
  EXPECT_EQ(t.RecordsInBlock(), 0);
  EXPECT_EQ(t.GetValue(0), -9999.0);
  // The result 1 is the header line of the second file.
  EXPECT_EQ(t.Open(dir.File("b.txt"), 0, 400, nullptr), 1);
  EXPECT_EQ(WalkToEnd(t).records, second.records);
}

// A file with one bad line and the error it must cause.
struct MalformedCase {
  const char* name;
  std::string text;
  long bufferBytes;
  // 202 stands for a fault in the date and 201 for one in the values.
  int code;
  int line;
  std::string what;      // the message after "time series file "<path>", line <line>: "
  long recordsDelivered; // records a user read before the error
  long recordsKept;      // records left in the block by the failed refill; -1: thrown on opening
};

std::vector<MalformedCase> MalformedCases() {
  // The explanation that every date error carries after its specific part.
  const std::string dateRule = "; a data line begins with the date as four integers: year month "
                               "day hour";
  Series s25 = MakeSeries(0, 25, 3);
  Series s4 = MakeSeries(0, 4, 3);
  // Shows that a carriage return and newline count as one line end: one header and four records
  // put the bad line at 6.
  Series crlf = MakeSeries(0, 4, 3, "\r\n");
  // 160 / (8 * 3 + 16) = 4 records per block: a bad fifth record is met by Next, not on opening
  return {
      {"first_line_date", "Q\n2001 1 x 0 5\n", 400, 202, 2,
       "the day \"x\" is not an integer" + dateRule, 0, -1},
      {"first_line_decimal_year", "2001.0 1 1 0 5\n", 400, 202, 1,
       "the year \"2001.0\" is not an integer" + dateRule, 0, -1},
      {"first_line_short_date", "Q\n\n2001 1\n", 400, 202, 3,
       "the line ends before the day" + dateRule, 0, -1},
      {"first_line_value", "2001 1 1 0 3.5 abc\n", 400, 201, 1,
       "value 2 \"abc\" is not a finite decimal number", 0, -1},
      {"bad_record_in_first_block", s4.text + "2001 2 1 0 1.5 2.5\n", 400, 201, 5,
       "2 values after the date, expected 3 as on the first data line (line 1)", 0, -1},
      {"too_few_values", s4.text + "2001 2 1 0 1.5 2.5\n" + s4.text, 160, 201, 5,
       "2 values after the date, expected 3 as on the first data line (line 1)", 4, 0},
      {"too_many_values", "h\n" + s4.text + "2001 2 1 0 1 2 3 4\n", 160, 201, 6,
       "4 values after the date, expected 3 as on the first data line (line 2)", 4, 0},
      {"values_run_into_next_line", s4.text + "2001 2 1 0 1.5\n2.5 3.5\n", 160, 201, 5,
       "1 value after the date, expected 3 as on the first data line (line 1)", 4, 0},
      {"not_finite", s4.text + "2001 2 1 0 1 nan 3\n", 160, 201, 5,
       "value 2 \"nan\" is not a finite decimal number", 4, 0},
      {"number_with_garbage", s4.text + "2001 2 1 0 1 2,5 3\n", 160, 201, 5,
       "value 2 \"2,5\" is not a finite decimal number", 4, 0},
      // fewer than ten bytes of text after the last record are still a record
      {"short_fragment_at_end", s4.text + "2001 1", 160, 202, 5,
       "the line ends before the day" + dateRule, 4, 0},
      {"footer_text", s4.text + "\nend of data\n", 160, 202, 6,
       "the year \"end\" is not an integer" + dateRule, 4, 0},
      {"crlf_line_number", "Q\r\n" + crlf.text + "2001 2 1 0 1 2\r\n", 160, 201, 6,
       "2 values after the date, expected 3 as on the first data line (line 2)", 4, 0},
      // in the third block of 10: records 21 to 23 were read into it before the bad line
      {"in_a_later_block",
       s25.text.substr(0, s25.text.find("\n2001 1 1 23")) + "\n2001 1 1 23 1 2 x\n", 400, 201, 24,
       "value 3 \"x\" is not a finite decimal number", 20, 3},
  };
}

TEST(RecordTable, MalformedLineIsFatalWithFileAndLine) {
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("recordtable");
    std::string path = dir.File("q_obs.txt");
    WriteFile(path, c.text);
    std::string message =
        "time series file \"" + path + "\", line " + std::to_string(c.line) + ": " + c.what;
    std::vector<Record> delivered;
    int code = 0;
    testing::internal::CaptureStdout();
    {
      // Declared before the table, which holds a pointer to it, and closed at the end of this
      // block, before the diagnostic file is read.
      diagstream ds(dir.File("diag.xml"), 4);
      // Stays null if the constructor throws, which separates errors on opening from errors in a
      // later refill.
      std::unique_ptr<recordtable> t;
      try {
        t = std::make_unique<recordtable>(path, 0, c.bufferBytes, &ds);
        for (long guard = 0; guard < 1000 && t->State() != recordtable::kPastEnd; ++guard) {
          // Stored before Next is called, so the count holds just the records a user had when the
          // error came.
          delivered.push_back(Current(*t));
          t->Next();
        }
      } catch (int thrown) {
        code = thrown;
      }
      // -1 in recordsKept says that the first block already failed and no table exists.
      EXPECT_EQ(t != nullptr, c.recordsKept >= 0);
      if (t) {
        EXPECT_EQ(t->State(), recordtable::kReadError);
        EXPECT_FALSE(t->is_open());
        // A failed refill has replaced the old block, so what remains are the records read before
        // the bad line, not those already delivered.
        EXPECT_EQ(t->RecordsInBlock(), c.recordsKept);
        // The kept records must be usable. In the last case, 20 delivered and 3 kept make record
        // 22 the last one, at index 2.
        if (c.recordsKept > 0) {
          t->SetIndex(c.recordsKept - 1);
          EXPECT_EQ(Current(*t),
                    MakeSeries(c.recordsDelivered + c.recordsKept - 1, 1, 3).records[0]);
        }
      }
    }
    // The whole output is compared, so a message printed twice or an extra line fails too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message + "\n");
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(static_cast<long>(delivered.size()), c.recordsDelivered);
    // The path stands in quotes within the message, so the file holds its escaped form.
    EXPECT_NE(ReadFile(dir.File("diag.xml"))
                  .find("<line level=\"0\" description= \"" + diagstream::EscapeForFile(message) +
                        "\"/>"),
              std::string::npos);
  }
}

TEST(RecordTable, FileRemovedBetweenBlocksIsFatal) {
  ScratchDir dir("recordtable");
  std::string path = dir.File("q_obs.txt");
  WriteFile(path, "Q\n" + MakeSeries(0, 25, 3).text);
  recordtable t(path, 0, 400, nullptr);
  ASSERT_EQ(t.RecordsInBlock(), 10);
  // Possible to notice only at the next refill, because the table keeps the file closed between
  // blocks.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  // The last record of the block, so that Next has to read the file again.
  t.SetIndex(9);
  // The table was given no diagnostic stream, so the message goes to standard error with the
  // prefix FATAL.
  testing::internal::CaptureStderr();
  int code = 0;
  try {
    t.Next();
  } catch (int thrown) {
    code = thrown;
  }
  EXPECT_EQ(code, 202);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "FATAL: time series file \"" + path +
                "\" cannot be opened again to read on from line 12\n");
  EXPECT_EQ(t.State(), recordtable::kReadError);
}

} // namespace
