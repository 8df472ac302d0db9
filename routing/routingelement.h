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
// from the zone grid's is replaced by the latter (an INFO message says so).
//
// Table files (WriteWQTables, working directory): "wq_table.%.3d" per OL and SUMTRIB channel
// with the subbasin index of its code, "wq_tabZL.%.3d" per inflow channel with its number.
// A file that cannot be made is reported and skipped.
//
// Errors: InitChannel refuses a channel whose parameters give no finite velocity, travel time
// or recession (code 17, naming the routing subbasin, the channel and the key). Two channels
// that start at one subbasin are refused by the module (routing/abfluss.h).
#pragma once

#include "core/modelobject.h"
#include "routing/channel_hydraulics.h"
#include "routing/channel_step.h"

#include <string>
#include <vector>

namespace torrix {
struct ModuleContext;
class StateFileText;
class StateFileReader;
} // namespace torrix

class routingclass : public modelobject {
public:
  // One element of routing subbasin tgCode; timeStep [min], catchmentArea [km2].
  routingclass(const torrix::ModuleContext& context, int tgCode, double catchmentArea,
               double areaFactor, int zoneCount, int subIntervals, double timeStep, int olCount,
               int sumtribCount, int zlCount);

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
  // Sets the state of channel k as if flow [mm per step] had always run through it.
  virtual void InitChannelStorages(int k, double flow);
  // Routes flow[1..n] through channel k; its outflow is left in flow.
  virtual void RouteChannel(int k, double* flow);
  // The water channel k holds [mm per step, as its flows times steps].
  virtual double ChannelWater(int k) const;

  // The element's part of the state file's routing block (routing/statefilerouting.h);
  // zoneIndex maps a subbasin code 0..maxZoneCode to its subbasin index.
  virtual void WriteStorage(torrix::StateFileText& out, const int* zoneIndex, int maxZoneCode);
  // Reads it from the reader's position; fileName is the name for messages. Code 71.
  virtual void ReadStorage(torrix::StateFileReader& in, const std::string& fileName,
                           const int* zoneIndex, int maxZoneCode);

  int Channels() const { return olCount + sumtribCount + zlCount; }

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
  std::vector<std::string> places; // where each channel is described
};
