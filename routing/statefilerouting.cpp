// The channel storages of every routing element written to and read from the state file, and
// the routing module's state file as a whole.
#include "routing/statefilerouting.h"

#include "core/diagstream.h"
#include "core/gridfile.h"
#include "core/statefile.h"
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "routing/lake/lakeelement.h"
#include "routing/reservoir/reservoir.h"
#include "routing/routingelement.h"

#include <string>
#include <vector>

namespace {

// Saves the routing's state as one text block and restores it, so that a later run can go on from
// it. WriteStorageFile collects the text of every routing element through WriteStorage;
// ReadStorageFile finds the block and lets the elements read it in the same order through
// ReadStorage. Within an element come the channels, each with its translation buffers, lanes and
// river-link records, and then the reservoirs. The sequence of values is the format, so a change
// to one side needs the same change on the other.
constexpr const char* kBlockName = "routing_model";
constexpr const char* kNamelessFile = "storage.ftz";

// The slot of channel k: the subbasin index of its code; an inflow channel's is the number of
// subbasins plus its inflow number.
int SlotIndex(const routingclass& e, int k, const int* zoneSlots, int maxSlotCode) {
  if (k > e.olCount + e.sumtribCount) return e.InflowSlot(k - e.olCount - e.sumtribCount);
  const int code = e.channelCode[static_cast<std::size_t>(k)];
  // A missing table or a code outside 0 to maxSlotCode gives slot 0 instead of an access outside
  // the table.
  if (!zoneSlots || code < 0 || code > maxSlotCode) return 0;
  return zoneSlots[code];
}

// A lane's values of one storage, sub-intervals 0..n.
std::size_t LaneStart(const torrix::ChannelState& s, int m) {
  // With n = 4 a lane takes 5 values, so lane 2 starts at index 10.
  return static_cast<std::size_t>(m) * static_cast<std::size_t>(s.n + 1);
}

// The subbasin indices whose river-link records channel k (no inflow) sets: its joined
// tributaries in list order, then its own code (routingclass::SetRiverflowTable).
std::vector<int> LinkSlots(const routingclass& e, int k, const int* zoneSlots, int maxSlotCode) {
  // Writer and reader both take their record order from this list, so its order is part of the
  // file format.
  std::vector<int> slots;
  for (int c : e.joinedCodes[static_cast<std::size_t>(k)])
    slots.push_back(zoneSlots && c >= 0 && c <= maxSlotCode ? zoneSlots[c] : 0);
  slots.push_back(SlotIndex(e, k, zoneSlots, maxSlotCode));
  return slots;
}

// The lane count follows from the size of the storage: 15 values with n = 4 make 3 lanes. The test
// keeps n = -1 from dividing by zero.
int Lanes(const torrix::ChannelState& s) {
  return s.n + 1 > 0 ? static_cast<int>(s.QausMain.size()) / (s.n + 1) : 0;
}

// Logs the place and throws, so callers need no return path. The position is ReadStorage's own
// running count of entries; the line number comes from the reader.
[[noreturn]] void ElementFail(torrix::StateFileReader& in, const std::string& fileName,
                              const char* what, int position) {
  in.Log() << "FATAL: error reading " << what << " in file " << fileName << " (position "
           << position << ", line " << in.Line() << ")"
           << "[end-entry]";
  throw torrix::kStateFileContentCode;
}

} // namespace

// The texts in parentheses are labels for people. ReadStorage drops them with the rest of their
// line, so a label has to come after the last number of its line.
void routingclass::WriteStorage(torrix::StateFileText& out, const int* zoneSlots, int maxSlotCode) {
  out.Format("%d (routing subbasin with tributaries", tgCode);
  for (int k = 1; k <= olCount; ++k)
    out.Format(" %d", channelCode[static_cast<std::size_t>(k)]);
  out.Text("\n");
  for (int k = 1; k <= Channels(); ++k) {
    const torrix::ChannelState& s = states[static_cast<std::size_t>(k)];
    const bool inflow = k > olCount + sumtribCount;
    const std::size_t m = s.history.size();
    // Index 0 is the water itself, and the indices from 1 are the tracers' concentrations in the
    // same buffer layout.
    for (int t = 0; t <= s.tracers; ++t) {
      out.Format(inflow ? "%d %d (tracer/flow index and external inflow)\n"
                        : "%d %d (tracer/flow index and tributary subbasin)\n",
                 t, SlotIndex(*this, k, zoneSlots, maxSlotCode));
      const std::vector<double>& buffer =
          t == 0 ? s.history : s.historyConc[static_cast<std::size_t>(t)];
      // Entry 0 of the buffer is not saved. A buffer of 13 entries gives 12 values, ten on the
      // first line and two on the second; the reader takes them one by one across line ends, so no
      // label may stand among them.
      for (std::size_t p = 1; p < m; ++p)
        out.Value(buffer[p], p % 10 == 0 ? "\n" : " ");
      out.Text("\n");
    }
    for (int lane = 0; lane < Lanes(s); ++lane) {
      const std::size_t start = LaneStart(s, lane);
      for (int sub = 0; sub <= s.n; ++sub)
        out.Value(s.QausMain[start + static_cast<std::size_t>(sub)]);
      out.Format("(wqtab[local tributary %d].QausMain[subchannel %d][0..%d])\n", k, lane, s.n);
      for (int sub = 0; sub <= s.n; ++sub)
        out.Value(s.QausFlood[start + static_cast<std::size_t>(sub)]);
      out.Format("(wqtab[local tributary %d].QausFlood[subchannel %d][0..%d])\n", k, lane, s.n);
      const auto l = static_cast<std::size_t>(lane);
      out.Value(s.qvzuq[l])
          .Format("%d (wqtab[local tributary %d].qvzuq/lastPos[subchannel %d])\n", s.lastPos[l], k,
                  lane);
      for (int t = 1; t <= s.tracers; ++t) {
        const auto ti = static_cast<std::size_t>(t);
        for (int sub = 0; sub <= s.n; ++sub)
          out.Value(s.QausMainConc[ti][start + static_cast<std::size_t>(sub)]);
        out.Format("(wqtab[local tributary %d].QausMainConc[subchannel %d][tracer %d][0..%d])\n", k,
                   lane, t, s.n);
        for (int sub = 0; sub <= s.n; ++sub)
          out.Value(s.QausFloodConc[ti][start + static_cast<std::size_t>(sub)]);
        out.Format("(wqtab[local tributary %d].QausFloodConc[subchannel %d][tracer %d][0..%d])\n",
                   k, lane, t, s.n);
      }
    }
    // ReadStorage skips the records by the same test, and no count in the file tells whether they
    // are there. The run that reads must therefore have river links exactly when the run that
    // wrote had them.
    if (!tables.riverLinks || inflow) continue;
    for (int j : LinkSlots(*this, k, zoneSlots, maxSlotCode)) {
      const riverlinkrecord& r = tables.riverLinks[j];
      for (int t = 0; t <= LinkTracers(); ++t)
        out.Value(r.flows[t]);
      out.Format("(riverflow_table[%d].flow_mm[%d])\n", j, LinkTracers() + 1);
      // What the channel owes its cells is state too: a restart pays it as the run that did not
      // stop. A file written before it was kept ends the line after the velocity.
      out.Value(r.discharge)
          .Value(r.velocity)
          .Value(r.owed)
          .Format("(riverflow_table[%d].flowm3s/speed/owed\n", j);
    }
  }
  // The states go out by reservoir number, while ReadStorage follows the parts list, so the
  // reservoirs and lakes in that list have to stand in number order.
  out.Format("%d (number of reservoirs)\n", static_cast<int>(reservoirs.size()));
  for (std::size_t v = 0; v < reservoirs.size(); ++v) {
    for (double value : reservoirs[v]->state)
      out.Value(value);
    out.Format(" (reservoir %d)\n", static_cast<int>(v + 1));
  }
  out.Text("\n\n");
}

// Overwrites the storages in place. Their sizes come from the element's set-up and not from the
// file, so channels, tracers and lanes must be set up as they were for writing. An error throws
// midway and leaves the element partly read.
void routingclass::ReadStorage(torrix::StateFileReader& in, const std::string& fileName,
                               const int* zoneSlots, int maxSlotCode) {
  int p = 1;
  if (in.Int("routing subbasin code") != tgCode) ElementFail(in, fileName, "subbasin code", p);
  in.DiscardLine();
  for (int k = 1; k <= Channels(); ++k) {
    torrix::ChannelState& s = states[static_cast<std::size_t>(k)];
    for (int t = 0; t <= s.tracers; ++t) {
      ++p;
      // The tracer index and the slot head every buffer, so a file from a run with other tracers
      // or tributaries is caught here before its numbers land in the wrong channel.
      if (in.Int("tracer code") != t) ElementFail(in, fileName, "tracer code", p);
      if (in.Int("tributary index") != SlotIndex(*this, k, zoneSlots, maxSlotCode))
        ElementFail(in, fileName, "tributary index", p);
      in.DiscardLine();
      std::vector<double>& buffer = t == 0 ? s.history : s.historyConc[static_cast<std::size_t>(t)];
      for (std::size_t q = 1; q < buffer.size(); ++q)
        buffer[q] = in.Double(t == 0 ? "translation buffer" : "translation buffer concentration");
    }
    for (int lane = 0; lane < Lanes(s); ++lane) {
      const std::size_t start = LaneStart(s, lane);
      for (int sub = 0; sub <= s.n; ++sub)
        s.QausMain[start + static_cast<std::size_t>(sub)] = in.Double("main-channel outflow");
      in.DiscardLine();
      for (int sub = 0; sub <= s.n; ++sub)
        s.QausFlood[start + static_cast<std::size_t>(sub)] = in.Double("flood-plain outflow");
      in.DiscardLine();
      const auto l = static_cast<std::size_t>(lane);
      s.qvzuq[l] = in.Double("qvzuq");
      const int last = in.Int("last position");
      // The position is an index into the translation buffer: with 13 entries, 0 to 12 are valid.
      // The negative case is tested first because the cast would turn it into a huge number.
      if (last < 0 || static_cast<std::size_t>(last) >= s.history.size())
        in.Fail("last position", "the position " + std::to_string(last) +
                                     " lies outside the translation buffer of channel " +
                                     std::to_string(k));
      s.lastPos[l] = last;
      in.DiscardLine();
      p += 2;
      for (int t = 1; t <= s.tracers; ++t) {
        const auto ti = static_cast<std::size_t>(t);
        for (int sub = 0; sub <= s.n; ++sub)
          s.QausMainConc[ti][start + static_cast<std::size_t>(sub)] =
              in.Double("main-channel concentration");
        in.DiscardLine();
        for (int sub = 0; sub <= s.n; ++sub)
          s.QausFloodConc[ti][start + static_cast<std::size_t>(sub)] =
              in.Double("flood-plain concentration");
        in.DiscardLine();
        p += 2;
      }
    }
    if (!tables.riverLinks || k > olCount + sumtribCount) continue;
    for (int j : LinkSlots(*this, k, zoneSlots, maxSlotCode)) {
      riverlinkrecord& r = tables.riverLinks[j];
      for (int t = 0; t <= LinkTracers(); ++t)
        r.flows[t] = in.Double(t == 0 ? "river-link flow" : "river-link concentration");
      in.DiscardLine();
      r.discharge = in.Double("river-link discharge");
      r.velocity = in.Double("river-link velocity");
      // If the line ends after the velocity, no number is found and the channel starts without
      // debt.
      double owed = 0.0;
      r.owed = in.TryDouble(owed) ? owed : 0.0;
      // RouteChannelToOutlet asks the channel for infiltration plus debt. A debt of -0.1 would cut
      // an infiltration of 0.3 to 0.2, and part of the water the cells took would never be paid.
      if (r.owed < 0.0)
        in.Fail("river-link debt", "the channel of record " + std::to_string(j) + " owes " +
                                       torrix::RoundTripText(r.owed) + " m3/s, less than nothing");
      in.DiscardLine();
      p += 2;
    }
  }
  // The count is checked before any state is read, since each reservoir takes as many values as
  // its own state vector holds.
  if (in.Int("reservoir count") != static_cast<int>(reservoirs.size()))
    ElementFail(in, fileName, "reservoir code", p + 1);
  in.DiscardLine();
  for (const torrix::ElementPart& part : parts) {
    // Channels are also parts but were read above. Reservoirs and lakes share one vector, and part
    // numbers count from 1.
    if (torrix::StageOf(part.kind) != torrix::ElementStage::atOutlet) continue;
    SP_class& reservoir = *reservoirs[static_cast<std::size_t>(part.number - 1)];
    for (double& value : reservoir.state)
      value = in.Double("reservoir state");
    // Entry 0 is the volume; the entries from 1 are the tracer concentrations and are not tested
    // here.
    if (reservoir.state[0] < 0.0)
      in.Fail("reservoir state",
              "the volume of reservoir " + std::to_string(reservoir.code) + " is negative");
    in.DiscardLine();
    // The ponds of the soil model's start state are those before the routing's last step; a
    // lake's level after it is that of the volume read here.
    if (part.kind == torrix::ElementKind::lake) LakeOf(part).LevelToPondingGrid(reservoir.Volume());
  }
}

void abflussmodellklasse::ReadStorageFile(const char* fileName, int readControl) {
  // Switched off (every process but 0 in the distributed build), the routing has no block.
  if (flowControl <= 0) return;
  // Without a name nothing is read, and WriteStorageFile falls back to its fixed file name.
  if (!fileName) {
    stateFileNamed = false;
    stateFileName.clear();
    return;
  }
  stateFileNamed = true;
  stateFileName = fileName;
  // With these values the name is only kept for writing, and the storages stay as the set-up left
  // them. Any other value goes on to read the file.
  if (readControl == 0 || readControl == 2 || readControl == 4) return;
  std::string path = stateFileName;
  ExpandFileName(gridFiles.InitialStateDirectory, path);
  torrix::StateFileReader in(*log, "routing");
  if (!in.Open(path)) {
    *log << "FATAL: error opening storage content file " << path << "[end-entry]";
    throw torrix::kStateFileMissingCode;
  }
  if (!in.FindBlock(kBlockName)) {
    *log << "FATAL: error looking for the section " << kBlockName << " in " << path
         << "[end-entry]";
    throw torrix::kStateFileContentCode;
  }
  // The block holds no element count. The elements must come in the order in which they were
  // written, which each one checks by its subbasin code.
  for (auto& element : routingElements)
    element->ReadStorage(in, path, zoneTable.zoneIndex, zoneTable.maxZoneCode);
}

// The name is expanded with the output directory, where reading uses the initial-state directory.
// The whole block is built in memory before the file is written.
void abflussmodellklasse::WriteStorageFile() {
  std::string path = stateFileNamed ? stateFileName : std::string(kNamelessFile);
  ExpandFileName(gridFiles.DefaultOutputDirectory, path);
  torrix::StateFileText text;
  text.Format("[%s]\n", kBlockName);
  for (auto& element : routingElements)
    element->WriteStorage(text, zoneTable.zoneIndex, zoneTable.maxZoneCode);
  text.Text("\n");
  torrix::WriteStateFileBlock(*log, path, text.Str(), false, "the routing");
}
