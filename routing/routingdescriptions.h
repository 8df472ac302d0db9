// The routing descriptions of "[routing_model]": a small text language in which each routing
// subbasin (TG) lists the channels that carry water to its outlet (OL a tributary, SUMTRIB
// several tributaries joined at the channel's start, ZL an inflow from outside), its
// abstractions (AL) and its reservoirs (SP). This file reads and parses them; the module
// (routing/abfluss.h) builds the routing elements from the result.
//
// Lines. The descriptions follow the R-square offset line. The keywords "TG", "OL", "SUMTRIB",
// "ZL", "AL", "SP" (and '&') are plain, case-sensitive character sequences anywhere in a line,
// comments and other words included. A description begins with a line holding "TG" and goes
// on with every following line that holds another keyword but no "TG"; the first line without
// a keyword ends the list. Its lines are joined with their line ends removed and nothing in
// between. Codes are integers and values decimal numbers, each read after white space; each
// value of TG and of a channel is the number behind the next '='.
//
//   TG <code> (area= <km2>, factor= <f>)
//   OL <code> (ten channel values, routing/channel_hydraulics.h: k_main= .. area= )
//   SUMTRIB <code>&<code>&<code> (ten values)       the codes end at a blank, '(' or 'k'
//   ZL <inflow> = constant <m3/s> | intern | extern <file> <start row> <tracer column> (ten values)
//   AL <code> ...   SP <code> ...
//
// A description with no channel is a routing subbasin whose own runoff reaches its outlet
// without translation or retention (a headwater subbasin, or one with only reservoirs and
// abstractions).
//
// Errors ("FATAL: " with the line of the control file, then the code): 38 the control file
// ends inside the list; 40 a line of more than 1199 characters, a joined description of more
// than 12000, an inflow file name of more than 299; 41 a subbasin code that is no zone of
// "zonegrid_soilmodel" (TG, OL, SUMTRIB and its further codes), a tributary that is the
// routing subbasin itself, more than nine further SUMTRIB codes or more tributaries than the
// network holds, a description that does not begin with TG; 42 an inflow code outside 1 ..
// the inflows of the network, an unknown inflow mode; 17 a code, value, mode word or argument
// that is missing or no finite number.
#pragma once

#include "routing/channel_hydraulics.h"

#include <cstdio>
#include <string>
#include <vector>

class diagstream;

namespace torrix {

// Longest line of a description, line end included, and longest joined description.
constexpr std::size_t kMaxDescriptionLine = 1199;
constexpr std::size_t kMaxJoinedDescription = 12000;
constexpr int kMaxJoinedCodes = 9;          // further codes of one SUMTRIB channel
constexpr std::size_t kMaxModeWord = 19;    // ZL mode word
constexpr std::size_t kMaxInflowFile = 299; // ZL extern file name

// How often each keyword occurs (overlapping occurrences counted).
struct RoutingCounts {
  int elements = 0; // lines with "TG"
  int ol = 0, sumtrib = 0, amp = 0, zl = 0, al = 0, sp = 0;
  int Channels() const { return ol + sumtrib + zl; }
};

// The occurrences of token in text; after each hit the search goes on one character behind
// the start of the hit.
int CountSubstring(const std::string& text, const std::string& token);
// Adds the occurrences of the six counted keywords of text.
void AddCounts(const std::string& text, RoutingCounts& counts);
// Whether the line holds any of "TG", "OL", "SUMTRIB", "ZL", "AL", "SP".
bool HoldsKeyword(const std::string& line);

// One line of the list as read, without its line end, and where it stands.
struct DescriptionLine {
  std::string text;
  std::string place; // "line <n> of <control file>"
};

// The list as read, and where it ended.
struct DescriptionList {
  std::vector<DescriptionLine> lines;
  std::string endPlace; // the line without a keyword that ended it
};

// Reads from the file's position the lines of the list, up to and without the first line
// that holds no keyword. nextLine: the line number of the file's position (from 1); place:
// the control file's line of a line of the copy (torrix::ControlFileLine). Codes 38 and 40.
DescriptionList ReadDescriptionLines(FILE* file, long nextLine, const std::string& controlFileName,
                                     diagstream* log);

// One description, its lines joined, with where each line begins in the text.
struct JoinedDescription {
  std::string text;
  std::vector<std::size_t> starts; // offset of each line in text
  std::vector<std::string> places; // of each line
  const std::string& PlaceAt(std::size_t offset) const;
};
// Joins the lines into descriptions (codes 40 and 41).
std::vector<JoinedDescription> JoinDescriptions(const std::vector<DescriptionLine>& lines,
                                                diagstream* log);

enum class ChannelKind { tributary = 1, joined = 2, inflow = 3 };
constexpr int kInflowConstant = 1, kInflowIntern = 3, kInflowExtern = 4;

struct ChannelDescription {
  ChannelKind kind = ChannelKind::tributary;
  int code = 0;                 // tributary subbasin code, first SUMTRIB code, inflow number
  std::vector<int> joinedCodes; // SUMTRIB: the further codes
  int mode = 0;                 // inflows: kInflowConstant, kInflowIntern, kInflowExtern
  double constant = 0.0;        // constant inflow [m3/s]
  std::string file;             // extern inflow file
  long startRow = 0;            // its start row
  int tracerColumn = 0;         // its first tracer column
  ChannelParameters values;     // as written (not yet bounded)
  std::string place;            // line of its keyword
};

// Codes of the zone table of "zonegrid_soilmodel" (core/zonetable.h).
struct ZoneCodes {
  const int* zoneIndex = nullptr; // code -> index 0..zoneCount, for codes 0..maxZoneCode
  int maxZoneCode = 0;
  int zoneCount = 0;
  // The subbasin index of code, 0 when the code is no zone.
  int Index(int code) const;
};

struct ElementDescription {
  int tgCode = 0;
  double catchmentArea = 0.0;                 // at the outlet of the routing subbasin [km2]
  double areaFactor = 0.0;                    // the routed mm refer to catchmentArea / areaFactor
  RoutingCounts counts;                       // within this description
  std::vector<ChannelDescription> channels;   // OL, then SUMTRIB, then ZL, each in text order
  std::vector<int> abstractionCodes;          // AL codes in text order
  std::vector<std::string> abstractionTexts;  // the description behind each AL code
  std::vector<std::string> abstractionPlaces; // line of each AL
  std::vector<int> reservoirCodes;            // SP codes in text order
  std::vector<std::size_t> reservoirEnds;     // offset in the text just behind each SP code
  std::vector<std::string> reservoirPlaces;   // line of each SP
  std::string place;                          // line of TG
};

// Parses one description. inflowTotal: the "ZL" of the whole network.
ElementDescription ParseDescription(const JoinedDescription& description, const ZoneCodes& zones,
                                    int inflowTotal, diagstream* log);

// The subbasin indices 1..zoneCount whose water does not reach the outlet, in ascending order.
// receiving[s]: the subbasin index whose outlet the channel of s leads to, 0 for none;
// outlet: the subbasin index of the last description, 0 for an empty list. A zone grid of one
// subbasin is its own outlet when the list is empty.
std::vector<int> SubbasinsLeftOut(const std::vector<int>& receiving, int outlet, int zoneCount);

} // namespace torrix
