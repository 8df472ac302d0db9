// The start state of a run continued from an earlier one: the grids and stacks that the soil
// model, the snow model and interception read back from their files, and the record that ties
// them to the state file written with them.
//
// A continued run reads the state file (core/statefile.h) and these grids. All of them must
// belong to one moment, the end of the step after which the state file was written; a run
// killed half-way leaves grids of the kill day beside a state file of the last good end. So the
// state file records, for every start-state grid the run wrote under its own name, a
// fingerprint of the file's bytes (StartStateRecord). A run that reads a start-state grid finds
// it in that record, by the registry name, and compares the fingerprint of the file it read: a
// grid that the writing run did not write, or whose bytes changed since, does not belong to
// the state and is refused, naming the file. The grid formats themselves are unchanged.
//
// Start-state grids are written so that they read back as the same doubles: in text with
// round-trip precision, binary in double precision whatever WriteDoubleGrids says (the grid
// readers tell the binary forms apart by their size). Result grids keep their formats.
#pragma once

#include "core/calendar.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class diagstream;
class modelobject;
struct gridentry;

namespace torrix {

// Whether a grid or stack of this registry name is part of a module's start state.
bool IsStartStateGrid(std::string_view registryName);

// One start-state file written with a state.
struct StartStateRecord {
  std::string registryName;      // the grid's registry name ("theta", "snowstorage_solid", ...)
  std::uint64_t fingerprint = 0; // FNV-1a (64 bit) of the file's bytes
  std::string fileName;          // the name it was written under, for messages
};

// FNV-1a (64 bit) of the bytes of the file; false when it cannot be read.
bool FileFingerprint(const std::string& path, std::uint64_t& fingerprint);

// The start-state grids and stacks of the grid table (entries 1 .. kGridTableLimit - 1) that
// the run writes under their own name at its end (ones digit 1 to 8, stacks 1 to 5), each with
// the fingerprint of its file in outputDirectory. Call after the last step's output is on disk.
std::vector<StartStateRecord> StartStateFilesWritten(const gridentry* table,
                                                     const std::string& outputDirectory);

// Checks every entry of the grid table read as start state against the records of the state
// file statePath written at stateDate: "FATAL: ..." naming the grid's file (with
// inputDirectory in front), then code 71, for a grid without a record or with other bytes.
// writesText: the run writes its grids as text; a text file where it writes binary ones is
// told as a copy converted to text.
void CheckStartStateFiles(diagstream& log, const gridentry* table,
                          const std::string& inputDirectory,
                          const std::vector<StartStateRecord>& records,
                          const std::string& statePath, const ModelDate& stateDate,
                          bool writesText);

// The code of a value that is not finite (NaN or infinity) in a start-state grid or a routed
// discharge: the run stops before a state is written from it.
constexpr int kNotFiniteCode = 1052;

// Stops the run when a start-state grid or stack of table (IsStartStateGrid) holds a value that
// is not finite in a cell that cells computes (core/cellloop.h OwnCells): "FATAL: ..." naming
// the component that registered it, the grid, the cell (and level) and date, then
// kNotFiniteCode on every process. The first such value in the order entry, row, column, level
// is named, the same with any number of threads and processes. Collective.
void CheckStateGridsFinite(const modelobject& cells, const gridentry* table, const ModelDate& date);

// What a module that carries storages from one run into the next tells of its start, for the
// WARNING below.
struct StartStateNote {
  std::string section;        // as messages give it: "[snow_model]"
  std::string key;            // the control-file key of its read control
  bool on = false;            // switched on
  bool fromState = false;     // starts from its storages, read from their files
  int readControl = 0;        // the key's value
  std::string reads;          // what it reads when it starts from its state
  std::string computedRemark; // told after it among the modules whose stores are computed
};

// The WARNING for modules that start from their initial values while others read their start
// grids; notes in the order of the messages, the first the module whose start decides whether
// the run continues an earlier one. When it starts from its state, every other module that is
// switched on but starts from its initial values would make the run differ from the run that
// did not stop: it is named in a WARNING. When it computes its start state, the run is a cold
// start, and the grids a module reads are initial values given to it (heads of a steady state,
// say): the WARNING says which are read and which stores are computed, so that neither goes
// unnoticed. Without any module starting from a state nothing is said: a cold start is a cold
// start.
void WarnOfModulesWithoutStartState(diagstream& log, const std::vector<StartStateNote>& notes);

// A date as messages give it: "31.12.2012 24 h".
std::string StateDateText(const ModelDate& date);

} // namespace torrix
