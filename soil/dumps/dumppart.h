// The dumps of the soil model, a part that unsatzonmodellklasse holds: what a cell's column
// step leaves when it goes wrong. In dump mode the files of a cell sub-step that ended with an
// implausible state (soil/soildump.h makes their names and bytes), each in the working
// directory, and the stop of the run after them with "-closeAfterDump"; in any mode the run-log
// line of a cell whose Richards iteration did not converge. Every operation may run on any
// thread of the cell loop: the diagnostics stream is written inside a critical section and each
// file has a handle of its own.
//
// What it takes from the soil model is a SoilDumpsHost: the module base (its name, date,
// process number and diagnostics stream) and the dump options of the command line.
#pragma once

#include "soil/soildump.h"

#include <vector>

class teilmodellklasse;

namespace torrix {

// What the dumps take from the soil model that holds them.
struct SoilDumpsHost {
  teilmodellklasse& module;
  DumpSwitches switches; // "-dumpmode", "-closeAfterDump", "-repairAfterDump"
};

class SoilDumps {
public:
  // The code of a run log that cannot be opened.
  static constexpr int kRunLogError = 5;
  // A dump file that cannot be written: the code of the module's other files written during
  // the run (the control-point tables).
  static constexpr int kDumpFileError = 65;
  // A dump written with "-closeAfterDump".
  static constexpr int kDumpStopCode = 199;

  // The dump files of a cell, each under its name in the working directory; one that cannot be
  // written throws 65, naming the file. Then with "-closeAfterDump" the cell stops (199), with
  // "-repairAfterDump" alone a DEBUG message says the values were set back.
  void Write(const SoilDumpsHost& host, int row, int col, const std::vector<DumpRecord>& dumps,
             const DumpDate& date) const;
  // The line of a cell whose iteration needed more than 100 passes: appended to this process's
  // run log "modell_<process>.log" (code 5 when it cannot be opened) and written as an ERROR
  // entry to the diagnostics stream (so that a process other than 0 shows it on standard error).
  void ReportNonConvergence(const SoilDumpsHost& host, int row, int col, int iterations,
                            double lastChange) const;
  // After the cell loop threw code: the stop after a dump said once, whichever rows stopped.
  void SayStop(const SoilDumpsHost& host, int code) const;
};

} // namespace torrix
