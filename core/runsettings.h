// The shared run settings: what the settings object prepares once per control file and every
// module constructor receives (by way of the module base, teilmodellklasse). Grouped into one
// record so that a setting added later changes one place, not every constructor.
//
// Nothing here is owned by the record: tables, lists and the grid table belong to the
// application or the settings object and outlive the modules.
#pragma once

#include "core/calendar.h"

#include <string>
#include <vector>

struct gridentry;
struct halorecord;
struct hrurecord;
struct zonerecord;
class landuse_table_entry;
struct soil_table_entry;
struct multilayer_landuse_entry;
struct irrigation_table_entry;

namespace torrix {

struct ColumnRange;

struct RunSettings {
  int outputInterval = 1;              // hours between progress lines [h]
  int outputListCount = 0;             // zones of [output_list]
  int* outputListCodes = nullptr;      // their codes [1..count]; element 0 receives the count
  gridentry* gridTable = nullptr;      // the shared grid table (entry 1: the zone grid)
  int* zoneIndex = nullptr;            // zone code -> position [0..maxZoneCode]; null: module off
  zonerecord* zoneRecords = nullptr;   // [0..zoneCount]
  ColumnRange* columnRanges = nullptr; // valid columns per row [0..nrows]
  int zoneCount = 0;                   // zones of the zone grid
  int maxZoneCode = 0;                 // largest zone code
  int ncols = 0, nrows = 0;            // grid dimensions of the model domain
  int firstRow = 0, lastRow = 0;       // this process's band of rows
  ModelDate startDate;                 // first date of the model time
  ModelDate endDate;                   // last date of the model time
  double timeShift = 0.0;              // data time to local time [h]
  // Parameter tables (tables/); element 0 of each holds the count in its code.
  std::vector<landuse_table_entry>* landuseTable = nullptr;
  std::vector<soil_table_entry>* soilTable = nullptr;
  std::vector<multilayer_landuse_entry>* multilayerLanduseTable = nullptr;
  std::vector<irrigation_table_entry>* irrigationTable = nullptr;
  bool WriteAsciiGrids = false;       // grids written as text
  bool WriteDoubleGrids = false;      // binary grids in double precision
  std::string InitialStateDirectory;  // put in front of relative names of read files
  std::string DefaultOutputDirectory; // put in front of relative names of written files
  // The decomposition among processes (null: not decomposed). Every component takes these from
  // here and from nowhere else, so that none can compute cells of another process for having
  // forgotten to look them up.
  double** MPIRegions = nullptr;   // owner process of every cell
  double** MPIHelper = nullptr;    // strip table per row
  long* cellsPerProcess = nullptr; // cells owned by each process
  std::vector<halorecord>* haloSendList = nullptr;
  std::vector<halorecord>* haloReceiveList = nullptr;
  int SpinUp = 0;                             // the [SpinUp] switch (HRU mode when set)
  std::vector<hrurecord*>* hruData = nullptr; // hydrologic response units
  int subStepCount = 1;                       // sub-steps per time step
  double latitude = 0.0;                      // of the basin [deg], north positive
  double longitude = 0.0;                     // of the basin [deg], east positive
  double referenceMeridian = 0.0;             // of the local time zone [deg]
  double minToIntEnd = 0.0;                   // data hour to end of the step [min]
  double xllcorner = 0.0, yllcorner = 0.0;    // lower-left corner [m]
  double cellsize = 0.0;                      // [m]
  double nodata = -9999.0;                    // nodata value of all grids
};

} // namespace torrix
