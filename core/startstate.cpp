// The start-state grids: which names belong to the start state, the fingerprints of the files a
// run wrote, and the checks that a continued run reads finite grids of the state file's moment.
#include "core/startstate.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridfile.h"
#include "core/gridfileio.h"
#include "core/gridtable.h"
#include "core/modelobject.h"
#include "core/procexchange.h"
#include "core/statefile.h"
#include "core/stringtools.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

namespace torrix {

bool IsStartStateGrid(std::string_view name) {
  // The soil model's stacks and grids with the irrigation running on its fields, the water on
  // the surface that the surface routing leaves for the soil model's next step and its
  // velocities (the next run's first guesses), the silting-up module's state of the sealing,
  // the snow model's storages and its glaciers' firn, mass balances and pack, and
  // interception's bucket of every land-use layer ("interception_storage<k>").
  static constexpr std::array<std::string_view, 32> kNames = {
      "theta",
      "geodetic_heads",
      "hydraulic_heads",
      "Soil_Temperature_Stack",
      "T_Lower_Boundary_Condition",
      "groundwater_distance",
      "groundwater_level",
      "Theta_in_GWLEVEL",
      "baseflow",
      "ponding_storage",
      "irrigation_amounts",
      "SurfStorSiltingUp",
      "SiltingUpDisposition",
      "RainPause",
      "KineticEnergy",
      "TimeSinceLastSoilTillage",
      "SurfaceRoutingVelocity",
      "snowstorage_solid",
      "snowstorage_liquid",
      "snow_storage_total",
      "days_snow",
      "snow_age",
      "snowtemp",
      "surftemp",
      "firn_WE_stack",
      "GlacierMassBalance",
      "OldGlacierMassBalance",
      "SolidSnowStorage_onGlacier",
      "LiquidSnowStorage_onGlacier",
      "TotalSnowStorage_onGlacier",
      "snowtemp_onGlacier",
      "surftemp_onGlacier",
  };
  for (std::string_view known : kNames)
    if (name == known) return true;
  // Families numbered by layer: interception's bucket of every land-use layer, and the
  // groundwater heads and start-of-sub-step heads of every aquifer layer.
  auto numbered = [name](std::string_view base) {
    if (name.size() <= base.size() || name.substr(0, base.size()) != base) return false;
    for (char c : name.substr(base.size()))
      if (c < '0' || c > '9') return false;
    return true;
  };
  // Every module's tracer storage: what its water holds at the end (amounts or concentrations).
  if (name.substr(0, 16) == "concstor_tracer_") return true;
  return numbered("interception_storage") || numbered("gw_head_") || numbered("gw_head_old_");
}

bool FileFingerprint(const std::string& path, std::uint64_t& fingerprint) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::uint64_t h = 1469598103934665603ULL;
  std::array<unsigned char, 1 << 16> buffer;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
    for (std::size_t i = 0; i < got; ++i) {
      h ^= buffer[i];
      h *= 1099511628211ULL;
    }
  const bool good = !std::ferror(file);
  std::fclose(file);
  fingerprint = h;
  return good;
}

std::vector<StartStateRecord> StartStateFilesWritten(const gridentry* table,
                                                     const std::string& outputDirectory) {
  std::vector<StartStateRecord> records;
  if (!table) return records;
  // Every entry: a module that releases its grids (the tracers' at their clear-up) leaves a
  // free entry in front of grids still held.
  for (int i = 1; i < kGridTableLimit; ++i) {
    const gridentry& e = table[i];
    if (e.IsFree() || !IsStartStateGrid(e.registryName)) continue;
    const int lastDigit = e.stack ? 5 : 8;
    if (e.onesDigit < 1 || e.onesDigit > lastDigit) continue;
    std::string path = e.baseFileName;
    ExpandFileName(outputDirectory, path);
    StartStateRecord r{e.registryName, 0, e.baseFileName};
    if (FileFingerprint(path, r.fingerprint)) records.push_back(r);
  }
  // By name: a run that reads its state registers the grids in another order than one that
  // computes it, and the files of both must be alike.
  std::sort(records.begin(), records.end(),
            [](const StartStateRecord& a, const StartStateRecord& b) {
              return a.registryName < b.registryName;
            });
  return records;
}

void CheckStateGridsFinite(const modelobject& cells, const gridentry* table,
                           const ModelDate& date) {
  if (!table) return;
  // A cell as one number that orders like entry, row, column, level, so that one reduction
  // finds the first over all processes.
  constexpr long kLevels = 1024;
  const long rows = cells.nrows + 1L, columns = cells.ncols + 1L;
  auto key = [&](long entry, long row, long column, long level) {
    return ((entry * rows + row) * columns + column) * kLevels + level;
  };
  const CellSpan own = OwnCells(cells);
  long first = LONG_MAX;
  for (int i = 1; i < kGridTableLimit && first == LONG_MAX; ++i) {
    const gridentry& e = table[i];
    if (e.IsFree() || !IsStartStateGrid(e.registryName) || (!e.data && !e.stack)) continue;
    CellSpan span = own;
    span.firstRow = std::max(span.firstRow, static_cast<int>(e.firstRow));
    span.lastRow = std::min(span.lastRow, static_cast<int>(e.lastRow));
    if (span.lastRow < span.firstRow) continue;
    const int levels = e.stack ? std::min<long>(e.levelCount, kLevels - 1) : 0;
    // The row's first value that is not finite; a row's cells are visited in column order.
    std::vector<long> inRow(static_cast<std::size_t>(span.lastRow - span.firstRow + 1), LONG_MAX);
    ForEachCell(span, [&](int r, int c) {
      long& found = inRow[static_cast<std::size_t>(r - span.firstRow)];
      if (found != LONG_MAX) return;
      if (!e.stack) {
        if (!std::isfinite(e.data[r][c])) found = key(i, r, c, 0);
        return;
      }
      for (int l = 1; l <= levels; ++l)
        if (!std::isfinite(e.stack[r][c][l])) {
          found = key(i, r, c, l);
          return;
        }
    });
    for (long k : inRow)
      if (k != LONG_MAX) {
        first = k;
        break;
      }
  }
  if (cells.processCount > 1) first = px::AllReduce(first, px::Op::Min);
  if (first == LONG_MAX) return;
  const long level = first % kLevels;
  const long column = first / kLevels % columns;
  const long row = first / kLevels / columns % rows;
  const gridentry& e = table[first / kLevels / columns / rows];
  if (cells.processNumber == 0) {
    *cells.log << "FATAL: the state grid " << e.registryName << " of " << e.ownerName
               << " holds a value that is not finite (NaN or infinity) at row " << row
               << ", column " << column;
    if (e.stack) *cells.log << ", level " << level;
    *cells.log << " after the step of " << StateDateText(date)
               << "; the run stops before a state is written from it"
               << "[end-entry]";
  }
  throw kNotFiniteCode;
}

std::string StateDateText(const ModelDate& d) {
  return FormatText("%02ld.%02ld.%04ld %ld h", d.day, d.month, d.year, d.hour);
}

void CheckStartStateFiles(diagstream& log, const gridentry* table,
                          const std::string& inputDirectory,
                          const std::vector<StartStateRecord>& records,
                          const std::string& statePath, const ModelDate& stateDate,
                          bool writesText) {
  if (!table) return;
  // A grid or stack file in text form: its first word.
  auto isText = [](const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bool text = false;
    for (const char* marker : {"ncols", "stack_ncols"}) {
      std::rewind(file);
      const FileForm form = DetectFileForm(file, marker, false);
      if (form.recognised && form.format == GridFormat::Ascii) text = true;
    }
    std::fclose(file);
    return text;
  };
  for (int i = 1; i < kGridTableLimit; ++i) {
    const gridentry& e = table[i];
    if (e.IsFree() || !e.readAsStartState) continue;
    std::string path = e.fileName;
    ExpandFileName(inputDirectory, path);
    const StartStateRecord* record = nullptr;
    for (const StartStateRecord& r : records)
      if (r.registryName == e.registryName) record = &r;
    std::uint64_t fingerprint = 0;
    const bool read = FileFingerprint(path, fingerprint);
    if (record && read && fingerprint == record->fingerprint) continue;
    if (record && read && !writesText && isText(path)) {
      log << "FATAL: the start state grid " << path << " (grid \"" << e.registryName
          << "\") is a text file, but the run that wrote the state file " << statePath << " of "
          << StateDateText(stateDate)
          << " writes its grids in binary form: a copy converted to text holds its values "
             "rounded, not the state as it was written; copy the file as the run wrote it, or "
             "start without a state (read control 0)"
          << "[end-entry]";
      throw kStateFileContentCode;
    }
    log << "FATAL: the start state does not belong to one moment: " << path << " (grid \""
        << e.registryName << "\") "
        << (record ? "is not the file that was written with the state file "
                   : "was not written with the state file ")
        << statePath << " of " << StateDateText(stateDate)
        << (record ? " (its contents changed since: a file of another moment, as a run killed "
                     "half-way leaves behind)"
                   : " (the run that wrote the state did not write this grid: give it write "
                     "code 1 there)")
        << "; copy the grids, stacks and state files of one end of a run together, or start "
           "without a state (read control 0)"
        << "[end-entry]";
    throw kStateFileContentCode;
  }
}

void WarnOfModulesWithoutStartState(diagstream& log, const std::vector<StartStateNote>& notes) {
  std::string fromState;
  for (const StartStateNote& m : notes)
    if (m.on && m.fromState) fromState += std::string(fromState.empty() ? "" : ", ") + m.section;
  if (fromState.empty()) return;
  const StartStateNote& leading = notes.front();
  if (!(leading.on && leading.fromState)) {
    std::string read, computed;
    for (const StartStateNote& m : notes) {
      if (!m.on) continue;
      std::string& list = m.fromState ? read : computed;
      list += std::string(list.empty() ? "" : ", ") + m.section;
      if (m.fromState)
        read += std::string(" reads ") + m.reads;
      else
        computed += m.computedRemark;
    }
    if (computed.empty()) return;
    log << "WARNING: a cold start (\"" << leading.key << "\" of " << leading.section << " is "
        << leading.readControl << ") that reads start grids: " << read
        << " from the grids the control file names; the stores of " << computed
        << " are computed at set-up from their initial values[end-entry]";
    return;
  }
  for (const StartStateNote& m : notes) {
    if (!m.on || m.fromState) continue;
    log << "WARNING: module " << m.section << " is switched on but does not read its start "
        << "state (\"" << m.key << "\" is " << m.readControl
        << "): it starts from its initial values, while " << fromState
        << " start from the saved state, so the run does not continue the run that left it; "
        << "set the key to 1 and give the module the grids written with the state"
        << "[end-entry]";
  }
}

} // namespace torrix
