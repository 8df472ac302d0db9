// The soil model's block of the state file written and read, with the check of the configuration
// it was written under and the date and start grids of the state.
#include "soil/statefilesoil.h"

#include "core/statefile.h"

#include <array>
#include <cstdlib>
#include <string>

namespace torrix {

namespace {

// Writes the soil block as text and reads it back in the same line order, one table of control
// lines serving both directions. ReadSoilStateBlock uses subbasin codes and control values as
// checks only, while flow-time records, date and grid records are taken into the model, so the
// model must be shaped and hold its configuration first. ReadSoilStateMoment walks the same layout
// by its counts and ends in the same ReadMoment. A change to the written lines therefore touches
// the writer and both readers.
struct ControlLine {
  const std::vector<double> SoilStateBlock::*values;
  // Ends the written line; the reader discards it, so its wording is not checked.
  const char* comment;
  // Names the value in the reader's messages and need not equal the member's name.
  const char* label;
};

// The order here is the order of the lines in the file. ReadSoilStateMoment passes over these six
// by a fixed number, so a new entry must raise that number too.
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

// Reads an integer and compares it with the configuration's.
void ExpectInt(StateFileReader& in, const char* label, int expected) {
  const int read = in.Int(label);
  if (read != expected) in.Mismatch(label, expected, read);
}

} // namespace

// One entry more than there are subbasins lets indices 1..Z be used directly: 3 subbasins give 4
// entries. The control arrays are left at 0 for the caller to fill; date and startGrids are not
// touched.
void SoilStateBlock::Shape(int subbasins, int tracerCount, const std::vector<int>& zoneCounts) {
  const auto n = static_cast<std::size_t>(subbasins + 1);
  for (auto* v : {&subbasinCode, &kelsqd, &kelsqi, &channelNetworkDensity, &kelsqlat,
                  &qbReductionFactor, &SnowRunoff_fraction})
    v->assign(n, 0.0);
  // Sets maxzeit, from which Subbasins() gets its result.
  ShapeZones(subbasins, tracerCount, zoneCounts);
}

void WriteSoilStateBlock(const SoilStateBlock& b, StateFileText& out) {
  const int z = b.Subbasins();
  out.Text("[unsatzon_model]\n");
  out.Format("%d (number of subasins)\n", z);
  // Codes are printed without decimals because they are read back as integers.
  for (int i = 1; i <= z; ++i)
    out.Format("%.0f\t", b.subbasinCode[static_cast<std::size_t>(i)]);
  out.Text("(code)\n");
  for (const ControlLine& line : kControlLines) {
    const std::vector<double>& values = b.*line.values;
    for (int i = 1; i <= z; ++i)
      out.Value(values[static_cast<std::size_t>(i)]);
    out.Format("%s\n", line.comment);
  }
  WriteFlowTimeState(b, out);
  out.Format("%ld %ld %ld %ld (year month day hour: the end of the step that the state belongs "
             "to)\n",
             b.date.year, b.date.month, b.date.day, b.date.hour);
  // The count is written even when it is 0, since ReadMoment expects it.
  out.Format("%zu (start-state grids written with the state: registry name, fingerprint, file)\n",
             b.startGrids.size());
  // The file name stands last because it is read as the rest of the line, whereas the two fields
  // before it are read as single words. The fingerprint is padded to 16 hexadecimal digits: 255
  // becomes 00000000000000ff.
  for (const StartStateRecord& r : b.startGrids)
    out.Format("%s %016llx %s\n", r.registryName.c_str(),
               static_cast<unsigned long long>(r.fingerprint), r.fileName.c_str());
  out.Text("\n");
}

namespace {

// The date of the state and the start-state grids written with it, the block's last lines.
void ReadMoment(StateFileReader& in, SoilStateBlock& model) {
  double year = 0.0;
  // TryDouble reports a missing number instead of stopping, which leaves room for a message that
  // explains what the missing date means.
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
  // Records from an earlier read must not mix with those of this file.
  model.startGrids.clear();
  for (int g = 0; g < grids; ++g) {
    StartStateRecord r;
    r.registryName = in.Word("start-state grid");
    const std::string hex = in.Word("fingerprint of a start-state grid");
    char* end = nullptr;
    r.fingerprint = std::strtoull(hex.c_str(), &end, 16);
    // strtoull leaves end at the first character it could not use: "1f" ends at the terminator and
    // gives 31, "1g" stops at the g and fails. An empty word would also end at a terminator, hence
    // the separate test.
    if (hex.empty() || *end != '\0')
      in.Fail("fingerprint of a start-state grid", "\"" + hex + "\" is no hexadecimal number");
    r.fileName = in.RestOfLine();
    model.startGrids.push_back(r);
  }
}

} // namespace

void ReadSoilStateBlock(StateFileReader& in, SoilStateBlock& model) {
  const int z = model.Subbasins();
  // Compared first, because the loops below run on the model's count and would read the wrong
  // fields if the file had another.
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
      // The stored value is only compared; the model keeps its configured one.
      if (!StateControlValueAgrees(stored, control)) in.Mismatch(line.label, control, stored);
    }
    in.DiscardLine();
  }
  // Leaves the reader on the line after the process count, where ReadMoment starts.
  ReadFlowTimeState(in, model);
  ReadMoment(in, model);
}

void ReadSoilStateMoment(StateFileReader& in, SoilStateBlock& model) {
  // The block's lines are passed over by their own counts: the values and control values are
  // neither taken nor compared.
  const int z = in.Int("number of subbasins");
  if (z < 0) in.Fail("number of subbasins", "a negative count");
  // 1 + 1 + 6 lines, the last figure being the size of kControlLines.
  for (int line = 0; line < 8; ++line) // the count's line, the codes and the control lines
    in.DiscardLine();
  const int tracers = in.Int("number of tracers");
  if (tracers < 0) in.Fail("number of tracers", "a negative count");
  in.DiscardLine();
  // Runs once more than the number of tracers, as number 0 is the water.
  for (int t = 0; t <= tracers; ++t) {
    in.DiscardLine();
    for (int i = 1; i <= z; ++i) {
      in.Int("actual zone");
      const int zones = in.Int("maxzeit of actual subbasin");
      if (zones < 0) in.Fail("maxzeit of actual subbasin", "a negative count");
      // With 3 zones this passes 2 * 3 + 3 = 9 lines: the rest of the zone line, six records and
      // two storage lines.
      for (int line = 0; line < 2 * zones + 3; ++line) // the zone line, QD, QI, QDd and QIi
        in.DiscardLine();
    }
  }
  // The process count is passed over without comparison.
  in.Int("number of processes");
  in.DiscardLine();
  ReadMoment(in, model);
}

} // namespace torrix
