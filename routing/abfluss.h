// abflussmodellklasse: the discharge routing. Routes the runoff of the subbasins through the
// river channels (waterlevel-discharge tables, translation and retention) to the discharge at
// every subbasin outlet. The routing is set up and computed on process 0 alone; on the others
// the module reads its first two lines and stays off.
//
// Control-file section [routing_model] (positional; the rest of a line is a comment):
//   1  flow control parameter for   0 off, 1 on, 2 on with gauged tributaries taking their
//                                   observed discharge (module base)
//   2  time interval for            routing step [min] (module base)
//   3  qMin qMax N n                smallest and largest specific discharge of the
//                                   waterlevel-discharge tables [l/s/km2] (0 < qMin <= qMax),
//                                   table intervals N (a whole number, 1 .. 10000), time
//                                   sub-intervals n per routing step (1 .. 1000), on this line
//   4  statistics file name and write code ("name of the Qstatfiles for ")
//   5  observed discharge file ("name of spec.discharge files for ")
//   6  number of column descriptors ("number column descriptors for")
//   7 .. 6+n  subbasin code and column of the observed discharge file, one pair per line
//   7+n  R-square start offset in steps
//   8+n ...   the routing descriptions (routing/routingdescriptions.h), from upstream to
//             downstream, ended by the first line without a keyword
// Also read: line 3 of [output_interval] (0 routed discharge in mm per step, 1 in m3/s), and
// [lake_model] when the grid "lake_codes" exists.
// Grids: registers "PrecOnLakes" (write code 0) at the first free entry; looks up
// "lake_codes".
// Files written: the waterlevel-discharge tables "wq_table.%.3d" and "wq_tabZL.%.3d" of every
// channel, in the working directory (routing/routingelement.h).
//
// Not available in this version, refused at set-up with code 1100 naming the routing subbasin
// and the line: inflows (ZL), abstractions (AL), reservoirs (SP), lakes ("[lake_model]"
// switched on). The routing time step is not available either: a module switched on fails
// in its first RunTimeStep with code 1100 (core/notavailable.h). The links (SetQg,
// InitRouting, the irrigation and river-link tables, the state file) do nothing yet and the
// getters give null.
//
// Errors ("FATAL: ..." and the code): 17 section lines (also the values of line 3 out of
// range), 38, 40, 41, 42 the routing descriptions (routing/routingdescriptions.h), 41 also a
// column descriptor whose code is no subbasin, a subbasin that flows into two channels (their
// translation buffers would be one); 17 a channel whose parameters give no finite velocity or
// travel time, or no recession (naming the routing subbasin, the channel and the key); 12 grid
// table full; 1100 as above; 103 (status only) any other exception during construction. The
// sub-channels of a channel cannot overlap: their segments are as long as the largest
// translation of the table (routing/channel_step.h).
#pragma once

#include "core/subbasintables.h"
#include "core/teilmod.h"

#include <memory>
#include <string>
#include <vector>

namespace torrix {
struct ModuleContext;

// The section [routing_model] as read.
struct RoutingSettings {
  double minSpecificDischarge = 0.0; // of the w-q tables [l/s/km2]
  double maxSpecificDischarge = 0.0; // [l/s/km2]
  int wqIntervals = 0;               // N
  int subIntervals = 0;              // per routing step
  std::string statisticsFileName;
  int statisticsWriteCode = 0;
  std::string observedFileName;
  std::vector<int> observedColumn; // per subbasin index; 0 none
  int rsquareOffset = 0;           // [steps]
  int outputUnit = 0;              // 0 mm per step, 1 m3/s
};
} // namespace torrix

class routingclass;

class abflussmodellklasse : public teilmodellklasse {
public:
  // section: "routing_model"; the settings carry the soil model's zone table, and
  // storageReadControl is the soil model's. *status 0, the code of a failure of the
  // constructor body, or 103 for any other exception; a failure of the module base is thrown.
  abflussmodellklasse(int* status, const torrix::ModuleContext& context, int storageReadControl);
  ~abflussmodellklasse() override;

  // Releases the routing elements and the grid "PrecOnLakes".
  void DeleteModule() override;
  // Discharge routing of the step; nothing while off, code 1100 while on.
  void RunTimeStep(long hour, long day, long month, long year) override;

  virtual int CountSubstring(const char* text, const char* token);
  // The input runoff per tracer and subbasin (of the surface routing or the soil model).
  virtual void SetQg(subbasinflowtable qg);
  // Prepares the lakes of "[lake_model]"; nothing without lakes.
  virtual void InitLakeModelMPI(int interceptionBeforeSnow);
  // Connects the routing network; nothing yet.
  virtual void InitRouting();
  virtual void SetIrrigationWithdrawal(irrigationwithdrawal* withdrawal); // per subbasin index
  virtual void SetRiverLinkRecords(riverlinkrecord* records);             // per subbasin index
  // The block "[routing_model]" of the state file (routing/statefilerouting.h). Keeps the name
  // for the end of the run (none: the soil model is off); reads the block when the read control
  // is neither 0, 2 nor 4 (64 file missing, 71 block missing or content).
  virtual void ReadStorageFile(const char* stateFileName, int storageReadControl);
  // Writes the block as a new file under the kept name ("storage.ftz" without one); called by
  // DeleteModule when the routing is on and initialised. Code 64 when it cannot be written.
  virtual void WriteStorageFile();
  // Water deliverable for irrigation from rivers, [tracer][subbasin]; null.
  virtual double** GetMaxIrrig();
  // Water deliverable for irrigation from reservoirs, [tracer][subbasin]; null.
  virtual double** GetMaxIrrigFromReservoirs();
  // [0] tributary subbasins, [1] receiving subbasin, [2] routing element; null.
  virtual int** GetRoutingTarget();
  // [0] area shares ([0][0] total area [km2]), [1] area factors; null.
  virtual double** GetAbfrel();
  void FlushBuffers() override;
  // Reads the routing's share of [lake_model] (lakes are refused, code 1100).
  virtual void ReadLakeModelSection(const std::string& sectionName);

  torrix::RoutingSettings settings;
  int configuredFlowControl = 0; // the flow control of the section on every process
  int channelModeFlag = 0;       // 1 with flow control 2
  int readGridsControl = 0;      // the soil model's storage read control
  int lakeModel = 0;             // the lake switch of [lake_model]
  // Counts of the whole network: routing subbasins and keyword occurrences.
  int networkCounts[7] = {}; // elements, OL, SUMTRIB, &, ZL, AL, SP
  std::vector<std::unique_ptr<routingclass>> routingElements; // [0..routingCount - 1]
  // [0] tributaries in description order, 0-ended (2 nz + 1); [1][s] the subbasin s flows
  // into; [2][s] the routing element number of s (0: none).
  std::vector<int> routingTarget[3];
  // [0][0] basin area [km2], [0][s] area fraction, [1][s] area factor (CheckAreas).
  std::vector<double> abfrel[2];
  double* abfrelRows[2] = {};
  double** precOnLakesGrid = nullptr; // "PrecOnLakes", rows 1..nrows
  int precOnLakesIndex = 0;
  std::string stateFileName; // given by the soil model; empty: none
  bool stateFileNamed = false;

private:
  void ReadSection();
  void ReadDescriptions(const torrix::ModuleContext& context);
  void ReleaseAll();
  [[noreturn]] void StepNotAvailable(const char* what);
};
