#include "soil/statefilesoil.h"

#include "core/statefile.h"

#include <array>
#include <cstdlib>
#include <string>

namespace torrix {

namespace {

struct ControlLine {
  const std::vector<double> SoilStateBlock::*values;
  const char* comment;
  const char* label;
};

const std::array<ControlLine, 6> kControlLines = {{
    {&SoilStateBlock::kelsqd, "(kelsqd in min)", "m"},
    {&SoilStateBlock::kelsqi, "(kelsqi in min)", "kelsqi"},
    {&SoilStateBlock::channelNetworkDensity, "(drainage density)", "flussdichte"},
    {&SoilStateBlock::kelsqlat,
     "(inverse recession constant for baseflow [needed when using no groundwater model])",
     "kelsqlat"},
    {&SoilStateBlock::qbReductionFactor, "(max. baseflow [needed when using no groundwater model])",
     "Q0"},
    {&SoilStateBlock::SnowRunoff_fraction, "(surface runoff fraction of snowmelt)", "SR_Anteil"},
}};

const char* const kZoneComment[2] = {"(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)",
                                     "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)"};
const char* const kZoneLabel[2] = {"number of fields for zonal statistics QD",
                                   "number of fields for zonal statistics QI"};

void WriteRecord(const zonerecord& r, const char* comment, StateFileText& out) {
  out.Value(r.n).Value(r.sx).Value(r.zonenwert).Value(r.rel).Value(r.RelCellSum);
  out.Format("%s\n", comment);
}

void ReadRecord(StateFileReader& in, zonerecord& r, int which) {
  double* fields[5] = {&r.n, &r.sx, &r.zonenwert, &r.rel, &r.RelCellSum};
  for (int f = 0; f < 5; ++f) {
    if (!in.TryDouble(*fields[f])) in.Mismatch(kZoneLabel[which], 5.0, f);
  }
  in.DiscardLine();
}

// Reads an integer and compares it with the configuration's.
void ExpectInt(StateFileReader& in, const char* label, int expected) {
  const int read = in.Int(label);
  if (read != expected) in.Mismatch(label, expected, read);
}

} // namespace

void SoilStateBlock::Shape(int subbasins, int tracerCount, const std::vector<int>& zoneCounts) {
  const auto n = static_cast<std::size_t>(subbasins + 1);
  for (auto* v : {&subbasinCode, &kelsqd, &kelsqi, &channelNetworkDensity, &kelsqlat,
                  &qbReductionFactor, &SnowRunoff_fraction})
    v->assign(n, 0.0);
  tracers = tracerCount;
  maxzeit = zoneCounts;
  maxzeit.resize(n, 0);
  zones.assign(static_cast<std::size_t>(tracerCount + 1), std::vector<SoilStateZones>(n));
  for (auto& perTracer : zones)
    for (std::size_t i = 1; i < n; ++i) {
      perTracer[i].QD.assign(static_cast<std::size_t>(maxzeit[i] + 1), zonerecord{});
      perTracer[i].QI.assign(static_cast<std::size_t>(maxzeit[i] + 1), zonerecord{});
    }
}

void WriteSoilStateBlock(const SoilStateBlock& b, StateFileText& out) {
  const int z = b.Subbasins();
  out.Text("[unsatzon_model]\n");
  out.Format("%d (number of subasins)\n", z);
  for (int i = 1; i <= z; ++i)
    out.Format("%.0f\t", b.subbasinCode[static_cast<std::size_t>(i)]);
  out.Text("(code)\n");
  for (const ControlLine& line : kControlLines) {
    const std::vector<double>& values = b.*line.values;
    for (int i = 1; i <= z; ++i)
      out.Value(values[static_cast<std::size_t>(i)]);
    out.Format("%s\n", line.comment);
  }
  out.Format("%d (number of tracers)\n", b.tracers);
  for (int t = 0; t <= b.tracers; ++t) {
    out.Format("%d (0=runoff, 1...9 = tracers)\n", t);
    for (int i = 1; i <= z; ++i) {
      const auto si = static_cast<std::size_t>(i);
      const SoilStateZones& zi = b.zones[static_cast<std::size_t>(t)][si];
      out.Format("%d %d (zone %d and maxzeit)\n", i, b.maxzeit[si], i);
      for (int k = 1; k <= b.maxzeit[si]; ++k) {
        WriteRecord(zi.QD[static_cast<std::size_t>(k)], kZoneComment[0], out);
        WriteRecord(zi.QI[static_cast<std::size_t>(k)], kZoneComment[1], out);
      }
      out.Value(zi.QDd).Format("(QDd[%d][%d])\n", t, i);
      out.Value(zi.QIi).Format("(QIi[%d][%d])\n", t, i);
    }
  }
  out.Format("%d (number of processes that wrote the state files)\n", b.processCount);
  out.Format("%ld %ld %ld %ld (year month day hour: the end of the step that the state belongs "
             "to)\n",
             b.date.year, b.date.month, b.date.day, b.date.hour);
  out.Format("%zu (start-state grids written with the state: registry name, fingerprint, file)\n",
             b.startGrids.size());
  for (const StartStateRecord& r : b.startGrids)
    out.Format("%s %016llx %s\n", r.registryName.c_str(),
               static_cast<unsigned long long>(r.fingerprint), r.fileName.c_str());
  out.Text("\n");
}

namespace {

// The date of the state and the start-state grids written with it, the block's last lines.
void ReadMoment(StateFileReader& in, SoilStateBlock& model) {
  double year = 0.0;
  if (!in.TryDouble(year))
    in.Fail("date of the state",
            "the file records no date of its state (a file written before the date was "
            "recorded, or cut short): no run can tell which step it continues; write the state "
            "anew with this version, or start without the state (read control parameter 0)");
  model.date.year = static_cast<long>(year);
  model.date.month = in.Int("month of the state");
  model.date.day = in.Int("day of the state");
  model.date.hour = in.Int("hour of the state");
  in.DiscardLine();
  const int grids = in.Int("number of start-state grids");
  if (grids < 0) in.Fail("number of start-state grids", "a negative count");
  in.DiscardLine();
  model.startGrids.clear();
  for (int g = 0; g < grids; ++g) {
    StartStateRecord r;
    r.registryName = in.Word("start-state grid");
    const std::string hex = in.Word("fingerprint of a start-state grid");
    char* end = nullptr;
    r.fingerprint = std::strtoull(hex.c_str(), &end, 16);
    if (hex.empty() || *end != '\0')
      in.Fail("fingerprint of a start-state grid", "\"" + hex + "\" is no hexadecimal number");
    r.fileName = in.RestOfLine();
    model.startGrids.push_back(r);
  }
}

} // namespace

void ReadSoilStateBlock(StateFileReader& in, SoilStateBlock& model) {
  const int z = model.Subbasins();
  ExpectInt(in, "number of subbasins", z);
  in.DiscardLine();
  for (int i = 1; i <= z; ++i) {
    const int code = in.Int("subbasin code");
    const double control = model.subbasinCode[static_cast<std::size_t>(i)];
    if (static_cast<double>(code) != control) in.Mismatch("subbasin code", control, code);
  }
  in.DiscardLine();
  for (const ControlLine& line : kControlLines) {
    const std::vector<double>& values = model.*line.values;
    for (int i = 1; i <= z; ++i) {
      const double stored = in.Double(line.label);
      const double control = values[static_cast<std::size_t>(i)];
      if (!StateControlValueAgrees(stored, control)) in.Mismatch(line.label, control, stored);
    }
    in.DiscardLine();
  }
  ExpectInt(in, "number of tracers", model.tracers);
  in.DiscardLine();
  for (int t = 0; t <= model.tracers; ++t) {
    ExpectInt(in, "actual tracers(0=runoff)", t);
    in.DiscardLine();
    for (int i = 1; i <= z; ++i) {
      const auto si = static_cast<std::size_t>(i);
      SoilStateZones& zi = model.zones[static_cast<std::size_t>(t)][si];
      ExpectInt(in, "actual zone", i);
      ExpectInt(in, "maxzeit of actual subbasin", model.maxzeit[si]);
      in.DiscardLine();
      for (int k = 1; k <= model.maxzeit[si]; ++k) {
        ReadRecord(in, zi.QD[static_cast<std::size_t>(k)], 0);
        ReadRecord(in, zi.QI[static_cast<std::size_t>(k)], 1);
      }
      zi.QDd = in.Double("QDd");
      in.DiscardLine();
      zi.QIi = in.Double("QIi");
      in.DiscardLine();
    }
  }
  const int writers = in.Int("number of processes");
  if (writers != model.processCount) {
    in.Fail("number of processes",
            "the state files were written by " + std::to_string(writers) +
                " processes and this run has " + std::to_string(model.processCount) +
                "; the flow-time zones of a state file hold the runoff of the cells that its "
                "process computed, and another number of processes shares the cells out "
                "otherwise: run with " +
                std::to_string(writers) +
                " processes, or start without the state (read control parameter 0)");
  }
  in.DiscardLine();
  ReadMoment(in, model);
}

void ReadSoilStateMoment(StateFileReader& in, SoilStateBlock& model) {
  // The block's lines are passed over by their own counts: the values and control values are
  // neither taken nor compared.
  const int z = in.Int("number of subbasins");
  if (z < 0) in.Fail("number of subbasins", "a negative count");
  for (int line = 0; line < 8; ++line) // the count's line, the codes and the control lines
    in.DiscardLine();
  const int tracers = in.Int("number of tracers");
  if (tracers < 0) in.Fail("number of tracers", "a negative count");
  in.DiscardLine();
  for (int t = 0; t <= tracers; ++t) {
    in.DiscardLine();
    for (int i = 1; i <= z; ++i) {
      in.Int("actual zone");
      const int zones = in.Int("maxzeit of actual subbasin");
      if (zones < 0) in.Fail("maxzeit of actual subbasin", "a negative count");
      for (int line = 0; line < 2 * zones + 3; ++line) // the zone line, QD, QI, QDd and QIi
        in.DiscardLine();
    }
  }
  in.Int("number of processes");
  in.DiscardLine();
  ReadMoment(in, model);
}

} // namespace torrix
