// Distributed build: MPI processes, each with OpenMP threads.
#include "app/torrixmain.h"

int main(int argc, char** argv) {
  return TorrixMain(argc, argv);
}
