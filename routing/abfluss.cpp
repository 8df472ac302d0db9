// Set-up of the discharge routing: the section, the routing descriptions and the elements.
#include "routing/abfluss.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/lakeswitch.h"
#include "core/modulecontext.h"
#include "core/modulekit.h"
#include "core/recordtable.h"
#include "core/runsettings.h"
#include "core/stringtools.h"
#include "routing/reservoir/reservoir.h"
#include "routing/routingdescriptions.h"
#include "routing/routingelement.h"

#include <cmath>
#include <map>

namespace {
constexpr int kControlFileCode = 17;
constexpr int kSubbasinCode = 41;
// Shares its number with kControlFileCode, so a caller cannot tell the two apart by the code; the
// message does.
constexpr int kDuplicateCode = 17;
constexpr int kInflowCode = 42;
// Both limits are tested in ReadSection before the numbers size any table.
constexpr int kMaxTableIntervals = 10000;
constexpr int kMaxSubIntervals = 1000;
} // namespace

// All processes check the flow control, but only process 0 goes on to read the section and build
// the network. A failure inside the guarded block is thrown as a code, with status passed to the
// guard.
abflussmodellklasse::abflussmodellklasse(int* status, const torrix::ModuleContext& context,
                                         int soilReadControl, int tracers,
                                         tracerdefinition* definitions)
    : teilmodellklasse(context, true) {
  registry = context.registry;
  registryCapacity = context.registryCapacity;
  // Without definitions the tracer count is 0 whatever was passed, and a negative count becomes 0
  // as well.
  configuredTracers = definitions ? std::max(tracers, 0) : 0;
  startDate = context.settings->startDate; // the observed discharge is searched from there
  torrix::GuardConstruction(status, *this, [&] {
    if (flowControl < 0) {
      // Every process reads the same section and fails alike.
      *log << "FATAL: error in control file, [routing_model] (" << controlFileName
           << "): \"flow control parameter for [routing_model]\" is " << flowControl
           << "; 0 (off), 1 (on) or 2 (on, gauged tributaries entering with their observed "
              "discharge) is possible"
           << "[end-entry]";
      throw kControlFileCode;
    }
    if (processNumber != 0) {
      // The routing is computed by process 0 alone.
      configuredFlowControl = flowControl;
      flowControl = 0;
      CloseControlFile();
    } else {
      configuredFlowControl = 1;
      if (flowControl != 0) {
        *log << "file abfluss, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
        channelModeFlag = flowControl == 2 ? 1 : 0;
        readGridsControl = soilReadControl;
        // Table 0 lists the tributaries in the order they are read, tables 1 and 2 are indexed by
        // zone index. With 5 subbasins they hold 11, 6 and 6 entries; entry 0 is not used for a
        // subbasin or tributary.
        for (int i = 0; i < 3; ++i)
          routingTarget[i].assign(static_cast<std::size_t>(i == 0 ? 2 * zoneTable.zoneCount + 1
                                                                  : zoneTable.zoneCount + 1),
                                  0);
        // Row 0 takes the rel value of each zone record, row 1 starts at 1.
        abfrel[0].assign(static_cast<std::size_t>(zoneTable.zoneCount + 1), 0.0);
        abfrel[1].assign(static_cast<std::size_t>(zoneTable.zoneCount + 1), 1.0);
        abfrel[0][0] = zoneTable.zoneRecords[0].rel;
        for (int s = 1; s <= zoneTable.zoneCount; ++s)
          abfrel[0][static_cast<std::size_t>(s)] = zoneTable.zoneRecords[s].rel;
        // Raw row pointers for CheckAreas. They stay valid only as long as the two vectors are not
        // resized.
        abfrelRows[0] = abfrel[0].data();
        abfrelRows[1] = abfrel[1].data();
        // Has to come before ReadDescriptions: it leaves the file at the first routing description
        // and fills the settings from which the channel tables and flow tables are sized.
        ReadSection();
        // The reservoirs of the descriptions take the tracers.
        int tracerStatus = 0;
        InitTracerGrids(&tracerStatus, tracers, definitions, registry, registryCapacity);
        if (tracerStatus != 0) throw tracerStatus;
        ReadDescriptions(context);
      }
    }
  });
}

// The two releases are wrapped separately, so trouble in the first does not skip the second.
// ReleaseAll can throw a code, and an exception leaving a destructor would end the program.
abflussmodellklasse::~abflussmodellklasse() {
  torrix::ReleaseInDestructor([this] { ClearTracers(); });
  torrix::ReleaseInDestructor([this] { ReleaseAll(); });
}

// Reads the head of the section strictly in sequence, each step going on where the last one left
// the file. The order of the reads is therefore the format of the section.
void abflussmodellklasse::ReadSection() {
  std::string line;
  // The position is taken before reading, so that the messages point to the line itself and not to
  // the one after it.
  const long lineStart = std::ftell(controlFile);
  std::vector<std::string> words;
  double values[3] = {};
  int subIntervals = 0;
  // The chain stops at the first failure, so words[0] to words[3] are touched only once at least
  // four words are known to exist.
  const bool read =
      torrix::ReadLine(controlFile, line) &&
      torrix::SplitTokens(line, " \t\r\n", words, false) >= 4 &&
      torrix::ParseDouble(words[0], values[0]) && torrix::ParseDouble(words[1], values[1]) &&
      torrix::ParseDouble(words[2], values[2]) && torrix::ParseInt(words[3], subIntervals);
  const std::string place = ControlFilePlace(controlFile, lineStart);
  if (!read) {
    *log << "FATAL: values for min/max specific discharge and/or discharge and time interval "
            "splitting   \nnot found in control file ("
         << place << ")[end-entry]";
    throw kControlFileCode;
  }
  // Does not return, so the code after each check may rely on the values being in range.
  auto refuse = [&](const std::string& what) {
    *log << "FATAL: error in control file, [routing_model] (" << place << "): " << what
         << "[end-entry]";
    throw kControlFileCode;
  };
  // The conditions are written negated so that NaN is refused too. Equal limits pass: 10 and 10 is
  // accepted, 0 and 10 is not.
  if (!(values[0] > 0.0) || !(values[1] >= values[0]))
    refuse(torrix::FormatText("the specific discharges of the waterlevel-discharge tables are "
                              "%g and %g l/s/km2; 0 < minimum <= maximum is needed",
                              values[0], values[1]));
  // The count is read as a floating-point number, so 20 passes and 20.5 is refused. NaN fails the
  // first comparison and infinity the last, which makes the later conversion to int well defined.
  if (values[2] != std::floor(values[2]) || values[2] < 1.0 || values[2] > kMaxTableIntervals)
    refuse(torrix::FormatText("the number of intervals of the waterlevel-discharge tables is %g; "
                              "a whole number from 1 to %d is needed",
                              values[2], kMaxTableIntervals));
  if (subIntervals < 1 || subIntervals > kMaxSubIntervals)
    refuse(torrix::FormatText("the number of time sub-intervals is %d; 1 to %d is possible",
                              subIntervals, kMaxSubIntervals));
  settings.minSpecificDischarge = values[0];
  settings.maxSpecificDischarge = values[1];
  settings.wqIntervals = static_cast<int>(values[2]);
  settings.subIntervals = subIntervals;

  ReadParameterPair(controlFile, "%s%d", &settings.statisticsFileName,
                    &settings.statisticsWriteCode, "name of the Qstatfiles for ", line);
  ReadParameter(controlFile, "%s", &settings.observedFileName, "name of spec.discharge files for ",
                line);
  int descriptors = 0;
  ReadCount(controlFile, descriptors, "number column descriptors for", line);
  // Indexed by zone index, not by subbasin code. Subbasins without a descriptor keep 0.
  settings.observedColumn.assign(static_cast<std::size_t>(zoneTable.zoneCount + 1), 0);
  const torrix::ZoneCodes zones{zoneTable.zoneIndex, zoneTable.maxZoneCode, zoneTable.zoneCount};
  // Each descriptor is a pair of subbasin code and column: for "12 3", with code 12 at zone index
  // 4, observedColumn[4] becomes 3. If a code is repeated, the later pair replaces the earlier
  // one.
  for (int i = 0; i < descriptors; ++i) {
    std::string word;
    int code = 0, column = 0;
    const long at = std::ftell(controlFile);
    if (!torrix::ReadWord(controlFile, word) || !torrix::ParseInt(word, code)) {
      *log << "FATAL: error reading a subbasin index for column indexing in routing model ("
           << ControlFilePlace(controlFile, at) << ")[end-entry]";
      throw kControlFileCode;
    }
    const long columnAt = std::ftell(controlFile);
    if (!torrix::ReadWord(controlFile, word) || !torrix::ParseInt(word, column) || column < 0) {
      *log << "FATAL: error reading a column number for column indexing in routing model ("
           << ControlFilePlace(controlFile, columnAt) << ")[end-entry]";
      throw kControlFileCode;
    }
    // Index 0 stands for an unknown code. Without this test its column would land in the unused
    // entry 0 unnoticed.
    if (zones.Index(code) == 0) {
      *log << "FATAL: there is no subbasin with code " << code
           << " for the column of the observed discharge (" << ControlFilePlace(controlFile, at)
           << ")[end-entry]";
      throw kSubbasinCode;
    }
    settings.observedColumn[static_cast<std::size_t>(zones.Index(code))] = column;
  }
  // The pairs are read word by word, so the rest of the last pair's line is taken here. With no
  // pairs, this would swallow the line of the next parameter.
  if (descriptors > 0) torrix::ReadLine(controlFile, line);
  ReadParameter(controlFile, "%d", &settings.rsquareOffset,
                "Zeitoffset fuer Beginn der R-square-Berechnung fuer ", line);
}

// Works in two passes over the list: the first only counts, because the second needs the number of
// inflows and the lake grids before it builds elements. Checks of the whole network, output files
// and flow tables follow once all elements exist.
void abflussmodellklasse::ReadDescriptions(const torrix::ModuleContext& context) {
  // First pass: the lines of the list and the counts of the network.
  const long nextLine = torrix::LineNumberAt(controlFile, std::ftell(controlFile));
  const torrix::DescriptionList list =
      torrix::ReadDescriptionLines(controlFile, nextLine, controlFileName, log);
  const std::vector<torrix::DescriptionLine>& lines = list.lines;
  torrix::RoutingCounts total;
  for (const torrix::DescriptionLine& l : lines) {
    // A line adds at most one element here, however often TG occurs in it. The other kinds are
    // counted by AddCounts.
    if (l.text.find("TG") != std::string::npos) ++total.elements;
    torrix::AddCounts(l.text, total);
  }
  // The order matters: positions 4 and 5, inflows and abstractions, are read back from
  // networkCounts below to size the flow tables.
  const int counts[7] = {total.elements, total.ol, total.sumtrib, total.amp,
                         total.zl,       total.al, total.sp};
  std::copy(counts, counts + 7, networkCounts);
  *log << "number inbetween areas (routings)    : " << total.elements << "[end-entry]";
  *log << "number tributaries  total      (OL)  : " << total.ol + total.sumtrib + total.amp
       << "[end-entry]";
  *log << " - flowing into another at the end   : " << total.ol << "[end-entry]";
  *log << " - flowing into another at the start : " << total.sumtrib + total.amp << "[end-entry]";
  *log << "so the total of routingchannels is   : " << total.ol + total.sumtrib << "[end-entry]";
  *log << "number of inflows              (ZL)  : " << total.zl << "[end-entry]";
  *log << "number of abstractions         (AL)  : " << total.al << "[end-entry]";
  *log << "number reservoirs              (SP)  : " << total.sp << "[end-entry]";

  // Between the passes: lakes and the grid of precipitation on lakes, which only the lakes
  // read (a whole grid, so not made without them).
  TakeLakeSettings();
  if (lakeModel != 0) {
    precOnLakesGrid = AllocMatrix(1, nrows, 0, ncols, nrows);
    precOnLakesIndex =
        RegisterAtFreeEntry("", precOnLakesGrid, nullptr, 0, torrix::grids::kPrecOnLakes, 0, 1,
                            nrows, "no more free grids in memory, (max. 1000)!");
    // Columns start at 0 in this matrix, so a row holds ncols + 1 values and the fill has to run
    // that far.
    for (int r = 1; r <= nrows; ++r)
      std::fill(precOnLakesGrid[r], precOnLakesGrid[r] + ncols + 1, 0.0);
    // Comes after the grid above is made, because its address is copied into lakeGrids.
    SetUpLakeGrids();
  }

  // Second pass: one routing element per description.
  const std::vector<torrix::JoinedDescription> descriptions = torrix::JoinDescriptions(lines, log);
  const torrix::ZoneCodes zones{zoneTable.zoneIndex, zoneTable.maxZoneCode, zoneTable.zoneCount};
  const torrix::WQTableSettings table{settings.minSpecificDischarge, settings.maxSpecificDischarge,
                                      settings.wqIntervals, timeInterval, settings.subIntervals};
  // Where each subbasin enters a channel: its translation buffer is that channel's alone.
  std::vector<std::string> channelOf(static_cast<std::size_t>(zoneTable.zoneCount + 1));
  std::size_t tributaries = 0;
  std::map<int, std::string> abstractionPlaces; // code -> line of its AL
  std::map<int, std::string> reservoirAt;       // code -> where it is given
  // Inflow numbers run from 1 to total.zl and index this list directly, hence the extra entry.
  std::vector<std::string> inflowPlace(static_cast<std::size_t>(total.zl + 1));
  const torrix::ModuleContext& elementContext = context;
  for (std::size_t k = 1; k <= descriptions.size(); ++k) {
    *log << "reading routing description " << static_cast<int>(k) << "[end-entry]";
    const torrix::ElementDescription e =
        torrix::ParseDescription(descriptions[k - 1], zones, total.zl, log);
    // An abstraction code names its rule section and the slot of its internal inflow: a second
    // element of the same code would take the other's rules and water.
    for (std::size_t i = 0; i < e.abstractionCodes.size(); ++i) {
      const int code = e.abstractionCodes[i];
      // emplace leaves the map unchanged when the code is already there and returns the earlier
      // entry, so the message can name both places.
      const auto [seen, isNew] = abstractionPlaces.emplace(code, e.abstractionPlaces[i]);
      if (!isNew) {
        *log << "FATAL: routing subbasin " << e.tgCode << ": the abstraction code AL " << code
             << " stands twice, at " << seen->second << " and at " << e.abstractionPlaces[i]
             << "; every abstraction needs a code of its own"
             << "[end-entry]";
        throw kDuplicateCode;
      }
    }
    // A reservoir's code names its rule section and table: one reservoir per code.
    for (std::size_t v = 0; v < e.reservoirCodes.size(); ++v) {
      const int code = e.reservoirCodes[v];
      const std::string here = "SP " + std::to_string(code) + " of routing subbasin " +
                               std::to_string(e.tgCode) + " (" + e.reservoirPlaces[v] + ")";
      const auto [first, added] = reservoirAt.emplace(code, here);
      if (!added) {
        *log << "FATAL: the reservoir code " << code << " is given twice: " << first->second
             << " and " << here
             << "; each reservoir needs a code of its own (its rule section "
                "[abstraction_rule_reservoir_"
             << code << "] and its table)"
             << "[end-entry]";
        throw torrix::kReservoirDescriptionCode;
      }
    }

    const int own = zones.Index(e.tgCode);
    // Stores the number of the description, counted from 1. The element itself ends up at
    // routingElements[k - 1], so elements must be appended in the order of the descriptions.
    routingTarget[2][static_cast<std::size_t>(own)] = static_cast<int>(k);
    // Owned locally until it is complete. If a check below throws, the unfinished element is freed
    // and does not enter routingElements.
    auto element = std::make_unique<routingclass>(
        elementContext, e.tgCode, e.catchmentArea, e.areaFactor, zoneTable.zoneCount,
        settings.subIntervals, timeInterval, e.counts.ol, e.counts.sumtrib, e.counts.zl,
        routedTracers, tracerDefinitions);
    int channel = 0;
    for (const torrix::ChannelDescription& c : e.channels) {
      // Inflows and tributaries share one numbering from 1, in the order of the description.
      ++channel;
      if (c.kind == torrix::ChannelKind::inflow) {
        // Two inflows with one number would share one slot of the flow tables.
        std::string& first = inflowPlace[static_cast<std::size_t>(c.code)];
        if (!first.empty()) {
          *log << "FATAL: routing subbasin " << e.tgCode << " (" << c.place << "): the inflow ZL "
               << c.code << " is described a second time; its first description is at " << first
               << ". Each inflow number 1 .. " << total.zl << " belongs to one inflow"
               << "[end-entry]";
          throw kInflowCode;
        }
        first = c.place;
        element->OpenInflowFiles(channel, c.code, c.mode, c.file, c.startRow, c.tracerColumn,
                                 startDate, c.constant, c.place);
        element->InitChannel(channel, c.code, {}, c.values, table, c.place);
        // An inflow is not a subbasin, so it skips the bookkeeping of targets and translation
        // buffers below.
        continue;
      }
      // One channel can carry several subbasins: code 4 joined by 5 and 6 gives one channel but
      // three tributaries, each with its own entry in the target tables.
      std::vector<int> codes{c.code};
      codes.insert(codes.end(), c.joinedCodes.begin(), c.joinedCodes.end());
      for (int code : codes) {
        const auto z = static_cast<std::size_t>(zones.Index(code));
        const std::string here = "channel " + std::to_string(channel) + " of routing subbasin " +
                                 std::to_string(e.tgCode) + " (" + c.place + ")";
        if (!channelOf[z].empty()) {
          *log << "FATAL: subbasin " << code << " flows into " << channelOf[z] << " and into "
               << here << "; the channels would share one translation buffer"
               << "[end-entry]";
          throw kSubbasinCode;
        }
        channelOf[z] = here;
        // Tested before the increment so that the write stays in bounds: with 5 subbasins the
        // table has 11 entries, the tenth tributary goes to entry 10, and an eleventh is refused.
        if (tributaries + 1 >= routingTarget[0].size()) {
          *log << "FATAL: more tributaries than 2 x " << zoneTable.zoneCount << " subbasins ("
               << c.place << ")[end-entry]";
          throw kSubbasinCode;
        }
        // Table 0 lists the tributary's zone index in reading order, table 1 gives the zone index
        // of the subbasin it flows into. CheckOutletReached follows the network through table 1.
        routingTarget[0][++tributaries] = static_cast<int>(z);
        routingTarget[1][z] = own;
      }
      element->InitChannel(channel, c.code, c.joinedCodes, c.values, table, c.place);
    }
    for (std::size_t i = 0; i < e.abstractionCodes.size(); ++i)
      element->SetAblaufModus(e.abstractionCodes[i], e.abstractionTexts[i], e.abstractionPlaces[i],
                              startDate.year, startDate.month, startDate.day, startDate.hour);
    // Reservoirs get the address of the member lakeGrids, or null without lakes. SetUpLakeGrids
    // has already filled it, and it must outlive the elements.
    for (std::size_t v = 0; v < e.reservoirCodes.size(); ++v)
      element->AddReservoir(e.reservoirCodes[v], descriptions[k - 1].text, e.reservoirEnds[v],
                            e.reservoirPlaces[v], lakeModel != 0 ? &lakeGrids : nullptr,
                            readGridsControl);
    element->tgPlace = e.place;
    routingElements.push_back(std::move(element));
  }

  // Both passes worked on lines held in memory, so the file can now be searched for the rule
  // sections without losing the place in the list.
  for (auto& element : routingElements)
    element->ReadAbstractionRules(controlFile, controlFileName);
  for (auto& element : routingElements)
    element->CheckAreas(abfrelRows, zoneTable.zoneIndex);
  // Needs the complete target table, so it follows the loop over the descriptions. It stands
  // before WriteWQTables, so an incomplete network stops the run before those tables are written.
  CheckOutletReached(list.endPlace);
  for (auto& element : routingElements)
    element->WriteWQTables();
  const long start[4] = {startDate.year, startDate.month, startDate.day, startDate.hour};
  for (auto& element : routingElements)
    element->InitReservoirRules(controlFile, controlFileName, start);

  // The value is the first word after two further lines. Without the section or that word, the
  // output unit keeps the value it had.
  if (FindSection("[output_interval]", true)) {
    std::string line;
    torrix::ReadLine(controlFile, line);
    torrix::ReadLine(controlFile, line);
    std::string word;
    if (torrix::ReadWord(controlFile, word)) torrix::ParseInt(word, settings.outputUnit);
  }
  OpenStatistics();

  // The flow tables: subbasins, inflows, abstractions and two spare slots.
  const auto slots =
      static_cast<std::size_t>(zoneTable.zoneCount + networkCounts[4] + networkCounts[5] + 3);
  // The 3 covers the unused index 0 and the two spare slots: 5 subbasins, 2 inflows and 1
  // abstraction give 5 + 2 + 1 + 3 = 11 slots.
  flowTable.assign(slots, 0.0);
  subIntervalValues.assign(slots * static_cast<std::size_t>(settings.subIntervals), 0.0);
  // One block holds the values of all sub-intervals, and entry j points to the start of its part:
  // with 11 slots, sub-interval 2 starts at value 11. Entry 0 stays null. Resizing
  // subIntervalValues would make these pointers invalid.
  subIntervalFlows.assign(static_cast<std::size_t>(settings.subIntervals + 1), nullptr);
  for (int j = 1; j <= settings.subIntervals; ++j)
    subIntervalFlows[static_cast<std::size_t>(j)] =
        subIntervalValues.data() + static_cast<std::size_t>(j - 1) * slots;
  AllocateTracerTables(slots);
  irrigationBooked.assign(static_cast<std::size_t>(zoneTable.zoneCount + 1), 0);
  // The pointers are taken when the tables have their final size; a later resize would require
  // taking them again.
  routingTargetRows = {routingTarget[0].data(), routingTarget[1].data(), routingTarget[2].data()};

  OpenObservedFile();
  comparisonStepCount = 0;
  // Closed last, since the rule sections and the output interval are still read from this file
  // above.
  CloseControlFile();
}

// Takes the last description as the outlet and refuses the network if the target table leaves any
// subbasin without a way to it.
void abflussmodellklasse::CheckOutletReached(const std::string& endPlace) {
  // The empty list is handled first because back() on an empty vector is undefined. Outlet 0 then
  // selects the other wording of the message.
  const int outlet =
      routingElements.empty() ? 0 : zoneTable.zoneIndex[routingElements.back()->tgCode];
  const std::vector<int> left =
      torrix::SubbasinsLeftOut(routingTarget[1], outlet, zoneTable.zoneCount);
  if (left.empty()) return;
  // A list cut short by a blank line still routes what it holds; the subbasins after the cut
  // would silently deliver nothing downstream.
  constexpr std::size_t kNamed = 40;
  // At most 40 codes are written out: with 45 subbasins left, the text names 40 and ends in "and 5
  // more". The zone records turn each index back into the code used in the zone grid.
  std::string codes;
  for (std::size_t i = 0; i < left.size() && i < kNamed; ++i)
    codes += (i ? ", " : "") +
             std::to_string(static_cast<int>(zoneTable.zoneRecords[left[i]].zonenwert));
  if (left.size() > kNamed) codes += " and " + std::to_string(left.size() - kNamed) + " more";
  *log << "FATAL: routing descriptions: the subbasin" << (left.size() > 1 ? "s " : " ") << codes
       << " of the zone grid " << (left.size() > 1 ? "do" : "does") << " not reach the outlet ("
       << (outlet != 0 ? "subbasin " + std::to_string(routingElements.back()->tgCode) +
                             ", the last description"
                       : std::string("the list holds no description"))
       << "); the list of routing descriptions ended at " << endPlace
       << ", as every line without TG, OL, SUMTRIB, ZL, AL or SP ends it"
       << "[end-entry]";
  throw kSubbasinCode;
}

// Settles lakeModel and readGridsControl before any lake grid is made. If TakeLakeSwitch returns
// false, both stay as they are, so readGridsControl keeps the value given to the constructor.
void abflussmodellklasse::TakeLakeSettings() {
  if (!torrix::TakeLakeSwitch(*this, &lakeModel)) return;
  using torrix::LakeValue;
  // A spin-up run overrides the lake switch. With lakeModel at 0, ReadDescriptions makes no lake
  // grids and passes null to the reservoirs.
  if (SpinUp != 0) {
    lakeModel = 0;
    readGridsControl = 0;
  } else if (lakeModel != 0) {
    // The initialisation method, the albedo and the roughness of open water belong to the
    // soil model and the evapotranspiration.
    torrix::RequireLakeValue(*this, LakeValue::ReadGrids);
    readGridsControl = lakeSettings.readGrids;
  } else {
    readGridsControl = 0;
  }
}

// Collects in lakeGrids all that the reservoirs need of the lakes. Some grids belong to other
// modules and are only referred to; those made by whole() belong to this module and are freed in
// ReleaseAll.
void abflussmodellklasse::SetUpLakeGrids() {
  // Makes a zeroed grid over all rows and columns. The result must be stored in a member that
  // ReleaseAll walks through, or it would leak.
  auto whole = [&] {
    double** g = AllocMatrix(1, nrows, 0, ncols, nrows);
    for (int r = 1; r <= nrows; ++r)
      std::fill(g[r], g[r] + ncols + 1, 0.0);
    return g;
  };
  using Id = torrix::DischargeRoutingGrid;
  // The lakes' shape first, then the water they exchange with the other modules: a missing
  // shape is told alone, as it always was.
  torrix::GridSet<Id> set(torrix::kDischargeRoutingGrids);
  for (Id id : {Id::lakeCodes, Id::maxPonding, Id::zones})
    set.Need(id);
  set.Resolve(*this);
  for (Id id : {Id::ponding, Id::transpiration, Id::fluxExt, Id::baseflow})
    set.Need(id);
  set.Resolve(*this);
  torrix::LakeGrids& g = lakeGrids;
  g.codes = set[Id::lakeCodes];
  g.maxPonding = set[Id::maxPonding];
  g.elevation = gridTable[2].data;
  // The zones grid is optional here; entry 1 of the grid table takes its place if the set does not
  // have it.
  g.zones = set.Has(Id::zones) ? set[Id::zones] : gridTable[1].data;
  g.ponding = set[Id::ponding];
  // The pointer is kept twice: lakeGrids hands it to the reservoirs, while lakeTranspiration is
  // the one ReleaseAll frees. The two grids below follow the same pattern.
  g.transpiration = lakeTranspiration = whole();
  // These two are made only as a pair; if either source is absent, neither is made.
  if (set.Has(Id::fluxExt) && set.Has(Id::baseflow)) {
    g.fluxExt = lakeFluxExt = whole();
    g.baseflow = lakeBaseflow = whole();
  }
  g.precipitation = precOnLakesGrid;
  // The tracers of the lakes' water: level 0 of the soil model's stacks, whole on process 0. At
  // set-up it holds this process's cells; InitLakeModelMPI gathers the others'.
  g.tracerLevel0.assign(static_cast<std::size_t>(routedTracers + 1), nullptr);
  g.evaporating.assign(static_cast<std::size_t>(routedTracers + 1), 0);
  lakeTracerIndex.assign(static_cast<std::size_t>(routedTracers + 1), 0);
  for (int t = 1; t <= routedTracers; ++t) {
    const auto i = static_cast<std::size_t>(t);
    lakeTracerIndex[i] = TracerStorageIndex(t);
    g.evaporating[i] = tracerDefinitions[t].evaporating;
    g.tracerLevel0[i] = whole();
    double*** stack = gridTable[lakeTracerIndex[i]].stack;
    // Only this process's lake cells are filled; all other cells stay 0. A missing stack gives 0
    // as well, so the grid exists for each routed tracer either way.
    for (const auto& [r, c] : OwnLakeCells(g.codes))
      g.tracerLevel0[i][r][c] = stack ? stack[r][c][0] : 0.0;
  }
  g.zoneIndex = zoneTable.zoneIndex;
  g.maxZoneCode = zoneTable.maxZoneCode;
  g.columnRanges = zoneTable.columnRanges;
  g.nrows = nrows;
  g.ncols = ncols;
  g.cellsize = cellsize;
  g.nodata = nodata;
}

// The soil model's stacks hold the lakes' tracers: a stack's entry holds no grid for the
// contract's look-up, so its index is looked up by its member name.
int abflussmodellklasse::TracerStorageIndex(int tracer) {
  return GetGridIndex(torrix::MemberName(torrix::grids::kConcStorUnsatzon, tracer).c_str());
}

// Pointers are set to null and lists cleared after release, so the destructor can come here again
// after DeleteModule without freeing a grid twice.
void abflussmodellklasse::ReleaseAll() {
  // A table that cannot reach its file leaves the rest to release all the same; its code
  // follows.
  int failed = 0;
  try {
    CloseStatistics();
  } catch (int code) {
    failed = code;
  }
  // The elements go first, because their reservoirs were given the address of lakeGrids, whose
  // grids are freed next.
  routingElements.clear();
  for (double*** g : {&lakeTranspiration, &lakeFluxExt, &lakeBaseflow})
    if (*g) {
      FreeMatrix(*g, 1, nrows, 0, ncols);
      *g = nullptr;
    }
  // Unlike the grids above, these are owned through the lists themselves, so each entry is freed
  // before the list is cleared.
  for (std::vector<double**>* grids : {&lakeGrids.tracerLevel0, &lakeTracerBand}) {
    for (double**& g : *grids)
      if (g) {
        FreeMatrix(g, 1, nrows, 0, ncols);
        g = nullptr;
      }
    grids->clear();
  }
  if (precOnLakesGrid) {
    // An index above 0 marks a registered grid. The entry is released before the memory, so the
    // registry does not refer to a freed matrix.
    if (precOnLakesIndex > 0) ReleaseGrid(precOnLakesIndex);
    FreeMatrix(precOnLakesGrid, 1, nrows, 0, ncols);
    precOnLakesGrid = nullptr;
    precOnLakesIndex = 0;
  }
  if (failed) throw failed;
}

// The storage file is written first, while the elements still exist; after ReleaseAll there would
// be nothing left to write. Tracers, grids and the base class follow in that order.
void abflussmodellklasse::DeleteModule() {
  // The first failure is reported; everything is released all the same.
  int failed = 0;
  // Catches only int codes, the kind thrown in this module, and keeps the first: if the storage
  // file fails with 17 and ReleaseAll with 41, the caller gets 17. Exceptions of other types pass
  // straight through.
  auto attempt = [&failed](auto&& step) {
    try {
      step();
    } catch (int code) {
      if (!failed) failed = code;
    }
  };
  // Skipped when routing is off, as on the processes other than 0, or when the module was not
  // initialised.
  if (flowControl > 0 && initialised != 0) attempt([this] { WriteStorageFile(); });
  attempt([this] { ClearTracers(); });
  attempt([this] { ReleaseAll(); });
  teilmodellklasse::DeleteModule();
  if (failed) throw failed;
}

int abflussmodellklasse::CountSubstring(const char* text, const char* token) {
  return torrix::CountSubstring(text, token);
}
