// The routing's block "[routing_model]" of the state file (core/statefile.h): the state of
// every channel of every routing element, in element order, so that a run continued from it
// routes as the run that did not stop.
//
//   [routing_model]
//   per routing element:
//     "<code> (routing subbasin with tributaries <OL codes>"       (the parenthesis stays open)
//     per channel k = 1..channels (OL, SUMTRIB, ZL):
//       per t = 0..T (0 the water, 1..T the tracers):
//         "t j (tracer/flow index and tributary subbasin)"  j the subbasin index of the
//           channel's code (an inflow channel: subbasins + its number, "... and external
//           inflow")
//         the translation buffer's water (t = 0) or concentrations of tracer t, positions
//           1..M, ten values a line, a line end after the last
//       per lane m = 0..sub-channels + 1: its main-channel outflows of sub-intervals 0..n, its
//         flood-plain outflows, then "<qvzuq> <last position>" (each line ended by a comment);
//         then per tracer t = 1..T the concentrations of the two outflows, sub-intervals 0..n,
//         "(wqtab[local tributary k].QausMainConc[subchannel m][tracer t][0..n])" and
//         "... .QausFloodConc[...]"
//       when the routing holds the river-link records (core/subbasintables.h) and k is no
//       inflow, per subbasin index j the channel feeds (its joined tributaries in list order,
//       then its own code): "<flows[0]> .. <flows[T]> (riverflow_table[j].flow_mm[T + 1])",
//       then "<discharge> <velocity> (riverflow_table[j].flowm3s/speed" (the parenthesis stays
//       open)
//     "<count> (number of reservoirs)", then per reservoir r its volume [m3] and the
//       concentrations of its T tracers, then "(reservoir <r>)"
//     <empty line> <empty line>
//   <empty line>
//
// The channels keep the two storages apart (routing/channel_step.h), so each lane's outflow is
// written as its main-channel and flood-plain parts, with the last buffer position that holds
// water; together with the buffer they are the whole state of a channel, and so are the
// concentrations of both for the tracers (a tracer's buffer alone would restart every lane at
// the concentration of the set-up). Values are written to be read back as the same doubles.
// Without tracers the block holds the water alone. The records are
// what the soil model's river cells read in the first step of a continued run, before the
// routing has run; every slot a channel feeds is kept, so a joined tributary's record is not
// left to the set-up's guess.
//
// Reading mirrors writing and checks, with a position p that starts at 1 and counts the index
// lines (+1), the lanes (+2, and +2 per tracer) and the river-link records (+2): the routing
// subbasin code ("subbasin code", position 1), each index line's tracer number ("tracer code",
// t = 0..T in order: a block written with another number of tracers stops there) and subbasin
// index ("tributary index") and the reservoir count ("reservoir code", position p + 1): "FATAL:
// error reading <what> in file <name> (position <p>, line <n>)", code 71. A block written under
// other channel parameters (another buffer length or sub-channel count) is caught by the next
// index line that does not hold the expected numbers; every other value that is missing or corrupt,
// and a negative reservoir volume, stops the run with its name and line (core/statefile.h).
#pragma once

namespace torrix {
class StateFileText;
class StateFileReader;
} // namespace torrix
