// The flow-time records and linear storages of a state-file block written and read, and taken
// from or handed back to the running tables.
#include "soil/statefilezones.h"

#include "core/statefile.h"

#include <string>
#include <utility>

namespace torrix {

namespace {

// Carries runoff still under way between the running tables, a FlowTimeState and the text of a
// state file. On the way out StoreFlowTimeState copies the tables into the state and
// WriteFlowTimeState prints it; on the way back ReadFlowTimeState fills the state and
// TakeFlowTimeState copies it into the tables. ShapeZones has to come first, since the others take
// their tracer and subbasin bounds from the shape it sets. In the two arrays here index 0 stands
// for QD and 1 for QI.
const char* const kZoneComment[2] = {"(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)",
                                     "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)"};
const char* const kZoneLabel[2] = {"number of fields for zonal statistics QD",
                                   "number of fields for zonal statistics QI"};

// The five fields must keep the order of the pointer list in ReadRecord.
void WriteRecord(const zonerecord& r, const char* comment, StateFileText& out) {
  out.Value(r.n).Value(r.sx).Value(r.zonenwert).Value(r.rel).Value(r.RelCellSum);
  out.Format("%s\n", comment);
}

void ReadRecord(StateFileReader& in, zonerecord& r, int which) {
  double* fields[5] = {&r.n, &r.sx, &r.zonenwert, &r.rel, &r.RelCellSum};
  for (int f = 0; f < 5; ++f) {
    // The loop index is also the number of fields already read: a line with only three numbers
    // fails at f = 3 and is reported as 5 expected, 3 found.
    if (!in.TryDouble(*fields[f])) in.Mismatch(kZoneLabel[which], 5.0, f);
  }
  in.DiscardLine();
}

// Reads an integer and compares it with the configuration's.
void ExpectSame(StateFileReader& in, const char* label, int expected) {
  const int read = in.Int(label);
  if (read != expected) in.Mismatch(label, expected, read);
}

} // namespace

void FlowTimeState::ShapeZones(int subbasins, int tracerCount, const std::vector<int>& zoneCounts) {
  const auto n = static_cast<std::size_t>(subbasins + 1);
  tracers = tracerCount;
  maxzeit = zoneCounts;
  // Pads missing zone counts with 0 and cuts surplus ones, and so fixes Subbasins() at the
  // requested number.
  maxzeit.resize(n, 0);
  // Two tracers and 3 subbasins give 3 rows of 4 entries. Earlier records and storage outflows are
  // dropped.
  zones.assign(static_cast<std::size_t>(tracerCount + 1), std::vector<FlowTimeStateZones>(n));
  for (auto& perTracer : zones)
    for (std::size_t i = 1; i < n; ++i) {
      // One record more than there are zones, so that k = 1..maxzeit indexes directly; a subbasin
      // with no zones still has record 0.
      perTracer[i].QD.assign(static_cast<std::size_t>(maxzeit[i] + 1), zonerecord{});
      perTracer[i].QI.assign(static_cast<std::size_t>(maxzeit[i] + 1), zonerecord{});
    }
}

void WriteFlowTimeState(const FlowTimeState& b, StateFileText& out) {
  const int z = b.Subbasins();
  out.Format("%d (number of tracers)\n", b.tracers);
  for (int t = 0; t <= b.tracers; ++t) {
    // Tracer and zone numbers follow from the position, but writing them lets the reader notice
    // lines that are out of step.
    out.Format("%d (0=runoff, 1...9 = tracers)\n", t);
    for (int i = 1; i <= z; ++i) {
      const auto si = static_cast<std::size_t>(i);
      const FlowTimeStateZones& zi = b.zones[static_cast<std::size_t>(t)][si];
      out.Format("%d %d (zone %d and maxzeit)\n", i, b.maxzeit[si], i);
      for (int k = 1; k <= b.maxzeit[si]; ++k) {
        // QD and QI lines alternate zone by zone, and the reader relies on that.
        WriteRecord(zi.QD[static_cast<std::size_t>(k)], kZoneComment[0], out);
        WriteRecord(zi.QI[static_cast<std::size_t>(k)], kZoneComment[1], out);
      }
      out.Value(zi.QDd).Format("(QDd[%d][%d])\n", t, i);
      out.Value(zi.QIi).Format("(QIi[%d][%d])\n", t, i);
    }
  }
  out.Format("%d (number of processes that wrote the state files)\n", b.processCount);
}

void ReadFlowTimeState(StateFileReader& in, FlowTimeState& model) {
  const int z = model.Subbasins();
  // The model's own counts bound the loops below, so each count in the file is checked before the
  // lines it governs are read.
  ExpectSame(in, "number of tracers", model.tracers);
  in.DiscardLine();
  for (int t = 0; t <= model.tracers; ++t) {
    ExpectSame(in, "actual tracers(0=runoff)", t);
    in.DiscardLine();
    for (int i = 1; i <= z; ++i) {
      const auto si = static_cast<std::size_t>(i);
      FlowTimeStateZones& zi = model.zones[static_cast<std::size_t>(t)][si];
      ExpectSame(in, "actual zone", i);
      // The record arrays were sized for this zone count; another count would shift the lines that
      // follow.
      ExpectSame(in, "maxzeit of actual subbasin", model.maxzeit[si]);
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
  // Uses Fail rather than Mismatch so that the message can give the reason and the way out. Files
  // written by 4 processes stop a run with 2 here.
  if (writers != model.processCount) {
    in.Fail("number of processes",
            "the state files were written by " + std::to_string(writers) +
                " processes and this run has " + std::to_string(model.processCount) +
                "; each state file belongs to the process that wrote it (process 0's holds the "
                "runoff of every cell on its way to the outlets), and another number of "
                "processes shares the cells out otherwise: run with " +
                std::to_string(writers) +
                " processes, or start without the state (read control parameter 0)");
  }
  // Process 0 holds the runoff of every cell on its way to the outlets. The file of another
  // process that holds some was written when each process kept its own cells' runoff: taken
  // here it would be lost without a word.
  if (model.processNumber != 0)
    for (int t = 0; t <= model.tracers; ++t)
      for (int i = 1; i <= z; ++i) {
        const FlowTimeStateZones& zi =
            model.zones[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
        // Starts at record 1, since record 0 does not come from the file.
        for (const std::vector<zonerecord>* records : {&zi.QD, &zi.QI})
          for (std::size_t k = 1; k < records->size(); ++k) {
            const zonerecord& r = (*records)[k];
            // A record counts as empty when these three fields are exactly 0; zonenwert and rel
            // are not considered.
            if (r.n == 0.0 && r.sx == 0.0 && r.RelCellSum == 0.0) continue;
            in.Fail("flow-time zones",
                    "the file of process " + std::to_string(model.processNumber) +
                        " holds runoff on its way to the outlet of subbasin index " +
                        std::to_string(i) + " (flow-time zone " + std::to_string(k) +
                        "), as a program that kept each process's runoff in its own file wrote "
                        "it; this program keeps all of it in process 0's file and would lose "
                        "it: continue the run with the program that wrote the files, or start "
                        "without the state (read control parameter 0)");
          }
      }
  // Takes the rest of the process-count line, so that the caller goes on with the line after it.
  in.DiscardLine();
}

void StoreFlowTimeState(FlowTimeState& state, const FlowTimeTable& QD, const FlowTimeTable& QI,
                        double* const* QDd, double* const* QIi, int rows) {
  const int S = state.Subbasins();
  for (int t = 0; t <= state.tracers; ++t) {
    const auto st = static_cast<std::size_t>(t);
    for (int i = 1; i <= S; ++i) {
      const auto si = static_cast<std::size_t>(i);
      FlowTimeStateZones& z = state.zones[st][si];
      // The assignments below take over the table's length, so the shaped length is kept here and
      // restored by resize. With 4 records in the state, a table of 6 is cut to its first 4 and a
      // table of 2 is filled up with fresh records.
      const std::size_t size = z.QD.size();
      // A tracer or subbasin the table lacks leaves the state's present records in place.
      if (st < QD.size() && si < QD[st].size()) z.QD = QD[st][si];
      if (st < QI.size() && si < QI[st].size()) z.QI = QI[st][si];
      z.QD.resize(size);
      z.QI.resize(size);
      // The storage arrays may be null or have fewer rows than there are tracers; the state then
      // keeps its value.
      if (QDd && t < rows) z.QDd = QDd[t][i];
      if (QIi && t < rows) z.QIi = QIi[t][i];
    }
  }
}

void TakeFlowTimeState(const FlowTimeState& state, FlowTimeTable& QD, FlowTimeTable& QI,
                       double* const* QDd, double* const* QIi, int rows) {
  const int S = state.Subbasins();
  for (int t = 0; t <= state.tracers; ++t) {
    const auto st = static_cast<std::size_t>(t);
    for (int i = 1; i <= S; ++i) {
      const auto si = static_cast<std::size_t>(i);
      const FlowTimeStateZones& z = state.zones[st][si];
      // Handles QD and QI alike through pointers. Copying stops at the shorter array: 5 records in
      // the state and 4 in the table copy k = 1..3. The table is never resized, and its records
      // beyond the state's keep their values.
      for (auto [table, from] : {std::pair{&QD, &z.QD}, std::pair{&QI, &z.QI}})
        if (st < table->size() && si < (*table)[st].size())
          for (std::size_t k = 1; k < from->size() && k < (*table)[st][si].size(); ++k)
            (*table)[st][si][k] = (*from)[k];
      // The same limits as in StoreFlowTimeState, so rows that were not stored are not overwritten
      // either.
      if (QDd && t < rows) QDd[t][i] = z.QDd;
      if (QIi && t < rows) QIi[t][i] = z.QIi;
    }
  }
}

} // namespace torrix
