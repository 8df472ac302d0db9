// The program entry of both builds: options, diagnostics stream, banner, one ModellApplication
// per control file, exit code. The two programs differ only in the process-exchange layer
// they link.
#pragma once

#include <string>

// Runs the program; returns its exit code (errors end the process from inside).
int TorrixMain(int argc, char** argv);

// A copy of text with a to z turned into A to Z.
std::string ToUpper(std::string text);
