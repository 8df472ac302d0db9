// routingclass: the routing element of one routing subbasin (one routing description). It
// owns the channels between the inflows of its subbasin and its outlet: channel 0 is the
// subbasin's own area (not routed), then its tributary channels (OL), combined tributary
// channels (SUMTRIB) and inflow channels (ZL), each with its parameters, waterlevel-discharge
// table (routing/channel_hydraulics.h) and state (routing/channel_step.h).
//
// Set-up: the constructor, InitChannel per channel while the description is read, then after
// all descriptions CheckAreas and WriteWQTables, in description order.
//
// Areas. abfrel[0][0] is the basin's area [km2], abfrel[0][s] the area fraction of subbasin s
// and abfrel[1][s] its area factor. CheckAreas gives every channel its share of the outlet and
// replaces the entries of the element's own subbasin by the fraction of everything that drains
// to the outlet; upstream descriptions come first, so a tributary that is a routing subbasin
// brings its whole catchment. A catchment area of the description more than 0.001 km2 away
// from the zone grid's is replaced by the latter (an INFO message says so); one more than 1 %
// away is refused (code 41, naming the routing subbasin, both areas and the subbasins found to
// drain there): the description then misses or adds a tributary, and its discharges would be
// those of another catchment. An area factor that is not a positive number is refused (17).
//
// Table files (WriteWQTables, working directory): "wq_table.%.3d" per OL and SUMTRIB channel
// with the subbasin index of its code, "wq_tabZL.%.3d" per inflow channel with its number.
// A file that cannot be made is reported and skipped.
//
// Step (Route, routing/routingstep.cpp): the element borrows the module's flow tables
// (AttachFlowTables): per slot (subbasin index 1..zoneCount, then inflows) the step's value
// [mm per step over the slot's area] and a copy per time sub-interval. Its own runoff reaches the
// outlet unrouted; each channel takes the slot of its tributary (a SUMTRIB channel the
// area-weighted mean of its subbasins, written into the slot of its first code), routes it and
// adds it to the outlet, converted to mm over the outlet's area catchmentArea / areaFactor. The
// outlet's sub-interval values and their mean go back into the element's own slot, where the
// elements downstream read them in the same step. The element's reservoirs
// (routing/reservoir/reservoir.h) then take that outflow one after the other, each converted to
// m3/s over the outlet's area; the last one's release, the same in every sub-interval, is the
// element's outflow. Dated steps (month > 0) with river-link records first take the river
// infiltration the soil model booked [m3/s] out of the tributary slots, no more than each
// sub-interval carries, the rest owed to the next step (riverlinkrecord::owed);
// UpdateRiverflowTable then tells the records the channels' flows. Dated steps with an irrigation
// withdrawal table take the irrigation from the rivers (WithdrawAtChannelInflows before the
// channels, WithdrawAtOutlet before the abstractions and reservoirs; routing/riverirrigation.h).
//
// Tracers 1..T (the element's tracerCount) travel with the water in concentration tables beside
// the water's (FlowTables: concentration[t][slot], subIntervalConcentration[t][s][slot]): a
// joined SUMTRIB slot takes the concentration of its subbasins' water, sum w_y Q_y c_y /
// sum w_y Q_y (0 without water); a channel routes the concentrations with its water
// (routing/channel_step.h), decaying by the factor of one routing step per step; the outlet mixes
// them by the water each part brings (WeightedMean) and its step value is the sub-intervals'
// mean weighted by their water. Water that leaves (river infiltration, irrigation, abstractions)
// leaves each sub-interval at that sub-interval's concentration and changes none; the step's
// value follows the water left. An abstraction without reservoir takes the same water from every
// sub-interval and so carries the mean of their concentrations (the step's, weighted by the
// water, would lose or make tracer whenever the sub-intervals differ); with a reservoir it
// carries the reservoir's. The irrigation offers (maxirrig rows t >= 1) carry the
// concentrations of the water offered. A reservoir mixes its inflow into its store
// (routing/reservoir/reservoir.h); its release, its mode-8 abstractions and the last reservoir's
// irrigation offer (maxirrigFromReservoirs rows t >= 1) carry its concentrations. A gauged
// tributary that enters with its observed discharge keeps its slot's concentrations. The
// river-link records get the slots' concentrations in flows[1..T].
//
// An inflow channel (ZL) takes the slot zoneCount + its inflow number, in mm per step over the
// channel's catchment area (its tenth value): a constant or external inflow is put there before
// the step (ReadInflows, routing/inflowfile.h); an internal inflow finds there the m3/s that
// its abstraction wrote in the same step and converts them. Its outflow enters the outlet as
// flow x area / (catchmentArea / areaFactor). A constant inflow carries no tracer, an external
// one the concentrations of its file, an internal one those of its abstraction.
//
// Slot areas [km2]: a subbasin slot s refers to A abfrel[0][s] / abfrel[1][s] (A the basin's
// area): its own area, or for a routing subbasin its catchment over its area factor; the
// joined slot of a SUMTRIB channel to the sum of those of its subbasins.
//
// Errors: InitChannel refuses a channel whose parameters give no finite velocity, travel time
// or recession (code 17, naming the routing subbasin, the channel and the key). Two channels
// that start at one subbasin are refused by the module (routing/abfluss.h).
#pragma once

#include "core/constants.h"
#include "core/modelobject.h"
#include "core/tracerdefinition.h"
#include "routing/channel_hydraulics.h"
#include "routing/channel_step.h"
#include "routing/elementkinds.h"
#include "routing/inflowfile.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class AL_class;
class SP_class;
namespace torrix {
class Lake;
struct LakeGrids;
} // namespace torrix
struct riverlinkrecord;
struct zonerecord;

namespace torrix {
struct ModuleContext;
class StateFileText;
class StateFileReader;
} // namespace torrix

class routingclass : public modelobject {
public:
  // One element of routing subbasin tgCode; timeStep [min], catchmentArea [km2]; tracers
  // 1..tracerCount of definitions[1..tracerCount] (null: none).
  routingclass(const torrix::ModuleContext& context, int tgCode, double catchmentArea,
               double areaFactor, int zoneCount, int subIntervals, double timeStep, int olCount,
               int sumtribCount, int zlCount, int tracerCount = 0,
               const tracerdefinition* definitions = nullptr);
  ~routingclass() override;

  // Sets channel k (1 .. channels, in the order OL, SUMTRIB, ZL) up from its ten values (lower
  // bounds for values that are not positive) and builds its table. joinedCodes: the further
  // codes of a SUMTRIB channel. place: where the channel stands, for messages.
  virtual void InitChannel(int k, int code, const std::vector<int>& joinedCodes,
                           const torrix::ChannelParameters& values,
                           const torrix::WQTableSettings& table, const std::string& place);
  // Area shares and the area check (see above); abfrel is changed at the element's subbasin.
  virtual void CheckAreas(double** abfrel, const int* zoneIndex);
  // Writes the table file of every channel.
  virtual void WriteWQTables();
  // Sets the state of channel k as if flow [mm per step] had always run through it, with the
  // concentrations[1..tracerCount] (null: 0).
  virtual void InitChannelStorages(int k, double flow, const double* concentrations = nullptr);
  // Routes flow[1..n] through channel k; its outflow is left in flow. concentrations[t][1..n]
  // (t = 1..tracerCount; null: the tracers stand still) likewise.
  virtual void RouteChannel(int k, double* flow, double* const* concentrations = nullptr);
  // The water channel k holds [mm per step, as its flows times steps].
  virtual double ChannelWater(int k) const;
  // The amount of tracer t channel k holds [as ChannelWater x concentration].
  double ChannelTracer(int k, int t) const;
  // (|a| x + |b| y) / (|a| + |b|): two concentrations mixed by their amounts; 0 without any.
  static double WeightedMean(double x, double y, double a, double b);

  // Records inflow number inflowCode on channel `channel` (an inflow channel) with its mode
  // (routing/routingdescriptions.h); an external one opens its file at the run's start date
  // (routing/inflowfile.h), the others keep constant [m3/s]. place: the line of the
  // description. Codes 36 to 39 of the file.
  virtual void OpenInflowFiles(int channel, int inflowCode, int mode, const std::string& fileName,
                               long startRow, int firstTracerColumn, const torrix::ModelDate& start,
                               double constant, const std::string& place);
  // Puts the step's record of every external inflow into its slot of flowTable [mm per step
  // over the inflow channel's catchment area] and its concentrations into concentration[t]
  // (t = 1..tracerCount; null without tracers); the other inflows keep their slots.
  virtual void ReadInflows(double* flowTable, double* const* concentration, long year, long month,
                           long day, long hour);
  // Makes the internal abstraction al feed this element's internal inflow of its code.
  virtual void LinkAbstraction(AL_class& al) const;
  // Inflow z = 1..zlCount: its channel and its slot of the flow tables.
  int InflowChannel(int z) const { return olCount + sumtribCount + z; }
  int InflowSlot(int z) const { return zoneCount + zlNumbers[static_cast<std::size_t>(z)]; }

  // The element's part of the state file's routing block (routing/statefilerouting.h);
  // zoneIndex maps a subbasin code 0..maxZoneCode to its subbasin index.
  virtual void WriteStorage(torrix::StateFileText& out, const int* zoneIndex, int maxZoneCode);
  // Reads it from the reader's position; fileName is the name for messages. Code 71.
  virtual void ReadStorage(torrix::StateFileReader& in, const std::string& fileName,
                           const int* zoneIndex, int maxZoneCode);
  // The tracers a river-link record holds beside its flow (its flows[1..9]).
  int LinkTracers() const { return std::min(tracerCount, 9); }
  // The module's tables the step reads and writes (see above); observedWindow[10] holds the
  // observed values of the step by column, observedColumn the column per subbasin index;
  // observedUnit 1: the observations are m3/s, else mm per step.
  struct FlowTables {
    double* flowTable = nullptr;              // [slot]
    double** subIntervalFlows = nullptr;      // [1..n][slot]
    double** abfrel = nullptr;                // [0], [1] as above
    double** observedWindow = nullptr;        // [0..20][column]; null: no observations
    const int* observedColumn = nullptr;      // [subbasin index]
    int observedUnit = 0;                     // 1 m3/s, else mm per step
    int channelMode = 0;                      // 1: gauged tributaries enter with observed flow
    riverlinkrecord* riverLinks = nullptr;    // [subbasin index]; null: none
    double* maxirrigFromReservoirs = nullptr; // [subbasin index] water the last reservoir
                                              // holds for irrigation [mm per step over the
                                              // subbasin's own area, OwnArea]
    zonerecord* withdrawal = nullptr;         // irrigation withdrawal [subbasin index]; null: none
    double* maxirrig = nullptr; // [subbasin index] river water offered to irrigation [mm per
                                // step over the subbasin]
    unsigned char* irrigationBooked = nullptr; // [subbasin index] 1: withdrawn in this step
    // Tracers t = 1..tracerCount ([0] unused), beside the water tables above: the slots'
    // concentrations. Null without tracers.
    double** concentration = nullptr;                       // [t][slot]
    double*** subIntervalConcentration = nullptr;           // [t][1..n][slot]
    double** maxirrigConcentration = nullptr;               // [t][subbasin index] of maxirrig
    double** maxirrigFromReservoirsConcentration = nullptr; // [t][subbasin index]
  };
  virtual void AttachFlowTables(const FlowTables& tables);
  // Sets every channel's state as if the flow of its slot in the flow table had always run.
  virtual void InitChannelStorages();
  // One routing step; month 0 marks an initialisation pass (no river links): the parts that
  // lead to the outlet, the outlet's sum into the element's slot, then the parts at the outlet.
  virtual void Route(long year, long month, long day, long hour);
  // One part of the step by its kind (routing/elementkinds.h); dated: month > 0.
  void RoutePart(const torrix::ElementPart& part, bool dated);
  // Adds the reservoir code described in text behind position (routing/reservoir/reservoir.h),
  // with its table; place: where the code stands. With lake grids it is a lake, a part of the
  // kind ElementKind::lake (routing/lake/lakeelement.h): its cells and table are set up, and its
  // volume comes from the ponding grid when readGrids is not 0, else the ponding grid takes its
  // initial volume.
  void AddReservoir(int code, const std::string& text, std::size_t position,
                    const std::string& place, const torrix::LakeGrids* lakeGrids = nullptr,
                    int readGrids = 0);
  // The lake of a part of the kind lake, and the element's lakes in step order (not owned).
  torrix::Lake& LakeOf(const torrix::ElementPart& part) const;
  std::vector<torrix::Lake*> Lakes() const;
  // After all descriptions: every reservoir reads its rules and takes the release they give at
  // the start date (year, month, day, hour) without inflow, cut to its volume.
  virtual void InitReservoirRules(FILE* rulesFile, const std::string& rulesFileName,
                                  const long start[4]);
  // Reservoir v (1-based) takes the outlet's outflow and leaves its release there. The last
  // pays the step's irrigation from reservoirs and abstractions (dated steps only) and tells
  // irrigation the water it holds.
  void RouteReservoir(int v);
  // The irrigation the last reservoir pays in the step [m3]: none in the passes or without an
  // irrigation withdrawal table.
  double IrrigationFromReservoir(bool dated) const;
  // Irrigation from the rivers in dated steps (routing/riverirrigation.h), once per subbasin
  // and step: where its tributaries enter its channels, each takes its demand out of its
  // sub-interval flows, at most their water, and offers what ran in the first sub-interval;
  // at the outlet the routing subbasin offers its routed outflow and pays its demand,
  // converted to the outlet's area, again at most the water of each sub-interval.
  void WithdrawAtChannelInflows();
  void WithdrawAtOutlet();
  // Channel k's inflow from its slot, its routing, and its outflow added to the outlet.
  void RouteChannelToOutlet(int k, bool dated);
  // The slots whose water a SUMTRIB channel k joins: its further codes', then its own code's.
  std::vector<int> JoinedSlots(int k) const;
  // Every tracer's concentration of the slot, step and sub-intervals, to values[1..tracerCount].
  void SetSlotConcentrations(int slot, const double* values);
  // The slot's step concentrations from its sub-intervals, weighted by their water (0 without).
  void UpdateStepConcentration(int slot);
  // Records the element as the holder of the channels of its tributaries' river links, then
  // UpdateRiverflowTable.
  virtual void SetRiverflowTable(int elementNumber);
  // Tells the river-link record of every tributary its slot's flow, discharge and velocity
  // and clears its infiltration.
  virtual void UpdateRiverflowTable();
  // The area a slot's mm refer to [km2] (see above); for channel k the area of its input.
  double SlotArea(int slot) const;
  double ChannelInputArea(int k) const;
  // The outlet's area catchmentArea / areaFactor [km2].
  double OutletArea() const { return catchmentArea / areaFactor; }
  // The area of the element's own subbasin, its cells alone [km2]: irrigation's water from the
  // reservoirs (maxirrigFromReservoirs) is in mm per step over it, as the irrigation model
  // reckons every subbasin's demand over its own cells, not over the catchment of the outlet.
  double OwnArea() const;
  // Q [m3/s] to mm per step over A [km2], and back; dt [min].
  static double ConvertM3sToMm(double q, double area, double dt) {
    return torrix::CubicMetresPerSecondToMm(q, area, dt);
  }
  static double ConvertMmToM3s(double q, double area, double dt) {
    return torrix::MmToCubicMetresPerSecond(q, area, dt);
  }

  int Channels() const { return olCount + sumtribCount + zlCount; }

  // Abstractions (routing/reservoir/abstraction.h). One element for "AL <code> ..." with
  // description the text behind the code, place its line; the date is the model's start date.
  virtual void SetAblaufModus(int code, const std::string& description, const std::string& place,
                              long year, long month, long day, long hour);
  // The rule sections of the elements that have rules.
  virtual void ReadAbstractionRules(FILE* controlFile, const std::string& controlFileName);
  // Appends the abstraction tables' buffered rows.
  virtual void FlushElementOutputs();
  // The abstractions of a step at the outlet, elements of mode 8 left to the reservoir, each
  // written into its table in dated steps and handed to its internal inflow's slot. Without
  // reservoir (reservoirWater null) they take from the outlet's flow; with one they may take
  // what it can give, *reservoirWater [m3] (its volume less the irrigation it pays), and the
  // reservoir pays them: stepAbstraction [mm per step over the outlet] says how much.
  void TakeAbstractions(long year, long month, long day, long hour, const double* reservoirWater);
  // Whether a reservoir or lake pays the abstractions.
  bool HasReservoir() const;

  int tgCode = 0;
  double catchmentArea = 0.0; // [km2]
  double areaFactor = 1.0;    // routed mm refer to catchmentArea / areaFactor
  int zoneCount = 0;
  int subIntervals = 0;  // per routing step
  double timeStep = 0.0; // routing step [min]
  int olCount = 0, sumtribCount = 0, zlCount = 0;
  // Per channel 0..Channels():
  std::vector<int> channelCode;                  // 0: tgCode; subbasin or inflow code
  std::vector<std::vector<int>> joinedCodes;     // SUMTRIB: the further codes
  std::vector<double> areaShare;                 // share of the outlet (CheckAreas)
  std::vector<torrix::ChannelParameters> params; // with their lower bounds
  std::vector<torrix::WQTableSettings> tableSettings;
  std::vector<torrix::ChannelRecession> recession; // factors per routing step
  std::vector<torrix::wqtab> channels;             // waterlevel-discharge tables
  std::vector<torrix::ChannelState> states;
  std::vector<std::string> places;  // where each channel is described
  std::string tgPlace;              // where the description begins
  std::vector<double> joinedWeight; // SUMTRIB: sum of abfrel[0] / abfrel[1] of its subbasins

  // Per inflow z = 1..zlCount. An internal inflow's slot receives the m3/s of the abstraction
  // that feeds it in the same step, which its channel turns into mm over its catchment area.
  std::vector<int> zlNumbers;   // inflow number in the network
  std::vector<int> zlModes;     // torrix::kInflowConstant, kInflowIntern or kInflowExtern
  std::vector<double> zlValues; // [m3/s] the constant, an external file's start record
  std::vector<std::unique_ptr<torrix::InflowFile>> zlFiles; // external inflows only

  // What the element holds, in step order: its OL, SUMTRIB and ZL channels in channel order,
  // then its reservoirs (or, with the lake model, lakes) in the order of the description.
  std::vector<torrix::ElementPart> parts;
  // [0..] reservoir v is reservoirs[v - 1]; a part of the kind lake holds a torrix::Lake.
  std::vector<std::unique_ptr<SP_class>> reservoirs;
  // The element's abstraction elements in index order (not owned): the last reservoir's rules
  // set those of mode 8, whose water goes to the internal inflow of their code.
  std::vector<AL_class*> abstractionView;
  long stepDate[4] = {}; // year, month, day, hour of the step; 0 in the passes

  std::vector<std::unique_ptr<AL_class>> abstractions; // [1..alCount]; [0] holds none
  std::vector<int> alCodes;                            // [1..alCount]
  double availableForAbstraction = 0.0;                // [mm per step over the outlet]
  double stepAbstraction = 0.0;                        // taken in the step [mm per step]
  std::vector<double> elementFlow{0.0};                // [0] [m3/s] handed to an element,
                                                       // [t] its concentrations

  double irrigationTaken = 0.0; // from the rivers in the step [mm per step x km2 = 1000 m3]

  FlowTables tables;
  std::vector<double> outletFlow;  // [1..n] the outlet's sub-interval flows [mm per step]
  std::vector<double> channelFlow; // [1..n] inflow, then outflow, of the channel being routed

  // Tracers 1..tracerCount: their definitions (a copy, [0] no tracer, for the tables' names),
  // the share of each left after one routing step, and the concentrations of the two flows
  // above, [t][1..n] ([0] unused).
  int tracerCount = 0;
  std::vector<tracerdefinition> tracerList;
  std::vector<double> decay;
  std::vector<std::vector<double>> outletConc;
  std::vector<std::vector<double>> channelConc;
  std::vector<double*> channelConcRows; // [t] row pointers of channelConc
  // Inflow z's concentrations [z][t]: 0 for a constant, the start record's for a file.
  std::vector<std::vector<double>> zlConcentrations;
};
