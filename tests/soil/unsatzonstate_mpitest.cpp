// The soil model's state file on the example basin with 1 to 4 processes: every process writes
// its own file with the process count, reads it back into the same doubles and writes the same
// bytes again; a file written by another number of processes, a file of process 1 holding
// runoff on its way to the outlets, a damaged file and a missing file of one process stop the
// reading with their code and message.
#include "core/procexchange.h"
#include "core/statefile.h"
#include "soil/unsatzon.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using torrix::test::AppRun;
using torrix::test::ReadFile;
using torrix::test::Replaced;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;

// The example with the soil model on (flow control 1) and the given read control. Each process
// runs in a directory of its own here: no grid is written by all together.
std::string SoilOnControl(int readControl) {
  return torrix::test::WithoutSoilGrids(
      torrix::test::WithSoilStateRead(torrix::test::ExampleThreeDays(), readControl));
}

// Flow-time zones of 3, 1, 2, ... zones per subbasin with values that six digits would not
// carry on process 0, which holds the runoff on its way to the outlets (the others' records are
// 0), and the linear storages' last outflows, different on every process.
void FillState(unsatzonmodellklasse& soil) {
  const int z = soil.zoneTable.zoneCount;
  soil.maxzeit.assign(static_cast<std::size_t>(z + 1), 0.0);
  soil.zoneFZT_QD.assign(1, std::vector<std::vector<zonerecord>>(static_cast<std::size_t>(z + 1)));
  soil.zoneFZT_QI = soil.zoneFZT_QD;
  double v = 0.1 + soil.processNumber;
  subbasinflowtable qd = soil.flowTables.QDStorage.Table();
  subbasinflowtable qi = soil.flowTables.QIStorage.Table();
  for (int s = 1; s <= z; ++s) {
    const int k = 1 + (s * 2) % 3;
    soil.maxzeit[static_cast<std::size_t>(s)] = k;
    for (auto* table : {&soil.zoneFZT_QD, &soil.zoneFZT_QI}) {
      auto& records = (*table)[0][static_cast<std::size_t>(s)];
      records.assign(static_cast<std::size_t>(k + 1), zonerecord{});
      for (int j = 1; j <= k; ++j) {
        if (soil.processNumber == 0)
          records[static_cast<std::size_t>(j)] = {v, v / 3.0, static_cast<double>(j), 1.0 / 7.0,
                                                  v * 1e-3};
        v += 1.0 / 3.0;
      }
    }
    qd[0][s] = v / 11.0;
    qi[0][s] = v / 13.0;
  }
}

void ClearState(unsatzonmodellklasse& soil) {
  for (auto* table : {&soil.zoneFZT_QD, &soil.zoneFZT_QI})
    for (auto& subbasin : (*table)[0])
      for (zonerecord& r : subbasin)
        r = {};
  for (int s = 1; s <= soil.zoneTable.zoneCount; ++s) {
    soil.flowTables.QDStorage.Table()[0][s] = 0.0;
    soil.flowTables.QIStorage.Table()[0][s] = 0.0;
  }
}

std::string LastFatal(const AppRun& run) {
  const auto lines = run.diag.Lines(0);
  return lines.empty() ? std::string() : lines.back();
}

TEST(SoilStateFile, EveryProcessWritesReadsAndWritesTheSameBytes) {
  AppRun run(SoilOnControl(0), true);
  ASSERT_EQ(run.Build(), 0);
  unsatzonmodellklasse& soil = *run.app->soil;
  const int processes = torrix::px::Size();
  const int rank = torrix::px::Rank();
  EXPECT_EQ(soil.storageFileName, "storage.ftz_" + std::to_string(rank));
  soil.gridFiles.DefaultOutputDirectory.clear();
  soil.gridFiles.InitialStateDirectory.clear();
  FillState(soil);
  const auto before = soil.zoneFZT_QD;
  soil.WriteStorageFile(false);
  const std::string first = ReadFile(soil.storageFileName);
  const std::string countLine =
      "\n" + std::to_string(processes) + " (number of processes that wrote the state files)\n";
  EXPECT_NE(first.find(countLine), std::string::npos);

  ClearState(soil);
  ASSERT_EQ(ThrownCode([&] { soil.ReadStorageFile(); }), 0) << LastFatal(run);
  ASSERT_EQ(soil.zoneFZT_QD.size(), before.size());
  for (std::size_t s = 1; s < before[0].size(); ++s)
    for (std::size_t k = 1; k < before[0][s].size(); ++k) {
      EXPECT_EQ(soil.zoneFZT_QD[0][s][k].sx, before[0][s][k].sx);
      EXPECT_EQ(soil.zoneFZT_QD[0][s][k].RelCellSum, before[0][s][k].RelCellSum);
    }
  soil.WriteStorageFile(false);
  EXPECT_EQ(ReadFile(soil.storageFileName), first);

  // Written by another number of processes: refused, saying why.
  WriteFile(soil.storageFileName,
            Replaced(first, countLine,
                     "\n" + std::to_string(processes + 1) +
                         " (number of processes that wrote the state files)\n"));
  EXPECT_EQ(ThrownCode([&] { soil.ReadStorageFile(); }), torrix::kStateFileContentCode);
  if (rank == 0) {
    const std::string fatal = LastFatal(run);
    EXPECT_NE(fatal.find("the state files were written by " + std::to_string(processes + 1) +
                         " processes and this run has " + std::to_string(processes)),
              std::string::npos)
        << fatal;
  }

  // Process 1 given a file that holds runoff on its way to the outlets, as process 0's does:
  // written when every process kept its own cells' runoff, it is refused where it would be lost.
  std::string zeroFile = first;
  torrix::px::Broadcast(zeroFile, 0);
  WriteFile(soil.storageFileName, rank == 1 ? zeroFile : first);
  EXPECT_EQ(ThrownCode([&] { soil.ReadStorageFile(); }),
            rank == 1 ? torrix::kStateFileContentCode : 0);
  if (rank == 1) {
    const std::string fatal = LastFatal(run);
    EXPECT_TRUE(fatal.empty() ||
                fatal.find("the file of process 1 holds runoff on its way to the outlet") !=
                    std::string::npos)
        << fatal;
  }

  // A file cut short.
  WriteFile(soil.storageFileName, first.substr(0, first.size() / 2));
  EXPECT_EQ(ThrownCode([&] { soil.ReadStorageFile(); }), torrix::kStateFileContentCode);

  // The file of the last process is missing: that process stops, naming it.
  if (rank == processes - 1)
    std::remove(soil.storageFileName.c_str());
  else
    WriteFile(soil.storageFileName, first);
  const int code = ThrownCode([&] { soil.ReadStorageFile(); });
  EXPECT_EQ(code, rank == processes - 1 ? torrix::kStateFileMissingCode : 0);
  if (rank == 0 && processes == 1) {
    EXPECT_NE(LastFatal(run).find("error opening storage content file storage.ftz_0"),
              std::string::npos);
  }
  torrix::px::Barrier();
}

} // namespace
