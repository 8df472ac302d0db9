// expokorrklasse: set-up and release of its grids.
#include "meteo/expokorr.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/modulekit.h"
#include "core/procexchange.h"

#include <algorithm>

namespace {
constexpr double kLongStep = 720.0; // steps longer than this [min] keep a night temperature
} // namespace

expokorrklasse::expokorrklasse(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  // Nothing of a failed construction stays in the grid table.
  torrix::GuardConstruction(status, *this, &expokorrklasse::ReleaseGrids, [&] {
    const bool active = flowControl != 0;
    if (active) {
      *log << "file "
           << "expokorr"
           << ", compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
      torrix::ReadRadiationCorrectionSection(Reader(), correction);
      method = correction.method;
      CloseControlFile();
      elevationGrid = gridTable[GetGridIndex("[elevation_model]")].data;
      aspectGrid = gridTable[GetGridIndex("slope_aspect")].data;
      slopeGrid = gridTable[GetGridIndex("slope_angle")].data;
      if (SpinUp != 0)
        hruMasterGrid = gridTable[GetGridIndex("MasterHydrologicResponseUnits")].data;
      // The shading sweep runs over the whole grid on every process.
      shadowFirstRow = firstRow;
      shadowLastRow = lastRow;
      if (Sweeps()) {
        ShareTerrain();
        shadowFirstRow = 1;
        shadowLastRow = nrows;
      }
      const int sunshine = FindGrid("sunshine_duration", false);
      if (sunshine > 0) {
        sunshineIndex = sunshine;
        sunshineGrid = gridTable[sunshine].data;
      }
    }
    temperatureIndex = FindGrid("temperature", false);
    if (temperatureIndex <= 0) temperatureIndex = FindGrid("temperature_14", false);
    if (temperatureIndex > 0)
      temperatureGrid = gridTable[temperatureIndex].data;
    else
      temperatureIndex = -1;

    if (active) {
      factorGrid = RegisterOwnGrid(factorIndex, correction.factorFile, "radiation_correction",
                                   correction.factorWriteCode, firstRow, lastRow);
      shadowGrid =
          RegisterOwnGrid(shadowIndex, correction.shadowFile, "Shadow", correction.shadowWriteCode,
                          shadowFirstRow, shadowLastRow, Sweeps() ? terrainZones.data() : nullptr);
      effectiveRadiation =
          RegisterOwnGrid(effectiveIndex, "Ieff_max", "Ieff_max", 0, firstRow, lastRow);
      stepCounter = correction.stepsPerComputation; // the first call computes
      MakeSlopeTerms();
      if (correction.CorrectsTemperature() && temperatureGrid)
        correctedTemperature =
            RegisterOwnGrid(correctedTemperatureIndex, correction.temperatureFile,
                            "corr_temperature", correction.temperatureWriteCode, firstRow, lastRow);
    }
    if (timeInterval <= kLongStep) {
      nightTemperature = temperatureGrid;
      nightTemperatureIndex = temperatureIndex;
    } else if (temperatureGrid) {
      nightTemperature = RegisterOwnGrid(nightTemperatureIndex, "$$temperature_night$$",
                                         "temperature_night", 0, firstRow, lastRow);
    }
  });
}

double** expokorrklasse::RegisterOwnGrid(int& index, const std::string& fileName,
                                         const char* registryName, int writeCode, long first,
                                         long last, const double* const* zones) {
  const torrix::OwnedGrid& g = ownedGrids.Make(registryName, fileName, writeCode, first, last, 0.0,
                                               torrix::OwnedGrids::Fill::ZoneCells, zones);
  index = g.index;
  return g.grid;
}

void expokorrklasse::ShareTerrain() {
  terrainElevation.assign(static_cast<std::size_t>(nrows) + 1, nullptr);
  terrainZones.assign(static_cast<std::size_t>(nrows) + 1, nullptr);
  if (processCount == 1) {
    for (int r = 1; r <= nrows; ++r) {
      terrainElevation[static_cast<std::size_t>(r)] = elevationGrid[r];
      terrainZones[static_cast<std::size_t>(r)] = zoneGrid[r];
    }
    return;
  }
  // Process 0 holds both grids whole; one broadcast gives every process the same copy.
  const std::size_t width = static_cast<std::size_t>(ncols) + 1;
  terrainCopy.assign(2 * (static_cast<std::size_t>(nrows) + 1) * width, nodata);
  double* elevation = terrainCopy.data();
  double* zones = terrainCopy.data() + (static_cast<std::size_t>(nrows) + 1) * width;
  for (int r = 1; r <= nrows; ++r) {
    const std::size_t at = static_cast<std::size_t>(r) * width;
    if (processNumber == 0) {
      std::copy(elevationGrid[r], elevationGrid[r] + width, elevation + at);
      std::copy(zoneGrid[r], zoneGrid[r] + width, zones + at);
    }
    terrainElevation[static_cast<std::size_t>(r)] = elevation + at;
    terrainZones[static_cast<std::size_t>(r)] = zones + at;
  }
  torrix::px::Broadcast(terrainCopy, 0);
}

double** expokorrklasse::GetRadiationCorrectionGrid() {
  return flowControl == 1 ? factorGrid : nullptr;
}

expokorrklasse::~expokorrklasse() {
  ReleaseGrids();
}

void expokorrklasse::DeleteModule() {
  ReleaseGrids();
  teilmodellklasse::DeleteModule();
}

void expokorrklasse::ReleaseGrids() {
  ownedGrids.Release();
  nightTemperature = correctedTemperature = shadowGrid = factorGrid = effectiveRadiation = nullptr;
  factorIndex = shadowIndex = effectiveIndex = correctedTemperatureIndex = -1;
  if (nightTemperatureIndex != temperatureIndex) nightTemperatureIndex = -1;
}
