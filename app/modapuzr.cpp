#include "app/modapuzr.h"

#include "core/diagstream.h"

ModellApplication::ModellApplication(diagstream* ds, int /*argc*/, char** argv,
                                     int controlFileArgument)
    : ds_(ds) {
  *ds_ << "FATAL: cannot simulate control file " << std::string(argv[controlFileArgument])
       << ": the model application is not available in this version of Torrix"
       << "[end-entry]";
  throw kNotAvailable;
}

int ModellApplication::run() {
  return 0;
}

void ModellApplication::ClearMemory() {}
