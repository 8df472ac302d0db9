// The checks every module passes switched off: it reads its section, does nothing and is
// released cleanly; without its section it fails with the module base's code 17.
#pragma once

#include "core/gridtable.h"
#include "core/memory_handling.h"
#include "core/modelobject.h"
#include "core/runsettings.h"
#include "core/tracerdefinition.h"
#include "core/zonetable.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torrix::test {

// A basin of 2 x 3 cells, one zone, its zone grid in grid-table entry 1, and one tracer.
struct ModuleBasin {
  DiagCapture diag;
  ScratchDir dir{"module"};
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  memory_handling memory;
  std::vector<int> zoneIndex{0, 0, 0, 0, 0, 0, 0, 1}; // [code]: zone code 7 is zone 1
  std::vector<zonerecord> zones{{0, 0, 1, 0.04, 0}, {4, 4, 7, 1, 4}};
  std::vector<tracerdefinition> tracers = std::vector<tracerdefinition>(2);
  double** zoneGrid = nullptr;
  RunSettings settings;

  ModuleBasin() {
    zoneGrid = memory.AllocMatrix(1, 2, 1, 3, 2);
    const double values[2][3] = {{-9999, 7, 7}, {7, 7, -9999}};
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c)
        zoneGrid[r][c] = values[r - 1][c - 1];
    table[1].registryName = "[zone_grid]";
    table[1].fileName = "zones.asc";
    table[1].data = zoneGrid;
    settings.gridTable = table.data();
    settings.zoneIndex = zoneIndex.data();
    settings.zoneRecords = zones.data();
    settings.zoneCount = 1;
    settings.maxZoneCode = 7;
    settings.ncols = 3;
    settings.nrows = 2;
    settings.firstRow = 1;
    settings.lastRow = 2;
    settings.cellsize = 100.0;
    settings.endDate = {24, 31, 12, 2001};
    tracers[1].name = "chl";
    tracers[1].half_time = -9999.0;
  }
  ~ModuleBasin() { memory.FreeMatrix(zoneGrid, 1, 2, 1, 3); }

  // The context the application gives the module of section, reading file.
  ModuleContext Context(const std::string& section, const std::string& file) {
    return ContextFor(diag.Stream(), section, file, settings);
  }
  std::string ControlFile(const std::string& content) {
    WriteFile(dir.File("control.txt_0.$$$"), content);
    return dir.File("control.txt_0.$$$");
  }
  // Registry names of the grid-table entries 2..999 that hold one.
  std::vector<std::string> RegisteredGrids() const {
    std::vector<std::string> names;
    for (int i = 2; i < kGridTableLimit; ++i)
      if (!table[static_cast<std::size_t>(i)].registryName.empty())
        names.push_back(table[static_cast<std::size_t>(i)].registryName);
    return names;
  }
};

// One module of the table: how to make it and what a module that is off must do.
struct OffModule {
  const char* moduleClass; // class name, as the failure names it
  const char* section;     // section name without brackets; also the module name
  const char* switchKey;   // key of the switch, in front of the section header
  bool moduleBase;         // built on teilmodellklasse (announces itself when it starts)
  // Makes the module of the control file (the preprocessed copy) with the basin's settings.
  std::function<std::unique_ptr<modelobject>(int* status, ModuleBasin& basin,
                                             const std::string& file)>
      make;
  // Calls every operation of the module switched off, in the order of a run, checks its
  // results, and releases it (DeleteModule or its end-of-run operation) last.
  std::function<void(modelobject& module, ModuleBasin& basin)> runOff;
};

inline int OpenFileCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

inline void CheckModuleOff(const OffModule& m) {
  const std::string header = std::string("[") + m.section + "]";
  const std::string key = std::string(m.switchKey) + header;
  const std::string started = DiagCapture::Line(4, std::string("initializing module ") + m.section);

  // Switched off: nothing but the section is read, nothing is made, nothing is said.
  {
    ModuleBasin basin;
    const int files = OpenFileCount();
    const std::string file =
        basin.ControlFile("[other]\n1\n60\n" + header + "\n0   " + key + "\n60  time step\n");
    int status = -1;
    std::unique_ptr<modelobject> module = m.make(&status, basin, file);
    EXPECT_EQ(status, 0) << m.moduleClass;
    EXPECT_EQ(module->name, m.section) << m.moduleClass;
    EXPECT_EQ(module->controlFile, nullptr) << m.moduleClass;
    EXPECT_EQ(OpenFileCount(), files) << m.moduleClass;
    m.runOff(*module, basin);
    EXPECT_TRUE(basin.RegisteredGrids().empty()) << m.moduleClass;
    std::vector<std::string> expected;
    if (m.moduleBase) expected.push_back(started);
    expected.push_back(DiagCapture::Line(4, std::string("deleting module ") + m.section));
    EXPECT_EQ(basin.diag.Lines(), expected) << m.moduleClass;
  }

  // Without its section.
  {
    ModuleBasin basin;
    const int files = OpenFileCount();
    const std::string file = basin.ControlFile("[other]\n0\n60\n");
    int status = -1;
    const int thrown = ThrownCode([&] { m.make(&status, basin, file); });
    // The module base throws; a model object's constructor reports in its status.
    EXPECT_EQ(m.moduleBase ? thrown : status, 17) << m.moduleClass;
    EXPECT_EQ(OpenFileCount(), files) << m.moduleClass;
    std::vector<std::string> expected;
    if (m.moduleBase) expected.push_back(started);
    expected.push_back(
        DiagCapture::Line(0, "error in control file, " + header + "; (EOF)not found!"));
    EXPECT_EQ(basin.diag.Lines(), expected) << m.moduleClass;
  }
}

} // namespace torrix::test
