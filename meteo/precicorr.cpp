// precicorrclass: construction, and the catch correction of the station values, of the
// regression's segments and of a precipitation grid.
#include "meteo/precicorr.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/modulekit.h"
#include "core/runsettings.h"
#include "core/sectionreader.h"
#include "meteo/meteoint.h"
#include "meteo/precicorrsection.h"

#include <algorithm>
#include <cstdio>

// Multiplies precipitation by a catch factor taken from temperature and wind, either at the
// stations and in the elevation regression or cell by cell in the grid. The constructor reads the
// settings and finds the inputs and grids; the flag notAllMeteorological it sets there later stops
// CorrectStations but not CorrectGrid. Both work in place, so a second call on the same values
// would apply the factor twice. CorrectRegression runs from within CorrectStations and uses
// maxElevation, which has to be set before.
precicorrclass::precicorrclass(int* status, const torrix::ModuleContext& context,
                               meteointerpol** inputsValue,
                               const std::vector<std::string>& meteoNames, int meteoCount,
                               int /*regionCount*/)
    : modelobject(context) {
  torrix::GuardConstruction(status, *this, [&] {
    TakeRunSettings(*context.settings);
    // Positions count from 1, so there is one element more than inputs and element 0 stays null.
    // Without an input array all elements stay null.
    this->inputs.assign(static_cast<std::size_t>(std::max(meteoCount, 0)) + 1, nullptr);
    for (int i = 1; i <= meteoCount && inputsValue; ++i)
      this->inputs[static_cast<std::size_t>(i)] = inputsValue[i];

    sectionHeader = "[" + name + "]";
    {
      torrix::ControlSection file(log, controlFileName, name);
      file.FindSection(sectionHeader, true);
      torrix::ReadCatchCorrectionSection(file.Reader(), correction,
                                         FindGrid(torrix::grids::kWindSpeed, false) > 0);
      file.Close();
    }

    if (correction.doIt != 0) {
      auto position = [&](const char* wanted) {
        for (int i = 1; i <= meteoCount; ++i)
          if (meteoNames[static_cast<std::size_t>(i)] == wanted) return i;
        return -1;
      };
      precipitationPosition = position(torrix::grids::kPrecipitation);
      if (precipitationPosition < 0) notAllMeteorological = true;
      using torrix::CatchCorrectionGrid;
      torrix::GridSet<CatchCorrectionGrid> grids(torrix::kCatchCorrectionGrids);
      for (auto id : {CatchCorrectionGrid::precipitation, CatchCorrectionGrid::temperature,
                      CatchCorrectionGrid::wind})
        grids.Need(id);
      grids.Resolve(*this);
      precipitationGrid = grids[CatchCorrectionGrid::precipitation];

      // Three outcomes: with a grid and an input the position is kept; with a grid alone the
      // station correction is switched off; without a grid the position is reset to -1 even if an
      // input has that name, and the stations are still corrected, with the fallback for a missing
      // value.
      auto optional = [&](const char* wanted, double** grid, int& at, bool& missing) {
        at = position(wanted);
        if (at < 0 && grid) notAllMeteorological = true;
        if (!grid) {
          at = -1;
          missing = true;
        }
        return grid;
      };
      temperatureGrid =
          optional(torrix::grids::kTemperature, grids[CatchCorrectionGrid::temperature],
                   temperaturePosition, temperatureMissing);
      windGrid = optional(torrix::grids::kWindSpeed, grids[CatchCorrectionGrid::wind], windPosition,
                          windMissing);

      if (!notAllMeteorological) {
        meteointerpol* p = Input(precipitationPosition);
        precipitationMethod = p->method;
        // Methods 10 and 2 skip the station loop in CorrectStations, so a single slot is enough
        // for them.
        stationCount = precipitationMethod == 10 || precipitationMethod == 2 ? 1 : p->files[0].n;
        stationTemperatures.assign(static_cast<std::size_t>(stationCount) + 1, 0.0);
        stationWinds.assign(static_cast<std::size_t>(stationCount) + 1, 0.0);
      }
    }
  });
}

meteointerpol* precicorrclass::Input(int position) const {
  // Position -1 for an absent input and the unused element 0 both end as null, which the callers
  // test instead of the position.
  return position > 0 && position < static_cast<int>(inputs.size())
             ? inputs[static_cast<std::size_t>(position)]
             : nullptr;
}

void precicorrclass::DeleteModule() {
  stationTemperatures.clear();
  stationWinds.clear();
  modelobject::DeleteModule();
}

void precicorrclass::SetMaxElevation(double elevation) {
  maxElevation = elevation;
}

double precicorrclass::ValueAt(meteointerpol* input, std::vector<double>& scratch, double x,
                               double y, double z, bool& valid) const {
  valid = false;
  // An absent input is no error: the caller sees valid false and puts in its own fallback.
  if (!input) return 0.0;
  const double v = input->InterpolateAtPoint(scratch.data(), x, y, z);
  valid = input->settings.bound.Valid(v);
  return v;
}

void precicorrclass::CorrectStations() {
  if (correction.doIt == 0 || notAllMeteorological) return;
  meteointerpol* precipitation = Input(precipitationPosition);
  meteointerpol* temperature = Input(temperaturePosition);
  meteointerpol* wind = Input(windPosition);
  if (!precipitation) return;

  // One scratch array serves all three inputs in turn, so it takes the largest station count among
  // them, plus one because stations count from 1.
  std::size_t largest = static_cast<std::size_t>(std::max(stationCount, 0));
  for (meteointerpol* input : {precipitation, temperature, wind})
    if (input && !input->files.empty())
      largest = std::max(largest, static_cast<std::size_t>(input->files[0].n));
  std::vector<double> scratch(largest + 1, 0.0);

  // Methods 10 and 2 have only their regression corrected, 3 and 11 the stations and then the
  // regression, 9 nothing, and the others the stations alone.
  const int method = precipitationMethod;
  // A grid list (method 9) has no station values.
  if (method != 10 && method != 2 && method != 9) {
    stationfile& f = precipitation->files[0];
    const torrix::ValueBound& bound = precipitation->settings.bound;
    // stationCount dates from construction and sizes the temperature and wind arrays, while f.n
    // belongs to the file; keeping to both limits stays inside either set of arrays.
    for (int k = 1; k <= stationCount && k <= f.n; ++k) {
      const std::size_t s = static_cast<std::size_t>(k);
      bool tValid = false, wValid = false;
      const double T = ValueAt(temperature, scratch, f.x[s], f.y[s], f.altitude[s], tValid);
      const double W = ValueAt(wind, scratch, f.x[s], f.y[s], f.altitude[s], wValid);
      // One degree above the threshold puts a gauge without a valid temperature on the rain side.
      stationTemperatures[s] = tValid ? T : correction.thresholdTemperature + 1.0;
      stationWinds[s] = wValid ? W : 0.0;
      double& P = f.values[s];
      // An invalid amount must not be scaled, or its missing-value mark could turn into a number
      // that looks valid.
      if (bound.Valid(P))
        P *= torrix::CatchFactor(correction, stationTemperatures[s], stationWinds[s]);
    }
    // Values equal before may differ after their own factors.
    precipitation->ComputeEqualValues(f);
  }
  if (method == 2 || method == 3 || method == 10 || method == 11) CorrectRegression(scratch);
}

void precicorrclass::CorrectRegression(std::vector<double>& scratch) {
  meteointerpol* precipitation = Input(precipitationPosition);
  meteointerpol* temperature = Input(temperaturePosition);
  meteointerpol* wind = Input(windPosition);
  torrix::ElevationRegression& r = regression;
  // The parameters are fetched into a working copy and the input gets them back only at the end,
  // so each early return below leaves its regression as it was.
  precipitation->GetRegressionParameters(1, &r.h1, &r.h2, r.a, r.b);
  if (!precipitation->settings.bound.Valid(r.a[1])) return;
  const double noPoint = nodata; // x = y = nodata: the inputs' values at the elevation alone
  // The refit asks for the factor at heights of its own choice. Unlike the station loop, this
  // passes the validity flags on and leaves the fallbacks to CatchFactorOfValues.
  auto factorAt = [&](double z) {
    bool tValid = false, wValid = false;
    const double T = ValueAt(temperature, scratch, noPoint, noPoint, z, tValid);
    const double W = ValueAt(wind, scratch, noPoint, noPoint, z, wValid);
    return torrix::CatchFactorOfValues(correction, T, tValid, W, wValid);
  };
  if (torrix::RefitForCatch(r, maxElevation, factorAt) == torrix::RefitOutcome::NoUpperBound) {
    if (!warnedNoUpperBound)
      *log << "WARNING: " << name << ": the elevation regression of precipitation has an upper "
           << "height of " << r.h2 << " m; its correction needs one above 0 and is left out"
           << " (told once)[end-entry]";
    warnedNoUpperBound = true;
    return;
  }
  // Only the coefficients and the upper height go back; h1 is read but not returned.
  precipitation->SetRegressionParameters(1, r.a, r.b, r.h2);
}

void precicorrclass::CorrectGrid() {
  // notAllMeteorological is not tested here, because this path needs only grids and also works
  // when a variable has no input.
  if (correction.doIt == 0 || !precipitationGrid) return;
  // Values are valid above the grid's nodata and, for an interpolated variable, at or above
  // the negative of its nodata bound.
  auto bound = [&](int position) {
    const meteointerpol* input = Input(position);
    // For a variable without an input the limit is nodata itself.
    return input ? -input->settings.bound.bound : nodata;
  };
  const double pBound = bound(precipitationPosition);
  const double tBound = bound(temperaturePosition);
  const double wBound = bound(windPosition);
  // Only the own cells: a cell that another process owns is corrected there.
  torrix::ForEachRow(torrix::OwnCells(*this), [&](int row, int first, int last) {
    double* P = precipitationGrid[row];
    const double* T = temperatureGrid ? temperatureGrid[row] : nullptr;
    const double* W = windGrid ? windGrid[row] : nullptr;
    // Without a region grid owner is null and the ownership test drops out, so each cell of the
    // range is considered.
    const double* owner = partition.MPIRegions ? partition.MPIRegions[row] : nullptr;
    const double process = processNumber;
    for (int c = first; c <= last; ++c) {
      // Skipped cells keep their value, nodata included.
      if ((owner && owner[c] != process) || P[c] == nodata || P[c] < pBound) continue;
      const bool tValid = T && T[c] != nodata && T[c] >= tBound;
      const bool wValid = W && W[c] != nodata && W[c] >= wBound;
      // An invalid value is replaced by 0 and flagged, so a nodata number cannot enter the factor.
      P[c] *= torrix::CatchFactorOfValues(correction, tValid ? T[c] : 0.0, tValid,
                                          wValid ? W[c] : 0.0, wValid);
    }
  });
}

std::vector<torrix::HandOver> precicorrclass::HandOversTaken() {
  return {{torrix::HandOverTime::modelMade, 10, "highest elevation",
           [this](const torrix::HandOvers& given) {
             // The function captures this object, so the object must still exist when the
             // hand-over is carried out. Until then maxElevation is 0.
             SetMaxElevation(given.Take<double>("highest elevation", name));
           }}};
}
