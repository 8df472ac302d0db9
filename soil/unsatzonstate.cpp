// unsatzonmodellklasse: its block of the state file, through the part that writes and reads it
// (soil/dumps/statedumps.h).
#include "soil/unsatzon.h"

torrix::SoilStateHost unsatzonmodellklasse::StateHost() {
  return {BandGrids(), storageFileName, settings.subbasins, maxzeit,
          zoneFZT_QD,  zoneFZT_QI,      flowTables};
}

void unsatzonmodellklasse::RecordStartStateFiles() {
  if (flowControl == 0 || !initialised) return;
  stateDumps_.RecordStartStateFiles(*this);
}

void unsatzonmodellklasse::WriteStorageFile(bool append) {
  stateDumps_.Write(StateHost(), append);
}

void unsatzonmodellklasse::ReadStorageFile() {
  stateDumps_.Read(StateHost(), true);
}

void unsatzonmodellklasse::CheckStateFileMoment() {
  stateDumps_.Read(StateHost(), false);
}
