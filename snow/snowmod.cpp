// schneemodellklasse: construction (the section into the settings struct, the grids and tables),
// the links the application makes and the release at the end of a run. The time step is in
// snowstep.cpp, the physics in snowphysics.cpp.
#include "snow/snowmod.h"

#include "core/diagstream.h"
#include "core/gridnames.h"
#include "core/gridtable.h"
#include "core/lakeswitch.h"
#include "core/modulecontext.h"
#include "core/stringtools.h"
#include "core/tracertools.h"
#include "core/zonalstatistic.h"
#include "snow/gridnames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// With flowControl 0 nothing is read or made, which is why the links made later test it again.
// Otherwise the steps build on each other: the control section gives the method, the method
// decides which grids are linked and made, and the tables, slides and glaciers are then handed
// pointers to grids that must already exist. ReleaseAll goes to GuardConstruction along with the
// body, so it has to cope with a model that is only partly built.
schneemodellklasse::schneemodellklasse(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true), registry(context.registry),
      registryCapacity(context.registryCapacity) {
  torrix::GuardConstruction(status, *this, &schneemodellklasse::ReleaseAll, [&] {
    if (flowControl != 0) {
      *log << "file snowmod, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
      inputGrids.elevation = gridTable[2].data;
      glaciers.RankSubbasins();
      ReadControlSection();
      CloseControlFile();
      LinkInputGrids();
      glaciers.SetUp();

      const torrix::SnowModelSettings& s = settings;
      // With 1 the storages, and for energy-balance methods the pack temperatures, come from their
      // files; with another value the storages start at 0.
      const bool fromFiles = s.storageReadControl == 1;
      using torrix::SnowGrid;
      grids.solidGrid = MakeGrid(SnowGrid::solid, s.solid, 0.0, fromFiles, 0.0);
      grids.liquidGrid = MakeGrid(SnowGrid::liquid, s.liquid, 0.0, fromFiles, 0.0);
      grids.totalGrid = MakeGrid(SnowGrid::total, s.total, 0.0, fromFiles, 0.0);
      grids.snowDaysGrid = MakeGrid(SnowGrid::snowDays, s.snowDays, 0.0, fromFiles, 0.0);
      grids.snowAgeGrid = MakeGrid(SnowGrid::snowAge, s.snowAge, 0.0, fromFiles, 0.0);
      if (torrix::snow::IsEnergyBalanceMethod(method)) {
        // A fresh temperature grid starts as nodata, the mark of an unknown temperature, while one
        // read from file is given the melting point as its hole filling.
        grids.packTemperatureGrid = MakeGrid(SnowGrid::packTemperature, s.packTemperature, nodata,
                                             fromFiles, torrix::snow::kMeltingPointK);
        grids.surfaceTemperatureGrid =
            MakeGrid(SnowGrid::surfaceTemperatureOfPack, s.surfaceTemperature, nodata, fromFiles,
                     torrix::snow::kMeltingPointK);
      }
      grids.snowFractionGrid = MakeGrid(SnowGrid::snowFraction, s.snow, 0.0, false, 0.0);
      grids.rainFractionGrid = MakeGrid(SnowGrid::rainFraction, s.rain, 0.0, false, 0.0);
      grids.outflowGrid = MakeGrid(SnowGrid::outflow, s.outflow, 0.0, false, 0.0);
      grids.meltOnlyGrid = MakeGrid(SnowGrid::meltOnly, s.meltOnly, 0.0, false, 0.0);
      glaciers.MakeGrids(method);
      permafrost.SetUp();
      // The output order of the step.
      namespace gn = torrix::grids;
      namespace sgn = torrix::snowgrids;
      // One list serves all methods: a name whose grid this run has not made is not found and is
      // left out, and the others keep the order written here. The grids must therefore exist
      // before this loop.
      for (const char* gridName : {gn::kSnowStorageTotal,
                                   gn::kSnowstorageSolid,
                                   gn::kSnowstorageLiquid,
                                   gn::kDaysSnow,
                                   gn::kSnowAge,
                                   sgn::kSnowFraction,
                                   sgn::kRainFraction,
                                   gn::kSnowcoverOutflow,
                                   sgn::kMeltFromSnowcover,
                                   gn::kSnowtemp,
                                   gn::kSurftemp,
                                   sgn::kMeltFromFirn,
                                   sgn::kMeltFromIce,
                                   gn::kFirnWEStack,
                                   gn::kGlacierMassBalance,
                                   gn::kOldGlacierMassBalance,
                                   gn::kSolidSnowStorageOnGlacier,
                                   gn::kLiquidSnowStorageOnGlacier,
                                   gn::kTotalSnowStorageOnGlacier,
                                   sgn::kSnowMeltOnGlacier,
                                   gn::kSurftempOnGlacier,
                                   gn::kSnowtempOnGlacier,
                                   gn::kSnowEvaporationOnGlacier})
        if (const torrix::OwnedGrid* owned = ownedGrids.Find(gridName))
          outputOrder.push_back(owned->index);

      MakeTable(s.outflowTable, "snow_melt_(effective_outflow_from_snow_cover)___", 4,
                grids.outflowGrid);
      MakeTable(s.meltOnlyTable, "snow_melt_only(effective_outflow_from_snow_cover)___", 4,
                grids.meltOnlyGrid);
      MakeTable(s.totalTable, "snow_storage_in_mm___", 3, grids.totalGrid);
      MakeTable(s.snowDaysTable, "snow_days____", 3, grids.snowDaysGrid);
      MakeTable(s.snowAgeTable, "snow_age____", 3, grids.snowAgeGrid);
      MakeTable(s.snowTable, "p_snow____", 3, grids.snowFractionGrid);
      MakeTable(s.rainTable, "p_rain____", 3, grids.rainFractionGrid);
      MakeTable(s.albedoTable, "albedo____", 3, grids.albedoGrid);
      if (torrix::snow::IsEnergyBalanceMethod(method)) {
        MakeTable(s.packTemperatureTable, "snowtemp____", 3, grids.packTemperatureGrid);
        MakeTable(s.surfaceTemperatureTable, "surftemp____", 3, grids.surfaceTemperatureGrid);
      }
      // Set up after the storage grids, whose pointers it takes, and before the output order and
      // the glaciers ask for its mass grids.
      slides.SetUp(method, settings, grids.totalGrid, grids.liquidGrid, grids.solidGrid);
      if (slides.On()) {
        // Written after the melt grids and before the temperatures of methods 6 and 7.
        auto at = outputOrder.end();
        if (const torrix::OwnedGrid* t = ownedGrids.Find(gn::kSnowtemp))
          at = std::find(outputOrder.begin(), outputOrder.end(), t->index);
        // Without a snow temperature grid the position stays at the end and the three are
        // appended. With one, an order of 11, 12, 20, where 20 is the snow temperature, becomes
        // 11, 12, the three mass grids, 20.
        outputOrder.insert(at, {ownedGrids.Find(sgn::kInputMass)->index,
                                ownedGrids.Find(sgn::kMobileMass)->index,
                                ownedGrids.Find(sgn::kDeposition)->index});
      }
      const torrix::snow::SlideMassGrids& moved = slides.Masses();
      glaciers.TakeSnowGrids({grids.solidGrid, grids.liquidGrid, grids.totalGrid,
                              grids.snowFractionGrid, grids.rainFractionGrid, moved.inputMassGrid,
                              moved.mobileMassGrid, moved.depositionGrid});

      torrix::snow::SnowSettings& p = settings.physics;
      // The rain/snow threshold gives way and the melt threshold stays: T0R = -0.5 with T0 = 0.5
      // becomes T0R = 0.5, and the run goes on. Equal thresholds pass.
      if (p.T0R < p.T0) {
        *log
            << "ERROR: \n-----------------------------------------------------------------------\n"
            << "   T0R (threshold temperature rain/snow) < T0 (threshold temperature snow melt)  \n"
            << "   because these thresholds are contradicting each other, T0R was set to T0!    "
               "                \n"
            << "-----------------------------------------------------------------------"
            << "[end-entry]";
        p.T0R = p.T0;
      }
      // Stays 0 until SetQg gets a table; DeleteModule writes the storage file only once it is
      // set.
      initialised = 0;
      if (SpinUp != 0) {
        gridSet.Need(SnowGrid::hru);
        gridSet.Need(SnowGrid::hruMaster);
        gridSet.Resolve(*this);
      }
    }
  });
}

// ReleaseAll may have run already, from DeleteModule, so whatever is added to it must bear a
// second call.
schneemodellklasse::~schneemodellklasse() {
  torrix::ReleaseInDestructor([this] { ReleaseAll(); });
}

// The entries are read one after the other, so the order of these calls is the layout of the
// section: a call added, dropped or moved shifts what the later ones read. The helpers add the
// model's name to the label. A grid takes two reads, the file name and then the write code, while
// a table takes both in one.
void schneemodellklasse::ReadControlSection() {
  torrix::snow::SnowSettings& p = settings.physics;
  torrix::SnowModelSettings& s = settings;
  std::string line;
  auto key = [&](const char* label) { return std::string(label) + name; };
  auto value = [&](const char* format, ParameterTarget target, const char* label) {
    ReadParameter(controlFile, format, target, key(label).c_str(), line);
  };
  auto grid = [&](torrix::SnowGridFile& g, const char* nameLabel, const char* codeLabel) {
    value("%s", &g.fileName, nameLabel);
    value("%d", &g.writeCode, codeLabel);
  };
  auto table = [&](torrix::SnowTableFile& t, const char* label) {
    ReadParameterPair(controlFile, "%s%d", &t.fileName, &t.code, key(label).c_str(), line);
  };
  // Noted before the read, since afterwards the file stands past the entry; RefuseValue is given
  // the place of the refused value.
  const long methodAt = std::ftell(controlFile);
  value("%d", &method, "method for ");
  p.method = method;
  // The method decides how many lines follow: an unknown one would read the next section's
  // lines as this one's and fail there, far from the typing error.
  if (method < 1 || method > 14)
    RefuseValue(controlFile, methodAt, "method for ", method,
                "the methods are 1 to 14: 1 and 10 degree-day, 2 and 13 temperature-wind, 3 and "
                "4 combination with rain on snow, 5 and 11 energy balance, and 6, 7, 8, 9, 12, 14 "
                "with snow slides",
                17);
  p.stepMinutes = timeInterval;
  value("%lf", &p.transzone, "transzone for ");
  value("%lf", &p.T0R, "T0R for ");
  value("%lf", &p.T0, "T0 for ");
  value("%lf", &p.CWH, "CWH for ");
  value("%lf", &p.CRFR, "CRFR for ");
  const long degreeDayAt = std::ftell(controlFile);
  value("%lf", &p.C0, "C0 for ");
  // 0 is a pack that does not melt: a basin may want that; below 0 nothing can.
  if (p.C0 < 0.0 && (method == 1 || method == 8 || method == 9 || method == 10))
    RefuseValue(
        controlFile, degreeDayAt, "C0 for ", p.C0,
        "the degree-day factor of method " + std::to_string(method) +
            " must be 0 or above (0: no melt); below 0 the melt turns negative and makes snow "
            "out of nothing",
        17);
  value("%lf", &p.C1, "C1 for ");
  value("%lf", &p.C2, "C2 for ");
  value("%lf", &s.z0, "z0 for ");
  value("%lf", &s.RMFMIN, "RMFMIN for ");
  value("%lf", &s.RMFMAX, "RMFMAX for ");
  value("%lf", &p.ALBsnow_min, "ALBsnow_min for ");
  value("%lf", &p.ALBsnow_max, "ALBsnow_max for ");
  grid(s.rain, "Name of the rain-grid for ", "Writegrid of rain-grid for ");
  table(s.rainTable, "Name of the rain statistics for ");
  grid(s.snow, "Name of the snow grid for ", "Writegrid of the snow grid for ");
  table(s.snowTable, "Name of the snow statistics for ");
  grid(s.snowDays, "Name of the snowdays grid for ", "Writegrid of the snowdays grid for ");
  table(s.snowDaysTable, "Name of the snowdays statistics for ");
  grid(s.snowAge, "Name of the snow age grid for ", "Writegrid of the snow age grid for ");
  table(s.snowAgeTable, "Name of the snow age statistics for ");
  table(s.albedoTable, "name of the albedo statistics for ");
  grid(s.outflow, "Name of the snow outflow grid for ", "Writegrid of the snow outflow grid for ");
  table(s.outflowTable, "Name of the snow outflow statistics for ");
  grid(s.meltOnly, "Name of the snow melt only outflow grid for ",
       "Writegrid of the snow melt only outflow grid for ");
  table(s.meltOnlyTable, "Name of the snow melt only outflow statistics for ");
  grid(s.solid, "Name of the snow storage grids for ", "Writegrid of the snow storage grids for ");
  grid(s.liquid, "Name of the liquid storage grids for ",
       "Writegrid of the liquid storage grids for ");
  // The pattern changes here: the solid and liquid grids have no statistics entry, and for the
  // total the statistics come before the grid, unlike the grids further up.
  table(s.totalTable, "Name of the total snow storage statistics for ");
  grid(s.total, "name of the total snow storage grid for ",
       "Writegrid of the total snow storage grid for ");
  value("%d", &s.storageReadControl, "readgrid forr storage grids for ");
  // Copied for StartStateNote, which also repeats the label text of the read above, so the two
  // have to change together.
  storageReadControl = s.storageReadControl;
  // Methods 5 to 14 read the extended lines, so the section of degree-day method 10 must have them
  // too, while that of method 1 ends here.
  if (method > 4) ReadExtendedBlock();
}

// The values are read and checked for every method above 4, whether or not the method uses them: a
// slideMassFrac of 0 stops a run of method 5 as well. The order of the calls is again the order of
// the lines, and a refused value leaves by a thrown number.
void schneemodellklasse::ReadExtendedBlock() {
  torrix::snow::SnowSettings& p = settings.physics;
  torrix::SnowModelSettings& s = settings;
  std::string line;
  auto key = [&](const char* label) { return std::string(label) + name; };
  auto value = [&](const char* format, ParameterTarget target, const char* label) {
    ReadParameter(controlFile, format, target, key(label).c_str(), line);
  };
  auto table = [&](torrix::SnowTableFile& t, const char* label) {
    ReadParameterPair(controlFile, "%s%d", &t.fileName, &t.code, key(label).c_str(), line);
  };
  // Line 44 is taken whole: its first word names the snow pack temperature grid.
  char buffer[1202] = {};
  // fgets keeps the line end, so a length under 3 is an empty line or one with a single character;
  // both are refused like the end of the file.
  if (!std::fgets(buffer, sizeof buffer, controlFile) || std::strlen(buffer) < 3) {
    *log << "FATAL: cannot read additional parameters for snow model methods 5 to 11 from "
         << controlFileName << "[end-entry]";
    throw 404;
  }
  const std::size_t length = std::strlen(buffer);
  // A full buffer holds 1201 characters. If the last of them is the line end, the line fitted and
  // nothing may be skipped, or the next line would be lost; if not, the rest of the line may still
  // wait in the file.
  if (length == sizeof buffer - 1 && buffer[length - 1] != '\n') {
    // The rest of an over-long line is no further line.
    int ch;
    while ((ch = std::fgetc(controlFile)) != EOF && ch != '\n') {
    }
  }
  s.packTemperature.fileName = torrix::FirstWord(buffer);
  value("%d", &s.packTemperature.writeCode, "Writegrid of the snow pack temperature grid for ");
  table(s.packTemperatureTable, "Name of the snow pack temperature statistics for ");
  value("%s", &s.surfaceTemperature.fileName, "Name of the snow surface temperature grid for ");
  value("%d", &s.surfaceTemperature.writeCode,
        "Writegrid of the snow surface temperature grid for ");
  table(s.surfaceTemperatureTable, "Name of the snow surface temperature statistics for ");
  value("%s", &s.inputMass.fileName, "Name of the input mass grid for ");
  value("%d", &s.inputMass.writeCode, "Writegrid of the input mass grid for ");
  table(s.inputMassTable, "Name of the input mass statistics for ");
  value("%s", &s.mobileMass.fileName, "Name of the mobile mass grid for ");
  value("%d", &s.mobileMass.writeCode, "Writegrid of the mobile mass grid for ");
  table(s.mobileMassTable, "Name of the mobile mass statistics for ");
  value("%s", &s.deposition.fileName, "Name of the deposition grid for ");
  value("%d", &s.deposition.writeCode, "Writegrid of the deposition grid for ");
  table(s.depositionTable, "Name of the deposition statistics for ");

  auto outOfBounds = [&](const char* text, double v, int code) {
    *log << "FATAL: " << text << v << "[end-entry]";
    throw code;
  };
  value("%lf", &s.maxDepositionSlope, "maximum slope for deposition for ");
  // Both ends are allowed. With 0 no cell gets a computed deposition, as ComputedMaxDeposition
  // returns 0 for it.
  if (s.maxDepositionSlope < 0.0 || s.maxDepositionSlope > 90.0)
    outOfBounds("maxDepositionSlope not within parameter bounds of [0...90] Here: ",
                s.maxDepositionSlope, 405);
  value("%lf", &s.maxDepositionFactor, "maximum deposition factor for ");
  if (s.maxDepositionFactor <= 0.0)
    outOfBounds("maxDepositionFactor not within parameter bounds of (0...inf). Here: ",
                s.maxDepositionFactor, 406);
  value("%lf", &s.minSlideSlope, "minimum slope for slides for ");
  // The lower end is refused: SlideSnow tests for a slope of at least this value, so with 0 even
  // flat cells would slide.
  if (s.minSlideSlope <= 0.0 || s.minSlideSlope > 90.0)
    outOfBounds("minSlideSlope not within parameter bounds of [0...90]. Here: ", s.minSlideSlope,
                407);
  value("%lf", &s.slideMassFrac, "slide mass fraction for ");
  // 1 is allowed and empties the pack, as Shrink then leaves 0 in all three storages.
  if (s.slideMassFrac <= 0.0 || s.slideMassFrac > 1.0)
    outOfBounds("slideMassFrac not within parameter bounds of (0...1.0]. Here: ", s.slideMassFrac,
                408);
  value("%lf", &p.LWINcorr, "incoming long wave radiation correction factor for ");
  if (p.LWINcorr <= 0.0 || p.LWINcorr > 3.0)
    outOfBounds("incoming long wave radiation correction factor LWINcorr not within parameter "
                "bounds of (0...3.0]. Here: ",
                p.LWINcorr, 408);
  value("%lf", &p.LWOUTcorr, "outgoing long wave radiation correction factor for ");
  if (p.LWOUTcorr <= 0.0 || p.LWOUTcorr > 3.0)
    outOfBounds("outgoing long wave radiation correction factor LWOUTcorr not within parameter "
                "bounds of (0...3.0]. Here: ",
                p.LWOUTcorr, 408);
  // The optional last line: a plain scan that does not stop the run.
  double scaling = 1.0;
  // The format also accepts words such as inf and nan, so the finite test treats them like a
  // missing value.
  if (std::fscanf(controlFile, "%lf", &scaling) == 1 && std::isfinite(scaling)) {
    p.EnBalScaling = scaling;
  } else {
    p.EnBalScaling = 1.0;
    *log << "WARNING: \n------------- warning: -------------\n"
         << "Could not read the optional parameter EnBalScaling (double),\n"
         << "for snow melt methods with energy baöance that will be used for scaling the energy "
            "balance (i.e. affect melt rates)\n"
         << "Setting default values of 1.0"
         << "[end-entry]";
  }
  int ch;
  // Takes what is left of the line, such as a description after the number.
  while ((ch = std::fgetc(controlFile)) != EOF && ch != '\n') {
  }
}

// The Need calls ask for grids and the Resolve after them settles what was asked for, so pointers
// are taken from gridSet after it. The method and the step length must be known by now, as they
// decide which grids are wanted.
void schneemodellklasse::LinkInputGrids() {
  namespace sn = torrix::snow;
  using torrix::SnowGrid;
  // The air temperature first, on its own: a run without any of its grids is told so by the
  // message of the alternatives, whatever else it lacks.
  gridSet.Need(SnowGrid::temperature);
  gridSet.Resolve(*this);
  gridSet.Need(SnowGrid::albedo);
  gridSet.Need(SnowGrid::landuse);
  gridSet.Need(SnowGrid::snowEvaporation);
  if (method == 4) gridSet.Need(SnowGrid::vapourPressure);
  if (sn::IsWindMethod(method)) gridSet.Need(SnowGrid::wind);
  // A step of more than 720 minutes is melted in a night and a day call, and the night call needs
  // its own temperature; a step of exactly 720 does without.
  if (timeInterval > 720.0) gridSet.Need(SnowGrid::nightTemperature);
  if (sn::IsDepositionIndexMethod(method)) gridSet.Need(SnowGrid::depositionIndex);
  if (sn::IsEnergyBalanceMethod(method))
    for (SnowGrid id : {SnowGrid::cloudiness, SnowGrid::humidity, SnowGrid::radiation,
                        SnowGrid::surfaceTemperature})
      gridSet.Need(id);
  gridSet.Resolve(*this);
  grids.albedoGrid = gridSet[SnowGrid::albedo];
  grids.landuseGrid = gridSet[SnowGrid::landuse];
}

// The grid belongs to ownedGrids, which releases it; the returned pointer and the one set in
// gridSet are borrowed. The argument value counts just for a grid made here, and holeFill just for
// one read from file.
double** schneemodellklasse::MakeGrid(torrix::SnowGrid id, const torrix::SnowGridFile& file,
                                      double value, bool readFromFile, double holeFill) {
  const torrix::GridSpec& spec = torrix::SpecOf(torrix::kSnowModelGrids, id);
  double** grid =
      readFromFile
          ? ownedGrids.Read(spec, file.fileName, file.writeCode, holeFill).grid
          : ownedGrids.Make(spec, file.fileName, file.writeCode, firstRow, lastRow, value).grid;
  gridSet.Set(id, grid);
  return grid;
}

// The table joins the list before Open, so that ReleaseAll still finds it if Open throws. Its grid
// is borrowed and must not be released before the table.
void schneemodellklasse::MakeTable(const torrix::SnowTableFile& file, const char* title,
                                   int precision, double** grid) {
  tables.emplace_back();
  tables.back().grid = grid;
  tables.back().Open(*this, registry, registryCapacity, file.fileName, file.code, precision, title,
                     name);
}

// Lends a part of the model the means to make its own grids and tables. The function holds this,
// so a kit must not be used after the model is gone, and tables made through it are flushed and
// freed with the model's own.
torrix::snow::PartKit schneemodellklasse::Kit() {
  return {*this, ownedGrids, registry, registryCapacity,
          [this](const torrix::SnowTableFile& file, const char* title, int precision,
                 double** grid) { MakeTable(file, title, precision, grid); }};
}

// The tables go before ownedGrids because they hold pointers to its grids. The pointers that came
// from MakeGrid are then cleared, since they would dangle, and GetSolidSnowStorage returns null
// from here on. A further grid made with MakeGrid needs its pointer cleared here as well.
void schneemodellklasse::ReleaseAll() {
  slides.Release();
  for (Table& t : tables)
    t.Free();
  tables.clear();
  glaciers.ReleaseTables();
  ownedGrids.Release();
  outputOrder.clear();
  grids.solidGrid = grids.liquidGrid = grids.totalGrid = grids.snowDaysGrid = grids.snowAgeGrid =
      nullptr;
  grids.packTemperatureGrid = grids.surfaceTemperatureGrid = nullptr;
  grids.snowFractionGrid = grids.rainFractionGrid = grids.outflowGrid = grids.meltOnlyGrid =
      nullptr;
}

// The state is written first, before ReleaseAll gives up the grids, and just when SetQg has been
// given a table. The base class comes last.
void schneemodellklasse::DeleteModule() {
  if (flowControl >= 1 && initialised) WriteStorageFile(true);
  if (flowControl >= 1) ReleaseAll();
  teilmodellklasse::DeleteModule();
}

// The status is cleared first, so that a model switched off reports success. The tracer inputs are
// bound only if the base class has succeeded.
void schneemodellklasse::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                         statisticsregistry* tracerRegistry, int capacity) {
  *status = 0;
  if (flowControl == 0) return;
  teilmodellklasse::InitTracerGrids(status, n, definitions, tracerRegistry, capacity);
  if (*status == 0) BindTracerInputs();
}

// Called from both InitTracerGrids and SelectInputGrid, so that their order does not matter: the
// earlier call finds either no tracers or no input name and returns, the later one does the work.
// The flag makes further calls return at once, so that the inputs are taken a single time.
void schneemodellklasse::BindTracerInputs() {
  if (tracerInputsBound || tracerCount <= 0 || inputGridName.empty()) return;
  tracerInputsBound = true;
  for (int t = 1; t <= tracerCount; ++t) {
    // The irrigation, when it runs, makes its grids first and mixes its water into the rain.
    gridSet.Need(torrix::SnowGrid::irrigationConcentration, t);
    gridSet.Resolve(*this);
    // Asked for each tracer before its name is built, because the answer decides which
    // concentration is taken; a null grid counts as no irrigation.
    const bool irrigation = gridSet.At(torrix::SnowGrid::irrigationConcentration, t) != nullptr;
    inputs.Take(torrix::InputConcentrationName(t, inputGridName, irrigation),
                &moduleTracers[static_cast<std::size_t>(t)].inputGrid);
  }
}

void schneemodellklasse::ClearTracers() {
  if (flowControl != 0) teilmodellklasse::ClearTracers();
}

void schneemodellklasse::SetRadiationCorrectionGrid(double** grid) {
  if (flowControl != 0) inputGrids.radiationCorrection = grid;
}

double** schneemodellklasse::GetSolidSnowStorage() {
  return flowControl != 0 ? grids.solidGrid : nullptr;
}

// 0 tells the taker that the snow model is off, as the methods start at 1.
int schneemodellklasse::GetMethod() {
  return flowControl >= 1 ? method : 0;
}

// The first choice stands: once a grid is linked, further calls return. A nonzero beforeSnow takes
// the throughfall and 0 takes the precipitation.
void schneemodellklasse::SelectInputGrid(int beforeSnow) {
  if (flowControl == 0) return;
  if (grids.inputGrid) return;
  const torrix::SnowGrid input =
      beforeSnow != 0 ? torrix::SnowGrid::throughfall : torrix::SnowGrid::precipitation;
  gridSet.Need(input);
  gridSet.Resolve(*this);
  grids.inputGrid = gridSet[input];
  // The tracers' concentration goes by the name the input stands under.
  inputGridName = torrix::EntryHolding(*this, grids.inputGrid)->registryName;
  BindTracerInputs();
}

void schneemodellklasse::InitLakes() {
  if (!torrix::TakeLakeSwitch(*this, &lakeFlowControl)) return;
  // A spin-up runs without lakes even where the switch is on, and the pond grid is then not
  // linked.
  if (SpinUp != 0) lakeFlowControl = 0;
  if (lakeFlowControl != 0) {
    gridSet.Need(torrix::SnowGrid::lake);
    gridSet.Resolve(*this);
    inputGrids.pond = torrix::LakePondGrid(*this);
  }
}

void schneemodellklasse::SetQg(subbasinflowtable qg) {
  if (flowControl == 0) return;
  qgTable = qg;
  // A null table leaves the flag as it is, so handing one over does not by itself let DeleteModule
  // write the storage file.
  if (qg) initialised = 1;
}

void schneemodellklasse::SetGlacierRunoff(double* glacierRunoffTerm) {
  if (flowControl != 0) glaciers.SetGlacierRunoff(glacierRunoffTerm);
}

void schneemodellklasse::ReadStorageFile(const char* fileName, int readControl) {
  if (flowControl != 0) glaciers.ReadState(fileName, readControl);
}

void schneemodellklasse::WriteStorageFile(bool append) {
  if (flowControl != 0) glaciers.WriteState(append);
}

void schneemodellklasse::FlushBuffers() {
  if (flowControl == 0) return;
  for (Table& t : tables)
    t.statistics->FlushBuffers();
  glaciers.FlushTables();
  // Tracers count from 1, and one without statistics is passed over.
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    if (moduleTracers[t].statistics) moduleTracers[t].statistics->FlushBuffers();
}

double schneemodellklasse::SeasonalRadiationMeltFactor(int day, int month) const {
  return torrix::snow::SeasonalFactor(settings.RMFMIN, settings.RMFMAX,
                                      torrix::snow::ModelDayOfYear(day, month));
}

void schneemodellklasse::GiveHandOvers(torrix::HandOvers& handOvers) {
  handOvers.Give<double**>("solid snow storage", [this] { return GetSolidSnowStorage(); });
  handOvers.Give<int>("snow method", [this] { return GetMethod(); });
}

std::vector<torrix::HandOver> schneemodellklasse::HandOversTaken() {
  using torrix::HandOvers;
  constexpr auto made = torrix::HandOverTime::modelMade;
  return {
      {made, 30, "radiation correction grid",
       [this](const HandOvers& given) {
         SetRadiationCorrectionGrid(given.Take<double**>("radiation correction grid", name));
       }},
      {made, 50, "interception first",
       [this](const HandOvers& given) {
         SelectInputGrid(given.Take<int>("interception first", name));
       }},
      // The soil model's Qg, the glacier runoff term of its total runoff, and its state file
      // with the block "[snow_model]", when the snow runs.
      {made, 180, "Qg, glacier runoff, state file",
       [this](const HandOvers& given) {
         // Returns before the first Take, so a run without snow does not ask for the soil model's
         // values. The other two entries take theirs in any case and leave the test to the
         // setters.
         if (GetFlowControl() <= 0) return;
         SetQg(given.Take<subbasinflowtable>("Qg", name));
         SetGlacierRunoff(given.Take<double*>("glacier runoff", name));
         ReadStorageFile(given.Take<const char*>("state file", name),
                         given.Take<int>("state read control", name));
       }},
  };
}

// The read control goes in twice: as the test for 1, the value that reads the storages from file,
// and as the number itself.
torrix::StartStateNote schneemodellklasse::StartStateNote() {
  return {"[snow_model]",
          "readgrid forr storage grids",
          GetFlowControl() != 0,
          storageReadControl == 1,
          storageReadControl,
          "its snow storages",
          ""};
}
