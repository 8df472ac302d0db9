// The routing step of one routing element: its parts by kind (routing/elementkinds.h), the
// outlet, and the river-link records of its tributaries (routing/routingelement.h).
#include "core/subbasintables.h"
#include "routing/routingdescriptions.h"
#include "routing/routingelement.h"

#include <algorithm>

void routingclass::AttachFlowTables(const FlowTables& t) {
  tables = t;
  outletFlow.assign(static_cast<std::size_t>(subIntervals + 1), 0.0);
  channelFlow.assign(static_cast<std::size_t>(subIntervals + 1), 0.0);
  joinedWeight.assign(static_cast<std::size_t>(Channels() + 1), 0.0);
  // The inflows' values before the first step: the constant, the external file's start record;
  // an internal inflow's water comes with the routing.
  for (int z = 1; z <= zlCount; ++z)
    tables.flowTable[InflowSlot(z)] = ConvertM3sToMm(zlValues[static_cast<std::size_t>(z)],
                                                     ChannelInputArea(InflowChannel(z)), timeStep);
  for (int k = olCount + 1; k <= olCount + sumtribCount; ++k) {
    double w = 0.0;
    for (int c : joinedCodes[static_cast<std::size_t>(k)])
      w += tables.abfrel[0][zoneTable.zoneIndex[c]] / tables.abfrel[1][zoneTable.zoneIndex[c]];
    const int z = zoneTable.zoneIndex[channelCode[static_cast<std::size_t>(k)]];
    w += tables.abfrel[0][z] / tables.abfrel[1][z];
    joinedWeight[static_cast<std::size_t>(k)] = w;
  }
}

double routingclass::SlotArea(int slot) const {
  return tables.abfrel[0][0] * tables.abfrel[0][slot] / tables.abfrel[1][slot];
}

double routingclass::ChannelInputArea(int k) const {
  const auto i = static_cast<std::size_t>(k);
  if (k > olCount + sumtribCount) return params[i].area;
  if (k > olCount && k <= olCount + sumtribCount) return tables.abfrel[0][0] * joinedWeight[i];
  return SlotArea(zoneTable.zoneIndex[channelCode[i]]);
}

void routingclass::InitChannelStorages() {
  for (int k = 1; k <= olCount + sumtribCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const int z = zoneTable.zoneIndex[channelCode[i]];
    double flow = tables.flowTable[z];
    if (k > olCount) {
      // The joined slot is the area-weighted mean of its subbasins.
      double sum = tables.abfrel[0][z] / tables.abfrel[1][z] * tables.flowTable[z];
      for (int c : joinedCodes[i])
        sum += tables.abfrel[0][zoneTable.zoneIndex[c]] / tables.abfrel[1][zoneTable.zoneIndex[c]] *
               tables.flowTable[zoneTable.zoneIndex[c]];
      flow = sum / joinedWeight[i];
    }
    InitChannelStorages(k, flow);
  }
  for (int z = 1; z <= zlCount; ++z)
    InitChannelStorages(InflowChannel(z), tables.flowTable[InflowSlot(z)]);
}

void routingclass::Route(long year, long month, long day, long hour) {
  static_cast<void>(year);
  static_cast<void>(day);
  static_cast<void>(hour);
  const int n = subIntervals;
  const int own = zoneTable.zoneIndex[tgCode];
  double** sub = tables.subIntervalFlows;
  const bool dated = month > 0;

  for (int s = 1; s <= n; ++s)
    outletFlow[static_cast<std::size_t>(s)] = areaShare[0] * sub[s][own];

  for (const torrix::ElementPart& part : parts)
    if (torrix::StageOf(part.kind) == torrix::ElementStage::toOutlet) RoutePart(part, dated);

  double sum = 0.0;
  for (int s = 1; s <= n; ++s) {
    sub[s][own] = outletFlow[static_cast<std::size_t>(s)];
    sum += outletFlow[static_cast<std::size_t>(s)];
  }
  tables.flowTable[own] = sum / n;

  for (const torrix::ElementPart& part : parts)
    if (torrix::StageOf(part.kind) == torrix::ElementStage::atOutlet) RoutePart(part, dated);
}

void routingclass::RoutePart(const torrix::ElementPart& part, bool dated) {
  switch (part.kind) {
  case torrix::ElementKind::channel:
    RouteChannelToOutlet(part.number, dated);
    return;
  case torrix::ElementKind::reservoir:
  case torrix::ElementKind::lake:
    // Refused at set-up: no element holds one.
    return;
  }
}

void routingclass::RouteChannelToOutlet(int k, bool dated) {
  const int n = subIntervals;
  const int own = zoneTable.zoneIndex[tgCode];
  double** sub = tables.subIntervalFlows;
  const auto i = static_cast<std::size_t>(k);
  const bool inflow = k > olCount + sumtribCount;
  const bool joined = k > olCount && !inflow;
  const int z =
      inflow ? InflowSlot(k - olCount - sumtribCount) : zoneTable.zoneIndex[channelCode[i]];

  if (inflow &&
      zlModes[static_cast<std::size_t>(k - olCount - sumtribCount)] == torrix::kInflowIntern) {
    // The abstraction that feeds it wrote m3/s.
    for (int s = 1; s <= n; ++s)
      sub[s][z] = ConvertM3sToMm(sub[s][z], params[i].area, timeStep);
    tables.flowTable[z] = sub[1][z];
  }

  // River infiltration booked by the soil model leaves the tributaries before the channel.
  if (dated && tables.riverLinks && !inflow) {
    auto takeOut = [&](int y) {
      riverlinkrecord& r = tables.riverLinks[y];
      r.infiltration = ConvertM3sToMm(r.infiltration, SlotArea(y), timeStep);
      for (int s = 1; s <= n; ++s)
        sub[s][y] -= r.infiltration;
    };
    for (int c : joinedCodes[i])
      takeOut(zoneTable.zoneIndex[c]);
    takeOut(z);
  }

  if (joined) {
    const double w = joinedWeight[i];
    for (int s = 1; s <= n; ++s) {
      double sum = tables.abfrel[0][z] / tables.abfrel[1][z] * sub[s][z];
      for (int c : joinedCodes[i]) {
        const int y = zoneTable.zoneIndex[c];
        sum += tables.abfrel[0][y] / tables.abfrel[1][y] * sub[s][y];
      }
      sub[s][z] = sum / w;
    }
  }

  double observed = -1.0;
  if (tables.channelMode == 1 && tables.observedWindow && tables.observedColumn && !inflow &&
      tables.observedColumn[z] > 0)
    observed = tables.observedWindow[10][tables.observedColumn[z]];
  if (observed >= 0.0) {
    // A gauged tributary enters with its observed discharge.
    const double mm = tables.observedUnit == 1
                          ? ConvertM3sToMm(observed, ChannelInputArea(k), timeStep)
                          : observed;
    std::fill(channelFlow.begin() + 1, channelFlow.end(), mm);
  } else {
    for (int s = 1; s <= n; ++s)
      channelFlow[static_cast<std::size_t>(s)] = sub[s][z];
  }

  RouteChannel(k, channelFlow.data());

  // Each channel's outflow, from the area of its input to the outlet's.
  const double factor = inflow   ? params[i].area / catchmentArea * areaFactor
                        : joined ? areaFactor / tables.abfrel[0][own] * joinedWeight[i]
                                 : areaShare[i] / tables.abfrel[1][z];
  for (int s = 1; s <= n; ++s)
    outletFlow[static_cast<std::size_t>(s)] += factor * channelFlow[static_cast<std::size_t>(s)];
}

void routingclass::SetRiverflowTable(int elementNumber) {
  if (!tables.riverLinks) return;
  for (int k = 1; k <= olCount + sumtribCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    auto link = [&](int y) {
      riverlinkrecord& r = tables.riverLinks[y];
      r.TG = elementNumber;
      r.channel = k;
      r.area = SlotArea(y);
    };
    for (int c : joinedCodes[i])
      link(zoneTable.zoneIndex[c]);
    link(zoneTable.zoneIndex[channelCode[i]]);
  }
  UpdateRiverflowTable();
}

void routingclass::UpdateRiverflowTable() {
  if (!tables.riverLinks) return;
  for (int k = 1; k <= olCount + sumtribCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    auto update = [&](int y) {
      riverlinkrecord& r = tables.riverLinks[y];
      const double flow = tables.flowTable[y];
      const int j = torrix::WQTableIndex(channels[i], flow, timeStep);
      r.infiltration = 0.0;
      r.reserved = 0.0;
      r.flows[0] = flow;
      r.discharge = ConvertMmToM3s(flow, r.area, timeStep);
      r.velocity = channels[i].v[static_cast<std::size_t>(j)];
    };
    for (int c : joinedCodes[i])
      update(zoneTable.zoneIndex[c]);
    update(zoneTable.zoneIndex[channelCode[i]]);
  }
}
