// Start states put together by hand, as a user continuing a run does: each is either refused at
// set-up with its code and a message that names the fault, or runs with a WARNING, never on in
// silence. The states are those that short runs of the example leave in their output folder.
#include "tests/support/settingcases.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using torrix::test::ExampleTenDays;
using torrix::test::Replaced;
using torrix::test::SettingCase;
using Files = std::vector<std::pair<std::string, std::string>>;

// The states come from runs of a day or two and the runs that read them last a day: a state is
// refused at set-up, and a module that does not read its own is told of at set-up too.
struct Start {
  int month = 1, firstDay = 1, lastDay = 2;
  int soilRead = 0;         // the soil model's read control of the start state
  bool snowRead = false;    // the snow model reads its storage grids
  bool bucketsRead = false; // interception reads its buckets
  bool headsRead = false;   // the groundwater reads its heads
  int soilFlow = 1;         // the soil model's flow control parameter
  bool textGrids = false;   // grids and stacks written as text
};

// The example over the days of start, with the snow and interception storages written at the
// end beside the soil model's stacks and grids (the example writes those but the baseflow).
std::string Control(const Start& s) {
  std::string c = ExampleTenDays();
  c = Replaced(c, "$set $endmonth = 1", "$set $endmonth = " + std::to_string(s.month));
  c = Replaced(c, "$set $endday = 10", "$set $endday = " + std::to_string(s.lastDay));
  c = Replaced(c, "1           starting day in",
               std::to_string(s.firstDay) + "           starting day in");
  c = Replaced(c, "1           starting month in",
               std::to_string(s.month) + "           starting month in");
  // The example writes its whole start state (write code 1) as shipped.
  c = Replaced(c, "[unsatzon_model]\n1       flow control",
               "[unsatzon_model]\n" + std::to_string(s.soilFlow) + "       flow control");
  c = torrix::test::WithSoilStateRead(c, s.soilRead);
  if (s.textGrids) c = Replaced(c, "WriteAsciiGrids = 0", "WriteAsciiGrids = 1");
  if (s.snowRead)
    c = Replaced(c, "0                   readgrid forr storage grids for",
                 "1                   readgrid forr storage grids for");
  if (s.bucketsRead)
    c = Replaced(c, "0               readgrid parameter for: 0 the buckets start empty",
                 "1               readgrid parameter for: the buckets as the state left them");
  if (s.headsRead)
    c = Replaced(c, "0       grid read parameter in: 0 the heads start at the soil's water table",
                 "1       grid read parameter in: the heads as the first run left them");
  return c;
}

// What a run of the example leaves for the next one, as the README says to copy it: the files
// of its output folder without an extension (grids and stacks) and its state file.
Files StateLeftBy(const Start& s) {
  torrix::test::ScratchDir dir("restart_state");
  torrix::test::CopyExample(dir.Path());
  torrix::test::WriteFile(dir.File("basin.ctl"), Control(s));
  const torrix::test::CommandResult run = torrix::test::RunCommand(
      "cd " + torrix::test::ShellQuote(dir.Path()) + " && OMP_NUM_THREADS=2 " + TORRIX_VZO_BIN +
      " basin.ctl -diagfile:d.xml </dev/null 2>&1");
  EXPECT_EQ(run.status, 0) << run.output.substr(0, 6000);
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("out"))) {
    const std::string name = entry.path().filename().string();
    if (name.find('.') == std::string::npos || name.starts_with("storage.ftz_"))
      files.emplace_back(name, torrix::test::ReadFile(entry.path().string()));
  }
  EXPECT_TRUE(std::ranges::any_of(files, [](const auto& f) { return f.first == "theta"; }));
  return files;
}

// files with those of other of the given names in their place.
Files Replacing(Files files, const Files& other, const std::vector<std::string>& names) {
  for (auto& [name, content] : files)
    if (std::ranges::find(names, name) != names.end())
      for (const auto& [otherName, otherContent] : other)
        if (otherName == name) content = otherContent;
  return files;
}

// files with a folder where the state file belongs.
Files WithFolderForStateFile(Files files) {
  std::erase_if(files, [](const auto& f) { return f.first.starts_with("storage.ftz_"); });
  files.emplace_back("storage.ftz_0/", "");
  return files;
}

TEST(RestartSettings, AStartStateThatDoesNotFitTheRunIsRefusedOrWarnedOf) {
  const Files second = StateLeftBy({});
  const Files first = StateLeftBy({.lastDay = 1});
  const Files secondAfterMinusOne = StateLeftBy({.soilFlow = -1});
  const Files secondAsText = StateLeftBy({.textGrids = true});
  // The state read whole from the 3rd on: soil, snow, interception and groundwater.
  const Start next{.firstDay = 3,
                   .lastDay = 3,
                   .soilRead = 1,
                   .snowRead = true,
                   .bucketsRead = true,
                   .headsRead = true};
  Start february = next;
  february.month = 2;
  february.firstDay = 1;
  february.lastDay = 1;
  Start nextAfterFirst = next;
  nextAfterFirst.firstDay = 2;
  Start nextReadControl3 = nextAfterFirst;
  nextReadControl3.soilRead = 3;
  // Snow and groundwater are told of each on its own: they share a run.
  Start snowAndHeadsCold = next;
  snowAndHeadsCold.snowRead = false;
  snowAndHeadsCold.headsRead = false;
  Start bucketsCold = next;
  bucketsCold.bucketsRead = false;
  // Cold starts of a day that take the heads the state left as their initial heads, the soil
  // model computing its start state whole (0) or but for its groundwater distances (2).
  const Start coldWithHeads{.lastDay = 1, .headsRead = true};
  const Start distancesWithHeads{.lastDay = 1, .soilRead = 2, .headsRead = true};

  // A run killed on the 2nd in the folder of the 1st's end: the soil model's stacks of the
  // 2nd beside everything else of the 1st.
  const Files killed = Replacing(first, second, {"theta", "hydraulic_heads", "geodetic_heads"});
  const std::vector<SettingCase> cases = {
      {"a state of 2 January starting a run on 1 February", Control(february), 71,
       "holds the state at the end of 02.01.2012 24 h, but this run starts with the step of "
       "01.02.2012",
       second},
      {"the stacks of the kill day beside the state file of the last good end",
       Control(nextAfterFirst), 71,
       "theta (grid \"theta\") is not the file that was written with the state file", killed},
      {"the same mix read with read control 3, which takes no value of the soil block",
       Control(nextReadControl3), 71,
       "theta (grid \"theta\") is not the file that was written with the state file", killed},
      {"a text copy of a stack the run wrote in binary form",
       Control(next),
       71,
       "theta (grid \"theta\") is a text file, but the run that wrote the state file",
       Replacing(second, secondAsText, {"theta"}),
       {"writes its grids in binary form: a copy converted to text holds its values rounded"}},
      {"snow and groundwater on without their states while the soil starts from its state",
       Control(snowAndHeadsCold),
       0,
       "module [snow_model] is switched on but does not read its start state",
       second,
       {"module [groundwater_flow] is switched on but does not read its start state"}},
      {"interception on without its state after a soil model run with flow control -1",
       Control(bucketsCold), 0,
       "module [interception_model] is switched on but does not read its start state",
       secondAfterMinusOne},
      {"a cold start that reads the groundwater heads: no restart, the other stores computed",
       Control(coldWithHeads), 0,
       "of [unsatzon_model] is 0) that reads start grids: [groundwater_flow] reads its heads "
       "from the grids the control file names; the stores of [unsatzon_model], [snow_model], "
       "[interception_model] are computed at set-up from their initial values",
       second},
      {"the same with the soil model's groundwater distances read (read control 2)",
       Control(distancesWithHeads), 0,
       "of [unsatzon_model] is 2) that reads start grids: [groundwater_flow] reads its heads "
       "from the grids the control file names; the stores of [unsatzon_model] (all but the "
       "groundwater distances and ponds, read with read control 2), [snow_model], "
       "[interception_model] are computed",
       second},
      {"a state file that is a folder (named as such, not as a block that is missing)",
       Control(next), 64, "storage.ftz_0: it is a directory, not a state file",
       WithFolderForStateFile(second)},
  };
  torrix::test::RunSettingCases(cases);
}

} // namespace
