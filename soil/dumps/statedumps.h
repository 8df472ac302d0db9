// The state dumps of the soil model, a part that unsatzonmodellklasse holds: the start state it
// writes once at the end of its set-up ("theta", "geodetic_heads", "hydraulic_heads",
// "groundwater_distance", "groundwater_level", "Theta_in_GWLEVEL" and "ponding_storage", each
// whose write code is not 0, under its file name), and its block "[unsatzon_model]" of the
// state file (soil/statefilesoil.h): the per-subbasin values, the flow-time records and the
// linear storages, with the date and the fingerprints of the start-state files, written at the
// end of the run and read at the start of a continued one.
//
// What it takes from the soil model is a SoilStateHost: the model's band grids (its base, with
// dates, processes, grid table and files, and the kit that holds the start-state grids), the
// state file's name, the per-subbasin values, the flow-time zones and records and the runoff
// tables with the storages.
#pragma once

#include "core/startstate.h"
#include "soil/bandgrids.h"
#include "soil/flowtimezones.h"

#include <optional>
#include <string>
#include <vector>

namespace torrix {

struct SoilModelTables;
struct SoilStateBlock;
struct SubbasinParameters;

// What the state dumps take from the soil model that holds them.
struct SoilStateHost {
  SoilBandGrids grids;                 // the model's: its base and kit
  const std::string& fileName;         // "<name read>_<process>"
  const SubbasinParameters& subbasins; // the per-subbasin block as read
  const std::vector<double>& maxzeit;  // the flow-time zones of every subbasin
  FlowTimeTable& directRecords;        // the flow-time records of direct runoff
  FlowTimeTable& interRecords;         // and of interflow
  SoilModelTables& tables;             // the runoff tables and the linear storages
};

class SoilStateDumps {
public:
  // The start state of the set-up, each grid or stack whose write code is not 0 (collective).
  void WriteStartGrids(const SoilBandGrids& grids) const;

  // The start-state files of the run's end, fingerprinted while every module still holds its
  // grids (collective).
  void RecordStartStateFiles(teilmodellklasse& module);
  // Writes the block, after the routing's block when append is true, else as a new file (code
  // 64 when it cannot be written); the start-state files are fingerprinted now when they were
  // not yet.
  void Write(const SoilStateHost& host, bool append);
  // Opens the state file and checks its moment (64 file missing, 71 block missing or content);
  // takes the block's flow-time records and storages only with takeValues.
  void Read(const SoilStateHost& host, bool takeValues) const;

private:
  // The block as the model holds it now.
  SoilStateBlock Block(const SoilStateHost& host) const;

  std::optional<std::vector<StartStateRecord>> startStateRecords_;
};

} // namespace torrix
