// A whole set-up of the defaults for tests: a control file written into a scratch directory
// (one per process, which is also the working directory while the fixture lives), the grid
// table, and the initialisation steps run to their end.
#pragma once

#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "tests/support/asciigrid.h"
#include "tests/support/bithash.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace torrix::test {

// The albedo grid that a set-up with land use needs (the land-use table writes into it).
inline constexpr const char* kAlbedoGrid = "albedo.asc albedo 0 readcode = 0 defaultValue = 0.2";

// One land-use line of the old form: code, name and the fixed values of a grass type. Its
// sample days leave room for the fixed altitude shift of the form (1/40 day per metre from
// 400 m), which moves them by up to 15 days on the real watershed and the small grids.
inline std::string LanduseLine(int code, const std::string& name) {
  return std::to_string(code) + " " + name +
         " 0.2 80 80 80 70 60 60 60 60 70 80 80 90 20 120 240 340 1 4 3 1 0.02 0.1 0.08 0.02 "
         "0.5 0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5 4.2\n";
}

// One soil line of the old form with the code, FCap, mSB and ksat_topmodel given.
inline std::string SoilLine(int code, double fieldCapacity = 20, double msb = 35,
                            double conductivity = 1e-5) {
  return std::to_string(code) + " sand " + std::to_string(fieldCapacity) + " " +
         std::to_string(msb) + " " + std::to_string(conductivity) +
         " 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 0.5\n";
}

// An ASCII grid with the rows given (the northern row first), nodata -9999.
inline std::string GridText(const std::vector<std::vector<double>>& rows, double cellsize = 100.0,
                            double xllcorner = 0.0, double yllcorner = 0.0) {
  std::string text = "ncols " + std::to_string(rows.empty() ? 0 : rows[0].size()) + "\nnrows " +
                     std::to_string(rows.size()) + "\nxllcorner " + std::to_string(xllcorner) +
                     "\nyllcorner " + std::to_string(yllcorner) + "\ncellsize " +
                     std::to_string(cellsize) + "\nNODATA_value -9999\n";
  for (const std::vector<double>& row : rows) {
    for (double v : row) {
      char value[32];
      std::snprintf(value, sizeof value, "%.17g ", v);
      text += value;
    }
    text += "\n";
  }
  return text;
}

// The parts of a control file that the tests vary; the rest is fixed.
struct ControlParts {
  // Copies of the real watershed's grids in the working directory, so that files derived from
  // them land there too.
  std::string zoneGrid = "zones.asc";
  std::string elevationModel = "dem.asc";
  std::vector<std::string> standardGrids; // one line each
  std::vector<std::string> variableGrids; // three lines each, in one string
  std::string tables = "[landuse_table]\n2\n" + LanduseLine(1, "grass") + LanduseLine(2, "wood") +
                       "[soil_table]\n1\n" + SoilLine(1) + "[irrigation]\n0\n";
  std::string transitionDistance = "300";
  std::string extra; // further sections
};

inline std::string ControlText(const ControlParts& p) {
  std::string text = "[output_interval]\n24\n0\n0\n60\nWriteAsciiGrids = 1\n\n"
                     "[output_list]\n0\n"
                     "[coordinates]\n36.5\n-84.2\n-90\n0\n"
                     "[meteo_data_count]\n0\n[meteo_names]\n"
                     "[model_time]\n1\n1\n1\n2000\n24\n31\n12\n2000\n"
                     "[radiation_correction]\n0\n";
  text += "[zone_grid]\n" + p.zoneGrid + "\n[elevation_model]\n" + p.elevationModel + "\n";
  text += "[standard_grids]\n" + std::to_string(p.standardGrids.size()) + "\n";
  for (const std::string& line : p.standardGrids)
    text += line + "\n";
  text += "[variable_grids]\n" + std::to_string(p.variableGrids.size()) + "\n";
  for (const std::string& lines : p.variableGrids)
    text += lines;
  text += p.tables;
  text += "[region_transition_distance]\n" + p.transitionDistance + "\n";
  text += p.extra;
  return text;
}

// Defaults is defaultini or a class derived from it with the same constructor.
template <class Defaults> class BasicSetupRun {
public:
  // files: further files copied into the working directory, (source path, name there).
  explicit BasicSetupRun(const std::string& controlText, int modelVersion = 2,
                         const std::vector<std::pair<std::string, std::string>>& files = {})
      : table(kGridTableSize), dir_("setup"), previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.Path());
    WriteFile(dir_.File("MpiSpeedFactor.dat"), "1\n");
    for (const char* grid : {"zones.asc", "dem.asc"})
      std::filesystem::copy_file(DataFile(std::string("basin/") + grid), dir_.File(grid));
    for (const auto& [source, name] : files)
      std::filesystem::copy_file(source, dir_.File(name));
    WriteFile(dir_.File("basin.ctl"), controlText);
    int status = -1;
    defaults = std::make_unique<Defaults>(&status, diag.Stream(), dir_.File("basin.ctl"), nullptr,
                                          200, modelVersion, table.data());
    status_ = status;
  }
  ~BasicSetupRun() {
    for (double** whole : wholeCopies_)
      defaults->FreeMatrix(whole, 1, defaults->nrows, 1, defaults->ncols);
    defaults.reset();
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  BasicSetupRun(const BasicSetupRun&) = delete;
  BasicSetupRun& operator=(const BasicSetupRun&) = delete;

  // Calls InitStep until it reports done or has been called calls times; returns the code
  // thrown (0 when none).
  int Run(int calls = 24) {
    return ThrownCode([&] {
      for (int k = 0; k < calls && !done; ++k)
        defaults->InitStep(&done);
    });
  }
  // Writes an ASCII grid of the zone grid's measures whose valid cells hold map(zone code),
  // nodata elsewhere.
  void WriteZoneMap(const std::string& name, const std::function<double(double)>& map) {
    WriteCellMap(name, [&](int, int, double zone) { return zone == -9999.0 ? zone : map(zone); });
  }
  // The same with every cell's value map(row, column, zone value).
  void WriteCellMap(const std::string& name, const std::function<double(int, int, double)>& map) {
    const AsciiGrid zones = ReadAsciiGrid(dir_.File("zones.asc"));
    std::string text = "ncols " + std::to_string(zones.ncols) + "\nnrows " +
                       std::to_string(zones.nrows) + "\nxllcorner " +
                       std::to_string(zones.xllcorner) + "\nyllcorner " +
                       std::to_string(zones.yllcorner) + "\ncellsize " +
                       std::to_string(zones.cellsize) + "\nNODATA_value -9999\n";
    for (int row = 1; row <= zones.nrows; ++row) {
      for (int column = 1; column <= zones.ncols; ++column) {
        const double v = zones.At(row, column);
        char value[32];
        std::snprintf(value, sizeof value, "%.17g ",
                      map(row, column, v == zones.nodata ? -9999.0 : v));
        text += value;
      }
      text += "\n";
    }
    WriteFile(dir_.File(name), text);
  }
  Defaults& d() { return *defaults; }
  std::string File(const std::string& name) const { return dir_.File(name); }
  int Status() const { return status_; }
  int Index(const char* registryName) { return defaults->FindGrid(registryName, true); }
  double** Grid(const char* registryName) {
    const int index = Index(registryName);
    return index > 0 ? table[static_cast<std::size_t>(index)].data : nullptr;
  }

  // Collective: on process 0 a grid of every owner's cells (nodata elsewhere) - process 0 of
  // several holds its band of a set-up grid only - kept until the run ends; elsewhere, and with
  // one process, the grid itself.
  double** WholeGrid(const char* registryName) {
    double** grid = Grid(registryName);
    double** whole = defaults->MPIGatherGridStrips(-1, grid);
    if (!whole) return grid;
    wholeCopies_.push_back(whole);
    return whole;
  }

  DiagCapture diag;
  std::vector<gridentry> table;
  std::unique_ptr<Defaults> defaults;
  bool done = false;

private:
  std::vector<double**> wholeCopies_;
  ScratchDir dir_;
  std::filesystem::path previous_;
  int status_ = -1;
};

using SetupRun = BasicSetupRun<defaultini>;

// The real watershed with two regression regions, land use of a multilayer table and soil
// types, whose codes all need renumbering: the grids "regions.asc", "landuse.asc" and
// "soil.asc" follow the subbasins (WriteRichInputs writes them).
inline ControlParts RichBasin() {
  ControlParts p;
  p.standardGrids = {"regions.asc regression_regions 0",
                     "landuse.asc landuse 0",
                     "soil.asc soil_types fillcode = 0 writecode = 1",
                     "csx.asc CellSizeX 0",
                     "csy.asc CellSizeY 0",
                     kAlbedoGrid};
  p.elevationModel = "dem_full.asc";
  p.tables = "[multilayer_landuse]\n2\n5 forest { Landuse_Layers = 20, 10; }\n"
             "7 meadow { Landuse_Layers = 10, -9999; }\n"
             "[landuse_table]\n2\n" +
             LanduseLine(10, "grass") + LanduseLine(20, "wood") + "[soil_table]\n2\n" +
             SoilLine(3) + SoilLine(1) + "[irrigation]\n0\n";
  p.transitionDistance = "450";
  return p;
}

// Besides: cell sizes that vary by subbasin, and an elevation model that goes on beyond the
// basin (a plane falling to the south-east), so that cells at the border see values outside.
inline void WriteRichInputs(SetupRun& run) {
  run.WriteZoneMap("csx.asc", [](double zone) { return 90.0 + (zone - 66.0); });
  run.WriteZoneMap("csy.asc", [](double zone) { return 110.0 - (zone - 66.0) / 2.0; });
  const AsciiGrid dem = ReadAsciiGrid(run.File("dem.asc"));
  run.WriteCellMap("dem_full.asc", [&](int row, int column, double zone) {
    return zone == -9999.0 ? 900.0 - 2.0 * row - 1.5 * column : dem.At(row, column);
  });
  run.WriteZoneMap("regions.asc", [](double zone) { return zone < 74 ? 4.0 : 9.0; });
  run.WriteZoneMap("landuse.asc", [](double zone) { return zone < 76 ? 5.0 : 7.0; });
  run.WriteZoneMap("soil.asc", [](double zone) { return zone < 70 || zone > 78 ? 3.0 : 1.0; });
}

// The real watershed's subbasins: code and cells.
struct BasinZone {
  int code;
  int cells;
};
inline constexpr BasinZone kBasinZones[9] = {{66, 3078}, {68, 1245}, {70, 50},
                                             {72, 1231}, {74, 988},  {76, 3953},
                                             {78, 1199}, {80, 2100}, {82, 1222}};
inline constexpr int kBasinCells = 15066;

// Derived and checked grids of the set-ups above as the shared-memory build makes them, by
// ZoneCellHash: every process count must give the same.
struct GoldenGrid {
  const char* registryName;
  std::uint64_t hash;
};
inline constexpr GoldenGrid kBasinGolden[] = {
    {"CellSizeX", 0xf01344c39d704b23ULL},    {"CellSizeY", 0xf01344c39d704b23ULL},
    {"RelCellArea", 0x01632f784606a7a3ULL},  {"CoordX", 0x59b4fbbb4fcf77ceULL},
    {"CoordY", 0x69c6a18e41cfb188ULL},       {"slope_angle", 0xbb1d99cbd0a57b73ULL},
    {"slope_aspect", 0xb81ed45478c946bfULL}, {"regression_weights1", 0x01632f784606a7a3ULL}};
inline constexpr GoldenGrid kRichGolden[] = {{"CellSizeX", 0xd9e4b1fb9fd4b424ULL},
                                             {"CellSizeY", 0x2e024462508723faULL},
                                             {"RelCellArea", 0x04f30af12271dfcbULL},
                                             {"CoordX", 0xd0abd9e4f39aeee1ULL},
                                             {"CoordY", 0x999f25c3f62435acULL},
                                             {"slope_angle", 0x595d07c89be28d67ULL},
                                             {"slope_aspect", 0x56b2a5a603b4c122ULL},
                                             {"regression_weights1", 0xcd82bfa14708c542ULL},
                                             {"regression_regions2", 0x0d36546ee1f9c551ULL},
                                             {"regression_weights2", 0x9d319b93c5ca821eULL},
                                             {"landuse", 0x64f169c5ab6096a3ULL},
                                             {"landuse1", 0x8c62771da8fc0a43ULL},
                                             {"landuse2", 0x7b4c34e68ea82f13ULL},
                                             {"soil_types", 0x1217cbcda352067aULL}};

// A row of a small grid: the values given, then fill up to ten columns (the decomposition's
// strip table needs room for the runs of a row).
inline std::vector<double> R(std::vector<double> values, double fill = -9999.0) {
  values.resize(10, fill);
  return values;
}

// A small basin: 10 x 3 cells, the basin in the first four columns, the middle row empty.
inline std::string SmallZones() {
  return GridText({R({1, 1, -9999.0, 2}), R({}), R({2, 2, 2, 2})});
}
inline std::string SmallDem() {
  return GridText({R({10, 11, 12, 13}, 14), R({10, 11, 12, 13}, 14), R({10, 11, 12, 13}, 14)});
}

inline ControlParts SmallControlBasin() {
  ControlParts p;
  p.zoneGrid = "small.asc";
  p.elevationModel = "smalldem.asc";
  return p;
}

template <class Run> void WriteSmall(Run& run) {
  WriteFile(run.File("small.asc"), SmallZones());
  WriteFile(run.File("smalldem.asc"), SmallDem());
}

// FNV-1a over the bit patterns of the grid's values at the cells of the zone grid, row by
// row: equal grids give equal numbers, a single bit changed gives another.
inline std::uint64_t ZoneCellHash(double** grid, double** zones, int nrows, int ncols,
                                  double nodata) {
  BitHash hash{BitHash::kGoldenSeed};
  for (int row = 1; row <= nrows; ++row)
    for (int column = 1; column <= ncols; ++column)
      if (zones[row][column] != nodata) hash.Add(grid[row][column]);
  return hash.value;
}

} // namespace torrix::test
