// The soil model's dumps (soil/dumps/dumppart.h): the dump files of a cell sub-step, the stop
// after them and the run-log line of an iteration that did not converge.
#include "soil/dumps/dumppart.h"

#include "core/diagstream.h"
#include "core/stringtools.h"
#include "core/teilmod.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace torrix {

void SoilDumps::Write(const SoilDumpsHost& host, int row, int col,
                      const std::vector<DumpRecord>& dumps, const DumpDate& date) const {
  diagstream& log = *host.module.log;
  for (const DumpRecord& dump : dumps) {
    const std::string file = DumpFileName(dump.flags, row, col, dump.subStep, date);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    bool written = f != nullptr;
    if (f) {
      written = std::fwrite(dump.bytes.data(), 1, dump.bytes.size(), f) == dump.bytes.size();
      written = std::fclose(f) == 0 && written;
    }
    if (!written) {
      const int error = errno;
#pragma omp critical
      {
        const std::string reason = std::strerror(error);
        log << "FATAL: in modul " << host.module.name << ": the dump file " << file
            << " (in the working directory) of the cell in row " << row << ", column " << col
            << ", cell sub-step " << dump.subStep << " cannot be written: " << reason
            << "[end-entry]";
      }
      throw kDumpFileError;
    }
    if (host.switches.repair && !host.switches.close) {
#pragma omp critical
      {
        log << "DEBUG: \n ---- command line option -repairAfterDump active! --------\n"
            << "setting the misbehaving parameter back to what is expected of it :-)"
            << "[end-entry]";
      }
    }
  }
  // The column stopped after its dump; the run ends after the cell loop.
  if (host.switches.close) throw kDumpStopCode;
}

void SoilDumps::ReportNonConvergence(const SoilDumpsHost& host, int row, int col, int iterations,
                                     double lastChange) const {
  const teilmodellklasse& module = host.module;
  const std::string line = FormatText(
      "%2d.%2d., %2d h r=%3d, c=%3d : ziter=%3d, max_err = %lg \n",
      static_cast<int>(module.currentDate.day), static_cast<int>(module.currentDate.month),
      static_cast<int>(module.currentDate.hour), row, col, iterations, lastChange);
  const std::string logName = FormatText("modell_%d.log", module.processNumber);
  // Each append opens its own handle, so that lines of different threads never interleave in
  // one buffer; the diagnostics stream is not thread-safe and takes the program's lock.
  std::FILE* f = std::fopen(logName.c_str(), "a");
  if (!f) {
#pragma omp critical
    { *module.log << "FATAL: error opening log-file " << logName << "[end-entry]"; }
    throw kRunLogError;
  }
  std::fputs(line.c_str(), f);
  std::fclose(f);
#pragma omp critical
  {
    *module.log << "ERROR: soil model: Richards iteration not converged at row " << row
                << ", column " << col << ": " << line.substr(0, line.size() - 2) << "[end-entry]";
  }
}

void SoilDumps::SayStop(const SoilDumpsHost& host, int code) const {
  if (code != kDumpStopCode) return;
  *host.module.log << "FATAL: \n\n -------- command line option -closeAfterDump active! "
                      "---------------------------------------------\n\n"
                   << " a dumpfile has been written and Torrix aborts now.\n"
                   << "-------------------------------------------------------------\n\n"
                   << "[end-entry]";
}

} // namespace torrix
