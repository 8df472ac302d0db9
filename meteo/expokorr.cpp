// expokorrklasse: set-up and release of its grids.
#include "meteo/expokorr.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/modulekit.h"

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
      if (Sweeps()) ShareTerrain();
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
      shadowGrid = RegisterOwnGrid(shadowIndex, correction.shadowFile, "Shadow",
                                   correction.shadowWriteCode, firstRow, lastRow);
      if (Sweeps())
        for (int r = sweep.share.firstRow; r <= sweep.share.lastRow; ++r)
          if (r >= firstRow && r <= lastRow)
            sweep.shadow[static_cast<std::size_t>(r)] = shadowGrid[r];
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
    } else if (temperatureGrid && FindGrid("temperature_night", false) <= 0) {
      // Where the night's temperature comes from the station records, their grid is the one
      // every lookup finds: a copy behind it would be written and never read.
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

void expokorrklasse::GiveHandOvers(torrix::HandOvers& handOvers) {
  handOvers.Give<double**>("radiation correction grid",
                           [this] { return GetRadiationCorrectionGrid(); });
}
