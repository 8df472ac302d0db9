// Dump files of the soil column step, for debugging the column solver. When a cell sub-step
// ends with an implausible result (a water content outside [0, theta_sat + 0.001], a soil
// temperature outside [-70, 70] degC or beyond every value around it, a base flow beyond
// +-10 m/s), the state the sub-step started from is written to a binary file; on request the
// run stops after it, or the offending values are set back to plausible ones. Here: the snapshot
// taken before the Richards iteration, the check, the repair, the file's name and its bytes. No
// file, stream or grid table: the soil model's cell loop writes the files (soil/unsatzoncells.cpp).
//
// File contents, native byte order, int 4 bytes, double 8 bytes, no header or separators; per
// layer items hold levels 0..n (n the largest layer count, m the land-use layers):
//   int R (root layers of the cell's last uptake); double mean suction [m], q_in [m/s], base flow
//   [m/s]; double real transpiration 0..m [mm]; per layer double src, snk, psi0, theta0,
//   theta_iterate, h, z, q, QI, theta_sat, d, the contents work copy, theta_res, theta; with
//   heat, per layer double liquid share, T, conductivity, latent-heat term, heat capacity, heat
//   flux, T at the start of the heat step, then double heat step [s]; int soil type; double
//   land use 1..m; int hour, day, month, year; double n_w, tau [s]; with heat double n_h,
//   int r_h, double air temperature [degC].
// So 24 + 8 (14 (n + 1) + 2 m + 6) bytes without heat and 28 + 8 (21 (n + 1) + 2 m + 9) with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace torrix {

// The dump options of the command line.
struct DumpSwitches {
  bool dump = false;   // "-dumpmode": every cell sub-step is checked
  bool close = false;  // "-closeAfterDump": the cell stops after a dump, nothing is repaired
  bool repair = false; // "-repairAfterDump": without close, the values are set back
};

// The soil model's date of the step.
struct DumpDate {
  int hour = 0, day = 0, month = 0, year = 0;
};

// What only the snapshot reads of a cell, filled by the soil model in dump mode.
struct DumpCellInput {
  DumpSwitches switches;
  DumpDate date;
  std::vector<double> realTranspiration; // the cell's "real_transpiration" 0..m before the
                                         // module sub-step [mm]
  std::vector<double> landuse;           // its "landuse" values 1..m ([0] unused)
};

// The state of a cell sub-step before its Richards iteration: what the file holds, and what the
// check compares the result with. Per layer arrays hold levels 0..n.
struct DumpSnapshot {
  int n = 0;                             // layers
  int m = 0;                             // land-use layers
  bool heat = false;                     // with the heat items
  int rootLayers = 0;                    // R of the cell's last root water uptake
  double meanSuction = 0.0;              // last returned by the heads of the iteration [m]
  double qIn = 0.0;                      // surface input after the macropores [m/s]
  double baseflow = 0.0;                 // [m/s], negative into the column
  std::vector<double> realTranspiration; // 0..m [mm]
  std::vector<double> src, snk;          // river exchange [m/s]
  std::vector<double> psi0;              // start suctions [m]
  std::vector<double> theta0, thetaIt;   // start contents and iterate [-]
  std::vector<double> h, z;              // hydraulic and geodetic heads [m]
  std::vector<double> q, QI;             // fluxes, interflow [m/s]
  std::vector<double> thetaSat, dz;      // [-], [m]
  std::vector<double> contents;          // the contents work copy of the layer update [-]
  std::vector<double> thetaRes, theta;   // [-]
  // Heat only.
  std::vector<double> liquid;    // liquid share of the water [-]
  std::vector<double> T;         // [degC]
  std::vector<double> lambda;    // thermal conductivity [W/(m K)]
  std::vector<double> latent;    // latent-heat term [J/(m3 K)]
  std::vector<double> capacity;  // heat capacity [J/(m3 K)]
  std::vector<double> flux;      // heat flux [W/m2]
  std::vector<double> heatStart; // T at the start of the heat step [degC]
  double heatStep = 0.0;         // [s]
  int soilType = 0;
  std::vector<double> landuse; // 1..m ([0] unused)
  DumpDate date;
  double waterSubSteps = 0.0;  // n_w
  double tau = 0.0;            // cell sub-step [s]
  double heatSubSteps = 0.0;   // n_h
  int heatRatio = 0;           // r_h
  double airTemperature = 0.0; // [degC]
  double nFactor = 1.0;        // of the surface; not in the file [-]
};

// What a check found.
struct DumpFlags {
  int heatLayer = 0;     // "heat": the first layer out of range or line, 0 none
  int thetaLayer = 0;    // "theta": the first layer outside its range, 0 none
  bool baseflow = false; // "dgw": the base flow beyond its bounds
  bool Any() const { return heatLayer > 0 || thetaLayer > 0 || baseflow; }
};

// One dump of the column step, as the soil model writes it.
struct DumpRecord {
  DumpFlags flags;
  int subStep = 0;         // the cell sub-step, 1..n_w
  std::vector<char> bytes; // the file's contents
};

// Bounds of the check.
constexpr double kDumpBaseflowLimit = 10.0;      // |base flow| [m/s]
constexpr double kDumpContentMargin = 0.001;     // above theta_sat [-]
constexpr double kDumpTemperatureLimit = 70.0;   // |T| [degC]
constexpr double kDumpTemperatureMargin = 0.001; // beyond every reference value [K]

// The result of a cell sub-step against its snapshot: the base flow beyond +-10 m/s; the first
// layer 1..n with theta below 0 or above theta_sat + 0.001; with heat, the first layer
// 1..n - 1 (never the lowest) with T outside [-70, 70] or more than 0.001 above, or below, every
// one of its reference values: for layer 1 its own T at the snapshot, the air temperature times
// the n-factor and layer 2's T at the snapshot and now; for a deeper layer its own T at the
// snapshot and those of both neighbours at the snapshot and now. theta and T over levels 0..n;
// T may be null without heat.
DumpFlags CheckSubStep(const DumpSnapshot& before, double baseflow, const double* theta,
                       const double* T);

// Sets back what the flags name: the base flow to -10 when below, else to 10; in every layer a
// negative theta to 0 and one above theta_sat + 0.001 to theta_sat; in every layer 1..n - 1 a T
// outside [-70, 70] to the bound, else one beyond all its reference values to the nearest of
// them, layer by layer from the top (a layer's upper neighbour is already set back).
void RepairSubStep(const DumpFlags& flags, const DumpSnapshot& before, double& baseflow,
                   double* theta, double* T);

// "heat(k)_", "theta(k)_", "dgw_" as flagged, then
// "dump_row_<row>_col_<col>_substep_<s>_<year><mm><dd><hh>.dmp".
std::string DumpFileName(const DumpFlags& flags, int row, int col, int subStep,
                         const DumpDate& date);

// The file's contents (layout at the top).
std::vector<char> DumpBytes(const DumpSnapshot& snapshot);

// Their length [bytes] for n layers and m land-use layers.
std::size_t DumpByteCount(int n, int m, bool heat);

} // namespace torrix
