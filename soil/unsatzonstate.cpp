// The soil model's block of the state file: what the module hands to the block's format
// (soil/statefilesoil.h) and takes from it.
#include "core/diagstream.h"
#include "core/procexchange.h"
#include "core/startstate.h"
#include "core/statefile.h"
#include "soil/statefilesoil.h"
#include "soil/unsatzon.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

torrix::SoilStateBlock unsatzonmodellklasse::StateBlock() {
  const torrix::SubbasinParameters& p = settings.subbasins;
  // The tracer count is that of the flow-time tables (t = 0 the water).
  const int tracers = zoneFZT_QD.empty() ? 0 : static_cast<int>(zoneFZT_QD.size()) - 1;
  std::vector<int> zoneCounts(static_cast<std::size_t>(zoneTable.zoneCount + 1), 0);
  for (int i = 1; i <= zoneTable.zoneCount && static_cast<std::size_t>(i) < maxzeit.size(); ++i)
    zoneCounts[static_cast<std::size_t>(i)] =
        static_cast<int>(maxzeit[static_cast<std::size_t>(i)]);
  torrix::SoilStateBlock block;
  block.Shape(zoneTable.zoneCount, tracers, zoneCounts);
  for (int i = 1; i <= zoneTable.zoneCount; ++i) {
    const auto si = static_cast<std::size_t>(i);
    block.subbasinCode[si] = p.subbasinCode[si];
    block.kelsqd[si] = p.kelsqd[si];
    block.kelsqi[si] = p.kelsqi[si];
    block.channelNetworkDensity[si] = p.channelNetworkDensity[si];
    block.kelsqlat[si] = p.kelsqlat[si];
    block.qbReductionFactor[si] = p.qbReductionFactor[si];
    block.SnowRunoff_fraction[si] = p.SnowRunoff_fraction[si];
  }
  torrix::StoreFlowTimeState(block, zoneFZT_QD, zoneFZT_QI, flowTables.QDStorage.Table(),
                             flowTables.QIStorage.Table(),
                             std::min(flowTables.QDStorage.Rows(), flowTables.QIStorage.Rows()));
  block.processCount = processCount;
  block.processNumber = processNumber;
  // Before the first step the state is that of the end of the step before the start.
  block.date = currentDate.year > 0
                   ? currentDate
                   : torrix::DateOfHourNumber(torrix::HourNumber(startDate) -
                                              static_cast<long>(timeInterval / 60.0 + 0.5));
  return block;
}

void unsatzonmodellklasse::TakeStateBlock(const torrix::SoilStateBlock& block) {
  torrix::TakeFlowTimeState(block, zoneFZT_QD, zoneFZT_QI, flowTables.QDStorage.Table(),
                            flowTables.QIStorage.Table(),
                            std::min(flowTables.QDStorage.Rows(), flowTables.QIStorage.Rows()));
}

void unsatzonmodellklasse::RecordStartStateFiles() {
  if (flowControl == 0 || !initialised) return;
  // Every process's grid and stack files of the last step complete before any is fingerprinted.
  torrix::px::Barrier();
  startStateRecords = torrix::StartStateFilesWritten(gridTable, gridFiles.DefaultOutputDirectory);
}

void unsatzonmodellklasse::WriteStorageFile(bool append) {
  std::string path = storageFileName;
  ExpandFileName(gridFiles.DefaultOutputDirectory, path);
  torrix::SoilStateBlock block = StateBlock();
  if (!startStateRecords) RecordStartStateFiles();
  block.startGrids = *startStateRecords;
  torrix::StateFileText text;
  torrix::WriteSoilStateBlock(block, text);
  torrix::WriteStateFileBlock(*log, path, text.Str(), append, "the soil model");
}

void unsatzonmodellklasse::ReadStorageFile() {
  ReadStateFile(true);
}

void unsatzonmodellklasse::CheckStateFileMoment() {
  ReadStateFile(false);
}

void unsatzonmodellklasse::ReadStateFile(bool takeValues) {
  std::string path = storageFileName;
  ExpandFileName(gridFiles.InitialStateDirectory, path);
  torrix::StateFileReader in(*log, "soil model");
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    *log << "FATAL: error opening storage content file " << path
         << ": it is a directory, not a state file (\"name of the storage content file\" of "
            "[unsatzon_model] in "
         << controlFileName << ", with \"_\" and the process number appended)"
         << "[end-entry]";
    throw torrix::kStateFileMissingCode;
  }
  if (!in.Open(path)) {
    *log << "FATAL: error opening storage content file " << path;
    if (!takeValues)
      *log << " (read control 3 takes the soil model's grids and stacks without the block of "
              "the state file, but the file written with them tells whether they belong to one "
              "moment)";
    *log << "[end-entry]";
    throw torrix::kStateFileMissingCode;
  }
  if (!in.FindBlock("unsatzon_model")) {
    *log << "FATAL: error locking for the section [unsatzon_model] in " << path << "[end-entry]";
    throw torrix::kStateFileContentCode;
  }
  torrix::SoilStateBlock block = StateBlock();
  if (takeValues)
    torrix::ReadSoilStateBlock(in, block);
  else
    torrix::ReadSoilStateMoment(in, block);
  // The state continues the step that ends at its date: the run's first step must be the next
  // one, that is end after the date and no later than one soil step after it.
  const long gap = torrix::HourNumber(startDate) - torrix::HourNumber(block.date);
  if (gap <= 0 || gap * 60.0 > timeInterval) {
    *log << "FATAL: the state file " << path << " holds the state at the end of "
         << torrix::StateDateText(block.date) << ", but this run starts with the step of "
         << torrix::StateDateText(startDate) << " ([model_time] of " << controlFileName
         << "), which does not follow it: start the run with the step after "
         << torrix::StateDateText(block.date) << ", or start without the state (read control "
         << "parameter 0)"
         << "[end-entry]";
    throw torrix::kStateFileContentCode;
  }
  torrix::CheckStartStateFiles(*log, gridTable, gridFiles.InitialStateDirectory, block.startGrids,
                               path, block.date, gridFiles.WriteAsciiGrids);
  if (takeValues) TakeStateBlock(block);
}
