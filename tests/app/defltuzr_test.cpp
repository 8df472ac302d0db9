// defaultini: the control-file preprocessing (symbols, comments, the copy and its messages), the
// output settings and key lines, and the model time brought into the calendar.
#include "app/defltuzr.h"

#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;

const std::string kRule = "-----------------------------------------------------------";

// The expected level 0 message for a symbol without a definition. The text is quoted as the
// preprocessor holds it: a line of the file comes with a leading blank and its line end, as in " v
// $x done\n", but the value of a definition comes bare, as in "$a". Lines count from 1.
std::string Undefined(int line, const std::string& text) {
  return DiagCapture::Line(0, "\n" + kRule +
                                  "\npossible error in control file!\nundefined symbol at line " +
                                  std::to_string(line) + ":\n" + text + "\n\n" + kRule + "\n");
}

// The expected level 3 warning for two symbols with one value, the one defined first named first.
// It does not stop the run: the cases that expect it also expect code 0 and a finished copy.
std::string SameValue(const std::string& earlier, const std::string& later,
                      const std::string& value) {
  return DiagCapture::Line(3, "\n------------------------ WARNING --------------------------"
                              "\npossible error in control file!\ncontent of symbol " +
                                  earlier + " is the same as symbol " + later + ", \n (which is: " +
                                  value + ").\nthis may lead to collusions!\n" + kRule + "\n");
}

// One control file and what the preprocessor makes of it. The messages are compared as a whole
// list, so an empty list means that nothing may be reported after the "compiling symbols" line.
struct PreprocessCase {
  const char* name;
  std::string control;
  std::string copy; // expected preprocessed copy (when code is 0)
  int code;
  std::vector<std::string> messages; // after the "compiling symbols" line
};

// GoogleTest finds this overload through the namespace of the type and prints the case name on
// failure; without it the struct would appear as raw bytes.
void PrintTo(const PreprocessCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int k = 0; k < times; ++k)
    all += text;
  return all;
}

// Numbers serve as values so that no two symbols share one: ManySymbols(2) gives "$set $s1 = 1"
// and "$set $s2 = 2". The message list of a large case thus stays free of same-value warnings.
std::string ManySymbols(int count) {
  std::string text;
  for (int k = 1; k <= count; ++k)
    text += "$set $s" + std::to_string(k) + " = " + std::to_string(k) + "\n";
  return text;
}

// The instantiated cases run as suite ControlFiles/Preprocessor, so the plain TESTs named
// Preprocessor below form a suite of their own and do not clash with this fixture class.
class Preprocessor : public testing::TestWithParam<PreprocessCase> {};

TEST_P(Preprocessor, CopyAndMessages) {
  const PreprocessCase& c = GetParam();
  ScratchDir dir("pre");
  const std::string control = dir.File("basin.ctl");
  WriteFile(control, c.control);
  DiagCapture diag;
  int status = -1;
  defaultini defaults(&status, diag.Stream(), control);
  ASSERT_EQ(status, 0);
  // The second argument receives the name of the copy. Here it is the object's own
  // controlFileName, which from then on refers to the preprocessed file instead of the original.
  const int code = ThrownCode([&] { defaults.CompileSymbols(control, defaults.controlFileName); });
  EXPECT_EQ(code, c.code);
  const std::string copy = control + "_0.$$$";
  // Checked for failing cases too: the name of the copy is already set when the preprocessor
  // throws.
  EXPECT_EQ(defaults.controlFileName, copy);
  if (c.code == 0) {
    EXPECT_EQ(ReadFile(copy), c.copy);
  }
  std::vector<std::string> lines = diag.Lines();
  // Guards the two fixed lines below and the iterator begin() + 2, which would be out of range on
  // a shorter list.
  ASSERT_GE(lines.size(), 2u);
  // This line goes on with the time of compilation, which differs between builds, so only its
  // beginning is compared: rfind with position 0 is a starts-with test.
  EXPECT_EQ(lines[0].rfind("\t<line level=\"4\" description= \"file defltuzr, compiled at ", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1], DiagCapture::Line(4, "compiling symbols in control file " + control));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.messages);
}

// Plain lines may use a symbol defined further down, but a value sees only definitions above it:
// "v $a;" before "$set $a = 1" works, "$set $b = $a" before it ends with 17. Slash pairs vanish
// from left to right, so a///b keeps one slash. An unknown name right after a dot (zones.$rca)
// stays as it is, while after a blank it is an error. Of the three pairs of equal values only
// grid1 warns; 5 and finance stay silent. The line with five symbols would reach 1 + 5 * 300 =
// 1501 characters, above the limit of 1200.
INSTANTIATE_TEST_SUITE_P(
    ControlFiles, Preprocessor,
    testing::Values(
        PreprocessCase{"plain_text_unchanged",
                       "[snow_model]\n1 flow control\n\n  x\ty = 3 ; a/b\n",
                       "[snow_model]\n1 flow control\n\n  x\ty = 3 ; a/b\n",
                       0,
                       {}},
        PreprocessCase{"last_line_without_line_end", "a\nb", "a\nb", 0, {}},
        PreprocessCase{"definition_and_join",
                       "$set $root = /data/basin\ndem = $root//dem.asc\n",
                       "dem = /data/basindem.asc\n",
                       0,
                       {}},
        PreprocessCase{
            "indented_definition_stays", "  $set $a = 1\nv $a\n", "  $set $a = 1\nv 1\n", 0, {}},
        PreprocessCase{"used_above_its_definition", "v $a;\n$set $a = 1\n", "v 1;\n", 0, {}},
        PreprocessCase{
            "first_definition_wins", "$set $a = 1\n$set $a = 2\nv $a $a\n", "v 1 1\n", 0, {}},
        PreprocessCase{"chained_symbols",
                       "$set $dir = /d\n$set $file = $dir//x.asc\n$set $a = $file\nf $a\n",
                       "f /dx.asc\n",
                       0,
                       {SameValue("$file", "$a", "/dx.asc")}},
        PreprocessCase{"joins", "a//b\na////b\na///b\n", "ab\nab\na/b\n", 0, {}},
        PreprocessCase{"comments",
                       "# a comment line\nvalue # note\n12#x\n  # indented\nlast # end",
                       "value \n12\n  \nlast ",
                       0,
                       {}},
        PreprocessCase{"comment_hides_symbols", "v 1 # $undefined\n", "v 1 \n", 0, {}},
        PreprocessCase{
            "value_starting_with_hash", "$set $c = #ff0000\nc $c\n", "c #ff0000\n", 0, {}},
        PreprocessCase{"derived_file_names_kept",
                       "$set $ext = asc\nzones.$rca\ndem.$ext\nz.$cx//1 $ext\n",
                       "zones.$rca\ndem.asc\nz.$cx1 asc\n",
                       0,
                       {}},
        PreprocessCase{
            "derived_file_names_without_symbols", "f zones.$rca;\n", "f zones.$rca;\n", 0, {}},
        PreprocessCase{"equal_values_warn",
                       "$set $a = grid1\n$set $b = grid1\n$set $n = 5\n$set $m = 5\n"
                       "$set $f = finance\n$set $g = finance\nv $a $b\n",
                       "v grid1 grid1\n",
                       0,
                       {SameValue("$a", "$b", "grid1")}},
        PreprocessCase{
            "undefined_symbol", "a\nv $x done\n", "", 17, {Undefined(2, " v $x done\n")}},
        PreprocessCase{"lone_dollar",
                       "$set $a = 1\nprice in $ per unit\n",
                       "",
                       17,
                       {Undefined(2, " price in $ per unit\n")}},
        PreprocessCase{
            "value_with_later_symbol", "$set $b = $a\n$set $a = 1\n", "", 17, {Undefined(1, "$a")}},
        PreprocessCase{"symbol_using_itself",
                       "$set $a = x$a\nv $a\n",
                       "",
                       17,
                       {DiagCapture::Line(0, "symbol $a refers to itself at line 1: x$a (a value "
                                             "can only use symbols defined before it)")}},
        PreprocessCase{
            "line_grows_too_long",
            "$set $a = " + std::string(299, 'a') + "\nv" + Repeat(" $a", 5) + "\n",
            "",
            17,
            {DiagCapture::Line(
                0, "the text at line 2 grows beyond 1200 characters "
                   "through symbol substitution: " +
                       (" v" + Repeat(" " + std::string(299, 'a'), 5)).substr(0, 80) + "...")}},
        PreprocessCase{"most_symbols", ManySymbols(1999) + "v $s1999\n", "v 1999\n", 0, {}}));

TEST(Preprocessor, MessagesOfTheLimits) {
  // Beyond the limits of the symbol table: the messages name line and file.
  ScratchDir dir("pre");
  const std::string control = dir.File("basin.ctl");
  // Each case goes just past or well past one limit. $a//$a is short as written, but its
  // substituted value has 200 + 200 = 400 characters, so the length that counts is the one after
  // substitution. 2000 definitions are one more than allowed. The $ counts as part of a name: with
  // 299 letters it makes 300 characters. Long texts are quoted by their first 80 characters, the $
  // included.
  struct Case {
    std::string content, message;
  } cases[] = {
      {"$set $a = " + std::string(200, 'a') + "\n$set $b = $a//$a\n",
       "value of symbol $b longer than 299 characters: " + std::string(80, 'a') +
           "... at line 2 of " + control},
      {ManySymbols(2000), "too many symbol definitions: at most 1999 are allowed, the next one is "
                          "$s2000 at line 2000 of " +
                              control},
      {"$set $" + std::string(299, 'n') + " = 1\n", "symbol name longer than 299 characters: $" +
                                                        std::string(79, 'n') + "... at line 1 of " +
                                                        control},
  };
  for (const Case& c : cases) {
    WriteFile(control, c.content);
    // A fresh capture and a fresh object for each case, so that no symbols or messages carry over
    // from the one before; only the control file is overwritten in place.
    DiagCapture diag;
    int status = -1;
    defaultini defaults(&status, diag.Stream(), control);
    std::string copyName;
    EXPECT_EQ(ThrownCode([&] { defaults.CompileSymbols(control, copyName); }), 17);
    EXPECT_EQ(diag.Lines().back(), DiagCapture::Line(0, c.message));
  }
}

TEST(Preprocessor, FilesThatCannotBeOpened) {
  ScratchDir dir("pre");
  DiagCapture diag;
  int status = -1;
  defaultini defaults(&status, diag.Stream(), "x");
  std::string copyName;
  const std::string missing = dir.File("missing.ctl");
  // Code 28 stands for files that cannot be opened, apart from the 17 for faulty content. The path
  // in the message is the one passed to CompileSymbols, not the "x" given to the constructor.
  EXPECT_EQ(ThrownCode([&] { defaults.CompileSymbols(missing, copyName); }), 28);
  EXPECT_EQ(diag.Lines().back(),
            DiagCapture::Line(0, "error opening " + missing + ": No such file or directory"));
  // A directory opens, but reads as nothing.
  EXPECT_EQ(ThrownCode([&] { defaults.CompileSymbols(dir.Path(), copyName); }), 28);
  EXPECT_EQ(diag.Lines().back(),
            DiagCapture::Line(0, "error opening " + dir.Path() +
                                     ": it is a directory, not a control file"));
  // The copy cannot be created where the directory is not writable: here, its name is taken
  // by a directory.
  const std::string control = dir.File("basin.ctl");
  WriteFile(control, "a\n");
  // A directory cannot be opened for writing as a file, whoever runs the test; a write-protected
  // directory would not stop the superuser.
  std::filesystem::create_directory(control + "_0.$$$");
  EXPECT_EQ(ThrownCode([&] { defaults.CompileSymbols(control, copyName); }), 28);
  EXPECT_EQ(diag.Lines().back(), DiagCapture::Line(0, "error opening " + control + "_0.$$$"));
}

// A defaults object reading a preprocessed control file.
struct Settings {
  ScratchDir dir{"set"};
  // diag and status must stay declared above defaults. Members are initialised in order of
  // declaration, and the constructor of defaults takes the stream and writes status; declared
  // later, status would be set back to -1 afterwards. Destruction runs in reverse, so the stream
  // also outlives the object that uses it.
  DiagCapture diag;
  int status = -1;
  defaultini defaults{&status, diag.Stream(), "basin.ctl"};
  // The start values are mostly ones a normal control file does not give, so a value that was
  // never read stands out in a comparison.
  int interval = -1, warnings = -1, unit = -1, meteoCount = -1, zoneCount = -1;
  double minutes = -1, latitude = 0, longitude = 0, meridian = 0, shift = 0;
  std::vector<std::string> names;
  std::vector<int> codes;

  // Writes the content to c.ctl and has it read into the members of this struct; returns the
  // thrown code, or 0 if nothing was thrown. Members keep their values between construction and
  // the call, so a test can preset them to see what the reader leaves alone.
  int Read(const std::string& content) {
    WriteFile(dir.File("c.ctl"), content);
    return ThrownCode([&] {
      defaults.ReadOutputAndCoordinates(dir.File("c.ctl"), interval, warnings, unit, minutes,
                                        meteoCount, latitude, longitude, meridian, shift, names,
                                        zoneCount, codes);
    });
  }
};

// Puts the two varying parts into an otherwise complete file, so that a test writes out just the
// lines it is about. A text for interval that ends in a line end yields an empty line before
// [output_list], which also ends the key lines. The words after the numbers and the empty line
// between the meteo names must be skipped by the reader.
std::string OutputFile(const std::string& interval, const std::string& list) {
  return "[output_interval]\n" + interval + "\n[output_list]\n" + list +
         "\n[coordinates]\n50.5 latitude\n13.25\n15\n-1\n[meteo_data_count]\n2\n"
         "[meteo_names]\ntemperature  of the air\n\nprecipitation\n";
}

// The first four lines are values by position: interval, warnings, unit and minutes. Key lines
// follow up to the first empty line. They may be indented and may lack blanks around the equals
// sign, an unknown key such as "other" is passed over, and a directory ends at the first blank, so
// "/init/ x" gives "/init/".
TEST(OutputSettings, ValuesAndKeyLines) {
  Settings s;
  ASSERT_EQ(
      s.Read(OutputFile("24 hours\n1\n0\n30 min\n  WriteAsciiGrids = 1\n\tWriteDoubleGrids=1\n"
                        "InitialStateDirectory = /init/ x\nother = 3\n"
                        "DefaultOutputDirectory = out/\n\nWriteAsciiGrids = 0",
                        "3\n3\n7\n9")),
      0);
  EXPECT_EQ(s.interval, 24);
  EXPECT_EQ(s.warnings, 1);
  EXPECT_EQ(s.unit, 0);
  EXPECT_EQ(s.minutes, 30);
  EXPECT_TRUE(s.defaults.gridFiles.WriteAsciiGrids); // the key below the empty line is not read
  EXPECT_TRUE(s.defaults.gridFiles.WriteDoubleGrids);
  EXPECT_EQ(s.defaults.gridFiles.InitialStateDirectory, "/init/");
  EXPECT_EQ(s.defaults.gridFiles.DefaultOutputDirectory, "out/");
  EXPECT_EQ(s.zoneCount, 3);
  // The list "3, 3, 7, 9" starts with the count; the codes 3, 7 and 9 follow from index 1, and
  // element 0 is a placeholder of 0.
  EXPECT_EQ(s.codes, (std::vector<int>{0, 3, 7, 9}));
  EXPECT_EQ(s.latitude, 50.5);
  EXPECT_EQ(s.longitude, 13.25);
  EXPECT_EQ(s.meridian, 15);
  EXPECT_EQ(s.shift, -1);
  EXPECT_EQ(s.meteoCount, 2);
  // Numbered from 1 as well, behind an empty entry. Only the first word of a line is the name, and
  // the empty line between the two does not count as one.
  EXPECT_EQ(s.names, (std::vector<std::string>{"", "temperature", "precipitation"}));
  // ReadOutputAndCoordinates opens and closes the file by itself and leaves no stale pointer
  // behind.
  EXPECT_EQ(s.defaults.controlFile, nullptr);
}

TEST(OutputSettings, ValuesBroughtIntoRange) {
  // Out-of-range values are replaced, not refused: warnings become 1, the unit 0 and negative
  // minutes 0. So "5, 2, -60" ends as 1, 0, 0.
  struct Case {
    const char* lines;
    int warnings, unit;
    double minutes;
  } cases[] = {{"1\n5\n2\n-60\n", 1, 0, 0},
               {"1\n-1\n-1\n0\n", 1, 0, 0},
               {"1\n0\n1\n15\n", 0, 1, 15},
               {"1\nx\ny\nz\n", 0, 1, 45}}; // unreadable values keep what they held
  for (const Case& c : cases) {
    Settings s;
    // Both presets differ from the replacement value 0, so the last case can show that unreadable
    // text left 1 and 45 untouched. The warnings are not preset: they start at -1 and are expected
    // at 0 there.
    s.unit = 1;
    s.minutes = 45;
    ASSERT_EQ(s.Read(OutputFile(c.lines, "0")), 0) << c.lines;
    EXPECT_EQ(s.warnings, c.warnings) << c.lines;
    EXPECT_EQ(s.unit, c.unit) << c.lines;
    EXPECT_EQ(s.minutes, c.minutes) << c.lines;
    EXPECT_EQ(s.zoneCount, 0);
    // With a count of 0 the list has not even the placeholder at index 0.
    EXPECT_TRUE(s.codes.empty());
  }
}

TEST(OutputSettings, Errors) {
  const std::string order =
      "\nError in control file: order of subbasin codes in output_list!\nif output should be "
      "written for a specified set of subbasins,\n(specified by a statcode of 5 for averaging in "
      "time or 6 for summing in time)\nthan the codes has to be arranged in ascendend order\n"
      ".look in [output_list]\n";
  // The codes must rise strictly: 3, 7, 7 is refused like 7, 3. Contents that break off before a
  // section make the search for its key run into the end of the file, which the message shows as
  // (EOF). [meteo_names] must be present even when the count is 0. An unreadable interval such as
  // "daily" is an error, unlike the three values below it.
  struct Case {
    const char* name;
    std::string content;
    int code;
    std::string message; // the last one; "@" stands for the file name
  } cases[] = {
      {"codes not ascending", OutputFile("1\n", "3\n3\n7\n7"), 97, order},
      {"codes descending", OutputFile("1\n", "2\n7\n3"), 97, order},
      {"output interval 0", OutputFile("0\n", "0"), 17,
       "error in control file, output control; the output interval in [output_interval] must be "
       "at least 1 hour, found 0 in @"},
      {"output interval unreadable", OutputFile("daily\n", "0"), 17,
       "error in control file, output control; defaultsnot found!"},
      {"no coordinates", "[output_interval]\n1\n[output_list]\n0\n", 17,
       "error in control file, [coordinates]; (EOF)not found!"},
      {"no meteo names",
       "[output_interval]\n1\n[output_list]\n0\n[coordinates]\n1\n2\n3\n4\n[meteo_data_count]\n0\n",
       17, "error in control file, [meteo_names]; (EOF)not found!"},
      {"latitude unreadable", "[output_interval]\n1\n[output_list]\n0\n[coordinates]\nnorth\n", 17,
       "error in control file, geographic latitude; defaultsnot found!"},
      {"flag key without value", OutputFile("1\n0\n0\n0\nWriteAsciiGrids = yes\n", "0"), 17,
       "error in control file, [output_interval]: WriteAsciiGrids needs '= 0' or '= 1', found: "
       "WriteAsciiGrids = yes\n in @"},
      {"negative meteo count",
       "[output_interval]\n1\n[output_list]\n0\n[coordinates]\n1\n2\n3\n4\n[meteo_data_count]\n-"
       "2\n[meteo_names]\n",
       17,
       "error in control file, number of meteorological variables; [meteo_data_count] holds -2, "
       "a count of 0 or more is needed in @"},
      {"meteo name too long",
       "[output_interval]\n1\n[output_list]\n0\n[coordinates]\n1\n2\n3\n4\n[meteo_data_count]\n1"
       "\n[meteo_names]\n" +
           std::string(201, 't') + "\n",
       17,
       "error in control file, name of meteorological variable 1 in [meteo_names] is longer "
       "than 200 characters: " +
           std::string(80, 't') + "... in @"},
  };
  for (const Case& c : cases) {
    Settings s;
    EXPECT_EQ(s.Read(c.content), c.code) << c.name;
    std::string message = c.message;
    // The path is known only once Settings has made its scratch directory, so the table carries
    // "@" and the name is put in here. Messages without a file name pass unchanged.
    if (auto at = message.find('@'); at != std::string::npos)
      message.replace(at, 1, s.dir.File("c.ctl"));
    EXPECT_EQ(s.diag.Lines().back(), DiagCapture::Line(0, message)) << c.name;
    // The file must be closed and the pointer cleared on the error paths too, although the reader
    // leaves them by an exception.
    EXPECT_EQ(s.defaults.controlFile, nullptr) << c.name;
  }
  Settings s;
  // Called directly because Read would first create the file.
  EXPECT_EQ(ThrownCode([&] {
              s.defaults.ReadOutputAndCoordinates(
                  s.dir.File("none.ctl"), s.interval, s.warnings, s.unit, s.minutes, s.meteoCount,
                  s.latitude, s.longitude, s.meridian, s.shift, s.names, s.zoneCount, s.codes);
            }),
            28);
  EXPECT_EQ(s.diag.Lines().back(), DiagCapture::Line(0, "Error opening " + s.dir.File("none.ctl")));
}

struct TimeCase {
  const char* name;
  // Plain arrays in the order in which the control file lists the values, start before end.
  long start[4], end[4];         // hour, day, month, year as written
  long wantStart[4], wantEnd[4]; // as kept
};

TEST(ModelTime, DatesBroughtIntoTheCalendar) {
  // A day past the end of its month becomes the last day. 2000 is a leap year because 400 divides
  // it; 1900 and 2100 are not, so 29 February becomes the 28th. Years below 1000 get 1900 added:
  // 95 becomes 1995 and 999 becomes 2899, while 1000 stays. Day 0 and month 0 become 1, and month
  // 13 becomes 12.
  const TimeCase cases[] = {
      {"leap 2000", {1, 1, 1, 2000}, {24, 29, 2, 2000}, {1, 1, 1, 2000}, {24, 29, 2, 2000}},
      {"leap 2012", {1, 29, 2, 2012}, {24, 29, 2, 2012}, {1, 29, 2, 2012}, {24, 29, 2, 2012}},
      {"2100 common", {1, 1, 1, 2100}, {24, 29, 2, 2100}, {1, 1, 1, 2100}, {24, 28, 2, 2100}},
      {"1900 common", {1, 1, 1, 1900}, {24, 29, 2, 1900}, {1, 1, 1, 1900}, {24, 28, 2, 1900}},
      {"two-digit years", {1, 1, 1, 95}, {24, 31, 12, 2003}, {1, 1, 1, 1995}, {24, 31, 12, 2003}},
      {"year 1000 and 999", {1, 1, 1, 1000}, {24, 1, 1, 999}, {1, 1, 1, 1000}, {24, 1, 1, 2899}},
      {"31 April, day 0", {1, 0, 3, 2001}, {24, 31, 4, 2001}, {1, 1, 3, 2001}, {24, 30, 4, 2001}},
      {"months clamped", {1, 5, 0, 2001}, {24, 31, 13, 2001}, {1, 5, 1, 2001}, {24, 31, 12, 2001}},
      // A start in February takes February from the start year.
      {"start 29 February", {1, 29, 2, 2004}, {24, 1, 1, 2005}, {1, 29, 2, 2004}, {24, 1, 1, 2005}},
      {"start 29 February 2003",
       {1, 29, 2, 2003},
       {24, 1, 1, 2004},
       {1, 28, 2, 2003},
       {24, 1, 1, 2004}},
  };
  for (const TimeCase& c : cases) {
    Settings s;
    std::string content = "[model_time]\n";
    // The eight values are read by position, one to a line; the word after each is ignored text.
    for (long v : c.start)
      content += std::to_string(v) + " start\n";
    for (long v : c.end)
      content += std::to_string(v) + " end\n";
    WriteFile(s.dir.File("t.ctl"), content);
    // Unlike ReadOutputAndCoordinates, ReadModelTime reads from a stream that the caller has
    // opened and must close.
    s.defaults.controlFile = std::fopen(s.dir.File("t.ctl").c_str(), "r");
    EXPECT_EQ(ThrownCode([&] { s.defaults.ReadModelTime(); }), 0) << c.name;
    std::fclose(s.defaults.controlFile);
    const torrix::ModelDate& a = s.defaults.startDate;
    const torrix::ModelDate& e = s.defaults.endDate;
    EXPECT_EQ((std::vector<long>{a.hour, a.day, a.month, a.year}),
              std::vector<long>(c.wantStart, c.wantStart + 4))
        << c.name;
    EXPECT_EQ((std::vector<long>{e.hour, e.day, e.month, e.year}),
              std::vector<long>(c.wantEnd, c.wantEnd + 4))
        << c.name;
    // The index must belong to the corrected date: for 29 February 2100 it is that of the 28th.
    EXPECT_EQ(s.defaults.endIndex, torrix::dateindex(e)) << c.name;
  }
}

TEST(ModelTime, UnreadableValueNamesItsKey) {
  // The message names the value by its position: "last" is the eighth, the end year, and a file
  // that stops after one value lacks the second, the starting day. If the section key itself is
  // missing, the message names the key and (EOF) instead.
  struct Case {
    std::string content, message;
  } cases[] = {
      {"[model_time]\n1\n1\n1\n2000\n24\n31\n12\nlast\n",
       "error in control file, end year in ; defaultsnot found!"},
      {"[model_time]\n1\n", "error in control file, starting day in ; defaultsnot found!"},
      {"[time]\n", "error in control file, [model_time]; (EOF)not found!"},
  };
  for (const Case& c : cases) {
    Settings s;
    WriteFile(s.dir.File("t.ctl"), c.content);
    s.defaults.controlFile = std::fopen(s.dir.File("t.ctl").c_str(), "r");
    EXPECT_EQ(ThrownCode([&] { s.defaults.ReadModelTime(); }), 17);
    // The stream is still open after the throw, so the test closes it here as on success.
    std::fclose(s.defaults.controlFile);
    EXPECT_EQ(s.diag.Lines().back(), DiagCapture::Line(0, c.message));
  }
}

} // namespace
