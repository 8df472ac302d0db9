// The square benchmark basin: the scratch directory with its run log, the run settings of one
// zone, the grids a benchmark adds to the grid table, its control file and the module context.
#include "bench/squarebasin.h"

#include "core/diagstream.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace torrix::bench {

namespace {
constexpr const char* kControlFile = "control.txt_0.$$$";
}

ScratchRun::ScratchRun() {
  char pattern[] = "/tmp/torrix_bench_XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) std::abort();
  dir_ = made;
  log_ = std::make_unique<diagstream>(dir_ + "/diag.xml", 0);
}

ScratchRun::~ScratchRun() {
  log_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

SquareBasin::SquareBasin(double zoneArea) : zones_{{0, 0, 0, zoneArea, 0}, {0, 0, 1, 1, 0}} {
  settings.gridTable = table_.data();
  settings.zoneIndex = zoneIndex_.data();
  settings.zoneRecords = zones_.data();
  settings.zoneCount = 1;
  settings.maxZoneCode = 1;
  settings.ncols = settings.nrows = kSide;
  settings.firstRow = 1;
  settings.lastRow = kSide;
  settings.cellsize = 100.0;
  settings.startDate = {24, 1, 1, 2012};
  settings.endDate = {24, 31, 12, 2012};
  settings.outputInterval = 24;
}

SquareBasin::~SquareBasin() {
  for (double** g : grids_)
    memory_.FreeMatrix(g, 1, kSide, 1, kSide);
}

double** SquareBasin::AddGrid(const std::string& name) {
  double** g = memory_.AllocMatrix(1, kSide, 1, kSide, kSide);
  gridentry& e = table_[grids_.size() + 1];
  e.registryName = e.fileName = name;
  e.data = g;
  e.firstRow = 1;
  e.lastRow = kSide;
  grids_.push_back(g);
  // The owner grid reaches a module with the run settings, as the application's.
  if (name == "MPIRegions") settings.MPIRegions = g;
  return g;
}

void SquareBasin::WriteControl(const std::string& text) {
  ranges_ = ComputeColumnRanges(grids_.at(0), kSide, kSide, -9999);
  settings.columnRanges = ranges_.data();
  std::ofstream control(run_.File(kControlFile));
  control << text;
}

ModuleContext SquareBasin::Context(const char* section) {
  ModuleContext context;
  context.log = run_.Log();
  context.registry = registry_.data();
  context.section = section;
  context.controlFileName = run_.File(kControlFile);
  context.settings = &settings;
  return context;
}

} // namespace torrix::bench
