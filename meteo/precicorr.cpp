#include "meteo/precicorr.h"

#include "core/diagstream.h"
#include "core/notavailable.h"

#include <cstdio>

namespace {
constexpr int kOtherException = 103; // a constructor's code for a failure that is no int
} // namespace

precicorrclass::precicorrclass(int* status, diagstream* log, meteointerpol** /*inputs*/,
                               const std::vector<std::string>& /*meteoNames*/,
                               const std::string& controlFileName, int /*meteoCount*/,
                               int /*regionCount*/, gridentry* gridTable,
                               torrix::ColumnRange* columnRanges, int ncols, int nrows,
                               int firstRow, int lastRow, std::vector<landuse_table_entry>* landuseTable,
                               std::vector<multilayer_landuse_entry>* multilayerTable, bool writeAsciiGrids,
                               bool writeDoubleGrids, const std::string& initialStateDirectory,
                               const std::string& defaultOutputDirectory, long* cellsPerProcess,
                               std::vector<halorecord>* haloSendList,
                               std::vector<halorecord>* haloReceiveList, int spinUpSwitch,
                               std::vector<hrurecord*>* hruData, double xllcorner, double yllcorner,
                               double cellsize, double nodata)
    : modelobject(log, controlFileName, writeAsciiGrids, writeDoubleGrids, initialStateDirectory,
                  defaultOutputDirectory, cellsPerProcess, haloSendList, haloReceiveList,
                  spinUpSwitch, hruData) {
  int result = 0;
  try {
    name = "precipitation_correction";
    this->gridTable = gridTable;
    this->columnRanges = columnRanges;
    this->ncols = ncols;
    this->nrows = nrows;
    this->firstRow = firstRow;
    this->lastRow = lastRow;
    this->landuseTable = landuseTable;
    this->multilayerLanduseTable = multilayerTable;
    this->xllcorner = xllcorner;
    this->yllcorner = yllcorner;
    this->cellsize = cellsize;
    this->nodata = nodata;

    controlFile = std::fopen(controlFileName.c_str(), "r");
    if (!controlFile) {
      *log << "FATAL: error opening " << controlFileName << "[end-entry]";
      throw 28;
    }
    sectionHeader = "[" + name + "]";
    FindSection(sectionHeader.c_str(), true);
    std::string line;
    const std::string key = "do_it fuer " + sectionHeader;
    ReadParameter(controlFile, "%d", &do_it, key.c_str(), line);
    const int closed = std::fclose(controlFile);
    controlFile = nullptr;
    if (closed != 0) {
      *log << "FATAL: error closing " << controlFileName << "[end-entry]";
      throw 11;
    }
    if (do_it != 0)
      torrix::ModuleNotAvailable(log, "precicorrclass", key, do_it, controlFileName,
                                 torrix::kNotAvailablePrecipitationCorrection);
  } catch (int code) {
    result = code;
  } catch (...) {
    result = kOtherException;
  }
  if (controlFile) std::fclose(controlFile);
  controlFile = nullptr;
  if (status) *status = result;
}

void precicorrclass::DeleteModule() {
  modelobject::DeleteModule();
}

void precicorrclass::CorrectStations() {}

void precicorrclass::CorrectGrid() {}

void precicorrclass::SetMaxElevation(double elevation) {
  maxElevation = elevation;
}
