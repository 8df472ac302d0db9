// A whole control file for the application: the real watershed (tests/data/basin), daily
// steps of 2012, no meteorological input, every module switched off. Tests change it with
// Replaced (one exact piece of text for another) and run it in a scratch directory that holds
// the watershed's grids. The example basin's own control file comes cut to a few days, with its
// routing switched on or off, by the helpers below.
#pragma once

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The example basin's control file (examples/basin/basin.ctl) as it is.
inline std::string ExampleControl() {
  return ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/basin.ctl");
}

// The example's control text cut to its first three days, 1 to 3 January 2012. The example
// runs the soil model with a step of one day; what else it switches on stays as it is (see
// WithRouting).
inline std::string ExampleThreeDays(std::string control = ExampleControl()) {
  control = Replaced(control, "$set $endyear = 2015", "$set $endyear = 2012");
  control = Replaced(control, "$set $endmonth = 12", "$set $endmonth = 1");
  return Replaced(control, "$set $endday = 31", "$set $endday = 3");
}

// The control text with the routing switched on or off: the flow control, the first word of
// the section [routing_model], set to 1 or 0 whichever it was. A test fails when the section
// or a flow control of 0 or 1 is not there.
inline std::string WithRouting(std::string control, bool on) {
  const std::string section = "[routing_model]\n";
  const std::size_t at = control.find(section);
  EXPECT_NE(at, std::string::npos) << "not in the control file: [routing_model]";
  if (at == std::string::npos) return control;
  const std::size_t flag = at + section.size();
  const bool flagThere =
      flag + 1 < control.size() && (control[flag] == '0' || control[flag] == '1') &&
      (control[flag + 1] == ' ' || control[flag + 1] == '\t' || control[flag + 1] == '\n');
  EXPECT_TRUE(flagThere) << "[routing_model] does not start with a flow control of 0 or 1";
  if (flagThere) control[flag] = on ? '1' : '0';
  return control;
}

// The text without the line that starts with `first` (block: and the lines after it up to
// the next blank line, that one included); a test fails when no line starts so.
inline std::string WithoutLines(std::string text, const std::string& first, bool block = false) {
  const std::size_t at = text.find("\n" + first);
  EXPECT_NE(at, std::string::npos) << "not in the control file: " << first;
  if (at == std::string::npos) return text;
  const std::size_t end = text.find(block ? "\n\n" : "\n", at + 1);
  text.erase(at + 1, end == std::string::npos ? std::string::npos : end + (block ? 2 : 1) - at - 1);
  return text;
}

// The example's control text as it was before its lakes: no [lake_model] and no pond, no
// natural lake in 66 (SP 2 and its rule), no exchange with the rivers and none of the lake
// and river grids, so that tests of one of these modules add what they need to a basin that
// has none of it (the dam of 68 stays, a reservoir without cells).
inline std::string WithoutLakes(std::string control) {
  for (const char* grid : {"lake_codes.asc ", "max_ponding_storage.asc ", "river_links.asc ",
                           "river_depth.asc ", "river_width.asc ", "kolmation.asc "})
    control = WithoutLines(control, grid);
  // The count of the grid list, which other edits may have changed, six lower.
  const std::string grids = "[standard_grids]\n";
  const std::size_t list = control.find(grids);
  EXPECT_NE(list, std::string::npos) << "not in the control file: [standard_grids]";
  if (list != std::string::npos) {
    const std::size_t count = list + grids.size();
    const std::size_t end = control.find('\n', count);
    control.replace(count, end - count,
                    std::to_string(std::stoi(control.substr(count, end - count)) - 6));
  }
  control = Replaced(control,
                     "1       surface water interaction with the rivers (1: gaining reaches take "
                     "water from the saturated layers)",
                     "0       surface water interaction with the rivers (0: none)");
  control = Replaced(control,
                     "1       ponding (1: on, up to max_ponding_storage: the lakes' depth, 0 "
                     "elsewhere)",
                     "0       ponding (0: off)");
  control = Replaced(control,
                     "1                      its write code (1: written; the lakes' water "
                     "depth [mm])",
                     "0                      its write code");
  // The groundwater's pond flag, where its section is still there.
  const std::string pondFlag =
      "1       pond flag: the heads of lake cells stand at their pond's level";
  if (const std::size_t at = control.find(pondFlag); at != std::string::npos)
    control.replace(at, pondFlag.size(), "0       pond flag: the soil model keeps no ponds");
  control = WithoutLines(control, "SP 2 file= lake_66.txt");
  control = WithoutLines(control, "# The natural lake's outlet", true);
  return WithoutLines(control, "# Lakes: every reservoir", true);
}

// The control text with an unmanaged river: the example's inflows (ZL), reservoirs (SP) and
// abstractions (AL) taken out of its routing descriptions and its lakes switched off, so that
// the outlet delivers the basin's runoff and nothing else (the rule sections stay, unread).
inline std::string WithoutManagedRiver(const std::string& input) {
  const std::string control = WithoutLakes(input);
  std::string kept;
  std::size_t at = 0;
  while (at < control.size()) {
    std::size_t end = control.find('\n', at);
    end = end == std::string::npos ? control.size() : end + 1;
    const std::string line = control.substr(at, end - at);
    if (!line.starts_with("ZL ") && !line.starts_with("SP ") && !line.starts_with("AL "))
      kept += line;
    at = end;
  }
  EXPECT_NE(kept.size(), control.size()) << "the control text has no managed river";
  return kept;
}

// The control text with no soil grid written (every write code "1 ... (1: written)" of the
// soil model's section set to 0): for runs in which each process has a directory of its own,
// where no file may be written by all processes together.
inline std::string WithoutSoilGrids(std::string control) {
  const std::string written = "1                      its write code (1: written)";
  for (std::size_t at = control.find(written); at != std::string::npos; at = control.find(written))
    control.replace(at, 1, "0");
  return control;
}

// The example's control text with the soil model's read control of the start state set (0: the
// state computed at set-up, 1: read from the files its section names).
inline std::string WithSoilStateRead(const std::string& control, int readControl) {
  return Replaced(control, "0                      read control of the start state",
                  std::to_string(readControl) + "                      read control of the start "
                                                "state");
}

// The control text with lines added to the list of [standard_grids] (before its first grid),
// its count raised by as many.
inline std::string WithStandardGrids(const std::string& control, const std::string& lines) {
  const std::string key = "[standard_grids]\n";
  const std::size_t at = control.find(key);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return control;
  const std::size_t countAt = at + key.size();
  const std::size_t end = control.find('\n', countAt);
  const int count = std::stoi(control.substr(countAt, end - countAt));
  const int added = static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
  return control.substr(0, countAt) + std::to_string(count + added) + "\n" + lines +
         control.substr(end + 1);
}

// The control text with the example's groundwater off: its section reduced to the two lines of
// a module that is off, and its grids taken out of [standard_grids].
inline std::string WithoutGroundwater(const std::string& control) {
  const std::size_t section = control.find("[groundwater_flow]\n1 ");
  if (section == std::string::npos) return control; // off already
  const std::size_t end = control.find("\n[", section + 1);
  std::string text = control.substr(0, section) +
                     "[groundwater_flow]\n0       flow control parameter\n"
                     "1440    time interval [min]\n" +
                     control.substr(control.rfind("\n#", end) + 1);
  // The grids: every line of the list that names an aquifer grid.
  const std::string key = "[standard_grids]\n";
  const std::size_t at = text.find(key) + key.size();
  const std::size_t countEnd = text.find('\n', at);
  int count = std::stoi(text.substr(at, countEnd - at));
  std::string kept;
  std::size_t line = countEnd + 1;
  for (int k = 0; k < count; ++k) {
    const std::size_t next = text.find('\n', line) + 1;
    const std::string row = text.substr(line, next - line);
    if (row.find(" aquifer_thickness_") == std::string::npos &&
        row.find(" gw_") == std::string::npos)
      kept += row;
    line = next;
  }
  count = static_cast<int>(std::count(kept.begin(), kept.end(), '\n'));
  return text.substr(0, at) + std::to_string(count) + "\n" + kept + text.substr(line);
}

// The control text with soil heat transfer off (the example runs with it on).
inline std::string WithoutHeatTransfer(const std::string& control) {
  return Replaced(control, "[heat_transfer]\n1 ", "[heat_transfer]\n0 ");
}

// The control text with the snow model switched off.
inline std::string WithoutSnow(const std::string& control) {
  return Replaced(control, "[snow_model]\n1 ", "[snow_model]\n0 ");
}

// The control text (the example's first three days unless given) without snow and with
// glaciers on a share of every cell (the snow model refuses glaciers until they are built; the
// soil model reads them without snow).
inline std::string WithGlaciers(const std::string& share,
                                const std::string& control = ExampleThreeDays()) {
  return WithStandardGrids(WithoutSnow(WithoutGroundwater(control)),
                           "g1 GlacierizedCells 0 readcode = 0 defaultValue = " + share +
                               "\n"
                               "g2 GlacierizedCellsOld 0 readcode = 0 defaultValue = " +
                               share +
                               "\n"
                               "g3 GlacierMassBalance 0 readcode = 0 defaultValue = 0\n");
}

// The control text with groundwater on: layer 1 under the soil column, and with two layers a
// second of 20 m below it. Its grids are standard grids of one value (hydraulic conductivity
// 1e-5 m/s, storage coefficient storage in layer 1 and 1e-3 in layer 2, leakage coefficient
// 1e-6 1/s, no fixed heads or inflows); heads are written every step as out/gw_head<l> (and
// out/gw_head<l>_old), the control point is controlPoint ("row col").
inline std::string WithGroundwater(const std::string& control, const std::string& controlPoint,
                                   const std::string& storage = "0.05", int layers = 1) {
  const std::string off = "[groundwater_flow]\n0       flow control parameter\n";
  const std::string example = WithoutGroundwater(control);
  EXPECT_NE(example.find(off), std::string::npos);
  const std::string on = "[groundwater_flow]\n1       flow control parameter\n";
  std::string section = on +
                        "1440    time interval [min]\n"
                        "1       method\n"
                        "200     maxiter: sweeps per sub-step at most\n"
                        "1e-7    maxerror_allowed [m]\n"
                        "1       alpha: implicit\n"
                        "1       sor-parameter\n"
                        "0       grid read parameter: heads start at the water table\n" +
                        std::to_string(layers) + "       number of layers\n" + controlPoint +
                        "     control point\n"
                        "gw_point.txt   control-point table\n"
                        "1       ponds\n";
  std::string grids;
  for (int l = 1; l <= layers; ++l) {
    const std::string k = std::to_string(l);
    section += "gw_head" + k + "   heads of layer " + k +
               "\n"
               "1          write code: every step\n"
               "gw_flow_x" +
               k + " x-flux\n0 write code\ngw_flow_y" + k + " y-flux\n0 write code\ngw_balance" +
               k + " balance\n0 write code\n";
    const std::string value = " 0 readcode = 0 defaultValue = ";
    grids += "gw1_" + k + " aquifer_thickness_" + k + value + (l == 1 ? "1.8" : "20") + "\n";
    grids += "gw2_" + k + " gw_k_x_" + k + value + "1e-5\n";
    grids += "gw3_" + k + " gw_k_y_" + k + value + "1e-5\n";
    grids += "gw4_" + k + " gw_storage_coeff_" + k + value + (l == 1 ? storage : "1e-3") + "\n";
    grids += "gw5_" + k + " gw_boundary_fix_h_" + k + value + "-9999\n";
    grids += "gw6_" + k + " gw_boundary_fix_q_" + k + value + "-9999\n";
    if (l < layers) grids += "gw7_" + k + " gw_kolmation_" + k + value + "1e-6\n";
  }
  std::string text =
      Replaced(Replaced(example, off, on), on + "1440    time interval [min]\n", section);
  return WithStandardGrids(text, grids);
}

// Copies every file of the example basin (examples/basin) into dir; returns its control file.
inline std::string CopyExample(const std::string& dir) {
  const std::filesystem::path example = std::filesystem::path(TORRIX_EXAMPLES) / "basin";
  for (const auto& entry : std::filesystem::directory_iterator(example))
    if (entry.is_regular_file())
      std::filesystem::copy_file(entry.path(), std::filesystem::path(dir) / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  std::filesystem::create_directories(std::filesystem::path(dir) / "out");
  return ExampleControl();
}

} // namespace torrix::test
