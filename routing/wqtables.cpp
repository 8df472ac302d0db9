// The waterlevel-discharge table files of a routing element.
#include "core/diagstream.h"
#include "core/stringtools.h"
#include "routing/routingelement.h"

#include <cstdio>
#include <string>

// Writes one text file per channel: a heading with the origin codes, the parameters, then one row
// per table point. Opening with "w" replaces an existing table of the same name.
void routingclass::WriteWQTables() {
  for (int k = 1; k <= Channels(); ++k) {
    const auto i = static_cast<std::size_t>(k);
    // The position decides the kind of channel: first olCount single subbasins, then sumtribCount
    // joined ones, then the inflows. With olCount 2 and sumtribCount 1, channels 1 and 2 are
    // single, 3 is joined and 4 onwards are inflows.
    const bool inflow = k > olCount + sumtribCount;
    const bool joined = k > olCount && !inflow;
    // An inflow is numbered by its own code, the other channels by the zone index of theirs, so
    // the suffix can differ from the code in the heading. It is padded to three digits: 7 gives
    // wq_table.007.
    const std::string fileName =
        torrix::FormatText(inflow ? "wq_tabZL.%.3d" : "wq_table.%.3d",
                           inflow ? channelCode[i] : zoneTable.zoneIndex[channelCode[i]]);
    torrix::FilePointer file(std::fopen(fileName.c_str(), "w"));
    if (!file) {
      *log << "FATAL: error opening file " << fileName << " (check user rights or disk space)"
           << "[end-entry]";
      // A table that cannot be opened is logged and skipped; the remaining channels still get
      // theirs.
      continue;
    }
    FILE* f = file.get();
    if (inflow)
      std::fprintf(
          f,
          "waterlevel-discharge-table for the channel of inflow %d to the outlet of subbasin %d\n",
          channelCode[i], tgCode);
    else if (!joined || joinedCodes[i].empty())
      std::fprintf(f,
                   "waterlevel-discharge-table for the channel of subbasin %d to the outlet of "
                   "subbasin %d\n",
                   channelCode[i], tgCode);
    else {
      // The last code is set off with "and": codes {5, 8} after channel code 3 print as "3, 5 and
      // 8". The branch above has already taken the empty list, for which back() would be
      // undefined.
      const std::vector<int>& codes = joinedCodes[i];
      std::fprintf(f, "waterlevel-discharge-table for the channel of subbasins %d", channelCode[i]);
      for (std::size_t c = 0; c + 1 < codes.size(); ++c)
        std::fprintf(f, ", %d", codes[c]);
      std::fprintf(f, " and %d to the outlet of subbasin %d\n", codes.back(), tgCode);
    }
    const torrix::ChannelParameters& p = params[i];
    const torrix::wqtab& t = channels[i];
    const double sqrtSlope = torrix::SqrtSlope(p);
    std::fprintf(f, "input parameters from the control file:\n");
    std::fprintf(f, "%s\n", std::string(42, '-').c_str());
    std::fprintf(f, "storage constant mean channel [h] : %7.2f\n",
                 torrix::StorageConstant(recession[i].main, timeStep));
    std::fprintf(f, "storage constant flood plain [h]  : %7.2f\n",
                 torrix::StorageConstant(recession[i].flood, timeStep));
    std::fprintf(f, "width of the mean channel [m]     : %7.2f\n", p.widthMain);
    std::fprintf(f, "width of flood plains  [m]        : %7.2f\n", p.widthFlood);
    std::fprintf(f, "depth of mean channel  [m]        : %7.2f\n", p.depthMain);
    std::fprintf(f, "Manning-coef. mean chan[m^(1/3)/s]: %7.2f\n", p.stricklerMain);
    std::fprintf(f, "Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f\n", p.stricklerFlood);
    // The helper gives the root of the slope, so it is squared for printing: 0.1 shows as 0.0100.
    std::fprintf(f, "slope angle            [1/1]      : %7.4f\n", sqrtSlope * sqrtSlope);
    std::fprintf(f, "channel length         [m]        : %7.1f\n", p.length);
    std::fprintf(f, "catchment area         [km^2]     : %7.2f\n", p.area);
    std::fprintf(f, "min. spec. discharge   [l/s/km^2] : %7.1f\n", tableSettings[i].qMin);
    std::fprintf(f, "max. spec. discharge   [l/s/km^2] : %7.1f\n", tableSettings[i].qMax);
    std::fprintf(f, "intervals for w-q-table[-]        : %7.0f\n",
                 static_cast<double>(tableSettings[i].intervals) + 1.0);
    std::fprintf(f, "sub-intervals (time)   [-]        : %7d  \n", subIntervals);
    std::fprintf(f, "number of sub-channels            : %7.0f\n", static_cast<double>(t.nsub));
    std::fprintf(f, "total number of storage elements  : %7d  \n", subIntervals + t.bufferLength);
    std::fprintf(f, "%s\n", std::string(79, '-').c_str());
    std::fprintf(
        f, "  #    q      q       Q     dm    df     v      vm     vf     t   delta   Qm/Q \n");
    std::fprintf(
        f, "     [mm]  l/s/km2 [m^3/s]  [m]   [m]   [m/s]  [m/s]  [m/s]  [h]  [Int]   [1/1]\n");
    std::fprintf(f, "%s\n", std::string(79, '-').c_str());
    // Points count from 1; element 0 of the columns is not printed.
    for (int j = 1; j <= t.points; ++j) {
      const auto p2 = static_cast<std::size_t>(j);
      std::fprintf(f,
                   "%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f\n",
                   j, t.qmm[p2], t.q[p2], t.Q[p2], t.dm[p2], t.df[p2], t.v[p2], t.vm[p2], t.vf[p2],
                   t.t[p2], t.delta[p2], t.floodShare[p2]);
    }
    // release() gives up ownership so that the file is closed just once, here, where the result
    // can be checked: buffered text may fail to reach the disk only at the close.
    if (std::fclose(file.release()) != 0)
      *log << "FATAL: error opening file " << fileName << " (check user rights or disk space)"
           << "[end-entry]";
  }
}
