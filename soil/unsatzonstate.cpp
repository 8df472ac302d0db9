// The soil model's block of the state file: what the module hands to the block's format
// (soil/statefilesoil.h) and takes from it.
#include "core/diagstream.h"
#include "core/statefile.h"
#include "soil/statefilesoil.h"
#include "soil/unsatzon.h"

torrix::SoilStateBlock unsatzonmodellklasse::StateBlock() const {
  const torrix::SubbasinParameters& p = settings.subbasins;
  torrix::SoilStateBlock block;
  // The module holds no flow-time zones yet: every subbasin has zone count 0.
  block.Shape(zoneCount, 0, {});
  for (int i = 1; i <= zoneCount; ++i) {
    const auto si = static_cast<std::size_t>(i);
    block.subbasinCode[si] = p.subbasinCode[si];
    block.kelsqd[si] = p.kelsqd[si];
    block.kelsqi[si] = p.kelsqi[si];
    block.channelNetworkDensity[si] = p.channelNetworkDensity[si];
    block.kelsqlat[si] = p.kelsqlat[si];
    block.qbReductionFactor[si] = p.qbReductionFactor[si];
    block.SnowRunoff_fraction[si] = p.SnowRunoff_fraction[si];
  }
  block.processCount = processCount;
  return block;
}

void unsatzonmodellklasse::TakeStateBlock(const torrix::SoilStateBlock& /*block*/) {}

void unsatzonmodellklasse::WriteStorageFile(bool append) {
  std::string path = storageFileName;
  ExpandFileName(DefaultOutputDirectory, path);
  torrix::StateFileText text;
  torrix::WriteSoilStateBlock(StateBlock(), text);
  torrix::WriteStateFileBlock(*log, path, text.Str(), append, "the soil model");
}

void unsatzonmodellklasse::ReadStorageFile() {
  std::string path = storageFileName;
  ExpandFileName(InitialStateDirectory, path);
  torrix::StateFileReader in(*log, "soil model");
  if (!in.Open(path)) {
    *log << "FATAL: error opening storage content file " << path << "[end-entry]";
    throw torrix::kStateFileMissingCode;
  }
  if (!in.FindBlock("unsatzon_model")) {
    *log << "FATAL: error locking for the section [unsatzon_model] in " << path << "[end-entry]";
    throw torrix::kStateFileContentCode;
  }
  torrix::SoilStateBlock block = StateBlock();
  torrix::ReadSoilStateBlock(in, block);
  TakeStateBlock(block);
}
