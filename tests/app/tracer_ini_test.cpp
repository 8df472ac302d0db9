// The tracer definitions of [substance_transport]: valid sections field by field, every error of
// a tracer's line, and a count that cannot be read.
#include "app/tracer_ini.h"

#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ScratchDir;
using torrix::test::WriteFile;

// Runs the tracer reader on small control files and compares its status, outputs and messages with
// what a table expects. Section builds the text from tracer lines, TracerRun writes it to a
// scratch directory and constructs tracer_ini_class on it, and Progress and ExpectedTracer
// describe what a good run prints and stores. Valid cases go on to DeleteModule. Failing cases
// check that the outputs keep their start values and that no descriptor stays open once the run is
// destroyed, by counting the entries of the Linux directory /proc/self/fd before and after.
int OpenFiles() {
  int count = 0;
  // The iterator holds a descriptor of its own while it walks the directory, so the result is one
  // too high. This cancels out when two results are compared, but the number must not be used by
  // itself.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// A tracer as the test expects it, field by field.
struct ExpectedTracer {
  // The cases fill this struct by position, so the field order is part of every table row. In the
  // row of chl, the numbers 0.5, 250, -9999.0, 12.5, 10 are min_conc, max_conc, half_time, gwini
  // and soilini, although the control line names soilini before gwini. Swapping two fields of one
  // type would still compile.
  std::string name;
  int radioactive, evaporating;
  // half_time is -9999.0 for a tracer that is not radioactive. max_conc is the number as written,
  // whatever its unit: 250 mg/l is expected as 250 and 1 g/l as 1.
  double min_conc, max_conc, half_time, gwini, soilini;
  std::string path, statext, gridext;
  int statcode, gridcode;
};

void ExpectTracer(const tracerdefinition& got, const ExpectedTracer& want,
                  const std::string& what) {
  EXPECT_EQ(got.name, want.name) << what;
  EXPECT_EQ(got.radioactive, want.radioactive) << what;
  EXPECT_EQ(got.evaporating, want.evaporating) << what;
  // Doubles are compared without tolerance, so the value read from the text must be the same
  // double as the literal in the table.
  EXPECT_EQ(got.min_conc, want.min_conc) << what;
  EXPECT_EQ(got.max_conc, want.max_conc) << what;
  EXPECT_EQ(got.half_time, want.half_time) << what;
  EXPECT_EQ(got.gwini, want.gwini) << what;
  EXPECT_EQ(got.soilini, want.soilini) << what;
  EXPECT_EQ(got.path, want.path) << what;
  EXPECT_EQ(got.statext, want.statext) << what;
  EXPECT_EQ(got.gridext, want.gridext) << what;
  EXPECT_EQ(got.statcode, want.statcode) << what;
  EXPECT_EQ(got.gridcode, want.gridcode) << what;
}

// A section holding the tracer lines, below another section.
std::string Section(const std::string& count, const std::vector<std::string>& lines) {
  // The count is passed as text and not derived from lines, so a case can declare ten tracers
  // without giving one, or a negative number.
  std::string text =
      "[model_time]\n1 1 1 2001\n[substance_transport]\n" + count + "   number of tracers\n";
  for (const std::string& line : lines)
    text += line + "\n";
  // A further section follows the last tracer, so the file does not end there. The case with fewer
  // lines than tracers needs the end of the file and therefore writes its text without this
  // function.
  return text + "[output_list]\n0\n";
}

// The tail every tracer line below needs after its own items.
const std::string kRest =
    " min_conc = 0 soilini = 0 gwini = 0 statcode = 0 gridcode = 0 path = p statext = s "
    "gridext = g max_conc = 1";

// max_conc stands last in kRest because the word behind its number is taken as its unit. A caller
// can thus append one: Simple("K") + " Kg/Kg" ends in max_conc = 1 Kg/Kg.
std::string Simple(const std::string& name) {
  return name + " non_radioactive non_evaporating" + kRest;
}

// Must be kept in step with kRest. The name is the expected one, in lower case and padded to three
// characters, such as na_ for Na.
ExpectedTracer SimpleTracer(const std::string& name) {
  return {name, 0, 0, 0, 1, -9999.0, 0, 0, "p", "s", "g", 0, 0};
}

// The order of the members matters: the reader gets the addresses of status, count and definitions
// and a context made from diag and settings, so tracers is declared last and destroyed first.
struct TracerRun {
  DiagCapture diag;
  ScratchDir dir{"tracer"};
  // Neither 0 nor an error code expected here, so a constructor that does not set the status
  // cannot pass for a success.
  int status = -1;
  int count = -7;                                                            // untouched on failure
  // This address may only be compared, not read through. ValidSections therefore stops at a failed
  // status before it uses definitions.
  tracerdefinition* definitions = reinterpret_cast<tracerdefinition*>(0x10); // likewise
  torrix::RunSettings settings;
  std::unique_ptr<tracer_ini_class> tracers;

  explicit TracerRun(const std::string& content, bool write = true) {
    const std::string file = dir.File("control.txt_0.$$$");
    // Without write the directory exists but the file does not, which gives error 28.
    if (write) WriteFile(file, content);
    tracers = std::make_unique<tracer_ini_class>(
        &status, torrix::test::ContextFor(diag.Stream(), "substance_transport", file, settings),
        &count, &definitions);
  }
  std::string File() const { return dir.File("control.txt_0.$$$"); }
};

// Messages of reading n tracers without failure.
std::vector<std::string> Progress(int n) {
  std::vector<std::string> lines;
  // Tracers are numbered from 1 and give two lines each, so Progress(2) has four lines and
  // Progress(0) none.
  for (int i = 1; i <= n; ++i) {
    lines.push_back(
        DiagCapture::Line(4, "reading parameters for tracer " + std::to_string(i) + " ..."));
    lines.push_back(DiagCapture::Line(4, "done."));
  }
  return lines;
}

TEST(TracerDefinitions, ValidSections) {
  std::vector<std::string> nine;
  std::vector<ExpectedTracer> nineTracers;
  // The names cover padding and lower case at once: N is expected as n__ and b as b__. They must
  // differ in their first three characters, or the reader stops with 59.
  for (const char* name : {"N", "b", "C", "d", "e", "f", "g", "h", "i"}) {
    nine.push_back(Simple(name));
    std::string expected = name;
    expected[0] = static_cast<char>(std::tolower(expected[0]));
    nineTracers.push_back(SimpleTracer(expected + "__"));
  }
  struct Case {
    const char* what;
    std::string content;
    std::vector<ExpectedTracer> tracers;
  } cases[] = {
      {"every item, in any order",
       Section("2",
               {"Chloride non_radioactive non_evaporating min_conc = 0.5 max_conc = 250 mg/l "
                "soilini = 10 gwini = 12.5 statcode = 1 gridcode = 2 path = out/ statext = tab "
                "gridext = asc",
                "  TRITIUM evaporating radioactive gridext = grd statext = sta path = /data/t/ "
                "gridcode = 1001 statcode = -3 half_time=4500.5 d gwini = 0.25 soilini = 1e-3 "
                "min_conc = 0 max_conc = 1 g/l"}),
       {{"chl", 0, 0, 0.5, 250, -9999.0, 12.5, 10, "out/", "tab", "asc", 1, 2},
        {"tri", 1, 1, 0, 1, 4500.5, 0.25, 1e-3, "/data/t/", "sta", "grd", -3, 1001}}},
      {"nine tracers; short names padded", Section("9", nine), nineTracers},
      {"no tracers", Section("0", {}), {}},
      {"a negative count gives no tracers", Section("-2", {}), {}},
      {"max_conc without unit, or without number, is kg/kg",
       Section("3", {Simple("Na") + " ", Simple("K") + " Kg/Kg",
                     "Ca non_radioactive non_evaporating min_conc = 0 soilini = 0 gwini = 0 "
                     "statcode = 0 gridcode = 0 path = p statext = s gridext = g max_conc ="}),
       {SimpleTracer("na_"),
        SimpleTracer("k__"),
        {"ca_", 0, 0, 0, 0, -9999.0, 0, 0, "p", "s", "g", 0, 0}}},
      {"a half time in days, unit kg/kg",
       Section("1", {"Cs radioactive half_time = 30 d non_evaporating" + kRest + " kg/kg"}),
       {{"cs_", 1, 0, 0, 1, 30, 0, 0, "p", "s", "g", 0, 0}}},
  };
  for (const Case& c : cases) {
    TracerRun run(c.content);
    ASSERT_EQ(run.status, 0) << c.what << "\n" << ::testing::PrintToString(run.diag.Lines());
    const int n = static_cast<int>(c.tracers.size());
    EXPECT_EQ(run.count, n) << c.what;
    EXPECT_EQ(run.tracers->tracerCount, n) << c.what;
    // Element 0 is not a tracer, so two tracers give three elements and a count of 0 or -2 gives
    // one. The loop below reads up to element n, hence ASSERT.
    ASSERT_EQ(run.tracers->tracers.size(), c.tracers.size() + 1) << c.what;
    // The output points into the vector of the reader. It must not be used after DeleteModule,
    // which empties that vector.
    EXPECT_EQ(run.definitions, run.tracers->tracers.data()) << c.what;
    // Element 0 stays zero and empty; even its half_time is 0 and not -9999.0.
    ExpectTracer(run.definitions[0], {"", 0, 0, 0, 0, 0, 0, 0, "", "", "", 0, 0}, c.what);
    for (int i = 1; i <= n; ++i)
      ExpectTracer(run.definitions[i], c.tracers[static_cast<std::size_t>(i - 1)],
                   std::string(c.what) + ", tracer " + std::to_string(i));
    // The whole list is compared, so an additional message fails the case too.
    EXPECT_EQ(run.diag.Lines(), Progress(n)) << c.what;
    EXPECT_EQ(run.tracers->controlFile, nullptr);

    run.tracers->DeleteModule();
    EXPECT_EQ(run.tracers->tracerCount, 0);
    EXPECT_TRUE(run.tracers->tracers.empty());
    EXPECT_EQ(run.diag.Lines().back(), DiagCapture::Line(4, "deleting module tracer_ini"));
  }
}

TEST(TracerDefinitions, Errors) {
  const std::string missingFile = "(missing file)";
  const std::string frame = "\n--------------------------------------------------\n";
  // Messages of tracer 1 of one declared, for items of its line.
  const std::string needRadioactive =
      "error reading parameters for tracer 1:\n need a key word \"radioactive\" or "
      "\"non_radioactive\"\n(may be, the number of tracers (1) is wrong?\n";
  // This helper and the three below fix the tracer number at 1, so they suit only failures in the
  // first line. This text belongs to a missing min_conc, max_conc or soilini; a missing statcode,
  // path or statext is worded as in needText.
  auto needKey = [](const std::string& key) {
    return "error reading parameters for tracer 1:\nneed a key word \"" + key + " = xxxx\"";
  };
  auto noEquals = [](const std::string& key) {
    return "error reading " + key + " for tracer 1: no \"" + key + " =\" found!";
  };
  auto needText = [](const std::string& key) {
    return "error reading " + key + " for tracer 1:\nneed a key word \"" + key + " = xxxx\"";
  };
  // The exclamation mark is part of the comparison. An unreadable half_time or min_conc is
  // reported without it, so those cases spell out their message.
  auto unreadable = [](const std::string& key) {
    return "error reading " + key + " for tracer 1!";
  };
  const std::string other =
      " min_conc = 0 soilini = 0 gwini = 0 statcode = 0 gridcode = 0 path = p statext = s "
      "gridext = g";
  // Several cases put a wrong item behind this and then append kRest, which has the same key with
  // a good value. The first occurrence counts: in " gwini = -5" + kRest the -5 is refused although
  // gwini = 0 follows.
  const std::string stable = "X non_radioactive non_evaporating";
  // A line may hold more than one fault, and the expected message then depends on the order of the
  // reader's checks. With " max_conc min_conc" both keys lack their '=', and min_conc is the one
  // reported.
  struct Case {
    const char* what;
    std::string content; // missingFile: no control file at all
    // 28 stands for a missing file, 17 for a missing section, 58 for too many tracers, 59 for
    // names alike in three characters and 56 for other faults in a tracer's line.
    int code;
    std::string message;      // the FATAL message, without its level word
    // With Na, Chloride and chlorine this is 2, because the clash appears only at the third name.
    int tracersBeforeFailure; // tracers read in full before it
  } cases[] = {
      {"no control file", missingFile, 28, "", 0},
      {"no section", "[model_time]\n1\n", 17,
       "error in control file, [substance_transport]; (EOF)not found!", 0},
      {"ten tracers", Section("10", {}), 58,
       "not more than 9 tracer species are allowed at one time (they need a very lot of memory!)",
       0},
      {"names alike in their first 3 characters",
       Section("3", {Simple("Na"), Simple("Chloride"), Simple("chlorine")}), 59,
       "\n----------- ERROR in substance_transport ---------\n\nsubstance #3 and substance #2 "
       "have the same\nfirst 3 chars (lowercase) in its name (chl <-> chl)\n" +
           frame,
       2},
      {"neither radioactive nor non_radioactive", Section("1", {"X non_evaporating" + kRest}), 56,
       needRadioactive, 0},
      {"fewer lines than tracers", "[substance_transport]\n2\n" + Simple("Na") + "\n", 56,
       "error reading parameters for tracer 2:\n need a key word \"radioactive\" or "
       "\"non_radioactive\"\n(may be, the number of tracers (2) is wrong?\n",
       1},
      {"radioactive without half_time", Section("1", {"X radioactive non_evaporating" + kRest}), 56,
       "error in tracer_info_table tracer 1: need a \"half_time = xxxx d\" sequence!", 0},
      {"half_time without '='",
       Section("1", {"X radioactive non_evaporating" + kRest + " half_time 30 d"}), 56,
       noEquals("half_time"), 0},
      {"half_time without unit",
       Section("1", {"X radioactive non_evaporating" + kRest + " half_time = 30"}), 56,
       "error reading half_time for tracer 1", 0},
      {"half_time not a number",
       Section("1", {"X radioactive half_time = soon d non_evaporating" + kRest}), 56,
       "error reading half_time for tracer 1", 0},
      {"half_time in days",
       Section("1", {"X radioactive half_time = 30 days non_evaporating" + kRest}), 56,
       "error reading half_time for tracer 1: no \"d\" for measure found!", 0},
      {"half_time 0", Section("1", {"X radioactive half_time = 0 d non_evaporating" + kRest}), 56,
       "error in half_time for tracer 1: must be greater than 0!", 0},
      {"half_time nan", Section("1", {"X radioactive half_time = nan d non_evaporating" + kRest}),
       56, "error in half_time for tracer 1: must be greater than 0!", 0},
      {"half_time inf", Section("1", {"X radioactive half_time = inf d non_evaporating" + kRest}),
       56, "error reading half_time for tracer 1: inf is not a finite number", 0},
      {"gwini beyond a double",
       Section("1", {"X non_radioactive non_evaporating min_conc = 0 soilini = 0 gwini = 1e999 "
                     "statcode = 0 gridcode = 0 path = p statext = s gridext = g max_conc = 1"}),
       56, "error reading gwini for tracer 1: inf is not a finite number", 0},
      {"neither evaporating nor non_evaporating", Section("1", {"X non_radioactive" + kRest}), 56,
       "error reading parameters for tracer 1:\n need a key word \"evaporating\" or "
       "\"non_evaporating\"\n(may be, the number of tracers (1) is wrong?",
       0},
      {"no min_conc",
       Section("1", {stable + " soilini = 0 gwini = 0 statcode = 0 gridcode = 0 path = p "
                              "statext = s gridext = g max_conc = 1"}),
       56, needKey("min_conc"), 0},
      {"min_conc without '='", Section("1", {stable + " max_conc min_conc"}), 56,
       noEquals("min_conc"), 0},
      {"min_conc not a number", Section("1", {stable + " min_conc = low" + kRest}), 56,
       "error reading min_conc for tracer 1", 0},
      {"no max_conc", Section("1", {stable + other}), 56, needKey("max_conc"), 0},
      {"max_conc without '='", Section("1", {stable + other + " max_conc"}), 56,
       noEquals("max_conc"), 0},
      {"an unknown tracer unit", Section("1", {stable + other + " max_conc = 2 mol/l"}), 56,
       "error reading max_conc for tracer 1:\nwrong measure (only mg/l, g/l or kg/kg resp. no "
       "measure are allowed!)\nread here: mol/l",
       0},
      {"an item behind max_conc is read as its unit",
       Section("1", {stable + " max_conc = 2 min_conc = 0 soilini = 0 gwini = 0 statcode = 0 "
                              "gridcode = 0 path = p statext = s gridext = g"}),
       56,
       "error reading max_conc for tracer 1:\nwrong measure (only mg/l, g/l or kg/kg resp. no "
       "measure are allowed!)\nread here: min_conc",
       0},
      {"no soilini", Section("1", {stable + " min_conc = 0 gwini = 0 max_conc = 1"}), 56,
       needKey("soilini"), 0},
      {"soilini not a number", Section("1", {stable + " soilini = x" + kRest}), 56,
       unreadable("soilini"), 0},
      {"gwini without '='",
       Section("1", {stable + " soilini = 0 min_conc = 0 max_conc = 1 mg/l gwini"}), 56,
       noEquals("gwini"), 0},
      {"gwini not a number", Section("1", {stable + " gwini = ?" + kRest}), 56, unreadable("gwini"),
       0},
      // Concentrations below 0: a mass missing from the start that leaves with the water.
      {"a negative start concentration in the groundwater",
       Section("1", {stable + " gwini = -5" + kRest}), 56,
       "error in gwini for tracer 1: -5 is refused; a concentration is 0 or more", 0},
      {"a negative start concentration in the soil",
       Section("1", {stable + " soilini = -0.5" + kRest}), 56,
       "error in soilini for tracer 1: -0.5 is refused; a concentration is 0 or more", 0},
      {"a negative least concentration", Section("1", {stable + " min_conc = -1" + kRest}), 56,
       "error in min_conc for tracer 1: -1 is refused; a concentration is 0 or more", 0},
      {"statcode without the blank before '='",
       Section("1", {stable + " min_conc = 0 soilini = 0 gwini = 0 statcode= 1 max_conc = 1"}), 56,
       needText("statcode"), 0},
      {"gridcode not a number",
       Section("1", {stable + " min_conc = 0 soilini = 0 gwini = 0 statcode = 1 gridcode = x "
                              "max_conc = 1"}),
       56, unreadable("gridcode"), 0},
      {"gridcode out of range",
       Section("1", {stable + " min_conc = 0 soilini = 0 gwini = 0 statcode = 1 gridcode = "
                              "99999999999 max_conc = 1"}),
       56, unreadable("gridcode"), 0},
      {"no path",
       Section("1", {stable + " min_conc = 0 soilini = 0 gwini = 0 statcode = 1 gridcode = 2 "
                              "max_conc = 1"}),
       56, needText("path"), 0},
      {"no statext",
       Section("1", {stable + " min_conc = 0 soilini = 0 gwini = 0 statcode = 1 gridcode = 2 "
                              "path = p max_conc = 1"}),
       56, needText("statext"), 0},
      {"gridext without value",
       Section("1", {stable + " min_conc = 0 soilini = 0 gwini = 0 statcode = 1 gridcode = 2 "
                              "path = p statext = s max_conc = 1 mg/l gridext ="}),
       56, unreadable("gridext"), 0},
  };
  for (const Case& c : cases) {
    // Counted outside the inner block, whose end destroys the run, so that descriptors held by the
    // run itself do not disturb the second count.
    const int filesBefore = OpenFiles();
    {
      const bool write = c.content != missingFile;
      TracerRun run(c.content, write);
      EXPECT_EQ(run.status, c.code) << c.what;
      // The outputs are left as they were.
      EXPECT_EQ(run.count, -7) << c.what;
      EXPECT_EQ(run.definitions, reinterpret_cast<tracerdefinition*>(0x10)) << c.what;
      // Tracers read before the failure are dropped as well: after the clash at the third name two
      // were complete, and the vector must still be empty.
      EXPECT_EQ(run.tracers->tracerCount, 0) << c.what;
      EXPECT_TRUE(run.tracers->tracers.empty()) << c.what;

      std::vector<std::string> expected = Progress(c.tracersBeforeFailure);
      // These two codes arise inside a tracer, after its reading line and before its "done.", so
      // one unpaired line precedes the error. The other codes stop before the first tracer.
      if (c.code == 56 || c.code == 59)
        expected.push_back(DiagCapture::Line(4, "reading parameters for tracer " +
                                                    std::to_string(c.tracersBeforeFailure + 1) +
                                                    " ..."));
      // The table leaves the message of 28 empty because it contains the scratch path, which is
      // known only once the run exists.
      expected.push_back(
          DiagCapture::Line(0, c.code == 28 ? "error opening " + run.File() : c.message));
      EXPECT_EQ(run.diag.Lines(), expected) << c.what;
    }
    EXPECT_EQ(OpenFiles(), filesBefore) << c.what;
  }
}

TEST(TracerDefinitions, UnreadableCount) {
  // The text ends behind the count line, since the reader is expected to stop there and look for
  // no tracer.
  TracerRun run("[substance_transport]\nmany tracers\n");
  EXPECT_EQ(run.status, 17);
  // Only the first word, many, is echoed and not the whole line. The status is 17 as for a missing
  // section, so the messages alone tell the two failures apart.
  EXPECT_EQ(run.diag.Lines(),
            (std::vector<std::string>{
                DiagCapture::Line(4, "--> In .\n  Next line in Torrix control file: "),
                DiagCapture::Line(4, "many"),
                DiagCapture::Line(0, "error in control file,  number of tracers in "
                                     "[substance_transport]; tracer_ininot found!")}));
}

} // namespace
