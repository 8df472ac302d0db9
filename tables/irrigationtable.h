// The irrigation table: irrigation types, each with the way its water demand is decided and
// the origin of the water.
//
// Control file (model version 2 only):
//   [irrigation]        the irrigation switch (0 = no irrigation, no table)
//   [irrigation_table]  the count n, then n entries read as free-format values (they may run
//                       over lines): code name method origin, then
//     method 1 (schedule table): psi_dry psi_wet tabcnt, then tabcnt events: month day amount
//     method 2 (schedule rules): psi_dry psi_wet and, on the rest of the line, the rule text
//       "starting from MM DD with XX mm to MM DD with YY mm every ZZ day" (amounts going
//       linearly from XX to YY) or "starting from MM DD with XX mm AA times every ZZ days";
//       several schemes of the same form follow each other, separated by ";"
//     method 3 (suction window): psi_dry psi_wet
//     method 4 (ratio of real to potential evapotranspiration): minETRtoETP
// Names hold at most 50 characters. Rule dates take February with 28 days; a month is brought
// into 1..12 and a day into its month, with a WARNING naming the code, the key and both dates;
// an event ZZ days after another moves on through as many months as it needs.
//
// Failures: "FATAL: ..." on the diagnostics stream, then the int 29; missing sections 17. Values
// no field can have are refused (29), naming the code, the key, the entry's line and the value:
// a method above 4, an origin other than 1 and 2, a suction below 0 or psi_dry below psi_wet,
// minETRtoETP outside 0..1, an amount below 0. A method below 1 and a minETRtoETP of 0 (both
// never irrigate) get a WARNING.
#pragma once

#include <memory>
#include <string>
#include <vector>

class diagstream;
namespace torrix {
struct SectionReader;
}

struct irrigation_table_entry {
  static constexpr std::size_t kMaxNameLength = 50;

  irrigation_table_entry() = default;
  explicit irrigation_table_entry(int entryCode) : code(entryCode) {}

  int code = 0;               // irrigation type code; element 0 of a table: the number of entries
  std::string name;           // at most 50 characters
  int method = 0;             // 1 schedule table, 2 schedule rules, 3 suction window, 4 ETR/ETP
  int origin = 0;             // 1 groundwater, 2 surface water
  double psi_dry = 0.0;       // suction at which irrigation starts [m]
  double psi_wet = 0.0;       // suction up to which the soil is irrigated [m]
  double minETRtoETP = 0.0;   // method 4: ETR/ETP below which irrigation starts [-]
  int tabcnt = 0;             // schedule events (methods 1 and 2)
  std::vector<long> month;    // month of each event [1..tabcnt]
  std::vector<long> day;      // day of month of each event [1..tabcnt]
  std::vector<double> amount; // amount of each event [mm]
};

namespace torrix {

// Reads [irrigation] into irrigationSwitch and, when it is not 0, [irrigation_table]; null
// without irrigation (switch 0 or a model version below 2, which leaves the switch as it is).
std::unique_ptr<std::vector<irrigation_table_entry>>
ReadIrrigationTable(const torrix::SectionReader& reader, int modelVersion, int& irrigationSwitch);
// Builds the schedule of a method 2 entry from its rule text; entryNumber is the position of
// the entry in the table, place (" at line <n> of <file>" or empty) where it stands, for
// messages. An amount below 0 is refused (29); a date that is none of the calendar is brought
// into it with a WARNING.
void ReadIrrigationRules(irrigation_table_entry& entry, diagstream* log, const std::string& text,
                         int entryNumber, const std::string& place = {});
// Reports a rule text that cannot be understood, with the accepted forms; throws 29.
[[noreturn]] void ParseIrrigationRule(diagstream* log, int entryNumber);

} // namespace torrix
