// Hydraulics of the surface routing (surfaceroutingclass): the velocity and outflow of one cell
// towards each neighbour that has a share (surfaceflowpaths.h), the roughness of its land use,
// the stable step of a cell and the choice of the routing sub time step. Free functions over
// plain structs; no file, stream, grid table or process exchange. The land use enters only
// through SurfaceRoughness, which the shell fills from the land-use table at the date
// (tables/landusetable.h: GetSRCultivation, GetSRKST, GetSRCWR, GetSRCropDistX/Y,
// ResidueCoverAtDate, StemDiameterAtDate, GetSRRoughCoeff1/2).
//
// Literature: velocities by Strickler's form of the Gauckler-Manning formula v = kSt y^(2/3)
// S^(1/2), the flow depth y standing for the hydraulic radius of wide shallow flow (Chow 1959,
// Open-Channel Hydraulics, ch. 5), iterated because the depth follows from the discharge and
// the velocity. Roughness of conserving tillage from the residue cover and the Reynolds number
// of the flow, regressions of the kind of Gilley, Kottwitz and Wieman (1991), Roughness
// coefficients for selected residue materials, J. Irrig. Drain. Eng. 117, 503-514; of crops in
// rows from the drag of their stems, with the wake length and width and the depth ratio of the
// flow around the stems (Lindner 1982, Der Stroemungswiderstand von Pflanzenbestaenden, Mitt.
// Leichtweiss-Institut 75; Pasche and Rouve 1985, Overbank flow with vegetatively roughened
// flood plains, J. Hydraul. Eng. 111, 1262-1278). Flow concentrating into rills where the bed
// shear stress rho g y S exceeds its critical value deepens the flow by a factor.
//
// Decisions where the rules leave the handling open:
//  - No land use in any layer of a cell: the shell passes a null roughness; a direction that
//    needs a roughness (methods 1 to 4, water on the cell, a share) returns the fault
//    kLandUse, so that the run ends naming the cell rather than routing with a made-up
//    roughness. Cells without water or shares, and method 5, need none.
//  - Residue cover 0 with a positive second coefficient under cultivation 1 makes the
//    roughness infinite: the fault kResidueCover (a land use of conserving tillage without
//    residue is an error of its table).
//  - maxIterVelocity 0: no pass of the velocity iterations runs, so there is no depth and no
//    Strickler coefficient; the velocity and outflow are 0 (the water stays). maxIterANL 0:
//    the wake length stays 50 d and the depth ratio 0.6.
//  - A direction without head (the discharge bound Qmax <= 0) or without slope (S <= 0) has
//    velocity and outflow 0 at once: the formulas give 0 there, or 0 times an infinite
//    roughness.
//  - Every other division by a value that can be 0 or negative, and every result that is not
//    finite, returns a fault with code 99 naming the quantity and the direction; the shell
//    raises it after the cell loop.
#pragma once

#include "routing/surface/surfaceflowpaths.h"

#include <array>

namespace torrix {

// The roughness values of a cell's land use at the date.
struct SurfaceRoughness {
  int cultivation = 0;           // 1 conserving, 2 non-conserving (crops in rows), else K alone
  double strickler = 0.0;        // K, the land use's Strickler value [m^(1/3)/s]
  double residueCover = 0.0;     // RC at the date [-] (0..1)
  double stemDiameter = 0.0;     // d at the date [m]
  double cropDistanceX = 0.0;    // dx, across the rows [m]
  double cropDistanceY = 0.0;    // dy, along the rows [m]
  double dragHighReynolds = 0.0; // drag coefficient cW for stem Reynolds numbers >= 10000 [-]
  // (a, b, c) of cultivation 1: kSt = Re^c / (a (100 RC)^b); the first set for a flow Reynolds
  // number below 20000, the second above.
  std::array<double, 3> coefficientsLow{};
  std::array<double, 3> coefficientsHigh{};
};

// The hydraulic lines of the section [SurfaceRoutingModel].
struct SurfaceHydraulicsSettings {
  double maxErrANL = 0.0;           // bound of the wake-length iteration [m]
  int maxIterANL = 0;               // its pass limit (also of the depth ratio) [-]
  double maxErrVelocity = 0.0;      // bound of the velocity iterations [m/s]
  int maxIterVelocity = 0;          // their pass limit [-]
  double minSubStep = 0.0;          // shortest routing sub time step [s]
  double maxSubStep = 0.0;          // longest [s]
  double minCropDepth = 0.0;        // flow depth below which stems add no roughness [m]
  double concentrationFactor = 1.0; // depth factor of flow concentrated into rills [1/1]
};

// The Strickler coefficient [m^(1/3)/s] of velocity v [m/s] and flow depth y [m] over the land
// use r; sqrtSlope I the root of the slope, limited under cultivation 2 where the stems' drag
// would exceed the flow's driving force. Cultivation 1 through the residue cover, 2 through
// the drag of the stems (only where d >= 0.001 m and y >= minCropDepth), any other K. A fault
// leaves *result untouched.
SurfaceRoutingFault StricklerCoefficient(double v, double y, double sqrtSlope,
                                         const SurfaceRoughness& r,
                                         const SurfaceHydraulicsSettings& s, double* result);

// True when ComputeVelocitiesAndFluxes keeps the cell's velocities and outflows (all eight
// shares stable, k neither 0 nor M, method not 5): the shell may skip the land-use look-up.
bool ReusesVelocities(const FlowWeights& weights, int k, int M, int method);

// Velocities [m/s] (levels 1..8) and outflows [m3/s] (levels 0..8) of one cell for routing sub
// time step k; M the next index at which all velocities are recomputed. velocity holds the
// previous values on entry (the first guess of the iterations; 0.1 m/s where <= 0); level 0 of
// velocity is not touched, level 0 of fluxes ends as the outflow towards the dominant
// direction. cellClass: after ComputeFlowWeights. criticalShearStress: the cell's
// "CriticalShearStress" [N/m2]. roughness: null when the cell has no land use (see above).
// Method 5: v = 10 h^0.66667 S^(1/2), at most L / (20 minSubStep). Methods 1 to 4: iterated
// with the roughness, the discharge of a direction bounded by the head and the cell's water
// over maxSubStep, the depth by the water on the cell; the total bounded likewise.
// *unconverged (when given) becomes true when a velocity iteration of a direction ends at
// maxIterVelocity passes with its change still above maxErrVelocity; the cell goes on with the
// last pass's velocity, as the rules have it, and the shell tells the user.
SurfaceRoutingFault
ComputeVelocitiesAndFluxes(const SurfaceWindow& w, int method, int cellClass,
                           const FlowWeights& weights, double criticalShearStress, int k, int M,
                           const SurfaceRoughness* roughness, const SurfaceHydraulicsSettings& s,
                           std::array<double, 9>& velocity, std::array<double, 9>& fluxes,
                           bool* unconverged = nullptr);

// The stable step of one cell [s]: the smallest cellSize / velocity[i] over the directions
// with share > 0.0001 and velocity > 1e-5 (the cell size also for the diagonals); 1e36 when
// there is none. The shell takes the minimum over its own cells and the processes.
inline constexpr double kNoFlowTimeStep = 1e36;
double CellStableTimeStep(const FlowWeights& weights, const std::array<double, 9>& velocity,
                          double cellSize);

// The bounds of the routing sub time step made integer fractions of T, the module's sub-step
// [s]: maxSubStep = T / n with n = int(T / maxSubStep) when n >= 1, else T; minSubStep = T / n
// with n = int(T / minSubStep) when n > 0, else T. A bound that is not positive counts as
// n = 0 (the shell refuses such bounds when it reads them). The old values and the flags let
// the shell write its INFO line (maximum) and WARNING line (minimum) once.
struct SubStepBounds {
  double minSubStep = 0.0, maxSubStep = 0.0;       // [s]
  double oldMinSubStep = 0.0, oldMaxSubStep = 0.0; // as given [s]
  bool minChanged = false, maxChanged = false;
};
SubStepBounds AdjustSubStepBounds(double stepSeconds, double minSubStep, double maxSubStep);

// Whether a call routes at all: T - 0.5 minSubStep > 0.
bool RoutesSubSteps(double stepSeconds, double minSubStep);

// The routing sub time step of a call, from T [s] and the smallest stable step over all
// processes [s]: dt = T / (int(T / stable) + 1), raised to minSubStep or cut to maxSubStep;
// N = int(T / dt) + 1 (the count that M is reckoned with). steps: the number of routing sub
// time steps the call runs (t += dt until t >= T - 0.5 minSubStep; 0 when none runs).
struct SubStepChoice {
  double dt = 0.0; // [s]
  long N = 0;
  long steps = 0;
};
SubStepChoice ChooseSubStep(double stepSeconds, double stableStep, double minSubStep,
                            double maxSubStep);

// M after sub time step index k (k = 0 and whenever k = M): int(k + N / (T / maxSubStep)),
// about once per maxSubStep seconds of routing.
long NextRecomputeIndex(long k, long N, double stepSeconds, double maxSubStep);

} // namespace torrix
