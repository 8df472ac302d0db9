// Set-up, links, output flush and clean-up of the evapotranspiration module.
#include "meteo/etpetr.h"

#include "core/cellloop.h"
#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/modulekit.h"
#include "core/runsettings.h"
#include "core/zonalstatistic.h"
#include "meteo/penman.h"
#include "meteo/potentialet.h"
#include "tables/multilayerlanduse.h"

#include <string>
#include <utility>

namespace {

constexpr int kMissingInputCode = 46; // no radiation or no humidity input

const char* MethodTag(int method) {
  switch (method) {
  case 1:
    return "(Penman/Monteith)_";
  case 2:
    return "(HAMON)_";
  case 3:
    return "(WENDLING)_";
  default:
    return "(HAUDE)_";
  }
}

} // namespace

verdunstungsmodellklasse::verdunstungsmodellklasse(int* status,
                                                   const torrix::ModuleContext& context)
    : teilmodellklasse(context, true), registry(context.registry),
      registryCapacity(context.registryCapacity) {
  torrix::GuardConstruction(status, *this, [&] {
    if (flowControl != 0) SetUp();
  });
}

verdunstungsmodellklasse::~verdunstungsmodellklasse() {
  torrix::ReleaseInDestructor([this] { FreeGrids(); });
}

void verdunstungsmodellklasse::SetUp() {
  *log << "file etpetr, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
  layers =
      parameterTables.multilayerLanduseTable && parameterTables.multilayerLanduseTable->size() > 1
          ? std::max(1, (*parameterTables.multilayerLanduseTable)[1].count)
          : 1;
  layerGrids.assign(static_cast<std::size_t>(layers) + 1, {});

  torrix::et::ReadEvapotranspirationSection(Reader(), layers, timeInterval, settings);
  method = settings.method;
  CloseControlFile();
  dailySplit = method == 1 && timeInterval > torrix::kMinutesPerDay / 2.0;
  longwaveFactor = timeInterval / torrix::kMinutesPerHour * torrix::et::kStefanBoltzmann;

  LinkInputs();

  // The owned grids, in consecutive entries of the grid table.
  const auto n = static_cast<std::size_t>(layers) + 1;
  potentialTranspiration.resize(n);
  realTranspiration.resize(n);
  interception.resize(n);
  using torrix::et::LayerFileName;
  auto layerFile = [](const std::string& itemName, int k) {
    return k == 0 ? itemName : LayerFileName(itemName, k);
  };
  for (int k = 0; k <= layers; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const std::string K = std::to_string(k);
    Register(potentialTranspiration[i], layerFile(settings.potentialTranspiration.gridFile, k),
             "pot_transpiration" + K, settings.potentialTranspiration.writeCode, 0.0);
    Register(realTranspiration[i], layerFile(settings.realTranspiration.gridFile, k),
             "real_transpiration" + K, settings.realTranspiration.writeCode, 0.0);
    Register(interception[i], layerFile(settings.interception.gridFile, k),
             "potential_InterceptionEvap" + K, settings.interception.writeCode, 0.0);
  }
  Register(potentialEvaporation, settings.potentialEvaporation.gridFile, "potential_evaporation",
           settings.potentialEvaporation.writeCode, 0.0);
  Register(realEvaporation, settings.realEvaporation.gridFile, "real_evaporation",
           settings.realEvaporation.writeCode, 0.0);
  Register(snowEvaporation, settings.snowEvaporation.gridFile, "snow_evaporation",
           settings.snowEvaporation.writeCode, 0.0);
  Register(correctedRadiation, "correctedradiation", "AspectCorrectedGlobalRadiation", 0, 0.0);
  Register(cloudiness, "cloudiness", "cloudiness", 0, 0.0);
  Register(sunshineMean, "SSDTemp", "SSDTemp", 0, 0.5);
  if (dailySplit) {
    Register(dayTemperature, "DaySplitTemperature", "DaySplitTemperature", 0, 0.0);
    Register(nightSplitTemperature, "NightSplitTemperature", "NightSplitTemperature", 0, 0.0);
  }

  for (int k = 0; k <= layers; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const std::string K = std::to_string(k);
    MakeStatistics(potentialTranspiration[i],
                   layerFile(settings.potentialTranspiration.statisticsFile, k),
                   settings.potentialTranspiration.statisticsCode, 5,
                   "pot_transpiration" + K + MethodTag(method), name);
    MakeStatistics(realTranspiration[i], layerFile(settings.realTranspiration.statisticsFile, k),
                   settings.realTranspiration.statisticsCode, 5,
                   k == 0 ? "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_"
                          : "real_transpiration" + K,
                   name);
    MakeStatistics(interception[i], layerFile(settings.interception.statisticsFile, k),
                   settings.interception.statisticsCode, 5, "potential_InterceptionEvap" + K, name);
  }
  MakeStatistics(potentialEvaporation, settings.potentialEvaporation.statisticsFile,
                 settings.potentialEvaporation.statisticsCode, 5, "potential_evaporation", "");
  MakeStatistics(realEvaporation, settings.realEvaporation.statisticsFile,
                 settings.realEvaporation.statisticsCode, 5, "real_evaporation", "");
  MakeStatistics(snowEvaporation, settings.snowEvaporation.statisticsFile,
                 settings.snowEvaporation.statisticsCode, 5, "snow_evaporation", "");
  MakeStatistics(correctedRadiation, settings.correctedRadiation.statisticsFile,
                 settings.correctedRadiation.statisticsCode, 2,
                 "Global_Radiation_corrected_by_Exposition_", name);
  MakeStatistics(cloudiness, settings.cloudiness.statisticsFile, settings.cloudiness.statisticsCode,
                 2, "cloudiness", name);

  const int glaciers = FindGrid("GlacierizedCells", false);
  const int iceFirn = glaciers > 0 ? 0 : FindGrid("ice_firn", false);
  glacierFraction = glaciers > 0  ? gridTable[glaciers].data
                    : iceFirn > 0 ? gridTable[iceFirn].data
                                  : nullptr;
  if (glacierFraction) {
    torrix::OwnedGrid scratch;
    scratch.firstRow = glacierScratch.first = firstRow;
    scratch.lastRow = glacierScratch.last = lastRow;
    scratch.grid = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
    glacierScratch.data = ownedGrids.Keep(std::move(scratch)).grid;
  }
  if (SpinUp != 0 && !hruGrid) {
    hruGrid = Required("HydrologicResponseUnits");
    hruMasterGrid = Required("MasterHydrologicResponseUnits");
  }
}

double** verdunstungsmodellklasse::Required(const char* gridName) {
  return gridTable[GetGridIndex(gridName)].data;
}

double** verdunstungsmodellklasse::Optional(const char* gridName) {
  const int index = FindGrid(gridName, false);
  return index > 0 ? gridTable[index].data : nullptr;
}

void verdunstungsmodellklasse::LinkInputs() {
  const bool haude = method == 4;
  auto has = [this](const char* gridName) { return FindGrid(gridName, false) > 0; };
  if (method == 1 || method == 3) {
    if (has("net_radiation")) {
      inputMask |= 4;
      netRadiation = true;
    } else if (has("global_radiation")) {
      inputMask |= 4;
    }
    if (has("sunshine_duration")) inputMask |= 8;
  }
  if (method == 1) {
    if (has("air_pressure")) inputMask |= 1;
    if (has("air_humidity")) inputMask |= 32;
    if (has("vapor_pressure")) inputMask |= 64;
  }
  if (haude) {
    if (has("air_humidity_14")) inputMask |= 32;
    if (has("vapor_pressure_14")) inputMask |= 64;
  }
  if (!(inputMask & 8) && !(inputMask & 4) && method != 2 && method != 4) {
    *log << "FATAL: --------------------------- ERROR ----------------------------------------\n"
         << "Evapotranspiration requires at least one of the following entities\n"
         << "erlative sunshine duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\n"
         << "or net radiation (RN, in Wh/m^2) (either RG or RN!)\n"
         << "-------------------------------------------------------------------\n"
         << "[end-entry]";
    throw kMissingInputCode;
  }
  if (!(inputMask & 64) && !(inputMask & 32) && (method == 1 || method == 4)) {
    *log << "FATAL: ---------------------------- ERROR ---------------------------------------\n"
         << "Evapotranspiration requires at least one of the following entities\n"
         << "vapor pressure (e, in mbar) or relative air humidity (RLF, in 1/1).\n"
         << "-------------------------------------------------------------------\n"
         << "[end-entry]";
    throw kMissingInputCode;
  }

  if (haude) {
    temperature = Required("temperature_14");
  } else {
    temperature = Optional("corr_temperature");
    if (!temperature) temperature = Required("temperature");
  }
  nightTemperature = dailySplit ? Required("temperature_night") : temperature;
  elevation = Required("[elevation_model]");
  if (layers > 1) {
    multilayerCode = Required("landuse");
    for (int k = 1; k <= layers; ++k)
      layerGrids[static_cast<std::size_t>(k)].landuse =
          Required(("landuse" + std::to_string(k)).c_str());
  } else {
    layerGrids[1].landuse = Optional("landuse1");
  }
  if (inputMask & 4) radiation = Required(netRadiation ? "net_radiation" : "global_radiation");
  if (inputMask & 8) sunshine = Required("sunshine_duration");
  if (inputMask & 64) vapourPressure = Required(haude ? "vapor_pressure_14" : "vapor_pressure");
  if (inputMask & 32) humidity = Required(haude ? "air_humidity_14" : "air_humidity");
  if (inputMask & 1) pressure = Required("air_pressure");

  if (method == 1) {
    windSpeed = Required("wind_speed");
    for (int k = 1; k <= layers; ++k) {
      LayerGrids& g = layerGrids[static_cast<std::size_t>(k)];
      const std::string K = std::to_string(k);
      g.leafAreaIndex = Required(("leaf_area_index" + K).c_str());
      g.rootDepth = Required(("root_depth" + K).c_str());
      g.cover = Required(("vegetation_coverage_degree" + K).c_str());
      g.canopyResistance = Required(("SurfaceCanopyResistance" + K).c_str());
      g.interceptionResistance = Required(("SurfaceIntercepResistance" + K).c_str());
      g.roughness = Required(("RoughnessLength" + K).c_str());
    }
    soilResistance = Required("SurfaceEvaporationResistance");
  }
  if (method == 1 || method == 3) albedo = Required("albedo");
}

void verdunstungsmodellklasse::Register(OwnGrid& g, const std::string& fileName,
                                        const std::string& registryName, int writeCode,
                                        double initial) {
  const torrix::OwnedGrid& owned =
      ownedGrids.Make(registryName, fileName, writeCode, firstRow, lastRow, initial,
                      torrix::OwnedGrids::Fill::OwnCells);
  g.data = owned.grid;
  g.index = owned.index;
  g.first = owned.firstRow;
  g.last = owned.lastRow;
}

void verdunstungsmodellklasse::MakeStatistics(OwnGrid& g, const std::string& fileName, int code,
                                              int precision, const std::string& title,
                                              const std::string& submodel) {
  g.Open(*this, registry, registryCapacity, fileName, code, precision, title, submodel);
}

void verdunstungsmodellklasse::FreeGrids() {
  auto release = [](OwnGrid& g) {
    g.Free();
    g.data = nullptr;
    g.index = 0;
  };
  for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
    release(potentialTranspiration[k]);
    release(realTranspiration[k]);
    release(interception[k]);
  }
  for (OwnGrid* g :
       {&potentialEvaporation, &realEvaporation, &snowEvaporation, &correctedRadiation, &cloudiness,
        &sunshineMean, &dayTemperature, &nightSplitTemperature, &glacierScratch})
    release(*g);
  ownedGrids.Release();
  for (double** held : {heldRadiation, heldTemperature, heldNightTemperature})
    if (held) FreeMatrix(held, firstRow, lastRow, 1, ncols);
  heldRadiation = heldTemperature = heldNightTemperature = nullptr;
}

void verdunstungsmodellklasse::DeleteModule() {
  if (flowControl > 0) FreeGrids();
  teilmodellklasse::DeleteModule();
}

void verdunstungsmodellklasse::FlushBuffers() {
  if (flowControl == 0) return;
  auto flush = [](OwnGrid& g) { g.Flush(); };
  for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
    flush(potentialTranspiration[k]);
    flush(interception[k]);
    flush(realTranspiration[k]);
  }
  for (OwnGrid* g : {&correctedRadiation, &cloudiness, &realEvaporation, &potentialEvaporation,
                     &snowEvaporation})
    flush(*g);
}

int verdunstungsmodellklasse::SolveQuadratic(double* x1, double* x2, double p, double q) {
  return torrix::et::SolveQuadratic(x1, x2, p, q);
}

double verdunstungsmodellklasse::SaturationVaporPressure(double t) {
  return torrix::et::SaturationVapourPressure(t);
}

void verdunstungsmodellklasse::SetSubStepCount(int n) {
  teilmodellklasse::SetSubStepCount(n);
}

void verdunstungsmodellklasse::SetRadiationCorrectionGrid(double** grid) {
  if (flowControl != 0) radiationCorrection = grid;
}

void verdunstungsmodellklasse::SetSolidSnowStorage(double** grid) {
  if (flowControl != 0) solidSnow = grid;
}

void verdunstungsmodellklasse::SetSnowMethod(int snow) {
  if (flowControl != 0) snowMethod = snow;
}

void verdunstungsmodellklasse::TakeInterceptionEvaporation() {
  if (flowControl != 0) inputs.Take("interception_evaporation0", &interceptionEvaporation);
}

std::vector<torrix::HandOver> verdunstungsmodellklasse::HandOversTaken() {
  using torrix::HandOvers;
  constexpr auto made = torrix::HandOverTime::modelMade;
  return {
      {made, 20, "radiation correction grid",
       [this](const HandOvers& given) {
         SetRadiationCorrectionGrid(given.Take<double**>("radiation correction grid", name));
       }},
      {made, 40, "solid snow storage, snow method",
       [this](const HandOvers& given) {
         SetSolidSnowStorage(given.Take<double**>("solid snow storage", name));
         SetSnowMethod(given.Take<int>("snow method", name));
       }},
      // The interception's evaporation of layer 0, by name, when the interception runs.
      {made, 90, "interception evaporation",
       [this](const HandOvers& given) {
         if (given.Take<bool>("interception on", name)) TakeInterceptionEvaporation();
       }},
      {made, 100, "soil sub-steps",
       [this](const HandOvers& given) {
         SetSubStepCount(given.Take<int>("soil sub-steps", name));
       }},
  };
}
