#include "app/torrixmain.h"

#include "app/modapuzr.h"
#include "core/diagstream.h"
#include "core/procexchange.h"
#include "core/signals.h"
#include "core/threads.h"

#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>

#ifndef TORRIX_VERSION
#define TORRIX_VERSION "0.0.0"
#endif
#ifndef TORRIX_LAST_CHANGE
#define TORRIX_LAST_CHANGE "unknown"
#endif

namespace {

constexpr const char* kDiagLevelOption = "-diaglevel:";
constexpr const char* kDiagFileOption = "-diagfile:";
constexpr const char* kDumpOptions[] = {"-dumpmode", "-closeAfterDump", "-repairAfterDump"};

int LevelFromWord(const std::string& word) {
  static constexpr const char* kWords[] = {"FATAL", "ERROR", "WARNING", "INFO", "DEBUG"};
  std::string upper = ToUpper(word);
  for (int level = 0; level < 5; ++level)
    if (upper == kWords[level]) return level;
  return 4;
}

bool IsDumpOption(const char* argument) {
  for (const char* option : kDumpOptions)
    if (std::strcmp(argument, option) == 0) return true;
  return false;
}

void WriteBanner(diagstream& ds) {
  std::string version = std::string("Richards ") + TORRIX_VERSION +
                        ", last change: $Date: " + TORRIX_LAST_CHANGE + " $, compiled at " +
                        __DATE__ + ", " + __TIME__;
  std::erase(version, '$');
  ds << std::string(76, '-').c_str() << "[end-entry]";
  ds << (torrix::px::IsDistributedBuild() ? "Torrix-Kavel (MPI) " : "Torrix-Kavel (OpenMP) ")
     << "[end-entry]";
  ds << "64-bit Version on Linux "
     << "[end-entry]";
  ds << "Version: " << version << "[end-entry]";
  ds << "Torrix: distributed, physically based water balance model for river basins"
     << "[end-entry]";
  ds << "This program is distributed in the hope that it will be useful, but without any"
     << "[end-entry]";
  ds << "warranty; check every result against observations before you rely on it."
     << "[end-entry]";
  ds << std::string(76, '-').c_str() << "[end-entry]";
  ds.Flush();
}

void WriteThreadReport(diagstream& ds, int process, int processCount) {
  if (process == 0) {
    ds << "\n this is the MPI-Version of Torrix, here is instance " << 1 << " of " << processCount
       << "[end-entry]";
  } else {
    std::printf("\n this is the MPI-Version of Torrix, here is instance %d of %d\n", process + 1,
                processCount);
  }
  std::fflush(stdout);
#pragma omp parallel default(none) shared(process)
  {
    std::printf("This is OpenMP thread %d\n", omp_get_thread_num());
#pragma omp barrier
    if (omp_get_thread_num() == 0)
      std::printf("*** There are %d OpenMP threads total for MPI process %d\n",
                  omp_get_num_threads(), process);
  }
  std::fflush(stdout);
  ds.Flush();
}

void WriteUsage(diagstream& ds) {
  ds << "FATAL: \nusage: torrixvz[o]<32|64>|torrixmpi64 <1-st cntrl-file> [<2-nd cntrl-file> ... "
        "[n-th cntrl-file]] [-diagfile:<diagnostics_file> "
        "[-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] [-dumpmode "
        "[-closeAfterDump|-repairAfterDump]]\n"
     << "[end-entry]";
  ds << "INFO: \n-dumpmode: if soil moisture or soil temperatures or hydraulic head (all in "
        "Richards approach only) leave the expected range, a dumpfile is written containing "
        "the actual internal registers (can be used for debugging) "
     << "\n-closeAfterDump: Torrix stops the program execution immediately (usefull to prevent "
        "the hard disk from beeing filled up with dumpfiles)"
     << "\n-repairAfterDump: let Torrix try to repair the unexpected results, e.g. a soil "
        "temperature that is higher or lower than that of both neighboring soil layers will be "
        "set to the maxumum/minimum of the neighboring layers etc. Although the error is "
        "repaired it may well happen that the hard disk is flooded with other dump files."
     << "[end-entry]";
}

// Ends the program after an error: the two top-level messages, the diagnostics file closed,
// every process ended with the code.
[[noreturn]] void AbortRun(std::unique_ptr<diagstream>& ds, int code, int process) {
  if (ds) {
    *ds << "FATAL: Exception " << code << " caught at top level!"
        << "[end-entry]";
    *ds << "FATAL: Program aborted with exit code " << code << "[end-entry]";
    ds.reset();
  } else if (process == 0) {
    // Without a stream the console shows the lines as the stream would.
    std::cout << diagstream::ConsolePrefix(process) << "Exception " << code
              << " caught at top level!\n"
              << diagstream::ConsolePrefix(process) << "Program aborted with exit code " << code
              << "\n";
  }
  std::cout.flush();
  std::fflush(stdout);
  // An error that every process meets is reported by each on its own; process 0 gives the
  // others a moment to do so before the abort ends them.
  if (process == 0 && torrix::px::Size() > 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  torrix::px::Abort(code);
}

} // namespace

std::string ToUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

int TorrixMain(int argc, char** argv) {
  torrix::px::Init(&argc, &argv);
  const int process = torrix::px::Rank();
  const int processCount = torrix::px::Size();
  torrix::SettleThreadCount();
  torrix::px::Barrier();

  std::unique_ptr<diagstream> ds;
  try {
    int levelLimit = 4;
    std::string diagFile;
    int levelPosition = 0, filePosition = 0;
    for (int i = 1; i < argc; ++i) {
      if (std::strncmp(argv[i], kDiagLevelOption, std::strlen(kDiagLevelOption)) == 0) {
        levelLimit = LevelFromWord(argv[i] + std::strlen(kDiagLevelOption));
        levelPosition = i;
      } else if (std::strncmp(argv[i], kDiagFileOption, std::strlen(kDiagFileOption)) == 0) {
        diagFile = argv[i] + std::strlen(kDiagFileOption);
        filePosition = i;
      }
    }

    ds = std::make_unique<diagstream>(diagFile, levelLimit);
    WriteBanner(*ds);
    if (torrix::px::IsDistributedBuild()) WriteThreadReport(*ds, process, processCount);

    if (argc < 2) {
      WriteUsage(*ds);
      throw 2;
    }

    int exitCode = 0;
    for (int i = 1; i < argc; ++i) {
      if (i == levelPosition || i == filePosition || IsDumpOption(argv[i])) continue;
      auto application = std::make_unique<ModellApplication>(ds.get(), argc, argv, i);
      exitCode = 0;
      torrix::InstallCtrlCHandler();
      torrix::InstallFloatingPointErrorHandler();
      exitCode = application->run();
      application->ClearMemory();
    }

    *ds << "exitcode " << exitCode << "[end-entry]";
    *ds << "o.k.\n\nthe end."
        << "[end-entry]";
    torrix::px::Finalize();
    ds.reset();
    return exitCode;
  } catch (int code) {
    AbortRun(ds, code, process);
  } catch (const std::exception& failure) {
    // Components throw only int codes; anything else is a programming error, reported as
    // the constructors report it.
    if (ds) *ds << "FATAL: unexpected exception: " << std::string(failure.what()) << "[end-entry]";
    AbortRun(ds, 103, process);
  }
}
