// The glaciers of the snow model, a part of it: the section "[ice_firn]", the glacier grids and
// tables, each glacier cell's share of the cell step, the subbasins' glacier storages and their
// block of the state file, and for dynamic glaciers the mass balance and the yearly update.
// Set-up in glaciersetup.cpp, the step in glacierstep.cpp, the yearly update in glacieryear.cpp,
// the state block in glacierstate.cpp; the cell in glaciercell.h, the glacier list in
// glacierlist.h.
//
// The grid "ice_firn" (static, glacier methods 1, 2) or "GlacierizedCells" with "GlacierCodes"
// (dynamic, 11, 12, 13) switches on the section "[ice_firn]" (code 80 for a method outside 1, 2,
// 11, 12, 13, for the three plain-scan lines of the dynamic methods, and for relSizeNewGlacier
// outside (0, 1]). The inputs the method needs are looked up together after the section, every
// missing one named in one FATAL.
// Grids (torrix::kGlacierGrids, snow/glacier/glaciergrids.h):
//   "ice_firn" (-, optional) switches on static glaciers
//   "GlacierizedCells" (-, optional) switches on dynamic glaciers
//   "ice_firn" (-, input) the glacier share of a cell, methods 1, 2
//   "GlacierizedCells" (-, input) the glacier share of a cell, methods 11, 12, 13
//   "GlacierCodes" (-, input) the glacier a cell belongs to, methods 11, 12, 13
//   "debris_on_glaciers" (-, optional) scales the melt of ice
//   "global_radiation" or "Ieff_max" (Wh/m2, input) methods 2, 12, 13
//   "zonegrid_soilmodel" (-, optional) the subbasins (the zone grid when there is none)
//   "melt_from_firn" (mm, output)
//   "melt_from_ice" (mm, output)
//   "firn_WE_stack" (mm, owned) levels 1..L, dynamic glaciers
//   "GlacierMassBalance" (mm, owned) dynamic glaciers
//   "OldGlacierMassBalance" (mm, owned) dynamic glaciers
//   "SolidSnowStorage_onGlacier" (mm, owned) the glacier's own snow pack, static glaciers too
//   "LiquidSnowStorage_onGlacier" (mm, owned) the same
//   "TotalSnowStorage_onGlacier" (mm, owned) the same
//   "surftemp_onGlacier" (K, owned) energy-balance snow methods
//   "snowtemp_onGlacier" (K, owned) energy-balance snow methods
//   "GlacierizedCellsOld" (-, output) the share before the step
//   "GlacierCodesOld" (-, output) dynamic glaciers
//   "SnowMelt_onGlacier" (mm, output) the outflow of the glacier's pack
//   "SnowEvaporation_onGlacier" (mm, output) its evaporation
// A debris factor below 0, and firn or glacier snow below 0 in the grids read from files, are
// refused naming the grid, file, row and column (code 80); so is a firn_base where no land lies
// (below -500 or above 9000 m).
// The storage constants kice_els, kfirn_els, ksnow_els are in time steps (the routing's are
// hours): k = 1 keeps e^-1 of a storage per step. The glacier runoff of a subbasin goes to the
// soil model's own per-subbasin term (SetGlacierRunoff), which its total runoff adds.
//
// Dynamic glaciers (the glacier list of glacierlist.h): process 0 builds the list from the
// gathered whole grids at set-up (a glacier in two subbasins: code 84). Each step every glacier
// cell adds P - SnowMelt_onGlacier - melt_from_firn - melt_from_ice - SnowEvaporation_onGlacier
// (and deposition + mobile_mass - input_mass when the slides' grids exist) to
// GlacierMassBalance [mm]; tables "WE_in_firn_[mm_per_subbasin]",
// "glacier_mass_balance_[mm_per_subbasin]", "glacier_mass_balance_[mm_GlacierPartOfSubbasin]".
// On the last step of the evaluation day (GMBEvalDay, GMBEvalMonth) each process ages its own
// cells' firn and makes new glacier cells of deep snow; process 0 changes every glacier's area
// by volume-area scaling on the gathered grids and spreads the mass of cells that lost ice over
// their glacier; the cells go back to their processes, the subbasin glacier shares are rebuilt
// for all, and the balance of the coming year counts from there. Messages go to the
// diagnostics stream (WARNING for an area not matched).
//
// A cell with a glacier share carries no tracer: its water is the glacier model's.
#pragma once

#include "core/modulekit.h"
#include "core/zonerecord.h"
#include "snow/glacier/glaciercell.h"
#include "snow/glacier/glaciergrids.h"
#include "snow/glacier/glacierlist.h"
#include "snow/snowsettings.h"

#include <string>
#include <vector>

namespace torrix {

// The section "[ice_firn]" as read.
struct GlacierSection {
  snow::GlacierSettings cell;              // method, degree-day factors, MF, debris scaling
  double Aice_min = 0.0, Aice_max = 0.0;   // radiation factor of ice over the year
  double Asnow_min = 0.0, Asnow_max = 0.0; // of snow and firn on glaciers
  snow::GlacierStorageConstants k;         // kice_els, kfirn_els, ksnow_els [steps]
  double Qice_els = 0.0, Qfirn_els = 0.0, Qsnow_els = 0.0; // initial outflows [mm per step]
  SnowGridFile firn, ice;                                  // melt_from_firn, melt_from_ice
  SnowTableFile qfirn, qice, qglac, qSnowOnGlac;
  // Dynamic glaciers (methods 11, 12, 13).
  int glacierReadControl = 0; // 1: firn stack, mass balances and on-glacier grids from files
  int firn_levels = 0;
  double firn_base = 0.0;        // elevation of no firn [m]
  double deltafirnper100m = 0.0; // firn per level per metre above firn_base [mm/m]
  int GMBEvalDay = 0, GMBEvalMonth = 0;
  double VAscaling = 0.0, VAexponent = 0.0; // V = c A^gamma [km3, km2]
  int numElevBands = 0, extraWeightFactorBand0 = 0;
  SnowGridFile firnStack, massBalance, oldMassBalance;
  SnowTableFile firnTable, massBalanceTable1, massBalanceTable2, withoutGlaciersTable;
  SnowGridFile solidOnGlacier, liquidOnGlacier, totalOnGlacier, meltOnGlacier, surftempOnGlacier,
      snowtempOnGlacier, evaporationOnGlacier;
  double maxSnowPackToCreateGlacier = 1000.0; // [mm]
  double relSizeNewGlacier = 0.25;            // (0, 1]
};

} // namespace torrix

// One subbasin's glacier share: the sums of the clamped glacier fractions f and of 1 - f of its
// cells; hasGlacier when one cell has f above 0.
struct subbasinglacierrecord {
  bool hasGlacier = false;
  double glacierFraction = 0.0;
  double openFraction = 0.0;
};

namespace torrix::snow {

// The glacier grids: looked up (read only) and owned.
struct GlacierCellGrids {
  double** glacierGrid = nullptr;                     // "ice_firn" or "GlacierizedCells" [-]
  double** glacierCodesGrid = nullptr;                // "GlacierCodes" (dynamic)
  double** debrisGrid = nullptr;                      // debris_on_glaciers [-]
  double** glacierRadiationGrid = nullptr;            // global_radiation or Ieff_max
  double** meltFirnGrid = nullptr;                    // melt_from_firn [mm]
  double** meltIceGrid = nullptr;                     // melt_from_ice [mm]
  double** solidOnGlacierGrid = nullptr;              // SolidSnowStorage_onGlacier [mm]
  double** liquidOnGlacierGrid = nullptr;             // LiquidSnowStorage_onGlacier [mm]
  double** totalOnGlacierGrid = nullptr;              // TotalSnowStorage_onGlacier [mm]
  double** meltOnGlacierGrid = nullptr;               // SnowMelt_onGlacier [mm]
  double** evaporationOnGlacierGrid = nullptr;        // SnowEvaporation_onGlacier [mm]
  double** packTemperatureOnGlacierGrid = nullptr;    // snowtemp_onGlacier [K]
  double** surfaceTemperatureOnGlacierGrid = nullptr; // surftemp_onGlacier [K]
  double** glacierizedOldGrid = nullptr;              // GlacierizedCellsOld [-]
  double** glacierCodesOldGrid = nullptr;             // GlacierCodesOld (dynamic)
  double** massBalanceGrid = nullptr;                 // GlacierMassBalance [mm] (dynamic)
  double** oldMassBalanceGrid = nullptr;              // OldGlacierMassBalance [mm] (dynamic)
  double** firnTotalGrid = nullptr; // firn_WE_stack: level 0 of the firn stack [mm]
  double*** firnStack = nullptr;    // [row][col][0..firn_levels] [mm] (dynamic)
};

// The snow model's grids the glaciers read and change: the open pack (the yearly update moves
// deep snow into the glacier), the input of the step and what the slides moved (the mass
// balance). Null where the snow model has none.
struct SnowGridsOfGlaciers {
  double** solid = nullptr;        // snowstorage_solid [mm]
  double** liquid = nullptr;       // snowstorage_liquid [mm]
  double** total = nullptr;        // snow_storage_total [mm]
  double** snowFraction = nullptr; // snow_fraction [mm]
  double** rainFraction = nullptr; // rain_fraction [mm]
  double** inputMass = nullptr;    // input_mass [mm]
  double** mobileMass = nullptr;   // mobile_mass [mm]
  double** deposition = nullptr;   // deposition [mm]
};

class Glaciers {
public:
  explicit Glaciers(const PartKit& kit) : kit_(kit), base_(kit.base) {}
  Glaciers(const Glaciers&) = delete;
  Glaciers& operator=(const Glaciers&) = delete;

  // Set-up, in this order. The subbasins (every run: the state block counts them); the section,
  // looked-up grids, tables and shares when a glacier grid is there; the owned grids after the
  // snow model's own (snowMethod: the snow method, energy-balance methods add temperatures);
  // the snow model's grids once they all exist.
  void RankSubbasins();
  void SetUp();
  void MakeGrids(int snowMethod);
  void TakeSnowGrids(const SnowGridsOfGlaciers& snow) { snow_ = snow; }
  bool On() const { return grids_.glacierGrid != nullptr; }

  // The step: the seasonal radiation factors of the date; a cell's glacier share (true when
  // the cell has one and the glacier pack ran, with the open pack's FinishCell into out); after
  // the cells the mass balance, the tables and storages and on the evaluation day the yearly
  // update.
  void BeginStep(int day, int month);
  bool StepCell(int r, int c, const SnowSettings& s, const CellStep& step, const CellInput& in,
                CellState& state, CellResult& out) const;
  void EndStep(long hour, long day, long month, long year);
  // The cell is glacier (its tracer is not the snow's).
  bool Covers(int r, int c) const;
  // The grids a response-unit member takes from its master, in their order; the firn stack.
  void AddMemberGrids(std::vector<double**>& grids, std::vector<double***>& stacks,
                      int& levels) const;
  // The soil model's per-subbasin glacier runoff term [mm per step], [1..subbasins].
  void SetGlacierRunoff(double* term) { glacierRunoff_ = term; }
  // The block "[snow_model]" of the state file (glacierstate.cpp).
  void ReadState(const char* stateFileName, int readControl);
  void WriteState(bool append);
  void FlushTables();
  void ReleaseTables();

  // A_ice(d) and A_snow(d) of the date, between Aice_min/max and Asnow_min/max of [ice_firn].
  double SeasonalIceRadiationFactor(int day, int month) const;
  double SeasonalSnowRadiationFactor(int day, int month) const;

  const GlacierSection& Settings() const { return settings_; }
  const GlacierCellGrids& Grids() const { return grids_; }
  const std::vector<subbasinglacierrecord>& Records() const { return records_; }
  const std::vector<GlacierStorages>& Storages() const { return storages_; }

private:
  bool Dynamic() const { return On() && IsDynamicGlacierMethod(settings_.cell.method); }
  // glaciersetup.cpp
  void ReadIceFirnSection();
  // Dynamic glaciers: every glacier cell carries a code, and some subbasin holds a glacier.
  void CheckGlacierCodes();
  // The debris factors, and the firn and glacier snow read from files (fromFiles), hold no
  // value below 0 on a cell of a subbasin: code 80 naming the grid, its file, row and column.
  void CheckGlacierGridValues(bool fromFiles);
  // keepMarks: a subbasin once marked as holding a glacier stays marked, so that its storages
  // empty when its glaciers are gone.
  void BuildSubbasinGlacierRecords(bool keepMarks = false);
  void OpenSubbasinTable(OwnedTable& table, const SnowTableFile& file, const char* title,
                         int precision);
  // glacierstep.cpp
  void StatisticsAndStorages(long hour, long day, long month, long year);
  // glacieryear.cpp
  void SetUpGlacierList();
  void AddGlacierMassBalance();
  // The step that ends the evaluation day: month and day GMBEvalMonth, GMBEvalDay, and the
  // step's end (hour + time step + min_to_int_end) past hour 24.
  bool IsGlacierEvaluationStep(long hour, long day, long month) const;
  void GlacierYear();
  GlacierYearSettings YearSettings() const;

  PartKit kit_;
  teilmodellklasse& base_;
  GlacierSection settings_;
  GlacierCellGrids grids_;
  SnowGridsOfGlaciers snow_;
  double snowRadiationFactor_ = 0.0; // A_snow(d) of the step
  double iceRadiationFactor_ = 0.0;  // A_ice(d) of the step
  double* glacierRunoff_ = nullptr;  // the soil model's glacier term [mm per step], [1..n]
  std::string stateFileName_;        // kept by ReadState for the end of the run
  // The subbasins of "zonegrid_soilmodel" (the zone grid when there is none), index 1..n.
  double** subbasinGrid_ = nullptr;
  std::vector<zonerecord> subbasins_;
  std::vector<int> subbasinIndex_; // code -> index
  int subbasinCount_ = 0;
  int maxSubbasinCode_ = 0;
  std::vector<subbasinglacierrecord> records_; // [0..n], the same on every process
  std::vector<GlacierStorages> storages_;      // [1..n] (process 0 computes)
  // Dynamic glaciers: the glacier list lives on process 0, built at set-up and changed once a
  // year; wholeGrids_ are the whole grids it works on, gathered on process 0 for the set-up and
  // for each yearly update, empty in between.
  GlacierList list_;
  GlacierGrids wholeGrids_;
  // The tables over the subbasins and the one over the module's zones.
  OwnedTable qfirnTable_, qiceTable_, qglacTable_, qSnowOnGlacTable_, withoutGlaciersTable_;
  // Dynamic glaciers: the firn and the two mass-balance tables over the subbasins.
  OwnedTable firnWETable_, massBalanceTable1_, massBalanceTable2_;
};

} // namespace torrix::snow
