// The formulas of the irrigation module: the demand of one cell by the rule of its irrigation
// type, and the settlement of the surface-water demand of the subbasins against what the
// reservoirs and rivers of the discharge routing can deliver. Free functions over plain
// structs and arrays; no file, stream, grid table or process exchange.
//
// Demand of a cell, IRR [mm per step], by the method of its irrigation type:
//   1, 2  schedule: amount x dt / 1440 on a day that the schedule names (its first position for
//         the day), 0 on every other day; the amounts are given per day [mm].
//   3     soil water: an irrigation starts when SB_1 < SBLOW with the amount that would fill
//         the root zone up to SBHIGH in a day, (SBHIGH - SB_1) x root depth x 1000 x dt / 1440,
//         and goes on with the amount it started with until SB_1 >= SBHIGH; with steps of a
//         day or longer it stops as soon as the soil is wet enough (SB_1 >= SBLOW).
//   4     as 3, started when ETR / ETP falls below the type's minimum ratio instead.
// Groundwater irrigation is capped by the cell's largest pumping per step; what the cap leaves
// is the amount that goes on in the next step.
//
// Surface water, per subbasin s (areas as the zone records hold them: A_0 the basin [km2],
// A_s the share of subbasin s):
//   D_s  mean surface-water demand over the subbasin [mm per step]
//   R_s  reservoir share: min(D_s, reservoir water) when the reservoirs hold any, else 0
//   Q_s  river share of a tributary: max(0, min(D_s - R_s, river water of s))
//   the withdrawal of a tributary, Q_s x A_0 x A_s / (0.06 dt) [m3/s], leaves the channel of s
//   and of every subbasin downstream of it (their river water lowered by A_s Q_s / A_u)
//   ratio_s  delivered part of the river share: min(1, river water / (D_s - R_s)), 1 when
//            nothing is asked of the river
//   f_s  delivery factor of a surface-water cell: (R_s + ratio_s (D_s - R_s)) / D_s, 1 when
//        D_s is 0 or the river delivers its whole share. It lies in [R_s / D_s, 1]: the
//        reservoirs' part always reaches the fields and only the river's part is scaled by the
//        ratio. (A blend of the ratio with the reservoirs' water depth is not used: it mixes a
//        depth with a ratio and scales subbasins that have no shortage.)
// Conversions between mm per step over an area [km2] and m3/s use 0.06 with dt in minutes.
#pragma once

#include "core/subbasintables.h"

#include <vector>

struct irrigation_table_entry;

namespace torrix {

// Methods and origins of the irrigation table (tables/irrigationtable.h).
enum IrrigationMethod { kScheduleTable = 1, kScheduleRules = 2, kSoilWater = 3, kEtRatio = 4 };
enum IrrigationOrigin { kNoOrigin = 0, kGroundwater = 1, kSurfaceWater = 2 };

// The rule of a cell: the entry of table (element 0 holds the count in its code) that the
// integer part of code selects, when it has a method 1 to 4 and an origin 1 or 2; null for a
// code below 1 or beyond the table, for no table, and for an entry that irrigates by no known
// method or from no known origin (its water would come from nowhere).
const irrigation_table_entry* IrrigationRuleOf(const std::vector<irrigation_table_entry>* table,
                                               double code);
// The origin of a cell's water (kNoOrigin without a rule).
int OriginOf(const irrigation_table_entry* rule);

// One cell as its rule reads it.
struct IrrigationCell {
  double previous = 0.0;      // IRR of the step before [mm per step]; below 0 counts as 0
  double soilWater = 0.0;     // SB_1, root-zone soil water [threshold unit]
  double lowThreshold = 0.0;  // SBLOW [threshold unit]
  double highThreshold = 0.0; // SBHIGH [threshold unit]
  double etRatio = 0.0;       // real over potential evapotranspiration [-]
  double rootDepth = 0.0;     // root depth of land-use layer 1 [m]
  double maxPumping = 0.0;    // largest groundwater irrigation [mm per step]
};

// The date of the step and its length.
struct IrrigationStep {
  long month = 0;  // 1..12
  long day = 0;    // 1..31
  double dt = 0.0; // [min]
};

// IRR of a cell under rule [mm per step], never below 0; groundwater capped by the pumping.
double CellIrrigation(const irrigation_table_entry& rule, const IrrigationCell& cell,
                      const IrrigationStep& step);

// Mean surface-water demand of a withdrawal record: sx / RelCellSum, 0 when RelCellSum is not
// above 0 (a subbasin without cells) [mm per step].
double MeanSurfaceDemand(const zonerecord& record);
// R_s from D_s and the reservoirs' water [mm per step].
double ReservoirShare(double demand, double reservoirWater);
// Q_s from D_s, R_s and the river water of s [mm per step].
double RiverShare(double demand, double reservoirShare, double riverWater);
// Takes rate [m3/s] out of a linked channel: its discharge, never below 0, and its routing
// input flows[0] = discharge / area x dt x 0.06 [mm per step] (0 for a record without area).
void TakeFromRiverLink(riverlinkrecord& link, double rate, double dt);
// ratio_s from the record's sx, D_s, R_s and the river water left for s.
double DeliveryRatio(double sx, double demand, double reservoirShare, double riverWater);
// f_s from D_s, R_s and ratio_s; in [0, 1].
double DeliveryFactor(double demand, double reservoirShare, double ratio);

// The subbasins as the routing connects them.
struct IrrigationNetwork {
  int subbasins = 0;                 // n
  const int* tributaries = nullptr;  // [1..n]: the routing's tributaries in order; <= 0 empty
  const int* receiving = nullptr;    // [s]: the subbasin s flows into; 0 none
  const zonerecord* zones = nullptr; // [0..n]: rel = A_s; zones[0].rel = A_0 [km2]
  riverlinkrecord* links = nullptr;  // [0..n]: TG 0 no channel; null: no records
  double dt = 0.0;                   // [min]
};

// Books the river share Q_s [mm per step over subbasin s] of tributary s: out of the channel
// of s and of every channel downstream, whose river water [mm per step, over each subbasin]
// it lowers by A_s Q_s / A_u (never below 0; a subbasin without area keeps its value). The
// path ends at receiving 0, at an index outside 1..n or after n subbasins.
void BookRiverWithdrawal(const IrrigationNetwork& net, int s, double share, double* riverWater);

// The settlement of one step, per subbasin [0..n] (index 0 unused).
struct SurfaceWaterDelivery {
  std::vector<double> demand;         // D_s [mm per step]
  std::vector<double> reservoirShare; // R_s [mm per step]
  std::vector<double> ratio;          // ratio_s [-]
  std::vector<double> factor;         // f_s [-]
  bool shortage = false;              // some ratio below 1, or some D_s above its reservoirs' water
};

// Settles the withdrawal records [0..n] against the river water (maxirrig row 0) and the
// reservoirs' water (maxirrigFromReservoirs row 0): the tributaries' withdrawals booked in
// order, then riverWater[s] = ratio_s and reservoirWater[s] = R_s (what the routing takes
// from the reservoirs).
SurfaceWaterDelivery DeliverSurfaceWater(const IrrigationNetwork& net, const zonerecord* withdrawal,
                                         double* riverWater, double* reservoirWater);

} // namespace torrix
