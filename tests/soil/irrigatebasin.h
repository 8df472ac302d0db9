// A basin for the irrigation module's tests: zone code 7 (subbasin 1) in the left half of the
// columns, 9 (subbasin 2) in the right half, subbasin 1 flowing into subbasin 2; the grids the
// module looks up, as the soil model and the meteorological input would hold them; the
// irrigation table; the routing's arrays and the soil model's river-link records.
#pragma once

#include "core/gridtable.h"
#include "core/memory_handling.h"
#include "core/runsettings.h"
#include "core/statisticsregistry.h"
#include "core/subbasintables.h"
#include "soil/irrigation/irrigate.h"
#include "tables/irrigationtable.h"
#include "tests/support/diagcapture.h"
#include "tests/support/gridbasin.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torrix::test {

// The grids the module looks up, in the order the basin registers them after the zone grid.
inline const std::vector<std::string>& IrrigationGridNames() {
  static const std::vector<std::string> names{
      "precipitation", "irrigation_amounts", "SB_1_grid",   "SBLOW_grid",      "SBHIGH_grid",
      "ETR2ETP",       "Max_Pumping",        "root_depth1", "irrigation_codes"};
  return names;
}

// Code 1: 24 mm on 15 June (a second position of 10 mm the same day), surface water; 2: soil
// water, groundwater; 3: ETR/ETP below 0.6, surface water; 4: soil water, surface water.
inline std::vector<irrigation_table_entry> IrrigationTypes() {
  auto entry = [](int code, int method, int origin) {
    irrigation_table_entry e(code);
    e.method = method;
    e.origin = origin;
    return e;
  };
  std::vector<irrigation_table_entry> t{irrigation_table_entry(4), entry(1, 1, 2), entry(2, 3, 1),
                                        entry(3, 4, 2), entry(4, 3, 2)};
  t[1].tabcnt = 2;
  t[1].month = {0, 6, 6};
  t[1].day = {0, 15, 15};
  t[1].amount = {0.0, 24.0, 10.0};
  t[3].minETRtoETP = 0.6;
  return t;
}

struct IrrigationBasin : GridBasin {
  DiagCapture diag;
  ScratchDir dir{"irrigate"};
  std::vector<statisticsregistry> registry =
      std::vector<statisticsregistry>(kStatisticsRegistryRecords);
  std::vector<int> zoneIndex{0, 0, 0, 0, 0, 0, 0, 1, 0, 2}; // codes 7 and 9
  std::vector<zonerecord> zones;
  std::vector<irrigation_table_entry> types = IrrigationTypes();
  RunSettings settings;
  // The routing's arrays and the soil model's records (two subbasins).
  std::vector<double> river{0, 0, 0}, reservoirs{0, 0, 0};
  double* riverRow[1] = {river.data()};
  double* reservoirRow[1] = {reservoirs.data()};
  std::vector<int> targets[3] = {{0, 1, 0, 0, 0}, {0, 2, 0}, {0, 0, 1}};
  int* targetRows[3] = {targets[0].data(), targets[1].data(), targets[2].data()};
  std::vector<double> abfrelValues{36, 0.5, 0.5};
  double* abfrelRows[2] = {abfrelValues.data(), abfrelValues.data()};
  std::vector<riverlinkrecord> links = std::vector<riverlinkrecord>(3);

  // Cells of zone nodata where hole(row, col).
  IrrigationBasin(int nrows, int ncols, const std::function<bool(int, int)>& hole = nullptr)
      : GridBasin(nrows, ncols) {
    Add("[zone_grid]", [&](int r, int c) {
      if (hole && hole(r, c)) return -9999.0;
      return c <= ncols / 2 ? 7.0 : 9.0;
    });
    double n[3] = {0, 0, 0};
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        if (!hole || !hole(r, c)) n[c <= ncols / 2 ? 1 : 2] += 1.0;
    zones = {{0, 0, 0, 36, 0}, {n[1], n[1], 7, 0.5, n[1]}, {n[2], n[2], 9, 0.5, n[2]}};
    const double defaults[] = {0.5, 0.0, 0.25, 0.2, 0.3, 1.0, 1.0, 0.5, 0.0};
    for (std::size_t i = 0; i < IrrigationGridNames().size(); ++i)
      Add(IrrigationGridNames()[i], defaults[i]);
    settings.gridTable = table.data();
    settings.zoneIndex = zoneIndex.data();
    settings.zoneRecords = zones.data();
    settings.zoneCount = 2;
    settings.maxZoneCode = 9;
    settings.ncols = ncols;
    settings.nrows = nrows;
    settings.firstRow = 1;
    settings.lastRow = nrows;
    settings.cellsize = 100.0;
    settings.endDate = {24, 31, 12, 2001};
    settings.irrigationTable = &types;
    settings.DefaultOutputDirectory = dir.Path() + "/";
    settings.InitialStateDirectory = dir.Path() + "/";
    for (int s = 1; s <= 2; ++s) {
      links[static_cast<std::size_t>(s)].TG = 1;
      links[static_cast<std::size_t>(s)].area = 18.0 * s;
    }
  }

  // The section with the time step [min] and the tables' codes.
  static std::string Section(double dt = 60, int flowControl = 1, int code = 2001) {
    return "[other]\n1\n\n[irrigation]\n" + std::to_string(flowControl) +
           "   flow control parameter for\n" + std::to_string(dt) +
           "   time interval for\ngw.tab " + std::to_string(code) +
           "   Name des GWSTANDstatfiles fuer\nsw.tab " + std::to_string(code) +
           "   Name des GWSTANDstatfiles fuer\n[end]\n";
  }
  std::unique_ptr<irrigationclass> Make(const std::string& control, int* status) {
    WriteFile(dir.File("control.txt_0.$$$"), control);
    return std::make_unique<irrigationclass>(status, ContextFor(diag.Stream(), "irrigation",
                                                                dir.File("control.txt_0.$$$"),
                                                                settings, registry.data()));
  }
  // The module made and handed the routing's arrays and the river-link records.
  std::unique_ptr<irrigationclass> Linked(const std::string& control) {
    int status = -1;
    std::unique_ptr<irrigationclass> m = Make(control, &status);
    EXPECT_EQ(status, 0) << Messages();
    m->SetRiverLinkRecords(links.data());
    m->SetMaxIrrigationArrays(riverRow, reservoirRow);
    m->SetRoutingTargets(targetRows);
    m->SetAbfrel(abfrelRows);
    return m;
  }
  std::string Messages() const {
    std::string all;
    for (const std::string& line : diag.Lines())
      all += line + "\n";
    return all;
  }
  bool Said(int level, const std::string& part) const {
    const std::string escaped = diagstream::EscapeForFile(part);
    for (const std::string& line : diag.Lines(level))
      if (line.find(escaped) != std::string::npos) return true;
    return false;
  }
  // The last row of a statistics table of the registry, by its title: the two subbasins, then
  // the basin (the registry's count leaves the basin's column out).
  std::vector<double> TableRow(const std::string& title) const {
    for (const statisticsregistry& r : registry)
      if (r.currentValues && r.label && r.label->find(title) != std::string::npos)
        return std::vector<double>(r.currentValues + 1, r.currentValues + 4);
    return {};
  }
};

} // namespace torrix::test
