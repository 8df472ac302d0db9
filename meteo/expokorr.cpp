// expokorrklasse: set-up and release of its grids.
#include "meteo/expokorr.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/modulekit.h"

#include <algorithm>

namespace {
// The test against this limit is strict: a step of exactly 720 min still uses the temperature grid
// itself as night temperature, one of 1440 min gets a separate grid.
constexpr double kLongStep = 720.0; // steps longer than this [min] keep a night temperature
} // namespace

// Order matters here: the section settles method, file names and write codes, the lookups supply
// the input grids, and only then are the module's own grids registered.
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
    }
    using Id = torrix::RadiationCorrectionGrid;
    torrix::GridSet<Id> grids(torrix::kRadiationCorrectionGrids);
    if (active) {
      for (Id id : {Id::elevation, Id::aspect, Id::slope})
        grids.Need(id);
      if (SpinUp != 0) grids.Need(Id::hruMaster);
      grids.Need(Id::sunshine);
    }
    // Looked up even with the module off, because the night temperature set at the end needs them.
    // Both are optional, and "temperature" wins when both exist.
    grids.Need(Id::temperature);
    grids.Need(Id::temperature14);
    grids.Resolve(*this);
    elevationGrid = grids[Id::elevation];
    aspectGrid = grids[Id::aspect];
    slopeGrid = grids[Id::slope];
    hruMasterGrid = grids[Id::hruMaster];
    sunshineGrid = grids[Id::sunshine];
    temperatureGrid =
        grids.Has(Id::temperature) ? grids[Id::temperature] : grids[Id::temperature14];
    // Must follow the elevation lookup, whose rows it hands out, and precede the loop over the
    // share below, which relies on the share's limits and on the size it gives sweep.shadow.
    if (active && Sweeps()) ShareTerrain();

    if (active) {
      factorGrid = RegisterOwnGrid(factorIndex, correction.factorFile, Id::factor,
                                   correction.factorWriteCode, firstRow, lastRow);
      shadowGrid = RegisterOwnGrid(shadowIndex, correction.shadowFile, Id::shadow,
                                   correction.shadowWriteCode, firstRow, lastRow);
      // The share can reach beyond the band, while the shadow grid has only the band's rows. With
      // a band of rows 5 to 9 and a share of 5 to 11, entries 10 and 11 stay null.
      if (Sweeps())
        for (int r = sweep.share.firstRow; r <= sweep.share.lastRow; ++r)
          if (r >= firstRow && r <= lastRow)
            sweep.shadow[static_cast<std::size_t>(r)] = shadowGrid[r];
      effectiveRadiation =
          RegisterOwnGrid(effectiveIndex, "Ieff_max", Id::effectiveRadiation, 0, firstRow, lastRow);
      stepCounter = correction.stepsPerComputation; // the first call computes
      MakeSlopeTerms();
      if (correction.CorrectsTemperature() && temperatureGrid)
        correctedTemperature = RegisterOwnGrid(correctedTemperatureIndex,
                                               correction.temperatureFile, Id::correctedTemperature,
                                               correction.temperatureWriteCode, firstRow, lastRow);
    }
    // Here the night temperature is only an alias: its index stays -1 and the module does not own
    // the grid.
    if (timeInterval <= kLongStep) {
      nightTemperature = temperatureGrid;
    } else if (temperatureGrid) {
      // Where the night's temperature comes from the station records, their grid is the one
      // every lookup finds: a copy behind it would be written and never read.
      grids.Need(Id::nightTemperature);
      // A second lookup, for the night grid alone. If one is found, nightTemperature stays null,
      // so this module holds no copy to fill.
      grids.Resolve(*this);
      if (!grids.Has(Id::nightTemperature))
        nightTemperature = RegisterOwnGrid(nightTemperatureIndex, "$$temperature_night$$",
                                           Id::nightTemperature, 0, firstRow, lastRow);
    }
  });
}

// Index and pointer come from the same ownedGrids record, which keeps ownership: callers store the
// pointer but must not free it.
double** expokorrklasse::RegisterOwnGrid(int& index, const std::string& fileName,
                                         torrix::RadiationCorrectionGrid grid, int writeCode,
                                         long first, long last, const double* const* zones) {
  const torrix::OwnedGrid& g =
      ownedGrids.Make(torrix::SpecOf(torrix::kRadiationCorrectionGrids, grid), fileName, writeCode,
                      first, last, 0.0, torrix::OwnedGrids::Fill::ZoneCells, zones);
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

// Runs as the construction guard's clean-up, from DeleteModule and again from the destructor, so
// it must cope with a partly built or already released object.
void expokorrklasse::ReleaseGrids() {
  ownedGrids.Release();
  // The night temperature may be the temperature grid of another owner, so only the pointer is
  // dropped here.
  nightTemperature = correctedTemperature = shadowGrid = factorGrid = effectiveRadiation = nullptr;
  factorIndex = shadowIndex = effectiveIndex = correctedTemperatureIndex = -1;
  nightTemperatureIndex = -1;
}

void expokorrklasse::GiveHandOvers(torrix::HandOvers& handOvers) {
  // The lambda reads the flow control and the pointer when called, and it captures this, so it
  // must not be called after the module is gone.
  handOvers.Give<double**>("radiation correction grid",
                           [this] { return GetRadiationCorrectionGrid(); });
}
