// A basin for the tests of the discharge routing: twelve subbasins with codes 1..12 and equal
// shares of the basin's area (or as many as a test gives, with their shares), a scratch directory
// that is the working directory while the test runs (the routing writes its tables there), and the
// section [routing_model] around the routing descriptions of a test.
#pragma once

#include "routing/abfluss.h"
#include "routing/routingelement.h"
#include "tests/support/moduletest.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace torrix::test {

struct RoutingBasin : ModuleBasin {
  // area: the basin's area [km2], shared equally by the twelve subbasins.
  explicit RoutingBasin(double area = 120.0) {
    zoneIndex.assign(13, 0);
    zones.assign(13, {});
    zones[0].rel = area;
    for (int c = 1; c <= 12; ++c) {
      zoneIndex[static_cast<std::size_t>(c)] = c;
      zones[static_cast<std::size_t>(c)] = {1, 1, static_cast<double>(c), 1.0 / 12.0, 1};
    }
    settings.zoneIndex = zoneIndex.data();
    settings.zoneRecords = zones.data();
    settings.zoneCount = 12;
    settings.maxZoneCode = 12;
  }
  // Subbasins with codes 1..shares.size() and the given shares of the basin's area [km2].
  RoutingBasin(double area, const std::vector<double>& shares) {
    const auto count = shares.size();
    zoneIndex.assign(count + 1, 0);
    zones.assign(count + 1, {});
    zones[0].rel = area;
    for (std::size_t c = 1; c <= count; ++c) {
      zoneIndex[c] = static_cast<int>(c);
      zones[c] = {1, 1, static_cast<double>(c), shares[c - 1], 1};
    }
    settings.zoneIndex = zoneIndex.data();
    settings.zoneRecords = zones.data();
    settings.zoneCount = static_cast<int>(count);
    settings.maxZoneCode = static_cast<int>(count);
  }
};

// Works in a scratch directory (the table files go to the working directory).
struct InDirectory {
  std::filesystem::path before = std::filesystem::current_path();
  explicit InDirectory(const std::string& dir) { std::filesystem::current_path(dir); }
  ~InDirectory() { std::filesystem::current_path(before); }
};

// The ten values of a channel: storage constants 1 and 4 h, a 6.5 m channel 1.2 m deep in
// 60 m of flood plains, slope 0.01, 5.2 km long.
inline const std::string kChannel =
    "(k_main= 1, k_flood= 4, width_main= 6.5, width_flood= 60, depth= "
    "1.2, n_main= 25, n_flood= 12, slope= 0.01, length= 5200, area= 20)";

// The section with the descriptions; line3: the table and sub-interval line; columns: the
// column descriptors with their count; unit: line 3 of [output_interval]; flow: the flow
// control; rest: the lines after the descriptors up to the descriptions (the offset line).
inline std::string
Section(const std::string& descriptions, const std::string& line3 = "10 10000 30 4",
        const std::string& columns = "0  column descriptors\n", const std::string& unit = "1",
        const std::string& observed = "observed.txt", const std::string& offset = "0",
        const std::string& flow = "1", const std::string& step = "60") {
  return "[routing_model]\n" + flow + "  flow control parameter\n" + step + "  time step\n" +
         line3 + "  table\nQstat.txt 2001  statistics\n" + observed + "  observed discharge\n" +
         columns + offset + "  R-square offset\n" + descriptions +
         "end of the descriptions\n[output_interval]\n24\n0\n" + unit + "  unit\n";
}

// The descriptions followed by one of subbasin 12 whose tributary channels (OL, kChannel)
// bring it every subbasin 1..11 that flows into no channel of them: all subbasins of the zone
// grid must reach the outlet. area: its catchment area, the basin's [km2].
inline std::string ToTheOutlet(const std::string& descriptions, double area = 120.0) {
  std::vector<bool> flows(13, false);
  for (const char* keyword : {"OL ", "SUMTRIB "})
    for (std::size_t at = descriptions.find(keyword); at != std::string::npos;
         at = descriptions.find(keyword, at + 1)) {
      std::size_t pos = at + std::string(keyword).size();
      do {
        std::size_t end = pos;
        const int code = std::stoi(descriptions.substr(pos), &end);
        if (code >= 1 && code <= 12) flows[static_cast<std::size_t>(code)] = true;
        pos += end;
      } while (pos < descriptions.size() && descriptions[pos] == '&' && ++pos);
    }
  std::string outlet = "TG 12 (area= " + std::to_string(area) + ", factor= 1.0)\n";
  for (int s = 1; s <= 11; ++s)
    if (!flows[static_cast<std::size_t>(s)])
      outlet += "OL " + std::to_string(s) + " " + kChannel + "\n";
  return descriptions + outlet;
}

struct Made {
  int status = -1;
  int thrown = 0;
  std::unique_ptr<abflussmodellklasse> module;
};

inline Made Make(RoutingBasin& basin, const std::string& content) {
  Made m;
  const std::string file = basin.ControlFile(content);
  m.thrown = ThrownCode([&] {
    m.module =
        std::make_unique<abflussmodellklasse>(&m.status, basin.Context("routing_model", file), 0);
  });
  return m;
}

// The last FATAL message.
inline std::string Fatal(const RoutingBasin& basin) {
  const std::vector<std::string> lines = basin.diag.Lines(0);
  return lines.empty() ? std::string() : lines.back();
}

// The water in every channel of the routing, inflow channels over their own areas [mm x km2]
// (the balance tests' storage).
inline double ChannelWater(const abflussmodellklasse& routing) {
  double water = 0.0;
  for (const auto& e : routing.routingElements)
    for (int k = 1; k <= e->Channels(); ++k)
      water += e->ChannelWater(k) * e->ChannelInputArea(k);
  return water;
}

} // namespace torrix::test
