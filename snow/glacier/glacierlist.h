// Dynamic glaciers: the list of glaciers with their elevation bands, the yearly change of their
// areas by volume-area scaling, the mass moved between cells after a change, the yearly step of
// one cell (new glacier cells, the excess snow, firn ageing) and the new firn of one cell.
// Free functions over plain structs: no file, stream, grid table or process exchange. The
// whole-grid work runs on the process that holds the grids whole; what it has to say goes to a
// message sink the caller hands in.
//
// Literature: volume-area scaling V = c A^gamma, Chen and Ohmura (1990), "Estimation of alpine
// glacier water resources and their change since the 1870s", IAHS Publ. 193 (c = 28.5,
// gamma = 1.357 for V in 10^6 m3 and A in km2); Bahr, Meier and Peckham (1997), "The physical
// basis of glacier volume-area scaling", J. Geophys. Res. 102(B9). The 0.85 turning water
// equivalent into ice is the model's own ratio of densities.
//
// Units: areas in km2, volumes in 10^6 m3, elevations and the cell size in m, mass balances and
// snow and firn amounts in mm water equivalent over the glacierized part of a cell (the pack
// without glacier over the rest). Grids are whole, rows 1..nrows and columns 1..ncols.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace torrix::snow {

inline constexpr double kGlacierMinVolume = 0.0543;       // smallest volume [10^6 m3]
inline constexpr double kGlacierMinArea = 0.01;           // smallest area [km2]
inline constexpr double kIcePerWaterEquivalent = 0.85;    // density ratio [-]
inline constexpr double kGlacierAreaTolerance = 1e-5;     // cells still to change when done
inline constexpr int kGlacierMaxPasses = 31;              // passes of the area iteration
inline constexpr int kGlacierMaxRounds = 5;               // rounds of one band's change
inline constexpr double kGlacierNoCellLowest = 10000.0;   // lowest elevation with no cell [m]
inline constexpr double kGlacierNoCellHighest = -10000.0; // highest elevation with no cell [m]
inline constexpr int kGlacierInTwoSubbasins = 84;         // error code

// Messages of the glacier work. level: 0 FATAL, 2 WARNING, 4 DEBUG; text begins with its level
// word ("FATAL: ", "WARNING: ", "DEBUG: ") and is one diagnostics entry.
using GlacierMessageSink = std::function<void(int level, const std::string& text)>;

// The settings of the dynamic glaciers.
struct GlacierYearSettings {
  double VAscaling = 28.5;                  // c [10^6 m3 / km2^gamma]
  double VAexponent = 1.36;                 // gamma [-]
  int numElevBands = 1;                     // elevation bands per glacier
  int extraWeightFactorBand0 = 0;           // extra changes of the lowest band per pass
  double maxSnowPackToCreateGlacier = 1000; // M: the pack kept outside the glacier [mm]
  double relSizeNewGlacier = 0.25;          // f of a new glacier cell (0, 1]
};

// V = c A^gamma [10^6 m3], A [km2].
double GlacierVolumeFromArea(double area, double c, double gamma);
// A = (V / c)^(1 / gamma) [km2], V [10^6 m3].
double GlacierAreaFromVolume(double volume, double c, double gamma);

// Whole grids the glacier work reads and changes (row-pointer arrays, 1-based). firn holds the
// levels 0..firnLevels of every cell (stack[row][col][level]; level 0 the total F).
struct GlacierGrids {
  int nrows = 0;
  int ncols = 0;
  double nodata = -9999.0;
  double cellSize = 100.0;           // cs [m]
  double** subbasin = nullptr;       // zonegrid_soilmodel: subbasin code, nodata outside
  double** elevation = nullptr;      // [m]
  double** fraction = nullptr;       // GlacierizedCells f [0..1]
  double** codes = nullptr;          // GlacierCodes; -1 new cell, -9999 cell that left
  double** fractionOld = nullptr;    // GlacierizedCellsOld
  double** codesOld = nullptr;       // GlacierCodesOld
  double** massBalance = nullptr;    // GlacierMassBalance [mm]
  double** oldMassBalance = nullptr; // OldGlacierMassBalance [mm]
  double*** firn = nullptr;          // firn_WE_stack levels [mm]
  int firnLevels = 0;                // L
  double** firnGrid = nullptr;       // the firn_WE_stack grid when it is not level 0: kept equal
};

// One elevation band of a glacier: [lower, upper), and the cells that may change.
struct ElevationBand {
  double lower = 0.0;  // [m]
  double upper = 0.0;  // [m]
  double height = 0.0; // [m]
  std::int64_t cellCount = 0;
  std::vector<int> rows; // the cells, as indices into the whole grids
  std::vector<int> cols;
  std::vector<int> flags; // 1: cannot change in the current direction
  bool Contains(double z) const { return lower <= z && z < upper; }
  void AddCellToBand(int row, int col);
  void Reset();
};

class glacierrecord {
public:
  int id = 0;              // the GlacierCodes value
  double cellSize = 100.0; // cs [m]
  std::int64_t cellCount = 0;
  double newArea = 0.0;                            // A' [km2]
  double newVolume = 0.0;                          // V' [10^6 m3]
  double oldArea = 0.0;                            // A [km2]
  double oldVolume = 0.0;                          // V [10^6 m3]
  double VAscaling = 28.5;                         // c
  double VAexponent = 1.36;                        // gamma
  double lowestElevation = kGlacierNoCellLowest;   // [m]
  double highestElevation = kGlacierNoCellHighest; // [m]
  int numElevBands = 1;
  double cellsToChange = 0.0;    // cells of full size; positive: to add
  double changeOfLastPass = 0.0; // cells of full size still to change after the last pass
  std::int64_t changeableCount = 0;
  int extraWeightFactorBand0 = 0;
  int subbasin = 0;      // code of the subbasin holding the glacier
  double lostMass = 0.0; // sum of mass balance x fraction leaving cells [mm]
  double oldFractionSum = 0.0;
  double newFractionSum = 0.0;
  double massPerNewFraction = 0.0;  // [mm]
  std::vector<ElevationBand> bands; // lowest band first

  void SetDefaults();
  // Old and new take the same area and volume.
  void Set(int id, int numElevBands, int extraWeightFactorBand0, int subbasin, double c,
           double gamma, double volume, double area, double cellSize);
  // count + 1, A' += cs^2 f / 1e6; with updateRange the elevation range follows z.
  void AddCell(double fraction, double elevation, bool updateRange);
  // A = (max(V, 0.0543) / c)^(1/gamma) for old and new, the raised volumes stored back.
  void AreasFromVolumes();
  // V' = c max(A', 0.01)^gamma, the raised area stored back.
  void NewVolumeFromNewArea();
  // (A' - A) 1e6 / cs^2.
  double CellsToChange() const;
  // Counts 0, elevation range unknown, A' 0.
  void ResetCells();
  // Counts 0, lists emptied, changeable count 0.
  void ResetBands();
  // numElevBands bands of equal height between the lowest and highest elevation.
  void BuildElevationBands();
  // The band of z takes the cell (the last band above the range, the first below it).
  void AddCellByElevation(double elevation, int row, int col);
  // Changeable cells of all bands for the sign of change, flagging the others.
  std::int64_t CountCellsBySign(double change, const GlacierGrids& g);
  // The fraction per cell and change that spreads change over one pass (lowest band most).
  double FractionPerIteration(double change, bool useChange, const GlacierGrids& g);
  // Spreads fraction over the unflagged cells of band; returns the part it could not place
  // [cells of full size].
  double ChangeCells(ElevationBand& band, double fraction, GlacierGrids& g,
                     const GlacierMessageSink& messages);
  // Bands 0..lastBand once, band 0 extraWeightFactorBand0 more times; returns what is left.
  double ChangeCellsAllBands(int lastBand, double fraction, GlacierGrids& g,
                             const GlacierMessageSink& messages);
};

// The glaciers of the basin: records in list order and their index by glacier number.
struct GlacierList {
  std::vector<glacierrecord> records;
  std::map<int, std::size_t> indexOf;
  glacierrecord* Find(int id);
  glacierrecord& Add(const glacierrecord& record); // a number not yet in the list
  void Clear();
};

// At set-up: the glaciers of the cells with a subbasin, f > 0 and a code > 0, their areas,
// volumes and bands. A glacier in two subbasins: FATAL through messages, throws 84.
void BuildGlacierList(GlacierList& list, const GlacierGrids& g, const GlacierYearSettings& s,
                      const GlacierMessageSink& messages);
// The yearly area change of every glacier from its mass balance.
void UpdateGlaciers(GlacierList& list, GlacierGrids& g, const GlacierYearSettings& s,
                    const GlacierMessageSink& messages);
// Counts the cells of glacier id (-1: all) into their records; numbers new cells.
void CollectGlacierCells(GlacierList& list, GlacierGrids& g, const GlacierYearSettings& s,
                         int glacierId, bool fullRange);
// Cells that may change go to the bands of glacier id (-1: all).
void AssignCellsToBands(GlacierList& list, const GlacierGrids& g, int glacierId);
// A growing glacier id takes the cells next to its full cells.
void AddNeighbourCells(GlacierList& list, GlacierGrids& g, int glacierId);
// The mass balance of cells that left glacier id (-1: all) spread over its cells.
void UpdateGlacierCells(GlacierList& list, GlacierGrids& g, int glacierId);

// One cell at the yearly evaluation, in and out.
struct GlacierYearCell {
  double solid = 0.0;          // S_s of the pack without glacier [mm]
  double liquid = 0.0;         // S_l [mm]
  double total = 0.0;          // W [mm]
  bool hasGlacierPack = true;  // without it the pack without glacier takes its part
  double glacierSolid = 0.0;   // G_s [mm]
  double glacierLiquid = 0.0;  // G_l [mm]
  double glacierTotal = 0.0;   // G_t [mm]
  double fraction = 0.0;       // f [0..1]
  double code = 0.0;           // GlacierCodes
  double codeOld = 0.0;        // GlacierCodesOld
  double massBalance = 0.0;    // [mm]
  double oldMassBalance = 0.0; // [mm]
  double* firn = nullptr;      // levels 0..firnLevels of the cell [mm]
  int firnLevels = 0;          // L
};
// New glacier cell, the excess snow to the glacier pack, firn ageing. Returns the firn that left
// level L to the ice [mm over the glacierized part].
double GlacierCellYear(const GlacierYearSettings& s, GlacierYearCell& c);

// The firn of a cell at a cold start: levels 1..L (z - firnBase) x deltafirnper100m, at least 0,
// level 0 their sum; nodata in every level for a cell that is not a glacier cell.
void NewFirnLevels(bool glacierCell, double elevation, double firnBase, double deltafirnper100m,
                   int firnLevels, double nodata, double* levels);

} // namespace torrix::snow
