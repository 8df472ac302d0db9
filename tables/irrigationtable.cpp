// The irrigation table read from [irrigation_table]: each entry's method, origin and thresholds,
// and its schemes turned into dated irrigation events.
#include "tables/irrigationtable.h"

#include "core/calendar.h"
#include "core/diagstream.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"
#include "tables/keyedblock.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kFailure = 29;
// Rule dates are days of a common year: February has 28 days.
constexpr long kCommonYear = 2001;
constexpr int kDaysOfCommonYear = 365;
// Dates of a schedule table may fall on any year's day, 29 February included.
constexpr long kLeapYear = 2000;

const char* const kRuleHelp =
    "there are 4 possible ways to define irrigation rules:\ntwo schedule variants:\n1.: "
    "\"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n2.: \"starting from "
    "MM DD with XX mm AA times every ZZ days\"\n where MM and DD are Month and day, XX is the "
    "first irrigation amount \n per irrigation event in mm/day, ZZ is the time step (e.g. every "
    "4 days..),\n YY is the last irrigation amount in mm/day (it is linearly interpolated)\n and "
    "AA is a repeat counter (only in the secound format).\n The model recognises both formats by "
    "the different formats by analysing the\n key-words \"starting from\", \"to\" and "
    "\"times\"\n note: there may be defined multiple irrigation schemes in one row,\n but they "
    "have to be of the same type (1. or 2.) \n and they have to be seperated by a semicolon "
    "(;)\n 3.: irrigation control by demand (1): suction (psi) for start and end of irrigation "
    "must be provided\n 4.: irrigation control by demand (2): ratio between ETR and ETP for "
    "irrigation start must be provided\n";

[[noreturn]] void Fail(diagstream* log, int entryNumber, const std::string& what) {
  *log << "FATAL: for irrigation code " << entryNumber << what << "[end-entry]";
  throw kFailure;
}

// Position of the first occurrence of word at or after from that stands as a word of its own
// (no letter right before or after it); npos when there is none.
std::size_t FindWord(const std::string& text, const std::string& word, std::size_t from) {
  for (std::size_t at = text.find(word, from); at != std::string::npos;
       at = text.find(word, at + 1)) {
    const std::size_t after = at + word.size();
    const bool startsWord = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
    const bool endsWord =
        after >= text.size() || !std::isalpha(static_cast<unsigned char>(text[after]));
    if (startsWord && endsWord) return at;
  }
  return std::string::npos;
}

// Brings the month into 1..12 and the day into 1..the length of that month; a date that had to
// be moved is no date of the calendar and is warned about, naming the entry, the key and the
// date it became.
void ValidateDate(diagstream* log, int entryNumber, const char* key, long& month, long& day,
                  const std::string& place) {
  const long readMonth = month, readDay = day;
  month = std::clamp(month, 1L, 12L);
  day = std::clamp(day, 1L, static_cast<long>(torrix::DaysInMonth(month, kCommonYear)));
  if (month != readMonth || day != readDay)
    *log << "WARNING: [irrigation_table] code " << entryNumber << ", key \"" << key << "\"" << place
         << ": month " << readMonth << ", day " << readDay
         << " is no date of the year (month 1 to 12, day within the month, February of 28 "
            "days); it is taken as month "
         << month << ", day " << day << "[end-entry]";
}

// [irrigation_table] code <n>, key "<key>"<place>: <what>; throws the table's code.
[[noreturn]] void RefuseEntryValue(diagstream* log, int entryNumber, const char* key, double value,
                                   const std::string& place, const std::string& what) {
  *log << "FATAL: [irrigation_table] code " << entryNumber << ", key \"" << key << "\"" << place
       << ": " << torrix::FormatText("%.10g", value) << " is refused; " << what << "[end-entry]";
  throw kFailure;
}

// An amount of a schedule is water given to the field: below 0 it would take water away.
void CheckAmount(diagstream* log, int entryNumber, double amount, const std::string& place) {
  if (amount < 0.0)
    RefuseEntryValue(log, entryNumber, "with", amount, place,
                     "an irrigation amount [mm/day] is 0 or more");
}

// Moves a valid date on by days, through as many months as it takes.
void AdvanceDate(long& month, long& day, long days) {
  day += days;
  for (long length = torrix::DaysInMonth(month, kCommonYear); day > length;
       length = torrix::DaysInMonth(month, kCommonYear)) {
    day -= length;
    month = month % 12 + 1;
  }
}

void AppendEvent(irrigation_table_entry& entry, long month, long day, double amount) {
  entry.month.push_back(month);
  entry.day.push_back(day);
  entry.amount.push_back(amount);
  entry.tabcnt = static_cast<int>(entry.month.size()) - 1;
}

// [irrigation_table] code <n>, key "<key>": the value must be at least 1.
[[noreturn]] void RefuseBelowOne(diagstream* log, int entryNumber, const char* key,
                                 const char* what, long value) {
  *log << "FATAL: [irrigation_table] code " << entryNumber << ", key \"" << key << "\": " << what
       << " must be at least 1, not " << value << "[end-entry]";
  torrix::ParseIrrigationRule(log, entryNumber);
}

// One scheme: the text from its "starting from" to the next one.
void ReadScheme(irrigation_table_entry& entry, diagstream* log, const std::string& s, int n,
                const std::string& place) {
  if (FindWord(s, "to", 0) == std::string::npos && FindWord(s, "times", 0) == std::string::npos)
    torrix::ParseIrrigationRule(log, n);
  long startMonth = 0, startDay = 0;
  if (s.size() < 14 || std::sscanf(s.c_str() + 14, "%ld%ld", &startMonth, &startDay) != 2)
    torrix::ParseIrrigationRule(log, n);
  ValidateDate(log, n, "starting from", startMonth, startDay, place);
  const std::size_t with = FindWord(s, "with", 14);
  double first = 0.0;
  if (with == std::string::npos || std::sscanf(s.c_str() + with + 4, "%lf", &first) != 1 ||
      !std::isfinite(first))
    torrix::ParseIrrigationRule(log, n);
  CheckAmount(log, n, first, place);

  const int f = entry.tabcnt + 1; // index of the scheme's first event
  if (const std::size_t to = FindWord(s, "to", with); to != std::string::npos) {
    long endMonth = 0, endDay = 0;
    if (std::sscanf(s.c_str() + to + 2, "%ld%ld", &endMonth, &endDay) != 2)
      torrix::ParseIrrigationRule(log, n);
    ValidateDate(log, n, "to", endMonth, endDay, place);
    const std::size_t with2 = FindWord(s, "with", to);
    double last = 0.0;
    if (with2 == std::string::npos || std::sscanf(s.c_str() + with2 + 4, "%lf", &last) != 1 ||
        !std::isfinite(last))
      torrix::ParseIrrigationRule(log, n);
    CheckAmount(log, n, last, place);
    const std::size_t every = FindWord(s, "every", with2);
    long interval = 0;
    if (every == std::string::npos || std::sscanf(s.c_str() + every + 5, "%ld", &interval) != 1)
      torrix::ParseIrrigationRule(log, n);
    if (interval < 1) RefuseBelowOne(log, n, "every", "the interval in days", interval);
    // The events run from the start date up to the end date, across the year end when the
    // end lies before the start; a start after the end day within the end month gives one.
    long span = 0; // days from the start to the end date
    if (!(startMonth == endMonth && startDay > endDay)) {
      span = torrix::DayOfYear(endDay, endMonth, kCommonYear) -
             torrix::DayOfYear(startDay, startMonth, kCommonYear);
      if (span < 0) span += kDaysOfCommonYear;
    }
    long month = startMonth, day = startDay;
    for (long offset = 0; offset <= span; offset += interval) {
      AppendEvent(entry, month, day, 0.0);
      AdvanceDate(month, day, interval);
    }
    const int l = entry.tabcnt; // index of the last event
    for (int k = f; k <= l; ++k)
      entry.amount[k] = l == f ? last
                               : first * (l - k) / static_cast<double>(l - f) +
                                     last * (k - f) / static_cast<double>(l - f);
    return;
  }
  if (FindWord(s, "times", with) != std::string::npos) {
    const std::size_t mm = s.find("mm", with);
    int repeats = 0;
    if (mm == std::string::npos || mm + 3 > s.size() ||
        std::sscanf(s.c_str() + mm + 3, "%d", &repeats) != 1)
      torrix::ParseIrrigationRule(log, n);
    const std::size_t every = FindWord(s, "every", mm);
    long interval = 0;
    if (every == std::string::npos || std::sscanf(s.c_str() + every + 5, "%ld", &interval) != 1)
      torrix::ParseIrrigationRule(log, n);
    if (repeats < 1) RefuseBelowOne(log, n, "times", "the repeat count", repeats);
    if (interval < 1) RefuseBelowOne(log, n, "every", "the interval in days", interval);
    long month = startMonth, day = startDay;
    for (int k = 0; k < repeats; ++k) {
      AppendEvent(entry, month, day, first);
      AdvanceDate(month, day, interval);
    }
    return;
  }
  *log << "FATAL: none of the keywords \"to\" or \"times\" could be found!\n"
       << "[end-entry]";
  torrix::ParseIrrigationRule(log, n);
}

// Methods 1 to 4 irrigate; one below 1 never does (legal, but then the entry is of no use). The
// water comes from the groundwater (origin 1) or a river (2): from anywhere else it would be
// counted nowhere.
void CheckMethodAndOrigin(diagstream* log, int n, const irrigation_table_entry& e,
                          const std::string& place) {
  if (e.method > 4)
    RefuseEntryValue(log, n, "method", e.method, place,
                     "the methods are 1 and 2 (schedules), 3 (demand by soil water) and 4 "
                     "(demand by the ratio of real to potential evapotranspiration)");
  if (e.method < 1)
    *log << "WARNING: [irrigation_table] code " << n << ", key \"method\"" << place << ": "
         << e.method << " is below 1: the cells of this code are never irrigated"
         << "[end-entry]";
  if (e.origin != 1 && e.origin != 2)
    RefuseEntryValue(log, n, "origin", e.origin, place,
                     "the water comes from the groundwater (1) or from a river (2)");
}

// Suctions are 0 or more, the start (dry) at least the end (wet); the ratio of method 4 is a
// share.
void CheckThresholds(diagstream* log, int n, const irrigation_table_entry& e,
                     const std::string& place) {
  if (e.method == 4 && !(e.minETRtoETP >= 0.0 && e.minETRtoETP <= 1.0))
    RefuseEntryValue(log, n, "min(ETR/ETP)", e.minETRtoETP, place,
                     "the ratio of real to potential evapotranspiration lies within 0 and 1");
  // Irrigation starts when ETR/ETP falls below the ratio, which it never does below 0.
  if (e.method == 4 && e.minETRtoETP == 0.0)
    *log << "WARNING: [irrigation_table] code " << n << ", key \"min(ETR/ETP)\"" << place
         << ": 0 is no ratio that real to potential evapotranspiration falls below: the cells of "
            "this code are never irrigated"
         << "[end-entry]";
  if (e.psi_dry < 0.0)
    RefuseEntryValue(log, n, "psi_dry", e.psi_dry, place, "a suction is 0 or more");
  if (e.psi_wet < 0.0)
    RefuseEntryValue(log, n, "psi_wet", e.psi_wet, place, "a suction is 0 or more");
  if (e.psi_dry < e.psi_wet)
    RefuseEntryValue(log, n, "psi_dry", e.psi_dry, place,
                     "irrigation starts when the soil is drier than psi_dry and stops when it is "
                     "wetter than psi_wet (" +
                         torrix::FormatText("%.10g", e.psi_wet) +
                         "): psi_dry is the larger suction");
}

} // namespace

namespace torrix {

void ParseIrrigationRule(diagstream* log, int entryNumber) {
  *log << "FATAL: irrigation description for irrigation type " << entryNumber << " is wrong "
       << kRuleHelp << "[end-entry]";
  throw kFailure;
}

void ReadIrrigationRules(irrigation_table_entry& entry, diagstream* log, const std::string& text,
                         int entryNumber, const std::string& place) {
  const std::string opening = "starting from";
  entry.tabcnt = 0;
  entry.month.assign(1, 0);
  entry.day.assign(1, 0);
  entry.amount.assign(1, 0.0);
  std::size_t at = text.find(opening);
  if (at == std::string::npos) ParseIrrigationRule(log, entryNumber);
  while (at != std::string::npos) {
    const std::size_t next = text.find(opening, at + opening.size());
    ReadScheme(entry, log, text.substr(at, next == std::string::npos ? next : next - at),
               entryNumber, place);
    at = next;
  }
}

std::unique_ptr<std::vector<irrigation_table_entry>>
ReadIrrigationTable(const torrix::SectionReader& reader, int modelVersion, int& irrigationSwitch) {
  if (modelVersion < 2) return nullptr;
  reader.FindSection("[irrigation]", true);
  std::string rest;
  reader.ReadParameter(reader.controlFile, "%d", &irrigationSwitch,
                       "irrigation switch of [irrigation]", rest);
  if (irrigationSwitch == 0) return nullptr;
  int n = 0;
  ReadTableCount(reader, "[irrigation_table]", true, n);
  auto table = NumberedEntries<irrigation_table_entry>(n);
  diagstream* log = reader.log;
  FILE* file = reader.controlFile;
  for (int i = 1; i <= n; ++i) {
    irrigation_table_entry& e = (*table)[i];
    const long entryAt = std::ftell(file);
    // The name is read whole: cut at the table's width, its tail would be read as the method.
    const bool named = std::fscanf(file, "%d", &e.code) == 1 && ReadWord(file, e.name);
    if (named && e.name.size() > irrigation_table_entry::kMaxNameLength)
      Fail(log, i,
           ": the name \"" + e.name + "\" in [irrigation_table] has " +
               std::to_string(e.name.size()) + " characters; at most " +
               std::to_string(irrigation_table_entry::kMaxNameLength) + " are possible\n");
    if (!named || std::fscanf(file, "%d%d", &e.method, &e.origin) != 2)
      Fail(log, i, ": code, name, method, or origin could not be read correctly\n");
    const std::string place = " at " + reader.ControlFilePlace(file, entryAt);
    CheckMethodAndOrigin(log, i, e, place);
    if (e.method == 4) {
      if (std::fscanf(file, "%lf", &e.minETRtoETP) != 1 || !std::isfinite(e.minETRtoETP))
        Fail(log, i, ": min(ETR/ETP) could not be read correctly\n");
      e.psi_dry = 20.0;
      e.psi_wet = 3.45;
    } else if (std::fscanf(file, "%lf%lf", &e.psi_dry, &e.psi_wet) != 2 ||
               !std::isfinite(e.psi_dry) || !std::isfinite(e.psi_wet)) {
      Fail(log, i, ": psi_dry or psi_wet could not be read correctly\n");
    }
    CheckThresholds(log, i, e, place);
    if (e.method == 1) {
      if (std::fscanf(file, "%d", &e.tabcnt) != 1)
        Fail(log, i, ": tabcnt could not be read correctly\n");
      if (e.tabcnt < 0)
        Fail(log, i, ": tabcnt must be 0 or more, not " + std::to_string(e.tabcnt) + "\n");
      const std::size_t size = static_cast<std::size_t>(e.tabcnt) + 1;
      e.month.assign(size, 0);
      e.day.assign(size, 0);
      e.amount.assign(size, 0.0);
      for (int j = 1; j <= e.tabcnt; ++j) {
        if (std::fscanf(file, "%ld%ld%lf", &e.month[j], &e.day[j], &e.amount[j]) != 3 ||
            !std::isfinite(e.amount[j])) {
          const std::string k = std::to_string(j);
          Fail(log, i,
               " month[" + k + "] or day[" + k + "] or amount[" + k + "] could not be read\n");
        }
        if (e.month[j] < 1 || e.month[j] > 12 || e.day[j] < 1 ||
            e.day[j] > DaysInMonth(e.month[j], kLeapYear))
          Fail(log, i,
               ": event " + std::to_string(j) + " falls on month " + std::to_string(e.month[j]) +
                   ", day " + std::to_string(e.day[j]) +
                   ", which is no date (month 1 to 12, day within the month)\n");
        CheckAmount(log, i, e.amount[j], place);
      }
    } else if (e.method == 2) {
      std::string text;
      ReadLine(file, text);
      ReadIrrigationRules(e, log, text, i, place);
    }
  }
  return table;
}

} // namespace torrix
