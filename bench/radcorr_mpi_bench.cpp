// Radiation correction under mpirun: the wall time of one daily step (24 hourly parts on
// 21 June, shading and temperature correction) on the terrain of bench_radcorr (1000 x 1000
// cells), set up by the model's own set-up and domain decomposition. Run it with 1 and with 4
// processes and compare the figures:
//   mpirun -np 1 bench_radcorr_mpi     mpirun -np 4 bench_radcorr_mpi
// Every process sweeps its share of the rows for the shadow of each part (process 0 sent it the
// terrain rows once, at set-up) and corrects its own cells. Printed by process 0: processes,
// threads per process, the set-up time, the shortest of three steps [s] and each process's
// processor time (user and system) over the three steps [s].
#include "app/defltuzr.h"
#include "bench/terrain.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/procexchange.h"
#include "core/statisticsregistry.h"
#include "meteo/expokorr.h"

#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace px = torrix::px;

namespace {

constexpr int kSide = 1000;

void WriteGrid(const std::string& name, double (*value)(int, int)) {
  std::FILE* f = std::fopen(name.c_str(), "w");
  std::fprintf(f,
               "ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n",
               kSide, kSide);
  for (int r = 1; r <= kSide; ++r) {
    for (int c = 1; c <= kSide; ++c)
      std::fprintf(f, "%.3f ", value(r, c));
    std::fputc('\n', f);
  }
  std::fclose(f);
}

const char* const kControl =
    "[output_interval]\n24\n0\n0\n0\nWriteAsciiGrids = 0\n\n"
    "[output_list]\n0\n"
    "[coordinates]\n47\n15\n15\n0\n"
    "[meteo_data_count]\n0\n[meteo_names]\n"
    "[model_time]\n24\n21\n6\n2012\n24\n30\n6\n2012\n"
    "[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n"
    "[standard_grids]\n1\ntemperature.asc temperature 0\n[variable_grids]\n0\n"
    "[landuse_table]\n1\n1 grass 0.2 80 80 80 70 60 60 60 60 70 80 80 90 20 120 240 340 1 4 3 1 "
    "0.02 0.1 0.08 0.02 0.5 0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5 4.2\n"
    "[soil_table]\n1\n1 sand 20 35 1e-5 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 0.5\n"
    "[irrigation]\n0\n"
    "[region_transition_distance]\n300\n"
    "[radiation_correction]\n1\n1440\n2\ntkorr\n0\n2.0\nexkorr\n0\nshadow\n0\n1\n24\n";

} // namespace

int main(int argc, char** argv) {
  px::Init(&argc, &argv);
  const int rank = px::Rank();
  std::string dir;
  if (rank == 0) {
    char pattern[] = "/tmp/torrix_bench_mpi_XXXXXX";
    dir = mkdtemp(pattern);
    WriteGrid(dir + "/zones.asc", [](int, int) { return 1.0; });
    WriteGrid(dir + "/dem.asc",
              [](int r, int c) { return torrix::bench::Hills(r, c, 100).elevation; });
    WriteGrid(dir + "/temperature.asc", [](int, int) { return 12.0; });
    std::ofstream(dir + "/basin.ctl") << kControl;
    std::ofstream(dir + "/MpiSpeedFactor.dat") << "1\n";
  }
  px::Broadcast(dir, 0);
  std::filesystem::current_path(dir);

  int code = 0;
  {
    diagstream log(dir + "/diag.xml", 0);
    std::vector<gridentry> table(kGridTableSize);
    std::vector<statisticsregistry> registry(kStatisticsRegistryRecords);
    const double start = px::WallTime();
    int status = -1;
    defaultini defaults(&status, &log, dir + "/basin.ctl", registry.data(),
                        kStatisticsRegistryCapacity, 2, table.data());
    if (status != 0) px::Abort(status);
    bool done = false;
    while (!done)
      defaults.InitStep(&done);
    std::string preprocessed;
    torrix::DefaultSettings settings;
    defaults.GetDefaults(preprocessed, settings);
    torrix::ModuleContext context;
    context.log = &log;
    context.registry = registry.data();
    context.section = "radiation_correction";
    context.controlFileName = preprocessed;
    context.settings = &settings.run;
    expokorrklasse module(&status, context);
    if (status != 0) px::Abort(status);
    const double setUp = px::WallTime() - start;

    auto processorTime = [] {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    const double cpu0 = processorTime();
    double best = 1e30;
    for (int k = 0; k < 3; ++k) {
      px::Barrier();
      const double t0 = px::WallTime();
      module.RunTimeStep(24, 21, 6, 2012);
      px::Barrier();
      best = std::min(best, px::WallTime() - t0);
    }
    std::vector<double> cpu, all;
    cpu.push_back(processorTime() - cpu0);
    std::vector<std::size_t> counts;
    px::Gather(cpu, all, counts, 0);
    if (rank == 0) {
      std::printf("processes %d, threads %d: set-up %.2f s, one step %.3f s; processor time of "
                  "the three steps per process [s]:",
                  px::Size(), omp_get_max_threads(), setUp, best);
      for (double t : all)
        std::printf(" %.3f", t);
      std::printf("\n");
    }
    module.DeleteModule();
    defaults.DeleteModule();
  }
  px::Barrier();
  if (rank == 0) std::filesystem::remove_all(dir);
  px::Finalize();
  return code;
}
