// siltingupclass: the sealing of the bare soil surface by the impact of raindrops. Rain on soil
// that neither vegetation nor crop residues cover delivers kinetic energy; summed over a rain
// event it lowers the infiltration capacity of the surface from an initial to a final value,
// the faster the more the soil is disposed to silt (by its grain sizes and the days since it
// was last tilled). Water that arrives faster than the sealed surface takes in leaves the cell
// as the module's direct runoff, before the soil model runs. Set-up in siltingupsetup.cpp, the
// step in siltingupstep.cpp, the formulas in siltingup_kernels.h.
//
// Control-file section "[SiltingUpModel]", one value per line, the rest of a line a comment:
//   flow control parameter for, time interval for [min]                  (module base)
//   <method>     optional: 1 built-in parameters, 2 parameters A to H below, 3 the formulas
//                of "SiltingUpExpressions"; a line whose first word is not a whole integer is
//                the next line and the method is 1; any other number is refused
//   name of the statistics for silting disposition SDISP                 file, code
//   name of the statistics for direct runoff from silting up model (QDSU) file, code
//   name of the silting-up-disposition-grid, / Writegrid for ...        file / code
//   name of the RAINPAUSE-grid, / Writegrid for RAINPAUSE-grid,          file / code
//   name of the EKIN-grid, / Writegrid for EKIN-grid,                    file / code
//   name of the TSBB-grid, / Writegrid for TSBB-grid,                    file / code
//   name of the QDSU-grid, / Writegrid for QDSU-grid,                    file / code
//   <codes>      zone codes, ascending, read until one at or above the largest zone code
//   <pauses>     the minimum rain pause [d] of each listed code, in the same order; a zone takes
//                the value of the largest listed code at or below its code (below every
//                listed code: the first's)
//   read control parameter for storage grids for     1: the four state grids from their files
//   method 2: parameter A for method 2 (I_0) ... parameter H for method 2 (C_v), one per line
//   method 3: a line beginning with "SiltingUpExpressions", then "{" (on that line or after
//             lines of white space), the expressions separated by ";" (white space dropped,
//             the text after the last ";" ignored), "}". A block without ";" is skipped and
//             the search goes on; an empty line, a last line without line end or a line of
//             more than 1200 characters (but for the block's own line) ends it.
//
// Method 3: every cell starts with the variables A..J = SU_PAR01..10 of its soil, K = D_g
// [um], L sand, M clay, N silt [-], O = T [d], P = I [mm/h], Q = KE of the step before [J/m2],
// R = dt [min]; the expressions before the first that holds "V=" give Z = C_v, Y = I_inf, X =
// I_0, W = e; then Q = the new KE and the rest give V [mm per step]. A variable never assigned
// reads 0.
//
// Grids (torrix::kSiltingUpGrids), looked up at set-up but for the routing's weights:
//   "GlacierizedCells" (-, optional) refused (code 2): no silting up on glaciers
//   "GlacierCodes" (-, optional) refused (code 2): no silting up on glaciers
//   "[elevation_model]" (m, input)
//   "landuse{}" (-, input) the land-use layers k = 1..n
//   "vegetation_coverage_degree{}" (-, input) 0..1, the land-use layers k = 1..n
//   "soil_types" (-, input)
//   "SurfStorSiltingUp" (mm, input) the surface storage, emptied into the input each step
//   "HydrologicResponseUnits" (-, optional) in response-unit mode, with the masters
//   "MasterHydrologicResponseUnits" (-, optional) in response-unit mode, with the units
//   "SurfaceRoutingWeights" (-, optional) at the first step, among the stacks too: whether the
//     surface routing runs; without it the surface storage is cleared every step
//   "SiltingUpDisposition" (m2/J, owned) C_v
//   "RainPause" (d, owned) RP
//   "KineticEnergy" (J/m2, owned) KE, the event's sum
//   "TimeSinceLastSoilTillage" (d, owned) T
//   "DirectRunoffSiltingUp" (mm, output) Q_D per step
// The water input [mm per step], which the module lowers by the direct runoff, is picked by
// SelectInputGrid by the soil model's rule, so that the soil takes what the sealed surface let
// in: with interception before snow the first present of "snowcover_outflow", "throughfall0",
// "precipitation", as the snow then takes the throughfall; otherwise of "throughfall0",
// "snowcover_outflow", "precipitation", as interception then takes the snow's outflow.
// The owned grids are registered in the list's order, the four states read from their files
// with read control 1, else 0.
// Statistics tables: "Silting_up_disposition_" (C_v) and "Direct_Discharge_Silting_Up" (Q_D),
// precision 4. Land-use records by "landuse1" (tillage days, residue cover) and by the lowest
// layer with a land use (day of year); soil records by "soil_types" (grain sizes, SU_PAR).
// State: the four state grids; no block in the state file.
//
// Tracers (core/tracerbucket.h): per tracer t the module base's
// "concstor_tracer_<t>_SiltingUpModel", the concentration of the surface water S for every
// tracer (the surface routing writes it with S; read from the base's file with the read control
// 1), and "concflux_tracer_<t>_SiltingUpModel", the concentration of Q_D. The input's
// concentration goes with the water input chosen by SelectInputGrid (core/tracertools.h):
// "concflux_tracer_<t>_snow_model" with "snowcover_outflow",
// "concflux_tracer_<t>_interception_model" with "throughfall0", else that of the precipitation,
// "concflux_tracer_<t>_irrigation" when the irrigation made one, else
// "concflux_tracer_<t>_input"; a missing one is code 33 when the inputs are resolved. As the
// module lowers its water input in place, it rewrites that concentration in place with the
// concentration of the water left, for the soil model to take. Each step S's tracer decays by
// the module's own factor and mixes with the input's; Q_D takes its share Q_D / (P + S) of an
// amount tracer, at most at the maximum concentration, and the input keeps the rest (with no
// input left, what the cap kept back is lost with the surface water); an evaporating tracer
// leaves in both at the mixed concentration. Then S's concentration is 0 (S is). The rain's
// concentration "concflux_tracer_<t>_input" is a grid that no module writes each step: where
// the module rewrote it, it puts back at its next step what it found, unless the grid was read
// anew in between.
//
// Errors at set-up: 2 with glacier grids, 10 the zone table (a code not read, a code that is
// no zone, a pause not read or below 0), 11 closing the control file, 12 the grid table full, 17
// a line that cannot be read, a method other than 1 to 3, or a parameter A, B or E of method 2
// below 0 (each naming key, value and line), 33 a grid missing, 400, 401, 402 the expression block.
// In a step: 403 an expression the evaluator refuses, naming the expression, the evaluator's text
// and the cell; 32 a cell whose soil type is not in the soil table.
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "core/handovers.h"
#include "core/modulekit.h"
#include "core/teilmod.h"
#include "soil/gridnames.h"
#include "soil/siltingup/siltingup_kernels.h"

#include <array>
#include <string>
#include <vector>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

namespace torrix {

enum class SiltingUpGrid {
  glacierizedCells,
  glacierCodes,
  elevation,
  landuse,
  cover,
  soilTypes,
  surfaceStorage,
  units,
  masters,
  surfaceRouting,
  disposition,
  rainPause,
  kineticEnergy,
  tillageTime,
  directRunoff,
  count
};
inline constexpr std::array<GridSpec, 15> kSiltingUpGrids{{
    Grid(SiltingUpGrid::glacierizedCells, grids::kGlacierizedCells, "-", GridRole::optional),
    Grid(SiltingUpGrid::glacierCodes, grids::kGlacierCodes, "-", GridRole::optional),
    Grid(SiltingUpGrid::elevation, grids::kElevationModel, "m", GridRole::input),
    Grid(SiltingUpGrid::landuse, grids::kLanduseLayer, "-", GridRole::input),
    Grid(SiltingUpGrid::cover, grids::kVegetationCoverageDegreeLayer, "-", GridRole::input),
    Grid(SiltingUpGrid::soilTypes, grids::kSoilTypes, "-", GridRole::input),
    Grid(SiltingUpGrid::surfaceStorage, grids::kSurfStorSiltingUp, "mm", GridRole::input),
    Grid(SiltingUpGrid::units, grids::kHydrologicResponseUnits, "-", GridRole::optional),
    Grid(SiltingUpGrid::masters, grids::kMasterHydrologicResponseUnits, "-", GridRole::optional),
    Grid(SiltingUpGrid::surfaceRouting, grids::kSurfaceRoutingWeights, "-", GridRole::optional),
    Grid(SiltingUpGrid::disposition, grids::kSiltingUpDisposition, "m2/J", GridRole::owned),
    Grid(SiltingUpGrid::rainPause, grids::kRainPause, "d", GridRole::owned),
    Grid(SiltingUpGrid::kineticEnergy, grids::kKineticEnergy, "J/m2", GridRole::owned),
    Grid(SiltingUpGrid::tillageTime, grids::kTimeSinceLastSoilTillage, "d", GridRole::owned),
    Grid(SiltingUpGrid::directRunoff, grids::kDirectRunoffSiltingUp, "mm", GridRole::output),
}};
static_assert(InIdOrder(kSiltingUpGrids));

// The section "[SiltingUpModel]" as read.
struct SiltingUpSettings {
  int method = 1; // 1, 2, 3
  struct Table {
    std::string file; // as read (the table puts the output directory in front)
    int code = 0;     // statistics code
  };
  Table disposition, directRunoff;
  struct GridFile {
    std::string file;
    int writeCode = 0;
  };
  // C_v, RP, KE, T, Q_D, in the order of registration.
  std::array<GridFile, 5> grids;
  std::vector<int> listedCodes;     // line 16
  std::vector<double> listedPauses; // line 17 [d]
  int storageReadControl = 0;       // 1: the four state grids from their files
  silting::Parameters parameters;   // A to H (method 2 reads them)
  // Method 3: the expressions in order, without white space, and the first that holds "V=".
  std::vector<std::string> expressions;
  std::size_t capacityExpression = 0;
};

} // namespace torrix

class siltingupclass : public teilmodellklasse {
public:
  // section: "SiltingUpModel". *status 0, the code of a failure of the constructor body, or
  // 103 for any other exception; a failure of the module base is thrown.
  siltingupclass(int* status, const torrix::ModuleContext& context);
  ~siltingupclass() override;

  void DeleteModule() override;
  // The module base's tracer grids and tables (*status the base's code); then the input's
  // concentration of every tracer is named for the inputs, once the water input is chosen.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  void ClearTracers() override;
  // Silting-up of the step; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  void FlushBuffers() override;
  // Binds the water input once, by the interception-before-snow flag (code 33 when none of
  // the three grids is there); with tracers, names the concentration that goes with it.
  virtual void SelectInputGrid(int interceptionBeforeSnow);
  // What it takes from the other modules at set-up, at its places in the model's order
  // (core/handovers.h).
  std::vector<torrix::HandOver> HandOversTaken();

  // The settings as read, and the minimum rain pause of each zone index [d] (for tests).
  const torrix::SiltingUpSettings& Settings() const { return settings; }
  const torrix::silting::RainPauseTable& RainPauses() const { return rainPauses; }

private:
  struct Table : torrix::OwnedTable {};
  // A cell's inputs as the step gathers them.
  struct CellInput;

  void ReadControlSection();
  void ReadMethodLine();
  void ReadZoneTable();
  [[noreturn]] void ZoneTableError(const std::string& text);
  void ReadParameters();
  void ReadExpressionBlock();
  void LookUpGrids();
  void OpenTables();
  void RegisterGrids();
  void ReleaseAll();

  // The cells of the step; throws the failure of the lowest cell after the loop.
  void ComputeCells();
  // Tracers: the input's concentration named for the inputs once the tracers and the water
  // input are both known; the rain's concentration put back where the last step rewrote it
  // (before the step) and what was written kept (after it); the zone sums and rows.
  void BindTracerInputs();
  void RestoreRainConcentration();
  void KeepRainConcentration();
  void CollectTracerStatistics(long year, long month, long day, long hour);
  void ReleaseRainCopies();
  // The land-use and soil inputs of an own cell.
  CellInput GatherCell(int row, int col) const;

  torrix::SiltingUpSettings settings;
  torrix::silting::RainPauseTable rainPauses; // by zone index
  statisticsregistry* registry = nullptr;     // the open statistics tables; not owned
  int registryCapacity = 0;
  torrix::OwnedGrids ownedGrids{*this, "no free grid left, allowed number of grids is (contact the "
                                       "author)1000"};
  std::vector<Table> tables; // C_v, Q_D

  int layerCount = 1;               // n
  int interceptionBeforeSnow = 0;   // from SelectInputGrid
  bool surfaceRouting = false;      // "SurfaceRoutingWeights" is registered
  bool surfaceRoutingKnown = false; // looked up at the first step
  double** elevation = nullptr;     // [m]
  double** inputGrid = nullptr;     // P [mm per step]; lowered by Q_D
  std::string inputGridName;        // its registry name
  bool tracerInputsBound = false;
  // Per tracer [1..n] whose input is the rain's concentration: the values found before the
  // step and those written in it, band rows; null for the other tracers.
  struct RainCopy {
    double** found = nullptr;
    double** written = nullptr;
  };
  std::vector<RainCopy> rainCopies;
  std::vector<double**> landuseLayers; // [1..n]
  std::vector<double**> coverLayers;   // [1..n] vegetation cover [0..1]
  double** soilTypes = nullptr;
  double** surfaceStorage = nullptr; // S [mm]
  double** disposition = nullptr;    // C_v [m2/J]
  double** rainPause = nullptr;      // RP [d]
  double** kineticEnergy = nullptr;  // KE [J/m2]
  double** tillageTime = nullptr;    // T [d]
  double** directRunoff = nullptr;   // Q_D [mm per step]
  double** hruGrid = nullptr;        // response units; null outside that mode
  double** hruMasterGrid = nullptr;
  // The contract's grids as resolved at set-up and registered, for the cell loop's rows.
  torrix::GridSet<torrix::SiltingUpGrid> contractGrids{torrix::kSiltingUpGrids};
};
