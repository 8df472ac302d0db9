// A whole control file for the application: the real watershed (tests/data/basin), daily
// steps of 2012, no meteorological input, every module switched off. Tests change it with
// Replaced (one exact piece of text for another) and run it in a scratch directory that holds
// the watershed's grids.
#pragma once

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace torrix::test {

// The sections of every module: flow control and time step.
inline std::string ModuleSections() {
  std::string text;
  for (const char* section :
       {"RegionalSuperposition", "radiation_correction", "evapotranspiration", "snow_model",
        "interception_model", "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel",
        "irrigation", "groundwater_flow", "routing_model"})
    text += std::string("[") + section + "]\n0   flow control parameter\n1440   time step [min]\n";
  return text;
}

inline std::string ApplicationControl() {
  return "[output_interval]\n24   output interval [h]\n0   warnings\n0   discharge unit\n"
         "0   min_to_int_end [min]\nWriteAsciiGrids = 1\nWriteDoubleGrids = 1\n\n"
         "[output_list]\n0\n"
         "[coordinates]\n36.5\n-84.2\n-90\n0\n"
         "[meteo_data_count]\n0\n[meteo_names]\n"
         "[model_time]\n24\n1\n1\n2012\n24\n31\n12\n2012\n"
         "[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n"
         "[standard_grids]\n0\n[variable_grids]\n0\n"
         "[landuse_table]\n1\n1 grass 0.2 80 80 80 70 60 60 60 60 70 80 80 90 1 120 240 365 1 4 "
         "3 1 0.02 0.1 0.08 0.02 0.5 0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5 4.2\n"
         "[soil_table]\n1\n1 sand 20 35 1e-5 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 0.5\n"
         "[region_transition_distance]\n300\n"
         "[precipitation_correction]\n0   do_it\n0   threshold\n1   rain constant\n"
         "0   rain slope\n1   snow constant\n0   snow slope\n"
         "[substance_transport]\n0   number of tracers\n" +
         ModuleSections();
}

// text with its first from replaced by to; a test fails when from does not occur.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "not in the control file: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Copies the watershed's zone grid and elevation model into dir.
inline void CopyWatershed(const std::string& dir) {
  for (const char* grid : {"zones.asc", "dem.asc"})
    std::filesystem::copy_file(DataFile(std::string("basin/") + grid), dir + "/" + grid,
                               std::filesystem::copy_options::overwrite_existing);
  WriteFile(dir + "/MpiSpeedFactor.dat", "1\n");
}

// Copies every file of the example basin (examples/basin) into dir; returns its control file.
inline std::string CopyExample(const std::string& dir) {
  const std::filesystem::path example = std::filesystem::path(TORRIX_EXAMPLES) / "basin";
  for (const auto& entry : std::filesystem::directory_iterator(example))
    if (entry.is_regular_file())
      std::filesystem::copy_file(entry.path(), std::filesystem::path(dir) / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  std::filesystem::create_directories(std::filesystem::path(dir) / "out");
  return ReadFile((example / "basin.ctl").string());
}

} // namespace torrix::test
