// The program entry: the command line, the diagnostics stream, the banner and thread report, one
// ModellApplication per control file, the run-time figures and the exit code.
#include "app/torrixmain.h"

#include "app/modapuzr.h"
#include "core/diagstream.h"
#include "core/procexchange.h"
#include "core/sectionreader.h"
#include "core/signals.h"
#include "core/threads.h"

#include <omp.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#ifndef TORRIX_VERSION
#define TORRIX_VERSION "0.0.0"
#endif
#ifndef TORRIX_LAST_CHANGE
#define TORRIX_LAST_CHANGE "unknown"
#endif

namespace {

constexpr const char* kDiagLevelOption = "-diaglevel:";
constexpr const char* kDiagFileOption = "-diagfile:";
constexpr const char* kVersionOption = "--version";
constexpr const char* kLevelWords[] = {"FATAL", "ERROR", "WARNING", "INFO", "DEBUG"};
constexpr int kCommandLineCode = 2; // no argument, or one that cannot be used
constexpr int kDiagnosticsFileCode = 320;

constexpr const char* kUsage =
    "usage: torrixvz[o]<32|64>|torrixmpi64 <1-st cntrl-file> [<2-nd cntrl-file> ... "
    "[n-th cntrl-file]] [-diagfile:<diagnostics_file> "
    "[-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] [-dumpmode "
    "[-closeAfterDump|-repairAfterDump]]\n";
constexpr const char* kDumpHelp =
    "\n-dumpmode: if soil moisture or soil temperatures or hydraulic head (all in "
    "Richards approach only) leave the expected range, a dumpfile is written containing "
    "the actual internal registers (can be used for debugging) "
    "\n-closeAfterDump: Torrix stops the program execution immediately (usefull to prevent "
    "the hard disk from beeing filled up with dumpfiles)"
    "\n-repairAfterDump: let Torrix try to repair the unexpected results, e.g. a soil "
    "temperature that is higher or lower than that of both neighboring soil layers will be "
    "set to the maxumum/minimum of the neighboring layers etc. Although the error is "
    "repaired it may well happen that the hard disk is flooded with other dump files.";
constexpr const char* kOtherHelp = "\n--help, -h: print this text and end; --version: print the "
                                   "version and end";

bool StartsWith(const char* argument, const char* option) {
  return std::strncmp(argument, option, std::strlen(option)) == 0;
}

bool IsOneOf(const char* argument, std::initializer_list<const char*> options) {
  for (const char* option : options)
    if (std::strcmp(argument, option) == 0) return true;
  return false;
}

bool IsDumpOption(const char* argument) {
  return IsOneOf(argument, {"-dumpmode", "-closeAfterDump", "-repairAfterDump"});
}

// The level of a "-diaglevel:" word, -1 for a word that names none.
int LevelFromWord(const std::string& word) {
  const std::string upper = ToUpper(word);
  for (int level = 0; level < 5; ++level)
    if (upper == kLevelWords[level]) return level;
  return -1;
}

// What the command line asks for, taken apart before anything runs.
struct CommandLine {
  int levelLimit = 4;
  int levelPosition = 0; // argument of the last "-diaglevel:" (0: none)
  bool levelUnknown = false;
  std::string diagFile;
  int filePosition = 0; // argument of the last "-diagfile:" (0: none)
  bool help = false;
  bool version = false;
  int unknownOption = 0;         // the first argument that looks like an option but is none
  std::vector<int> controlFiles; // arguments taken as control files, in order
};

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    if (StartsWith(argv[i], kDiagLevelOption)) {
      const int level = LevelFromWord(argv[i] + std::strlen(kDiagLevelOption));
      line.levelUnknown = level < 0;
      line.levelLimit = level < 0 ? 4 : level;
      line.levelPosition = i;
    } else if (StartsWith(argv[i], kDiagFileOption)) {
      line.diagFile = argv[i] + std::strlen(kDiagFileOption);
      line.filePosition = i;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (i == line.levelPosition || i == line.filePosition || IsDumpOption(argument)) continue;
    if (IsOneOf(argument, {"--help", "-h"})) {
      line.help = true;
    } else if (std::strcmp(argument, kVersionOption) == 0) {
      line.version = true;
    } else if (argument[0] == '-' && !StartsWith(argument, kDiagLevelOption) &&
               !StartsWith(argument, kDiagFileOption)) {
      if (line.unknownOption == 0) line.unknownOption = i;
    } else {
      // An earlier "-diagfile:" or "-diaglevel:" than the last is a control file too.
      line.controlFiles.push_back(i);
    }
  }
  return line;
}

std::string VersionText() {
  std::string version = std::string("Richards ") + TORRIX_VERSION +
                        ", last change: $Date: " + TORRIX_LAST_CHANGE + " $, compiled at " +
                        __DATE__ + ", " + __TIME__;
  std::erase(version, '$');
  return version;
}

const char* BuildName() {
  return torrix::px::IsDistributedBuild() ? "Torrix-Kavel (MPI) " : "Torrix-Kavel (OpenMP) ";
}

// Every argument that is to be read as a control file must be a file that can be read: so a
// misspelt name ends the program before the control files in front of it have run for hours.
void CheckControlFiles(diagstream& ds, const CommandLine& line, char** argv) {
  for (int i : line.controlFiles) {
    const std::string name = argv[i];
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    std::string cause;
    if (std::filesystem::is_directory(status))
      cause = "it is a directory, not a control file";
    else if (errno = 0; !std::ifstream(name))
      cause = errno != 0 ? std::strerror(errno) : "it cannot be read";
    if (cause.empty()) continue;
    ds << "FATAL: error opening " << name << ": " << cause << " (argument " << i
       << " of the command line, taken as a control file)"
       << "[end-entry]";
    throw torrix::kControlFileOpenCode;
  }
}

void WriteBanner(diagstream& ds) {
  const std::string version = VersionText();
  ds << std::string(76, '-').c_str() << "[end-entry]";
  ds << BuildName() << "[end-entry]";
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

// One line: the wall time of set-up (reading and building the model), of the time loop (the
// steps, with the output they write) and of the end (the last output, the state file and the
// release of the model), in seconds and as shares of the run.
void WriteRunTime(diagstream& ds, const char* controlFile, std::chrono::duration<double> setUp,
                  std::chrono::duration<double> timeLoop, std::chrono::duration<double> end) {
  const double total = setUp.count() + timeLoop.count() + end.count();
  auto share = [total](std::chrono::duration<double> part) {
    return total > 0.0 ? 100.0 * part.count() / total : 0.0;
  };
  char text[400];
  std::snprintf(text, sizeof text,
                "INFO: run time of %.200s: %.3f s, set-up %.3f s (%.1f %%), time loop %.3f s "
                "(%.1f %%), output and release %.3f s (%.1f %%)",
                controlFile, total, setUp.count(), share(setUp), timeLoop.count(), share(timeLoop),
                end.count(), share(end));
  ds << text << "[end-entry]";
}

// The highest resident size of this process so far [KiB] (Linux counts ru_maxrss in KiB), 0
// where the system does not tell: what decides whether a basin fits a node's memory.
long PeakResidentKiB() {
  rusage usage{};
  return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}

// The processor time of this process so far, user and system [s].
double ProcessorSeconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Two lines per process, written by process 0 (collective: every process calls it after the
// same run): its peak memory, and how long of the run's wall time [s] it was busy and how long
// it waited for the others, which shows whether the work is shared out evenly.
void WriteProcessFigures(diagstream& ds, long afterSetUp, long atEnd, double wallSeconds) {
  constexpr std::size_t kFigures = 5;
  const double waited = torrix::px::WaitedSeconds();
  std::vector<double> figures;
  std::vector<std::size_t> counts;
  torrix::px::Gather({static_cast<double>(afterSetUp), static_cast<double>(atEnd), wallSeconds,
                      waited, ProcessorSeconds()},
                     figures, counts, 0);
  for (std::size_t p = 0; p + kFigures <= figures.size(); p += kFigures) {
    const double* f = &figures[p];
    char text[300];
    std::snprintf(text, sizeof text,
                  "INFO: peak memory of process %zu: after set-up %.0f KiB, at the end %.0f KiB",
                  p / kFigures, f[0], f[1]);
    ds << text << "[end-entry]";
    std::snprintf(text, sizeof text,
                  "INFO: time of process %zu: busy %.3f s of %.3f s, waiting for the others "
                  "%.3f s, processor time %.3f s",
                  p / kFigures, f[2] - f[3], f[2], f[3], f[4]);
    ds << text << "[end-entry]";
  }
}

void WriteUsage(diagstream& ds) {
  ds << "FATAL: \n" << kUsage << "[end-entry]";
  ds << "INFO: " << kDumpHelp << kOtherHelp << "[end-entry]";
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
  // others a moment to do so before the abort ends them. The others wait longer, so that when
  // all fail alike process 0 closes its diagnostics file before any abort reaches it; a failure
  // of theirs alone ends the run a little later.
  if (torrix::px::Size() > 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(process == 0 ? 500 : 3000));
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
    const CommandLine line = ReadCommandLine(argc, argv);
    if (line.help || line.version) {
      // Asked for on its own: no diagnostics file, nothing run.
      if (process == 0) {
        if (line.version)
          std::cout << BuildName() << VersionText() << "\n";
        else
          std::cout << kUsage << kDumpHelp + 1 << kOtherHelp << "\n";
        std::cout.flush();
      }
      torrix::px::Finalize();
      return 0;
    }

    ds = std::make_unique<diagstream>(line.diagFile, line.levelLimit);
    WriteBanner(*ds);
    if (torrix::px::IsDistributedBuild()) WriteThreadReport(*ds, process, processCount);

    if (argc < 2) {
      WriteUsage(*ds);
      throw kCommandLineCode;
    }
    if (line.levelUnknown) {
      const std::string option = argv[line.levelPosition];
      *ds << "WARNING: the option " << option << " (argument " << line.levelPosition
          << " of the command line) names no level: "
          << option.substr(std::strlen(kDiagLevelOption))
          << " is none of FATAL, ERROR, WARNING, INFO and DEBUG; every message is written to "
          << ds->FileName() << " (DEBUG)"
          << "[end-entry]";
    }
    if (line.unknownOption != 0) {
      *ds << "FATAL: unknown option " << std::string(argv[line.unknownOption]) << " (argument "
          << line.unknownOption << " of the command line); the options are -diagfile:<file>, "
          << "-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>, -dumpmode, -closeAfterDump, "
          << "-repairAfterDump, --help, -h and --version"
          << "[end-entry]";
      throw kCommandLineCode;
    }
    CheckControlFiles(*ds, line, argv);

    int exitCode = 0;
    for (int i : line.controlFiles) {
      // Wall time of the three phases of the run, for whoever sizes a run on a large basin.
      using Clock = std::chrono::steady_clock;
      const Clock::time_point start = Clock::now();
      auto application = std::make_unique<ModellApplication>(ds.get(), argc, argv, i);
      exitCode = 0;
      torrix::InstallCtrlCHandler();
      torrix::InstallFloatingPointErrorHandler();
      const Clock::time_point loop = Clock::now();
      const long setUpPeak = PeakResidentKiB();
      exitCode = application->run();
      const Clock::time_point end = Clock::now();
      application->ClearMemory();
      WriteRunTime(*ds, argv[i], loop - start, end - loop, Clock::now() - end);
      WriteProcessFigures(*ds, setUpPeak, PeakResidentKiB(),
                          std::chrono::duration<double>(Clock::now() - start).count());
    }

    // A diagnostics file that lost messages ends the program as one that could not be
    // opened; process 0 alone writes it, so the others learn it from there.
    auto diagnosticsLost = [&] {
      const int code = torrix::px::AgreedFailure(ds->WriteFailed() ? kDiagnosticsFileCode : 0);
      if (code != 0) throw code;
    };
    diagnosticsLost();
    *ds << "exitcode " << exitCode << "[end-entry]";
    *ds << "o.k.\n\nthe end."
        << "[end-entry]";
    ds->Close();
    diagnosticsLost();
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
