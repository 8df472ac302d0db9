// SP_class: a reservoir at the outlet of a routing element (routing/routingelement.h). It
// stores the element's outflow and lets go a controlled release that its rule tables
// (routing/reservoir/rules.h, section "[abstraction_rule_reservoir_<code>]") set from its
// volume; the reservoirs of an element stand one after the other, each taking the release of
// the one before. With the lake model of the routing every reservoir is a lake, a kind of its
// own (torrix::Lake, routing/lake/lakeelement.h) whose water lies on its cells as ponding
// storage under one flat level; it adds its cells' terms to the balance below through the
// protected steps TakeCellInputs and CloseBalance and its levels to the rules (RuleLevels).
//
// Description (the routing description's text after "SP <code>", keys in this order):
//   file = <table name>         the reservoir table, DefaultOutputDirectory in front of a
//                               name that does not begin with '/' or '~'
//   V0 = <m3>                   initial volume
//   C0 = <nine numbers>         initial concentration of tracers 1..9 (the first ones used)
//   dTmin = <s>                 sub-step of the rule evaluation; 60 when not given
// A key counts when it stands anywhere in the description; its value is the one behind the
// first "=" after the next occurrence behind the code.
//
// Step (Balance), dts = 60 dt seconds, with a date (year > 0): the volume pays irrigation and
// abstraction volumes as far as it holds them (at its concentrations), the concentrations decay
// by the factor of the step (decay) and the inflow's concentrations mix in, the rules
// give the release, mode-8 abstraction elements take their rule abstraction, the inflow is
// added and the release is cut to the water held. V(t+1) = V(t) + dts (Qin - Qout) - Irrig -
// Abstr, and V and Qout never fall below 0: what the reservoir cannot pay is not booked. In
// the initialisation passes (zero date) the volume changes by nothing; the release is computed
// from the rules and cut to the volume, so an empty reservoir releases nothing.
//
// Reservoir table: three header lines (the 34 column names and one per tracer, then
// "reservoir_<code>", then the names again) and one row per dated step: date, W [m] (0, no
// level), A [m2] (0, no area), V [m3] after the step, then Qin, Qout, Irrig, QGW, ETR, PREC,
// dV, Abstr, Err each as m3, mm over A and m3/s (the mm columns are 0 without an area; a plain
// reservoir has no groundwater, evaporation or precipitation, and dV and Err are 0), then the
// tracer concentrations. Rows are kept in the table buffer of core/outputbuffer.h and appended
// when it is full, on Ctrl-C option 3 and at the end of the run, Ctrl-C held while they are
// written.
//
// State (routing/statefilerouting.h): the state vector, V and the concentrations.
//
// Errors ("FATAL: ..." naming the reservoir, its routing subbasin and line, then the code): 35
// a missing or malformed key of the description (also a negative V0 or C0, a dTmin that is not
// a number of 1 s or more; a dTmin longer than the routing step is a WARNING); 34 and 17 the
// rule section (routing/reservoir/rules.h); 37 a table that cannot be created, 65 one that
// cannot be appended to, 18 a write that fails. A lake's own codes are in
// routing/lake/lakeelement.h.
#pragma once

#include "routing/reservoir/rules.h"

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

class AL_class;
class diagstream;
struct tracerdefinition;

namespace torrix {

constexpr int kReservoirDescriptionCode = 35;
constexpr int kReservoirTableCreateCode = 37;
constexpr int kReservoirTableAppendCode = 65;

// The terms of a reservoir's balance in the order of its table.
enum ReservoirTerm { kQin, kQout, kIrrig, kQGW, kETR, kPREC, kdV, kAbstr, kErr, kReservoirTerms };

// One term of the balance of a step.
struct BalanceTerm {
  double m3 = 0.0;  // [m3 per step]
  double mm = 0.0;  // [mm over the area]
  double m3s = 0.0; // [m3/s]
};

// The value columns of a reservoir table row after the four date columns, tracers aside.
constexpr int kReservoirValueColumns = 3 + 3 * kReservoirTerms;

} // namespace torrix

class SP_class {
public:
  SP_class() = default;
  virtual ~SP_class();
  SP_class(const SP_class&) = delete;
  SP_class& operator=(const SP_class&) = delete;

  // name with directory in front unless it begins with '/' or '~' (the model core's rule).
  virtual void ExpandFileName(const std::string& directory, std::string& name);
  // Appends the buffered rows to the table when force >= 1 and rows are buffered.
  virtual void FlushBuffers(int force);
  // Buffers the row of the step's balance; nothing in the initialisation passes (zero date).
  virtual void StoreOutputRow(long year, long month, long day, long hour);
  // Reads the description (see above). text: the whole routing description; position: just
  // behind the reservoir's code; place: where the code stands, for messages.
  virtual void ReadParameters(int reservoirCode, const std::string& text, std::size_t position,
                              const std::string& place);
  // Reads "[abstraction_rule_reservoir_<code>]" (codes 34, 17).
  virtual void ReadRules(FILE* controlFile, const std::string& controlFileName);
  // The links of the routing element: its stream, the tracers 1..count, the code of its
  // routing subbasin and the output directory.
  virtual void Init(diagstream& stream, int count, const tracerdefinition* tracers,
                    int subbasinCode, const std::string& directory);
  // The release of one step [m3/s] from the rules; it sets values[0] of the mode-8
  // abstraction elements among abstractions. subIntervalFlows: the routing element's table
  // for their receiving caps, null in the initial call; dt [min]; inflow [m3/s].
  virtual double EvaluateRules(double** subIntervalFlows, double inflow, double dt,
                               std::span<AL_class* const> abstractions, long year, long month,
                               long day, long hour);
  // Creates the table ("w") with its three header lines (code 37).
  virtual void OpenOutputTable();
  // The storage balance of one step (see above): dt [min]; irrigation and abstraction: the
  // volumes asked of this reservoir [m3]; inflowConcentrations[1..tracers] (null: 0); inflow
  // [m3/s]; the date is 0 in the initialisation passes.
  virtual void Balance(double dt, double irrigation, double abstraction, double** subIntervalFlows,
                       const double* inflowConcentrations, double inflow,
                       std::span<AL_class* const> abstractions, long year, long month, long day,
                       long hour);
  // (|wa| a + |wb| b) / (|wa| + |wb|); 0 when both weights are 0.
  static double WeightedMean(double a, double b, double wa, double wb);

  double Volume() const { return state.empty() ? 0.0 : state[0]; }

  // A lake (routing/lake/lakeelement.h) is the kind of store with cells; a plain reservoir is not.
  virtual bool IsLake() const { return false; }
  // Level of a volume by the level-volume table [m a.s.l.]: 0, a plain reservoir has no table.
  virtual double LevelFromVolume(double V) const;

  diagstream* log = nullptr;
  int tracerCount = 0;
  std::vector<std::string> tracerNames; // [1..tracerCount]
  std::vector<double> decay;            // [1..tracerCount] factor per step; 1: none
  std::vector<double> state;            // [0] volume V [m3], [t] concentration of tracer t
  double Qout = 0.0;                    // release of the step [m3/s]
  double dTmin = 60.0;                  // sub-step of the rule evaluation [s]
  int code = 0;
  int ownCode = 0;   // code of the routing subbasin
  std::string place; // where its code stands
  torrix::RuleTables rules;
  double area = 0.0;           // A [m2]: none for a plain reservoir
  double previousVolume = 0.0; // V at the start of the step [m3] (kinds with cells)
  std::array<torrix::BalanceTerm, torrix::kReservoirTerms> terms{};
  std::string fileName; // the table, with its directory
  std::string outputDirectory;
  long date[4] = {}; // year, month, day, hour of the last balance or rule evaluation

protected:
  // What a kind with cells adds to the balance (see above); nothing for a plain reservoir.
  // Before the balance: the terms its cells bring over the step of dts [s], its volume, A.
  virtual void TakeCellInputs(double dts);
  // After the release: the new volume V [m3] back to the cells in dated steps, and the terms
  // dV and Err with abstracted [m3] and the step of dts [s].
  virtual void CloseBalance(double V, double abstracted, double dts, bool dated);
  // The levels the rules read: null for a plain reservoir, which has none; else levels filled.
  virtual const torrix::LakeLevels* RuleLevels(torrix::LakeLevels& levels) const;
  [[noreturn]] void DescriptionFault(const std::string& what) const;

private:
  // The mode-8 abstractions of the step [m3], each cut to the volume left.
  double TakeVolumeAbstractions(double dt, std::span<AL_class* const> abstractions);
  std::size_t RowWidth() const { return static_cast<std::size_t>(4 + RowValues()); }
  int RowValues() const { return torrix::kReservoirValueColumns + tracerCount; }
  std::string HeaderLine() const;

  long capacity = 0; // rows the buffer holds
  long stored = 0;   // rows buffered
  std::vector<double> rows;
};
