// The routing step of one routing element: its parts by kind (routing/elementkinds.h), the
// outlet, and the river-link records of its tributaries (routing/routingelement.h).
#include "core/subbasintables.h"
#include "routing/reservoir/abstraction.h"
#include "routing/reservoir/reservoir.h"
#include "routing/riverirrigation.h"
#include "routing/routingdescriptions.h"
#include "routing/routingelement.h"

#include <algorithm>
#include <span>

void routingclass::AttachFlowTables(const FlowTables& given) {
  tables = given;
  outletFlow.assign(static_cast<std::size_t>(subIntervals + 1), 0.0);
  channelFlow.assign(static_cast<std::size_t>(subIntervals + 1), 0.0);
  joinedWeight.assign(static_cast<std::size_t>(Channels() + 1), 0.0);
  const auto lanes = std::vector<double>(static_cast<std::size_t>(subIntervals + 1), 0.0);
  outletConc.assign(static_cast<std::size_t>(tracerCount + 1), lanes);
  channelConc.assign(static_cast<std::size_t>(tracerCount + 1), lanes);
  channelConcRows.assign(static_cast<std::size_t>(tracerCount + 1), nullptr);
  for (int t = 1; t <= tracerCount; ++t)
    channelConcRows[static_cast<std::size_t>(t)] = channelConc[static_cast<std::size_t>(t)].data();
  // The inflows' values before the first step: the constant, the external file's start record;
  // an internal inflow's water comes with the routing.
  for (int z = 1; z <= zlCount; ++z) {
    tables.flowTable[InflowSlot(z)] = ConvertM3sToMm(zlValues[static_cast<std::size_t>(z)],
                                                     ChannelInputArea(InflowChannel(z)), timeStep);
    for (int t = 1; t <= tracerCount; ++t)
      tables.concentration[t][InflowSlot(z)] =
          zlConcentrations[static_cast<std::size_t>(z)][static_cast<std::size_t>(t)];
  }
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
  std::vector<double> conc(static_cast<std::size_t>(tracerCount + 1), 0.0);
  for (int k = 1; k <= olCount + sumtribCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const int z = zoneTable.zoneIndex[channelCode[i]];
    double flow = tables.flowTable[z];
    for (int t = 1; t <= tracerCount; ++t)
      conc[static_cast<std::size_t>(t)] = tables.concentration[t][z];
    if (k > olCount) {
      // The joined slot is the area-weighted mean of its subbasins.
      double sum = tables.abfrel[0][z] / tables.abfrel[1][z] * tables.flowTable[z];
      for (int c : joinedCodes[i])
        sum += tables.abfrel[0][zoneTable.zoneIndex[c]] / tables.abfrel[1][zoneTable.zoneIndex[c]] *
               tables.flowTable[zoneTable.zoneIndex[c]];
      flow = sum / joinedWeight[i];
      for (int t = 1; t <= tracerCount; ++t) {
        double water = 0.0, amount = 0.0;
        for (int y : JoinedSlots(k)) {
          const double q = tables.abfrel[0][y] / tables.abfrel[1][y] * tables.flowTable[y];
          water += q;
          amount += q * tables.concentration[t][y];
        }
        conc[static_cast<std::size_t>(t)] = water > 0.0 ? amount / water : 0.0;
      }
    }
    InitChannelStorages(k, flow, conc.data());
  }
  for (int z = 1; z <= zlCount; ++z) {
    for (int t = 1; t <= tracerCount; ++t)
      conc[static_cast<std::size_t>(t)] = tables.concentration[t][InflowSlot(z)];
    InitChannelStorages(InflowChannel(z), tables.flowTable[InflowSlot(z)], conc.data());
  }
}

std::vector<int> routingclass::JoinedSlots(int k) const {
  const auto i = static_cast<std::size_t>(k);
  std::vector<int> slots;
  for (int c : joinedCodes[i])
    slots.push_back(zoneTable.zoneIndex[c]);
  slots.push_back(zoneTable.zoneIndex[channelCode[i]]);
  return slots;
}

void routingclass::Route(long year, long month, long day, long hour) {
  stepDate[0] = year;
  stepDate[1] = month;
  stepDate[2] = day;
  stepDate[3] = hour;
  const int n = subIntervals;
  const int own = zoneTable.zoneIndex[tgCode];
  double** sub = tables.subIntervalFlows;
  const bool dated = month > 0;
  // The initialisation passes build the channels' storages from the runoff alone.
  const bool irrigating = dated && tables.withdrawal && tables.maxirrig && tables.irrigationBooked;
  irrigationTaken = 0.0;
  if (irrigating) WithdrawAtChannelInflows();

  for (int s = 1; s <= n; ++s)
    outletFlow[static_cast<std::size_t>(s)] = areaShare[0] * sub[s][own];
  for (int t = 1; t <= tracerCount; ++t)
    for (int s = 1; s <= n; ++s)
      outletConc[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)] =
          tables.subIntervalConcentration[t][s][own];

  for (const torrix::ElementPart& part : parts)
    if (torrix::StageOf(part.kind) == torrix::ElementStage::toOutlet) RoutePart(part, dated);

  double sum = 0.0;
  for (int s = 1; s <= n; ++s) {
    sub[s][own] = outletFlow[static_cast<std::size_t>(s)];
    sum += outletFlow[static_cast<std::size_t>(s)];
  }
  tables.flowTable[own] = sum / n;
  for (int t = 1; t <= tracerCount; ++t)
    for (int s = 1; s <= n; ++s)
      tables.subIntervalConcentration[t][s][own] =
          outletConc[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
  UpdateStepConcentration(own);
  if (irrigating) WithdrawAtOutlet();

  if (!HasReservoir()) {
    TakeAbstractions(year, month, day, hour, nullptr);
  } else if (!reservoirs.empty()) {
    // The abstractions may take what the last reservoir holds at the start of the step, less
    // the irrigation it pays first; the reservoir then pays them in its balance.
    const double water = reservoirs.back()->Volume() - IrrigationFromReservoir(dated);
    TakeAbstractions(year, month, day, hour, &water);
  }

  for (const torrix::ElementPart& part : parts)
    if (torrix::StageOf(part.kind) == torrix::ElementStage::atOutlet) RoutePart(part, dated);
}

void routingclass::WithdrawAtChannelInflows() {
  double** sub = tables.subIntervalFlows;
  auto take = [&](int y) {
    if (tables.irrigationBooked[y]) return;
    tables.irrigationBooked[y] = 1;
    tables.maxirrig[y] = sub[1][y];
    for (int t = 1; t <= tracerCount && tables.maxirrigConcentration; ++t)
      tables.maxirrigConcentration[t][y] = tables.subIntervalConcentration[t][1][y];
    irrigationTaken +=
        torrix::TakeFromSubIntervals(sub, subIntervals, y, tables.withdrawal[y].sx) * SlotArea(y);
  };
  for (int k = 1; k <= olCount + sumtribCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    for (int c : joinedCodes[i])
      take(zoneTable.zoneIndex[c]);
    take(zoneTable.zoneIndex[channelCode[i]]);
  }
}

void routingclass::WithdrawAtOutlet() {
  const int own = zoneTable.zoneIndex[tgCode];
  // An element downstream reads this subbasin as its tributary and takes nothing more.
  if (tables.irrigationBooked[own]) return;
  tables.irrigationBooked[own] = 1;
  const zonerecord& r = tables.withdrawal[own];
  const double share = tables.abfrel[0][own]; // of the outlet's catchment
  // Without an area on either side there is nothing to convert: no offer, no withdrawal.
  if (!(r.rel > 0.0) || !(share > 0.0) || !(areaFactor > 0.0)) return;
  double* flow = tables.flowTable;
  tables.maxirrig[own] = share / r.rel * flow[own] / areaFactor;
  for (int t = 1; t <= tracerCount && tables.maxirrigConcentration; ++t)
    tables.maxirrigConcentration[t][own] = tables.concentration[t][own];
  const double before = flow[own];
  double** sub = tables.subIntervalFlows;
  torrix::TakeFromSubIntervals(sub, subIntervals, own, r.rel / share * r.sx * areaFactor);
  // The step's outflow stays the mean of its sub-intervals, as the channels downstream route.
  double sum = 0.0;
  for (int s = 1; s <= subIntervals; ++s)
    sum += sub[s][own];
  flow[own] = sum / subIntervals;
  irrigationTaken += (before - flow[own]) * OutletArea();
  UpdateStepConcentration(own);
}

void routingclass::UpdateStepConcentration(int slot) {
  double** sub = tables.subIntervalFlows;
  double water = 0.0;
  for (int s = 1; s <= subIntervals; ++s)
    water += sub[s][slot];
  for (int t = 1; t <= tracerCount; ++t) {
    double amount = 0.0;
    for (int s = 1; s <= subIntervals; ++s)
      amount += sub[s][slot] * tables.subIntervalConcentration[t][s][slot];
    tables.concentration[t][slot] = water > 0.0 ? amount / water : 0.0;
  }
}

bool routingclass::HasReservoir() const {
  for (const torrix::ElementPart& part : parts)
    if (part.kind == torrix::ElementKind::reservoir || part.kind == torrix::ElementKind::lake)
      return true;
  return false;
}

void routingclass::TakeAbstractions(long year, long month, long day, long hour,
                                    const double* reservoirWater) {
  stepAbstraction = 0.0;
  if (abstractions.size() < 2) return;
  const int n = subIntervals;
  const int own = zoneTable.zoneIndex[tgCode];
  double** sub = tables.subIntervalFlows;
  const double area = OutletArea();
  availableForAbstraction = reservoirWater
                                ? ConvertM3sToMm(*reservoirWater / timeStep / 60.0, area, timeStep)
                                : tables.flowTable[own];
  for (std::size_t i = 1; i < abstractions.size(); ++i) {
    AL_class& al = *abstractions[i];
    if (al.mode == 8) continue;
    const double a = al.ComputeAbstraction(tables.flowTable, stepAbstraction,
                                           availableForAbstraction, year, month, day, hour);
    elementFlow[0] = ConvertMmToM3s(a, area, timeStep);
    // The water leaves at the concentrations of what it is taken from: the reservoir's, or
    // (the same water taken from every sub-interval) the mean of the sub-intervals'.
    for (int t = 1; t <= tracerCount; ++t) {
      double mean = 0.0;
      for (int s = 1; s <= n; ++s)
        mean += tables.subIntervalConcentration[t][s][own];
      elementFlow[static_cast<std::size_t>(t)] =
          reservoirWater && !reservoirs.empty()
              ? reservoirs.back()->state[static_cast<std::size_t>(t)]
              : mean / n;
    }
    if (month > 0) al.StoreOutputRow(year, month, day, hour, elementFlow.data());
    if (!reservoirWater) {
      tables.flowTable[own] -= a;
      for (int s = 1; s <= n; ++s)
        sub[s][own] -= a;
      UpdateStepConcentration(own);
    }
    // The receiving inflow channel reads m3/s from the slot of the abstraction's code.
    if (al.Internal() && al.linkedZone >= 0) {
      const int y = zoneCount + al.code;
      for (int s = 1; s <= n; ++s)
        sub[s][y] = elementFlow[0];
      tables.flowTable[y] = elementFlow[0];
      SetSlotConcentrations(y, elementFlow.data());
    }
  }
}

void routingclass::RoutePart(const torrix::ElementPart& part, bool dated) {
  switch (part.kind) {
  case torrix::ElementKind::channel:
    RouteChannelToOutlet(part.number, dated);
    return;
  case torrix::ElementKind::reservoir:
  case torrix::ElementKind::lake:
    // A lake is a reservoir whose balance also moves the ponding of its cells.
    RouteReservoir(part.number);
    return;
  }
}

double routingclass::IrrigationFromReservoir(bool dated) const {
  if (!dated || !tables.withdrawal || !tables.maxirrigFromReservoirs) return 0.0;
  const int own = zoneTable.zoneIndex[tgCode];
  return 60.0 * timeStep * ConvertMmToM3s(tables.maxirrigFromReservoirs[own], OwnArea(), timeStep);
}

double routingclass::OwnArea() const {
  const zonerecord* zones = zoneTable.zoneRecords;
  return zones ? zones[0].rel * zones[zoneTable.zoneIndex[tgCode]].rel : 0.0;
}

void routingclass::RouteReservoir(int v) {
  SP_class& r = *reservoirs[static_cast<std::size_t>(v - 1)];
  const bool last = v == static_cast<int>(reservoirs.size());
  const bool dated = stepDate[1] > 0;
  const int own = zoneTable.zoneIndex[tgCode];
  const double area = OutletArea();
  const double dts = 60.0 * timeStep;
  double* forIrrigation = tables.maxirrigFromReservoirs;
  // Only the last reservoir pays, and only in dated steps: the passes charge nothing.
  const double irrigation = last ? IrrigationFromReservoir(dated) : 0.0;
  const double abstraction =
      last && dated ? dts * ConvertMmToM3s(stepAbstraction, area, timeStep) : 0.0;
  const double inflow = ConvertMmToM3s(tables.flowTable[own], area, timeStep);
  std::vector<double> values(static_cast<std::size_t>(tracerCount + 1), 0.0);
  for (int t = 1; t <= tracerCount; ++t)
    values[static_cast<std::size_t>(t)] = tables.concentration[t][own];
  // Only the last reservoir feeds the mode-8 abstractions, as it pays all others: the water of
  // one abstraction leaves one reservoir once.
  const std::span<AL_class* const> fed =
      last ? std::span<AL_class* const>(abstractionView) : std::span<AL_class* const>();
  r.Balance(timeStep, irrigation, abstraction, tables.subIntervalFlows, values.data(), inflow, fed,
            stepDate[0], stepDate[1], stepDate[2], stepDate[3]);
  // What leaves the reservoir after its balance carries its new concentrations.
  for (int t = 1; t <= tracerCount; ++t)
    values[static_cast<std::size_t>(t)] = r.state[static_cast<std::size_t>(t)];
  for (AL_class* al : fed) {
    if (al->mode != 8) continue;
    // Its flow [m3/s], as the receiving inflow channel converts it.
    const double flow = al->values[0];
    values[0] = flow;
    const int y = zoneCount + al->code;
    for (int s = 1; s <= subIntervals; ++s)
      tables.subIntervalFlows[s][y] = flow;
    tables.flowTable[y] = flow;
    SetSlotConcentrations(y, values.data());
    if (dated)
      al->StoreOutputRow(stepDate[0], stepDate[1], stepDate[2], stepDate[3], values.data());
  }

  // The reservoir smooths the step: its release is the outflow of every sub-interval.
  tables.flowTable[own] = ConvertM3sToMm(r.Qout, area, timeStep);
  for (int s = 1; s <= subIntervals; ++s)
    tables.subIntervalFlows[s][own] = tables.flowTable[own];
  SetSlotConcentrations(own, values.data());
  if (!dated) return;
  if (last && forIrrigation) {
    const double ownArea = OwnArea();
    forIrrigation[own] = ownArea > 0.0 ? ConvertM3sToMm(r.Volume() / dts, ownArea, timeStep) : 0.0;
    for (int t = 1; t <= tracerCount && tables.maxirrigFromReservoirsConcentration; ++t)
      tables.maxirrigFromReservoirsConcentration[t][own] = values[static_cast<std::size_t>(t)];
  }
  r.StoreOutputRow(stepDate[0], stepDate[1], stepDate[2], stepDate[3]);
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
    for (int t = 1; t <= tracerCount; ++t)
      tables.concentration[t][z] = tables.subIntervalConcentration[t][1][z];
  }

  // River infiltration booked by the soil model leaves the tributaries before the channel, no
  // more than each sub-interval carries: the soil took the water at the last step's flow, which
  // this step's may fall below. What the channel cannot give it owes, so that the water the
  // cells took is paid for once, from the next step's flow.
  if (dated && tables.riverLinks && !inflow) {
    auto takeOut = [&](int y) {
      riverlinkrecord& r = tables.riverLinks[y];
      const double area = SlotArea(y);
      const double asked = ConvertM3sToMm(r.infiltration + r.owed, area, timeStep); // [mm]
      // Summed before the take, so that a channel that gives all owes exactly nothing.
      double shortfall = 0.0;
      for (int s = 1; asked > 0.0 && s <= n; ++s)
        shortfall += asked - std::min(asked, std::max(0.0, sub[s][y]));
      r.infiltration = torrix::TakeFromSubIntervals(sub, n, y, asked);
      // Back to m3/s by the inverse of the conversion above, so that the debt returns as the
      // same depth (ConvertMmToM3s uses a rounded factor).
      r.owed = shortfall / n / ConvertM3sToMm(1.0, area, timeStep);
    };
    for (int c : joinedCodes[i])
      takeOut(zoneTable.zoneIndex[c]);
    takeOut(z);
  }

  if (joined) {
    const double w = joinedWeight[i];
    // The concentrations of the joined water first, from the subbasins' water.
    const std::vector<int> slots = tracerCount > 0 ? JoinedSlots(k) : std::vector<int>();
    for (int t = 1; t <= tracerCount; ++t)
      for (int s = 1; s <= n; ++s) {
        double water = 0.0, amount = 0.0;
        for (int y : slots) {
          const double q = tables.abfrel[0][y] / tables.abfrel[1][y] * sub[s][y];
          water += q;
          amount += q * tables.subIntervalConcentration[t][s][y];
        }
        tables.subIntervalConcentration[t][s][z] = water > 0.0 ? amount / water : 0.0;
      }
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
  // Observed or not, the water enters with its slot's concentrations.
  for (int t = 1; t <= tracerCount; ++t)
    for (int s = 1; s <= n; ++s)
      channelConc[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)] =
          tables.subIntervalConcentration[t][s][z];

  RouteChannel(k, channelFlow.data(), channelConcRows.data());

  // Each channel's outflow, from the area of its input to the outlet's.
  const double factor = inflow   ? params[i].area / catchmentArea * areaFactor
                        : joined ? areaFactor / tables.abfrel[0][own] * joinedWeight[i]
                                 : areaShare[i] / tables.abfrel[1][z];
  for (int s = 1; s <= n; ++s) {
    const auto si = static_cast<std::size_t>(s);
    const double x = factor * channelFlow[si];
    for (int t = 1; t <= tracerCount; ++t) {
      double& c = outletConc[static_cast<std::size_t>(t)][si];
      c = WeightedMean(c, channelConc[static_cast<std::size_t>(t)][si], outletFlow[si], x);
    }
    outletFlow[si] += x;
  }
}

void routingclass::SetSlotConcentrations(int slot, const double* values) {
  for (int t = 1; t <= tracerCount; ++t) {
    tables.concentration[t][slot] = values[t];
    for (int s = 1; s <= subIntervals; ++s)
      tables.subIntervalConcentration[t][s][slot] = values[t];
  }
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
      r.flows[0] = flow;
      for (int t = 1; t <= tracerCount && t < 10; ++t)
        r.flows[t] = tables.concentration[t][y];
      r.discharge = ConvertMmToM3s(flow, r.area, timeStep);
      r.velocity = channels[i].v[static_cast<std::size_t>(j)];
    };
    for (int c : joinedCodes[i])
      update(zoneTable.zoneIndex[c]);
    update(zoneTable.zoneIndex[channelCode[i]]);
  }
}
