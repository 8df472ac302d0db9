// ModellApplication: builds, runs and ends the model for one control file.
//
// The program entry creates one per control file of the command line and calls, in order:
// the constructor (reads and prepares the whole model), run() (the time loop; its result is
// the exit code of the file) and ClearMemory() (end of run). Failures are thrown as int codes
// after a FATAL message on the diagnostics stream.
#pragma once

#include "core/memory_handling.h"

class diagstream;

class ModellApplication : public memory_handling {
public:
  ModellApplication(diagstream* ds, int argc, char** argv, int controlFileArgument);
  ~ModellApplication() override = default;

  int run();
  void ClearMemory();

  // Code of the failure when a control file is given before the model can simulate one.
  static constexpr int kNotAvailable = 1100;

private:
  diagstream* ds_;
};
