// The soil model's state dumps (soil/dumps/statedumps.h): the start state written at set-up and
// the model's block of the state file, what the model hands to the block's format
// (soil/statefilesoil.h) and takes from it.
#include "soil/dumps/statedumps.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/statefile.h"
#include "core/teilmod.h"
#include "soil/soillinks.h"
#include "soil/statefilesoil.h"
#include "soil/unsatzonsettings.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace torrix {

// Stacks come first, then the single grids, and an entry without output is skipped. The calls that
// gather or write a whole grid involve all processes, so each process has to come through here
// with the same settings.
void SoilStateDumps::WriteStartGrids(const SoilBandGrids& grids) const {
  teilmodellklasse& module = grids.module;
  const gridentry* const gridTable = module.gridTable;
  for (const char* registryName : {"theta", "geodetic_heads", "hydraulic_heads"}) {
    const OwnedGrid* s = grids.Find(registryName);
    const gridentry& entry = gridTable[s->index];
    if (!entry.HasOutput()) continue;
    // In text form the processes' bands are first gathered into one stack. In the other form each
    // process hands its own band to WriteStack.
    if (module.gridFiles.WriteAsciiGrids) {
      // The text form is written by process 0 from the whole stack.
      double*** whole = module.processCount > 1 ? module.MPISyncStack(s->index, s->stack) : nullptr;
      // The gathering above runs on every process and only the writing is limited to process 0.
      // Moving the gathering inside this test would leave process 0 waiting for the others. With a
      // single process there is nothing to gather and its own stack is written.
      if (module.processNumber == 0)
        module.WriteStack(entry.fileName.c_str(), whole ? whole : s->stack, grids.layers, true,
                          module.gridFiles.WriteDoubleGrids);
      // Only the gathered copy is freed here. With one process whole is null and the stack written
      // was the model's own, which must stay.
      if (whole) module.Free3DMatrix(whole, 1, module.nrows);
    } else {
      module.WriteStack(entry.fileName.c_str(), s->stack, grids.layers, false,
                        module.gridFiles.WriteDoubleGrids);
    }
  }
  for (const char* registryName :
       {"groundwater_distance", "groundwater_level", "Theta_in_GWLEVEL", "ponding_storage"}) {
    const OwnedGrid* g = grids.Find(registryName);
    // A model may run without some of these grids, and one that the kit does not hold is passed
    // over.
    if (!g) continue;
    const gridentry& entry = gridTable[g->index];
    if (entry.HasOutput()) grids.WriteWhole(*g, entry.fileName);
  }
}

// Takes a snapshot of the model's values. Write stores it, and Read uses it as a block already
// shaped for this model's subbasins, tracers and zones before filling it from the file.
SoilStateBlock SoilStateDumps::Block(const SoilStateHost& host) const {
  const teilmodellklasse& module = host.grids.module;
  const SubbasinParameters& p = host.subbasins;
  const ZoneTable& zoneTable = module.zoneTable;
  const FlowTimeTable& QD = host.directRecords;
  // The tracer count is that of the flow-time tables (t = 0 the water).
  const int tracers = QD.empty() ? 0 : static_cast<int>(QD.size()) - 1;
  // Subbasins count from 1, so entry 0 stays unused. A subbasin beyond the end of maxzeit keeps 0
  // zones: with zoneCount 3 and a maxzeit of 3 elements, entries 1 and 2 are filled and entry 3
  // stays 0.
  std::vector<int> zoneCounts(static_cast<std::size_t>(zoneTable.zoneCount + 1), 0);
  for (int i = 1; i <= zoneTable.zoneCount && static_cast<std::size_t>(i) < host.maxzeit.size();
       ++i)
    zoneCounts[static_cast<std::size_t>(i)] =
        static_cast<int>(host.maxzeit[static_cast<std::size_t>(i)]);
  SoilStateBlock block;
  // The shape has to be set before the loop below, which writes into the arrays by subbasin
  // number.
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
  SoilModelTables& tables = host.tables;
  // Only the rows that both storages have are stored: with 5 rows for direct runoff and 4 for
  // interflow, 4 are passed. Read uses the same bound, so change both together.
  StoreFlowTimeState(block, host.directRecords, host.interRecords, tables.QDStorage.Table(),
                     tables.QIStorage.Table(),
                     std::min(tables.QDStorage.Rows(), tables.QIStorage.Rows()));
  block.processCount = module.processCount;
  block.processNumber = module.processNumber;
  // Before the first step the state is that of the end of the step before the start.
  block.date = module.currentDate.year > 0
                   ? module.currentDate
                   : DateOfHourNumber(HourNumber(module.startDate) -
                                      static_cast<long>(module.timeInterval / 60.0 + 0.5));
  return block;
}

// Keeps the fingerprints in startStateRecords_, from where Write takes them. Calling it again
// replaces them. Because of the barrier every process must call it, or the others wait forever.
void SoilStateDumps::RecordStartStateFiles(teilmodellklasse& module) {
  // Every process's grid and stack files of the last step complete before any is fingerprinted.
  px::Barrier();
  startStateRecords_ =
      StartStateFilesWritten(module.gridTable, module.gridFiles.DefaultOutputDirectory);
}

// The whole block is built as text in memory before the file is touched, and one call then writes
// or appends it.
void SoilStateDumps::Write(const SoilStateHost& host, bool append) {
  teilmodellklasse& module = host.grids.module;
  std::string path = host.fileName;
  module.ExpandFileName(module.gridFiles.DefaultOutputDirectory, path);
  SoilStateBlock block = Block(host);
  // Fingerprints recorded earlier in the run are kept. When there are none this call enters the
  // barrier, so all processes must then reach Write.
  if (!startStateRecords_) RecordStartStateFiles(module);
  block.startGrids = *startStateRecords_;
  StateFileText text;
  WriteSoilStateBlock(block, text);
  WriteStateFileBlock(*module.log, path, text.Str(), append, "the soil model");
}

// The checks run from the cheapest to the most specific: path, block, date, then the fingerprints
// of the start-state files. The model's records and storages are changed only after all of them
// have passed, so a refused file leaves them as they were.
void SoilStateDumps::Read(const SoilStateHost& host, bool takeValues) const {
  teilmodellklasse& module = host.grids.module;
  diagstream& log = *module.log;
  std::string path = host.fileName;
  module.ExpandFileName(module.gridFiles.InitialStateDirectory, path);
  StateFileReader in(log, "soil model");
  std::error_code error;
  // The form with an error code does not throw. For a missing path it returns false, and the
  // failure is then reported by Open below.
  if (std::filesystem::is_directory(path, error)) {
    log << "FATAL: error opening storage content file " << path
        << ": it is a directory, not a state file (\"name of the storage content file\" of "
           "[unsatzon_model] in "
        << module.controlFileName << ", with \"_\" and the process number appended)"
        << "[end-entry]";
    throw kStateFileMissingCode;
  }
  if (!in.Open(path)) {
    log << "FATAL: error opening storage content file " << path;
    if (!takeValues)
      log << " (read control 3 takes the soil model's grids and stacks without the block of "
             "the state file, but the file written with them tells whether they belong to one "
             "moment)";
    log << "[end-entry]";
    throw kStateFileMissingCode;
  }
  if (!in.FindBlock("unsatzon_model")) {
    log << "FATAL: error locking for the section [unsatzon_model] in " << path << "[end-entry]";
    throw kStateFileContentCode;
  }
  // Begins with the model's own shape and values, and the read below replaces what it takes from
  // the file.
  SoilStateBlock block = Block(host);
  // Without takeValues the block is still read as far as the date and fingerprint checks below
  // need it.
  if (takeValues)
    ReadSoilStateBlock(in, block);
  else
    ReadSoilStateMoment(in, block);
  // The state continues the step that ends at its date: the run's first step must be the next
  // one, that is end after the date and no later than one soil step after it.
  const long gap = HourNumber(module.startDate) - HourNumber(block.date);
  // The gap is in hours and the time interval in minutes. With a step of 1440 minutes a gap of 24
  // passes, since 24 * 60 = 1440, while 25 is too late and 0 or less means that the state is not
  // older than the start. A state written before the first step passes too, as Block dates it 24
  // hours before the start.
  if (gap <= 0 || gap * 60.0 > module.timeInterval) {
    log << "FATAL: the state file " << path << " holds the state at the end of "
        << StateDateText(block.date) << ", but this run starts with the step of "
        << StateDateText(module.startDate) << " ([model_time] of " << module.controlFileName
        << "), which does not follow it: start the run with the step after "
        << StateDateText(block.date) << ", or start without the state (read control "
        << "parameter 0)"
        << "[end-entry]";
    throw kStateFileContentCode;
  }
  CheckStartStateFiles(log, module.gridTable, module.gridFiles.InitialStateDirectory,
                       block.startGrids, path, block.date, module.gridFiles.WriteAsciiGrids);
  // Last step, the mirror of StoreFlowTimeState in Block: the values go from the checked block
  // into the host's records and storages.
  if (takeValues) {
    SoilModelTables& tables = host.tables;
    TakeFlowTimeState(block, host.directRecords, host.interRecords, tables.QDStorage.Table(),
                      tables.QIStorage.Table(),
                      std::min(tables.QDStorage.Rows(), tables.QIStorage.Rows()));
  }
}

} // namespace torrix
