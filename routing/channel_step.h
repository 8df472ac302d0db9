// The routing of one channel over one routing step: translation through the channel's
// sub-channels by the travel time of its waterlevel-discharge table, then retention in two
// linear storages, the main channel and the flood plains, each sub-interval of the step its
// own lane. Free functions over plain structs (routing/channel_hydraulics.h for the table).
//
// Flows are rates in mm per routing step over the area of the channel's input slot; a step is
// n sub-intervals, and water volumes (ChannelWater) are in the same mm, a rate held for a
// sub-interval counting 1/n.
//
// Translation. The buffer `history` holds, per sub-channel m = 1..nsub, a segment from base
// b = (m - 1) L with L = maxDelta + n: positions b + 1 .. b + n are the sub-channel's output
// window of the step, b + n + i the water that leaves i sub-intervals after the step's start.
// The inflow is written at p = b + delta + n + 1 .. p + n - 1, then the segment moves on by n.
// Sub-channels run from nsub (the upper end) down to 1; the output of m is the input of m - 1.
// L is taken from the largest translation of the table, not from the smallest discharge's, so
// that no sub-channel writes beyond its segment when the flood plains make a larger discharge
// slower.
//
// Water is kept when the travel time changes (the translation of the step differs from the
// step before): when it grew, this step's inflow is spread evenly over the positions from the
// last one written to the end of its new place, so the gap holds water that entered and no
// water is made up; when it shrank, the inflow is added to what already stands at a position,
// so water of an earlier step is never overwritten.
//
// Retention, per sub-interval s with x the translated flow and phi the flood-plain share of the
// table at the largest flow of the window:
//   main_s  = (1 - cm) (1 - phi) x + cm main_s'     flood_s = (1 - cf) phi x + cf flood_s'
// (' the step before), outflow main_s + flood_s, cm and cf the recession factors of the step.
// Each part keeps its own outflow, so that a flood-plain share that changes with the discharge
// moves no water between the storages; the storage of a part is c / (1 - c) times its outflow,
// and inflow = outflow + change of storage holds exactly. A recession without inflow falls by
// c per step: the exact solution exp(-t/k) of the linear storage at the step ends (after ten
// hourly steps of k = 10 h, exp(-1) = 0.367879; neither explicit nor implicit Euler, 0.348678
// and 0.385543).
//
// Tracers 1..T travel with the water: each buffer position and each storage lane holds the
// concentration of its water. Where the inflow is written beside water of an earlier step, and
// where it fills a gap, the concentrations mix by the water's amounts; the storages mix the
// translated water into the lane as the water does, so that a lane's tracer amount is
// c / (1 - c) times its outflow times the outflow's concentration. The outflow therefore
// carries the translated, retained and decayed concentrations (a channel that handed on its
// inflow's concentrations would let tracers pass without travel time, and lose or make tracer
// mass whenever the inflow's concentration changes). Decay: what the channel holds over the end
// of a step (the buffer behind the output windows, the storages) loses the share of one routing
// step (the factor of the step, 1 for a tracer that does not decay), so a parcel decays once
// per step it stays, whatever the number of sub-channels it passes in a step (a factor of the
// passage's travel time applied at every move of the buffer would decay it many times over).
// Water without amount (0 or less) carries concentration 0. ChannelTracer is the tracer amount
// the channel holds, in the units of ChannelWater times concentration.
#pragma once

#include "routing/channel_hydraulics.h"

#include <vector>

namespace torrix {

// Recession factors exp(-dt / k) of the two storages over one routing step.
struct ChannelRecession {
  double main = 0.0;  // cm, 0 < cm < 1
  double flood = 0.0; // cf, 0 < cf < 1
};

// The state of one channel between steps.
struct ChannelState {
  int n = 0;                       // sub-intervals per step
  int nsub = 0;                    // sub-channels
  int segment = 0;                 // L = maxDelta + n [positions]
  std::vector<double> history;     // translation buffer, positions 1 .. nsub L + n [mm per step]
  std::vector<int> lastPos;        // per sub-channel: last position holding water, after the move
  std::vector<double> qvzuq;       // per sub-channel: flood-plain share used in the last step
  std::vector<double> QausMain;    // [m (n + 1) + s]: main-channel outflow of the last step
  std::vector<double> QausFlood;   // the same of the flood plains
  double Qaus(int m, int s) const; // outflow of sub-channel m in sub-interval s [mm per step]
  // Tracers t = 1..tracers ([0] empty): the concentrations of the water above, position by
  // position and lane by lane [tracer units per unit of water].
  int tracers = 0;
  std::vector<std::vector<double>> historyConc;
  std::vector<std::vector<double>> QausMainConc;
  std::vector<std::vector<double>> QausFloodConc;
};

// The tracer arrays of state for tracers 1..count, every position and lane at
// concentrations[t] (null: 0), sized as the water arrays (call after InitChannelStorages).
void InitChannelConcentrations(int count, const double* concentrations, ChannelState& state);

// The state of a channel that has carried flow [mm per step] for ever: every buffer position
// and every outflow lane at flow, split between the storages by the table's flood-plain share
// at flow, the last positions at the translation of flow. The first step from here with the
// same inflow gives the same outflow.
void InitChannelStorages(const wqtab& table, int subIntervals, double timeStep, double flow,
                         ChannelState& state);

// Routes flow[1..n] (inflow of the step, per sub-interval [mm per step]) through the channel
// and leaves its outflow there. With tracers in state, concentrations[t][1..n] (t = 1..tracers)
// are the inflow's concentrations and become the outflow's, and decay[t] is the share of
// tracer t left after one routing step; null concentrations leave the tracers untouched.
// Allocates nothing.
void RouteChannel(const wqtab& table, const ChannelRecession& recession, double timeStep,
                  ChannelState& state, double* flow, double* const* concentrations = nullptr,
                  const double* decay = nullptr);

// The water the channel holds [mm, as flows above]: in transit in the translation buffer and
// in the two storages of every sub-channel and lane.
double ChannelWater(const ChannelRecession& recession, const ChannelState& state);
// The amount of tracer t the channel holds [as ChannelWater x concentration], in the same
// places as its water.
double ChannelTracer(const ChannelRecession& recession, const ChannelState& state, int t);

} // namespace torrix
