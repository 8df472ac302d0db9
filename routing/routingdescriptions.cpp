// The routing descriptions read from the control file, joined into one text per routing
// subbasin and parsed into its channels, abstractions and reservoirs, with their checks.
#include "routing/routingdescriptions.h"

#include "core/diagstream.h"
#include "core/stringtools.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace torrix {

namespace {
// Fail throws these as plain ints once the message is in the log, so a caller has to catch int and
// not a std::exception.
constexpr int kControlFileCode = 17;
constexpr int kEndOfFileCode = 38;
constexpr int kTooLongCode = 40;
constexpr int kSubbasinCode = 41;
constexpr int kInflowCode = 42;

// '&' is counted by AddCounts but is no entry here: a line that holds only '&' and codes does not
// continue a SUMTRIB, it ends the list.
const char* const kKeywords[] = {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"};

// Never returns, so the checks below need no return or else branch behind a call to it. The
// message is written before the throw because the int carries no text.
[[noreturn]] void Fail(diagstream* log, const std::string& message, int code) {
  *log << "FATAL: " << message << "[end-entry]";
  throw code;
}

// Reads the description text from a position on; every failure names the description's line
// at the position.
class DescriptionCursor {
public:
  // Keeps a reference to the description, which must therefore outlive the cursor.
  DescriptionCursor(const JoinedDescription& d, diagstream* log) : d_(d), log_(log) {}

  // Each reading method starts here and leaves pos just behind what it consumed; ParseDescription
  // also sets it directly to jump to a keyword. It must not pass the end of the text, since
  // Malformed cuts its excerpt from it.
  std::size_t pos = 0;

  // Offset of the next token from pos on, npos when none.
  std::size_t Find(const char* token) const { return d_.text.find(token, pos); }

  // Gives the line of the current pos, so a check that fails after a code was read reports the
  // place just behind that code.
  std::string Where() const { return " (" + d_.PlaceAt(pos) + ")"; }

  [[noreturn]] void Malformed(const std::string& what) const {
    // The excerpt has at most 40 characters and is empty when pos stands at the end of the text.
    const std::size_t end = std::min(d_.text.size(), pos + 40);
    Fail(log_,
         "routing description: " + what + " expected where \"" + d_.text.substr(pos, end - pos) +
             "\" stands" + Where(),
         kControlFileCode);
  }

  void SkipSpace() {
    // The cast is needed because isspace is undefined for negative char values, which bytes
    // outside ASCII can have.
    while (pos < d_.text.size() && std::isspace(static_cast<unsigned char>(d_.text[pos])))
      ++pos;
  }

  long Integer(const std::string& what) {
    SkipSpace();
    const char* start = d_.text.c_str() + pos;
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an older ERANGE would
    // make a good number fail.
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    // pos still stands in front of the rejected text here, so the message quotes what was found
    // instead of the number.
    if (end == start || errno == ERANGE) Malformed(what);
    // Reading ends at the first character that is no digit: from "12&15" the value is 12 and pos
    // then stands on '&', which the SUMTRIB loop relies on.
    pos += static_cast<std::size_t>(end - start);
    return value;
  }

  int Int(const std::string& what) {
    const std::size_t at = pos;
    const long value = Integer(what);
    // long can be wider than int, so a value that strtol accepts may still not fit. pos goes back
    // to the start so that the message quotes the number and not what follows it.
    if (value < INT_MIN || value > INT_MAX) {
      pos = at;
      Malformed(what);
    }
    return static_cast<int>(value);
  }

  double Number(const std::string& what) {
    SkipSpace();
    const char* start = d_.text.c_str() + pos;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(start, &end);
    // strtod also takes "nan", "inf" and hexadecimal numbers: only decimal numbers are values.
    const bool decimal = end != start && (std::isdigit(static_cast<unsigned char>(*start)) ||
                                          *start == '-' || *start == '+' || *start == '.');
    // The first character already rules out "nan" and "inf"; the consumed text is searched as well
    // because "-inf" and "0x1F" begin like decimal numbers.
    const std::string written(start, static_cast<std::size_t>(end - start));
    if (!decimal || errno == ERANGE || !std::isfinite(value) ||
        written.find_first_of("xXnN") != std::string::npos)
      Malformed(what);
    pos += static_cast<std::size_t>(end - start);
    return value;
  }

  // The number behind the next '=' from pos on.
  double ValueAfterEquals(const std::string& what) {
    // Whatever stands before the '=' is skipped unread. Values are thus recognised by their order
    // and not by the key names written in front of them.
    const std::size_t eq = d_.text.find('=', pos);
    if (eq == std::string::npos) Malformed("\"= \" and " + what);
    pos = eq + 1;
    return Number(what);
  }

  // Returns the whole run up to the next white space, so "constant," with a comma is another word
  // than "constant". At the end of the text the result is empty, which the caller has to check.
  std::string Word() {
    SkipSpace();
    const std::size_t start = pos;
    while (pos < d_.text.size() && !std::isspace(static_cast<unsigned char>(d_.text[pos])))
      ++pos;
    return d_.text.substr(start, pos - start);
  }

private:
  const JoinedDescription& d_;
  diagstream* log_;
};

void ReadChannelValues(DescriptionCursor& c, ChannelParameters& v) {
  // The order is that of the values in the text and has to agree with kChannelKeys, which supplies
  // the name for the message when value i is missing.
  double* fields[10] = {&v.storageMain, &v.storageFlood,  &v.widthMain,      &v.widthFlood,
                        &v.depthMain,   &v.stricklerMain, &v.stricklerFlood, &v.slope,
                        &v.length,      &v.area};
  for (int i = 0; i < 10; ++i)
    *fields[i] = c.ValueAfterEquals(std::string("the ") + kChannelKeys[i]);
}

// A tributary code: a zone, and not the routing subbasin itself.
void CheckTributary(const ZoneCodes& zones, int tgCode, int code, int channel, bool lineEnd,
                    const DescriptionCursor& c, diagstream* log) {
  // Index gives 0 for a negative code, a code above the table and a code without a zone alike.
  // lineEnd only changes the layout of the message.
  if (zones.Index(code) == 0)
    Fail(log,
         "there cant be a tributary with code " + std::to_string(code) +
             " for no subbasin (according to zones)" + (lineEnd ? "\n" : "") + c.Where(),
         kSubbasinCode);
  if (code == tgCode)
    Fail(log,
         "subbasin " + std::to_string(tgCode) + ": code of tributary " + std::to_string(channel) +
             " (" + std::to_string(code) +
             ") is equal to subbasin code!\nIt is not allowed to rout the outflow of a subbasin "
             "back into \nthe same subbasin. Use a reservoir instead." +
             (lineEnd ? "\n" : "") + c.Where(),
         kSubbasinCode);
}
} // namespace

int CountSubstring(const std::string& text, const std::string& token) {
  int count = 0;
  // None of the keywords counted here can overlap itself, so going on one character behind a hit
  // finds the same number as jumping over it.
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
    ++count;
  return count;
}

void AddCounts(const std::string& text, RoutingCounts& counts) {
  // Adds to what counts already holds, so one RoutingCounts can total several texts. The elements
  // field is not touched; ParseDescription sets it to 1 for its own description.
  counts.ol += CountSubstring(text, "OL");
  counts.amp += CountSubstring(text, "&");
  counts.sumtrib += CountSubstring(text, "SUMTRIB");
  counts.zl += CountSubstring(text, "ZL");
  counts.al += CountSubstring(text, "AL");
  counts.sp += CountSubstring(text, "SP");
}

bool HoldsKeyword(const std::string& line) {
  for (const char* k : kKeywords)
    if (line.find(k) != std::string::npos) return true;
  return false;
}

DescriptionList ReadDescriptionLines(FILE* file, long nextLine, const std::string& controlFileName,
                                     diagstream* log) {
  DescriptionList list;
  std::string line;
  for (long number = nextLine;; ++number) {
    if (!ReadLine(file, line))
      Fail(log,
           "error reading a routing description from control file! (eof reached). (after " +
               ControlFileLine(controlFileName, number - 1) + ")",
           kEndOfFileCode);
    const std::string place = ControlFileLine(controlFileName, number);
    // Tested before the line end is removed, so '\n' and '\r' count towards the limit.
    if (line.size() > kMaxDescriptionLine)
      Fail(log,
           "string is too long (max. 1200 chars):\n" + line.substr(0, kMaxDescriptionLine) +
               "...\n(" + place + ")",
           kTooLongCode);
    // '\n' has to go first: in a line ending "\r\n" the '\r' only becomes the last character
    // afterwards, and would otherwise stay in the text.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The ending line has been read from the file by now. It is not put back; only its place is
    // kept.
    if (!HoldsKeyword(line)) {
      list.endPlace = place;
      break;
    }
    list.lines.push_back({line, place});
  }
  return list;
}

const std::string& JoinedDescription::PlaceAt(std::size_t offset) const {
  std::size_t i = 0;
  // starts is ascending, so this stops at the last line beginning at or before offset. With starts
  // 0, 50 and 120, offset 60 gives the second line; an offset behind the text gives the last one.
  // At least one line must be present.
  while (i + 1 < starts.size() && starts[i + 1] <= offset)
    ++i;
  return places[i];
}

std::vector<JoinedDescription> JoinDescriptions(const std::vector<DescriptionLine>& lines,
                                                diagstream* log) {
  std::vector<JoinedDescription> descriptions;
  for (const DescriptionLine& l : lines) {
    const bool begins = l.text.find("TG") != std::string::npos;
    // Without an open description there is nothing to append to, and back() on the empty vector
    // would be undefined.
    if (!begins && descriptions.empty())
      Fail(log,
           "a routing description begins with a line holding TG, not with:\n" + l.text + "\n(" +
               l.place + ")",
           kSubbasinCode);
    if (begins) descriptions.emplace_back();
    // Taken only after emplace_back, which may move the elements and leave an earlier reference
    // dangling.
    JoinedDescription& d = descriptions.back();
    if (d.text.size() + l.text.size() > kMaxJoinedDescription)
      Fail(log,
           "routing description is too long (max. 12000 chars) at " + l.place + "; it begins at " +
               d.places.front(),
           kTooLongCode);
    // The length before appending is the offset of the line's first character, so this must
    // precede the append for PlaceAt to work.
    d.starts.push_back(d.text.size());
    d.places.push_back(l.place);
    // With nothing in between, a number at the end of one line runs into digits at the start of
    // the next: "OL 12" followed by "3 ..." reads as code 123.
    d.text += l.text;
  }
  return descriptions;
}

int ZoneCodes::Index(int code) const {
  // The range test comes before the table access, as codes come straight from the text. Without a
  // table every code is unknown.
  if (code < 0 || code > maxZoneCode || !zoneIndex) return 0;
  const int index = zoneIndex[code];
  return index >= 1 && index <= zoneCount ? index : 0;
}

ElementDescription ParseDescription(const JoinedDescription& description, const ZoneCodes& zones,
                                    int inflowTotal, diagstream* log) {
  const std::string& text = description.text;
  ElementDescription e;
  // Counts raw occurrences over the whole text, independently of what the passes below parse.
  AddCounts(text, e.counts);
  e.counts.elements = 1;
  DescriptionCursor c(description, log);

  // Relies on the text holding "TG", which JoinDescriptions ensures for each description it
  // returns.
  c.pos = text.find("TG") + 2;
  e.place = description.PlaceAt(c.pos);
  e.tgCode = c.Int("the subbasin code of TG");
  if (zones.Index(e.tgCode) == 0)
    Fail(log, "there is no subbasin with code " + std::to_string(e.tgCode) + c.Where(),
         kSubbasinCode);
  e.catchmentArea = c.ValueAfterEquals("the catchment area of TG");
  e.areaFactor = c.ValueAfterEquals("the area factor of TG");
  // Runs on through the passes, so it is the channel's position in e.channels counted from 1, not
  // its position in the text.
  int channel = 0;

  // One pass per keyword gives the fixed order OL, SUMTRIB, ZL however they are mixed in the text.
  // Each search resumes behind the tenth value of the channel just read.
  for (std::size_t at = c.Find("OL"); at != std::string::npos; at = c.Find("OL")) {
    ChannelDescription ch;
    ch.kind = ChannelKind::tributary;
    c.pos = at + 2;
    ch.place = description.PlaceAt(at);
    ch.code = c.Int("the tributary code of OL");
    CheckTributary(zones, e.tgCode, ch.code, ++channel, true, c, log);
    ReadChannelValues(c, ch.values);
    e.channels.push_back(ch);
  }

  // Back to the start, since a SUMTRIB may stand in front of the last OL.
  c.pos = 0;
  for (std::size_t at = c.Find("SUMTRIB"); at != std::string::npos; at = c.Find("SUMTRIB")) {
    ChannelDescription ch;
    ch.kind = ChannelKind::joined;
    c.pos = at + 7;
    ch.place = description.PlaceAt(at);
    ch.code = c.Int("the first tributary code of SUMTRIB");
    CheckTributary(zones, e.tgCode, ch.code, ++channel, false, c, log);
    // min also turns npos, when no end character follows, into the text's length. For "SUMTRIB
    // 12&15&18 (k_main=" code 12 is already read, the loop takes 15 and 18 into joinedCodes and
    // stops at the blank.
    const std::size_t listEnd = std::min(text.find_first_of(" \t(k", c.pos), text.size());
    while (c.pos < listEnd && text[c.pos] == '&') {
      ++c.pos;
      // Int would skip white space and accept a sign, so the digit is required here: "12& 15" and
      // "12&-15" are refused.
      if (c.pos >= listEnd || !std::isdigit(static_cast<unsigned char>(text[c.pos])))
        c.Malformed("a tributary code behind '&'");
      const int code = c.Int("a tributary code behind '&'");
      // Tested before the code is stored: nine further codes pass, the tenth fails.
      if (static_cast<int>(ch.joinedCodes.size()) == kMaxJoinedCodes)
        Fail(log,
             "a SUMTRIB channel joins at most " + std::to_string(kMaxJoinedCodes + 1) +
                 " tributaries" + c.Where(),
             kSubbasinCode);
      CheckTributary(zones, e.tgCode, code, channel, false, c, log);
      ch.joinedCodes.push_back(code);
    }
    ReadChannelValues(c, ch.values);
    e.channels.push_back(ch);
  }

  c.pos = 0;
  for (std::size_t at = c.Find("ZL"); at != std::string::npos; at = c.Find("ZL")) {
    ChannelDescription ch;
    ch.kind = ChannelKind::inflow;
    c.pos = at + 2;
    ch.place = description.PlaceAt(at);
    ++channel;
    ch.code = c.Int("the inflow code of ZL");
    // inflowTotal covers the whole network, so the keywords of all descriptions must have been
    // counted before the first one is parsed.
    if (ch.code > inflowTotal || ch.code < 1)
      Fail(log,
           "there is/are only " + std::to_string(inflowTotal) +
               " inflow(s) for the entire basin,\n but the codes ranges from 1 to at least " +
               std::to_string(ch.code) + "! in routing_model" + c.Where(),
           kInflowCode);
    // Like ValueAfterEquals, but a mode word follows the '=' and not a number. The ten channel
    // values are read afterwards from the next '=' on.
    const std::size_t eq = text.find('=', c.pos);
    if (eq == std::string::npos) c.Malformed("\"= \" and the mode of the inflow");
    c.pos = eq + 1;
    const std::string word = c.Word();
    if (word == "constant") {
      ch.mode = kInflowConstant;
      ch.constant = c.Number("the constant inflow");
    } else if (word == "intern") {
      ch.mode = kInflowIntern;
    } else if (word == "extern") {
      ch.mode = kInflowExtern;
      // The name ends at the first white space, so a path with blanks cannot be given.
      ch.file = c.Word();
      if (ch.file.empty()) c.Malformed("the inflow file name");
      if (ch.file.size() > kMaxInflowFile)
        Fail(log,
             "the inflow file name is too long (max. " + std::to_string(kMaxInflowFile) +
                 " chars): " + ch.file + c.Where(),
             kTooLongCode);
      ch.startRow = c.Integer("the start row of the inflow file");
      ch.tracerColumn = c.Int("the first tracer column of the inflow file");
    } else {
      Fail(log,
           "the modus \"" + word.substr(0, kMaxModeWord) + "\" is not supported for inflow " +
               std::to_string(ch.code) + c.Where(),
           kInflowCode);
    }
    ReadChannelValues(c, ch.values);
    e.channels.push_back(ch);
  }

  c.pos = 0;
  for (std::size_t at = c.Find("AL"); at != std::string::npos; at = c.Find("AL")) {
    c.pos = at + 2;
    e.abstractionCodes.push_back(c.Int("the abstraction code of AL"));
    // The copy runs to the end of the description, including later AL and SP entries; the reader
    // of the abstraction has to stop by itself.
    e.abstractionTexts.push_back(text.substr(c.pos));
    e.abstractionPlaces.push_back(description.PlaceAt(at));
  }
  c.pos = 0;
  // As for AL, the match is on bare characters: an "SP" inside a file name is taken as a reservoir
  // too and fails if no integer follows.
  for (std::size_t at = c.Find("SP"); at != std::string::npos; at = c.Find("SP")) {
    c.pos = at + 2;
    e.reservoirCodes.push_back(c.Int("the reservoir code of SP"));
    e.reservoirEnds.push_back(c.pos);
    e.reservoirPlaces.push_back(description.PlaceAt(at));
  }
  return e;
}

std::vector<int> SubbasinsLeftOut(const std::vector<int>& receiving, int outlet, int zoneCount) {
  if (outlet == 0 && zoneCount == 1) outlet = 1;
  // 1: reaches the outlet, -1: does not, 0: not known yet.
  std::vector<int> reaches(static_cast<std::size_t>(zoneCount + 1), 0);
  // The outlet is marked before the walks so that they end there. With outlet 0 and several zones
  // nothing is marked, and every subbasin is returned.
  if (outlet >= 1 && outlet <= zoneCount) reaches[static_cast<std::size_t>(outlet)] = 1;
  std::vector<int> path;
  for (int s = 1; s <= zoneCount; ++s) {
    // Follows the channels down from s; a loop among descriptions ends at a subbasin met twice.
    int z = s;
    path.clear();
    // Stops at a subbasin already decided or already on this path. Each one is thus entered once,
    // whatever the length of the network.
    while (reaches[static_cast<std::size_t>(z)] == 0) {
      reaches[static_cast<std::size_t>(z)] = -2; // on the path
      path.push_back(z);
      // A subbasin beyond the end of receiving counts as flowing nowhere.
      const int next =
          z < static_cast<int>(receiving.size()) ? receiving[static_cast<std::size_t>(z)] : 0;
      if (next < 1 || next > zoneCount) break;
      z = next;
    }
    // 1 or -1 when the walk met a decided subbasin, -2 when it met its own path or ran out of
    // receivers. With 1 -> 2 -> 3 and outlet 3, the walk from 1 ends with 1 and marks 1 and 2 as
    // reaching; a loop 4 -> 5 -> 4 ends with -2 and both become -1.
    const int end = reaches[static_cast<std::size_t>(z)];
    for (int p : path)
      reaches[static_cast<std::size_t>(p)] = end == 1 ? 1 : -1;
  }
  std::vector<int> left;
  for (int s = 1; s <= zoneCount; ++s)
    if (reaches[static_cast<std::size_t>(s)] != 1) left.push_back(s);
  return left;
}

} // namespace torrix
