// surfaceroutingclass: construction (the section into the settings, the sub-step bounds, the
// grids it looks up and registers, the statistics tables), the flow-time zones and the
// release at the end of a run. The sub-step is in surfroutstep.cpp, the per-step tables, the
// state block and the links in surfroutoutput.cpp.
#include "routing/surface/surfrout.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/procexchange.h"
#include "core/specialoutput.h"
#include "core/stringtools.h"
#include "core/tracerdefinition.h"
#include "routing/surface/surfaceflowpaths.h"
#include "tables/multilayerlanduse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <variant>

namespace {

constexpr int kGlacierCode = 2;
constexpr int kMethodCode = 10;
constexpr int kControlFileCode = 17;
constexpr int kMaxIterations = 100000;
constexpr int kStackLevels = 9;      // levels 0..9
constexpr int kStackLevelsCode = 13; // a stack of another depth, as the stack readers

using SurfaceGrid = torrix::SurfaceRoutingGrid;

const torrix::GridSpec& SurfaceSpec(SurfaceGrid id) {
  return torrix::SpecOf(torrix::kSurfaceRoutingGrids, id);
}

} // namespace

surfaceroutingclass::surfaceroutingclass(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true), registry(context.registry),
      registryCapacity(context.registryCapacity) {
  torrix::GuardConstruction(status, *this, &surfaceroutingclass::ReleaseAll, [&] {
    if (flowControl == 0) return;
    *log << "file surfrout, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    if (SpinUp != 0) gridSet.Need(SurfaceGrid::hydrologicResponseUnits);
    gridSet.Need(SurfaceGrid::glacierizedCells);
    gridSet.Need(SurfaceGrid::glacierCodes);
    gridSet.Resolve(*this);
    // Response units stand for their members only where the units' grid tells which they are.
    if (SpinUp != 0 && !gridSet.Has(SurfaceGrid::hydrologicResponseUnits)) {
      CloseControlFile();
      flowControl = 0;
      return;
    }
    if (gridSet.Has(SurfaceGrid::glacierizedCells) || gridSet.Has(SurfaceGrid::glacierCodes)) {
      *log << "FATAL: error: Surface routing module cannot be used when glacier model is active. "
              "Remove grids for glacier codes and glaciated cell fractions from the grid list"
           << "[end-entry]";
      throw kGlacierCode;
    }
    haloFirst = std::max(1, firstRow - 1);
    haloLast = std::min(nrows, lastRow + 1);
    LookUpGrids();
    ReadControlSection();
    CloseControlFile();
    AdjustSubStepBounds();
    RegisterGrids();
    OpenTables();
    // The soil model's grids, which exist once it is made (it is made before this module).
    for (SurfaceGrid id :
         {SurfaceGrid::directflow, SurfaceGrid::interflow, SurfaceGrid::riverDepth,
          SurfaceGrid::riverWidth, SurfaceGrid::riverLinks, SurfaceGrid::flowTimes})
      gridSet.Need(id);
    gridSet.Resolve(*this);
    directflow = gridSet[SurfaceGrid::directflow];
    interflow = gridSet[SurfaceGrid::interflow];
    riverDepth = gridSet[SurfaceGrid::riverDepth];
    riverWidth = gridSet[SurfaceGrid::riverWidth];
    flowTimes = gridSet[SurfaceGrid::flowTimes];
    initialised = 1;
  });
}

surfaceroutingclass::~surfaceroutingclass() {
  torrix::ReleaseInDestructor([this] { ReleaseAll(); });
}

void surfaceroutingclass::SetSubStepCount(int n) {
  subStepCount = n;
}

void surfaceroutingclass::LookUpGrids() {
  int layers = 1;
  if (parameterTables.multilayerLanduseTable && parameterTables.multilayerLanduseTable->size() > 1)
    layers = std::max(1, (*parameterTables.multilayerLanduseTable)[1].count);
  gridSet.Need(SurfaceGrid::elevation);
  for (int l = 1; l <= layers; ++l) {
    gridSet.Need(SurfaceGrid::landuse, l);
    gridSet.Need(SurfaceGrid::vegetationCoverage, l);
  }
  gridSet.Need(SurfaceGrid::soilTypes);
  gridSet.Need(SurfaceGrid::surfaceStorage);
  gridSet.Resolve(*this);
  dem = gridSet[SurfaceGrid::elevation];
  landuseLayers.assign(static_cast<std::size_t>(layers) + 1, nullptr);
  for (int l = 1; l <= layers; ++l)
    landuseLayers[static_cast<std::size_t>(l)] = gridSet.At(SurfaceGrid::landuse, l);
  surfStor = gridSet[SurfaceGrid::surfaceStorage];
}

void surfaceroutingclass::ReadControlSection() {
  torrix::SurfaceRoutingSettings& s = settings;
  torrix::SurfaceHydraulicsSettings& h = s.hydraulics;
  std::string line;
  auto key = [&](const char* label) { return std::string(label) + sectionHeader; };
  auto value = [&](const char* format, ParameterTarget target, const char* label) {
    ReadParameter(controlFile, format, target, key(label).c_str(), line);
  };
  auto table = [&](torrix::SurfaceRoutingSettings::Table& t, const char* label) {
    ReadParameterPair(controlFile, "%s%d", &t.file, &t.code, key(label).c_str(), line);
  };
  const long methodAt = std::ftell(controlFile);
  value("%d", &s.flowPathMethod, "method for flowpath-calculation ");
  method = s.flowPathMethod;
  if (s.flowPathMethod < 1 || s.flowPathMethod > 5) {
    *log << "FATAL: \n-----------------error------------\nwrong method (" << s.flowPathMethod
         << ") read for " << name << "\n\"method for flowpath-calculation \" at "
         << ControlFilePlace(controlFile, methodAt) << ": the methods are 1 to 5"
         << "[end-entry]";
    throw kMethodCode;
  }
  table(s.qd, "name of the statistics for direct runoff from surface routing (QDSR) ");
  table(s.qi, "name of the statistics for interflow from surface routing (QISR) ");
  table(s.qb, "name of the statistics for baseflow from surface routing (QBSR) ");
  table(s.qg, "name of the statistics for total runoff from surface routing (QGSR) ");
  value("%s", &s.velocityFile, "name of the surface-routing-velocity-stack, ");
  value("%d", &s.velocityCode, "Writegrid for surface-routing-velocity-stack, ");
  value("%s", &s.fluxesFile, "name of the surface-routing-fluxes-stack, ");
  value("%d", &s.fluxesCode, "Writegrid for surface-routing-fluxes-stack, ");
  // A value read, then refused when the rule does not hold: the section, key, line and value.
  auto checked = [&](const char* format, ParameterTarget target, const char* label,
                     bool (*ok)(double), const char* rule) {
    const long at = std::ftell(controlFile);
    value(format, target, label);
    const double v =
        std::holds_alternative<int*>(target) ? *std::get<int*>(target) : *std::get<double*>(target);
    if (!ok(v)) RefuseValue(controlFile, at, label, v, rule, kControlFileCode);
    return at;
  };
  auto positiveValue = [](double v) { return v > 0.0; };
  // An iteration needs a step to begin with; beyond this many steps it does not converge at all.
  auto iterations = [](double v) { return v >= 1.0 && v <= kMaxIterations; };
  const std::string iterationRule = torrix::FormatText(
      "an iteration takes 1 to %d steps (0 leaves the first guess unchecked)", kMaxIterations);
  checked("%lf", &h.maxErrANL, "maximum iteration error for A_NL [m] in ", positiveValue,
          "the error bound of an iteration is above 0 m");
  checked("%d", &h.maxIterANL, "maximum iteration steps for A_NL in ", iterations,
          iterationRule.c_str());
  checked("%lf", &h.maxErrVelocity, "maximum iteration error [m/s] for velocity in ", positiveValue,
          "the error bound of an iteration is above 0 m/s");
  checked("%d", &h.maxIterVelocity, "maximum iteration steps for velocity in ", iterations,
          iterationRule.c_str());
  // Sub-steps of no length would never end a sub-step of the soil model.
  checked("%lf", &h.minSubStep, "minimum sub time step [s] in ", positiveValue,
          "a routing sub time step lasts more than 0 s");
  const char* const maxLabel = "maximum sub time step [s] in ";
  const long maxAt = checked("%lf", &h.maxSubStep, maxLabel, positiveValue,
                             "a routing sub time step lasts more than 0 s");
  if (h.maxSubStep < h.minSubStep)
    RefuseValue(controlFile, maxAt, maxLabel, h.maxSubStep,
                torrix::FormatText("the longest sub time step is at least the shortest, %g s",
                                   h.minSubStep),
                kControlFileCode);
  checked(
      "%lf", &h.minCropDepth,
      "minimum flow depth to take into account the roughness of the crops [m] in ",
      [](double v) { return v >= 0.0; }, "a flow depth is 0 m or more");
  const char* const factorLabel = "Concentration factor [1/1] in ";
  const long factorAt = checked("%lf", &h.concentrationFactor, factorLabel, positiveValue,
                                "the flow depth in rills is a factor above 0 of the mean depth");
  if (h.concentrationFactor < 1.0)
    *log << "WARNING: " << name << ": \"" << factorLabel << "\" " << h.concentrationFactor << " at "
         << ControlFilePlace(controlFile, factorAt)
         << " is taken as 1: the flow concentrates into rills only by a factor above 1"
         << "[end-entry]";
  checked(
      "%d", &s.storageReadControl, "read control parameter for storage grids for ",
      [](double v) { return v == 0.0 || v == 1.0; },
      "0 (start without the state block) or 1 (read it)");
  storageReadControl = s.storageReadControl;
  // The surface-storage table's line holds a name and a code, or the table is off. A line
  // that holds no such pair is taken as the next line (the table's line left out), so that
  // the state file's name is never read from a comment.
  const long storageLine = std::ftell(controlFile);
  char word[torrix::SectionReader::kMaxWordLength + 1] = {};
  int code = 0;
  auto nextLine = [&] {
    std::string text;
    for (int ch = std::fgetc(controlFile); ch != EOF && ch != '\n'; ch = std::fgetc(controlFile))
      text += static_cast<char>(ch);
    return text;
  };
  std::string text = nextLine();
  // An empty line stands for nothing: the pair may follow.
  if (text.find_first_not_of(" \t\r") == std::string::npos) text += nextLine();
  char format[32];
  std::snprintf(format, sizeof format, "%%%zus%%d", torrix::SectionReader::kMaxWordLength);
  if (std::sscanf(text.c_str(), format, word, &code) == 2 &&
      std::strlen(word) < torrix::SectionReader::kMaxWordLength) {
    s.storage.file = word;
    s.storage.code = code;
  } else {
    s.storage = {};
    std::fseek(controlFile, storageLine, SEEK_SET);
  }
  value("%s", &s.storageFileName, "name of the storage content file ");
  if (s.storageFileName == "[unsatzon_model]")
    *log << "WARNING: \n-----------------error------------\nerror reading storage file name for "
         << name
         << "\npossible reason: parameter missing or a linefeed \nbefore the end of the "
            "parameter block"
         << "[end-entry]";
  s.storageFileName = torrix::FormatText("%s_%d", s.storageFileName.c_str(), processNumber);
}

void surfaceroutingclass::AdjustSubStepBounds() {
  torrix::SurfaceHydraulicsSettings& h = settings.hydraulics;
  const double T = 60.0 * timeInterval / std::max(1, subStepCount);
  const torrix::SubStepBounds b = torrix::AdjustSubStepBounds(T, h.minSubStep, h.maxSubStep);
  if (b.maxChanged)
    *log << "INFO: longest allowed subtimestep changed from " << h.maxSubStep << " to "
         << b.maxSubStep << ". Must be integer fraction of time step in seconds."
         << "[end-entry]";
  if (b.minChanged)
    *log << "WARNING: shortest allowed subtimestep changed from " << h.minSubStep << " to "
         << b.minSubStep << ". Must be integer fraction of time step in seconds."
         << "[end-entry]";
  h.minSubStep = b.minSubStep;
  h.maxSubStep = b.maxSubStep;
}

void surfaceroutingclass::RegisterGrids() {
  using torrix::OwnedGrid;
  auto stack = [&](SurfaceGrid id, long first, long last, int levels, int filledLevels,
                   const std::string& file, int code) -> OwnedGrid& {
    const std::string registryName(SurfaceSpec(id).name);
    OwnedGrid g;
    g.registryName = registryName;
    g.firstRow = first;
    g.lastRow = last;
    g.levels = levels;
    g.stack = Alloc3DMatrix(first, last, 0, ncols, levels, nrows);
    for (long r = first; r <= last; ++r)
      for (int c = 0; c <= ncols; ++c) {
        const bool own =
            c >= 1 && r >= firstRow && r <= lastRow && IsOwnCell(static_cast<int>(r), c);
        for (int k = 0; k <= filledLevels; ++k)
          g.stack[r][c][k] = own ? 0.0 : nodata;
      }
    g.companion = AllocMatrix(first, last, 1, ncols, nrows);
    return ownedGrids.Adopt(std::move(g), file.empty() ? registryName : file, code);
  };
  using Fill = torrix::OwnedGrids::Fill;
  // Level 9, the water level of the velocities and unused by the outflows, is there only for a
  // file (whose stacks have ten levels) or the special output.
  auto levels = [&](SurfaceGrid id, int code) {
    return code != 0 ||
                   torrix::SpecialOutputMayName(controlFileName, std::string(SurfaceSpec(id).name))
               ? kStackLevels
               : kStackLevels - 1;
  };
  if (ReadsVelocities()) {
    velocity = ReadVelocities();
  } else {
    const int n = levels(SurfaceGrid::velocity, settings.velocityCode);
    waterLevelKept = n == kStackLevels;
    velocity = stack(SurfaceGrid::velocity, firstRow, lastRow, n, n, settings.velocityFile,
                     settings.velocityCode)
                   .stack;
  }
  const int fluxLevels = levels(SurfaceGrid::fluxes, settings.fluxesCode);
  OwnedGrid& f = stack(SurfaceGrid::fluxes, haloFirst, haloLast, fluxLevels, fluxLevels,
                       settings.fluxesFile, settings.fluxesCode);
  fluxes = f.stack;
  fluxesIndex = f.index;
  MPIExchangeHaloStack(fluxesIndex, 0, fluxes);
  // The shares take levels 0..8 (level 8 holds what the stack was made with until the first
  // pass); no file holds them.
  weights = stack(SurfaceGrid::weights, firstRow, lastRow, 8, 7, "", 0).stack;
  OwnedGrid& t = ownedGrids.Make(SurfaceSpec(SurfaceGrid::totalInput), "", 0, haloFirst, haloLast,
                                 0.0, Fill::OwnCells);
  totalInput = t.grid;
  totalInputIndex = t.index;
  MPIExchangeHalo(totalInputIndex, totalInput);

  // Each grid that may be registered already is looked up just before this module would make it.
  auto registered = [&](SurfaceGrid id) {
    gridSet.Need(id);
    gridSet.Resolve(*this);
    return gridSet[id];
  };
  planCurvature = registered(SurfaceGrid::planCurvature);
  if (!planCurvature) {
    OwnedGrid& p = ownedGrids.Make(SurfaceSpec(SurfaceGrid::planCurvature), "", 0, haloFirst,
                                   haloLast, 0.0, Fill::OwnCells);
    planCurvature = p.grid;
    ComputePlanCurvature();
    MPIExchangeHalo(p.index, planCurvature);
  }
  // Grids that the grid lists do not give are made only where the special output may sample
  // them: no other module reads them (without a grid the shear stress is the same everywhere).
  auto found = [&](SurfaceGrid id, double value) -> double** {
    if (double** grid = registered(id)) return grid;
    if (!torrix::SpecialOutputMayName(controlFileName, std::string(SurfaceSpec(id).name)))
      return nullptr;
    return ownedGrids.Make(SurfaceSpec(id), "", 0, firstRow, lastRow, value, Fill::OwnCells).grid;
  };
  qIn = found(SurfaceGrid::qIn, 0.0);
  qOut = found(SurfaceGrid::qOut, 0.0);
  criticalShearStress = found(SurfaceGrid::criticalShearStress, kCriticalShearStress);
}

// A run that continues another reads the velocities it left (the first guesses of the velocity
// iterations, which its results depend on to the iterations' bound) when it wrote them, on
// every process. Collective.
bool surfaceroutingclass::ReadsVelocities() {
  if (settings.storageReadControl != 1) return false;
  std::string path = settings.velocityFile;
  ExpandFileName(gridFiles.InitialStateDirectory, path);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  // The stack reader may be collective: every process reads it, or none.
  if (torrix::px::AllReduce(f ? 1 : 0, torrix::px::Op::Min) == 1) return true;
  *log << "WARNING: " << name << ": no velocity stack " << path
       << " to continue from; the velocities start at 0 (write the stack with the state, write "
          "code 3, to continue a run to the last digit)"
       << "[end-entry]";
  return false;
}

double*** surfaceroutingclass::ReadVelocities() {
  torrix::OwnedGrid g;
  g.registryName = SurfaceSpec(SurfaceGrid::velocity).name;
  g.firstRow = firstRow;
  g.lastRow = lastRow;
  torrix::OwnedGrid& kept = ownedGrids.Keep(std::move(g));
  kept.levels = ReadStack(settings.velocityFile.c_str(), &kept.stack, false);
  if (kept.levels != kStackLevels) {
    *log << "FATAL: " << name << ": the velocity stack " << settings.velocityFile << " holds "
         << kept.levels + 1 << " levels; the surface routing writes " << kStackLevels + 1
         << "[end-entry]";
    throw kStackLevelsCode;
  }
  kept.companion = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
  ownedGrids.Register(kept, settings.velocityFile, settings.velocityCode, true);
  return kept.stack;
}

// The curvature of the band from the terrain; cells whose window reaches past the terrain
// take the mean of their neighbours, rows above and below the band being read as they stand.
void surfaceroutingclass::ComputePlanCurvature() {
  for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows); ++r)
    for (int c = 1; c <= ncols; ++c)
      planCurvature[r][c] = torrix::PlanCurvatureAt(dem, nrows, ncols, r, c, cellsize, nodata);
  for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows); ++r)
    for (int c = 1; c <= ncols; ++c)
      if (IsOwnCell(r, c) && dem[r][c] != nodata && planCurvature[r][c] == nodata)
        torrix::FillFromNeighbours(planCurvature, nrows, ncols, r, c, nodata);
}

void surfaceroutingclass::OpenTables() {
  const torrix::SurfaceRoutingSettings& s = settings;
  struct Spec {
    const torrix::SurfaceRoutingSettings::Table& table;
    int precision;
    const char* title;
  };
  const Spec specs[] = {{s.qd, 5, "Direct_Discharge_Surface_Routing"},
                        {s.qi, 5, "Interflow_Surface_Routing"},
                        {s.qb, 5, "Baseflow_Surface_Routing"},
                        {s.qg, 6, "Total_Runoff_Surface_Routing"},
                        {s.storage, 6, "Surface_Storage_in_SurfaceRouting_Module"}};
  tables.clear();
  tables.reserve(std::size(specs));
  for (const Spec& spec : specs) {
    tables.emplace_back();
    tables.back().Open(*this, registry, registryCapacity, spec.table.file, spec.table.code,
                       spec.precision, spec.title, name);
  }
}

void surfaceroutingclass::ReleaseAll() {
  for (Table& t : tables)
    t.Free();
  tables.clear();
  for (auto* store : {&QDin, &QDd, &QIin, &QIi, &Qg})
    store->Release();
  tracerGrids.Release();
  tracerLinks.clear();
  ownedGrids.Release();
  velocity = fluxes = weights = nullptr;
  totalInput = planCurvature = qIn = qOut = criticalShearStress = nullptr;
}

void surfaceroutingclass::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                          statisticsregistry* tracerRegistry, int capacity) {
  *status = torrix::ConstructionCode([&] {
    if (flowControl == 0) return;
    int baseStatus = 0;
    teilmodellklasse::InitTracerGrids(&baseStatus, n, definitions, tracerRegistry, capacity);
    if (baseStatus != 0) throw baseStatus;
    FlowTimeDistribution();
    LinkTracerGrids();
    const int subbasins = zoneTable.zoneCount;
    for (auto* store : {&Qg, &QDin, &QDd, &QIin, &QIi})
      store->Allocate(tracerCount, subbasins);
    if (settings.storageReadControl == 1) ReadStorageFile();
  });
}

// The silting-up model, when it runs, has registered its storage grid before this module sets
// up its tracers; without it the surface water's concentration between the calls is kept here,
// in a grid of the same name, so that the soil model finds it either way.
void surfaceroutingclass::LinkTracerGrids() {
  tracerLinks.assign(static_cast<std::size_t>(tracerCount) + 1, TracerLinks{});
  for (int t = 1; t <= tracerCount; ++t) {
    TracerLinks& links = tracerLinks[static_cast<std::size_t>(t)];
    for (SurfaceGrid id : {SurfaceGrid::concQD, SurfaceGrid::concQI, SurfaceGrid::concSiltingUp})
      gridSet.Need(id, t);
    gridSet.Resolve(*this);
    links.concQD = gridSet.At(SurfaceGrid::concQD, t);
    links.concQI = gridSet.At(SurfaceGrid::concQI, t);
    links.silting = gridSet.At(SurfaceGrid::concSiltingUp, t);
    if (links.silting) continue;
    const std::string silting = torrix::MemberName(SurfaceSpec(SurfaceGrid::concSiltingUp).name, t);
    const tracerdefinition& d = tracerDefinitions[t];
    const std::string file = torrix::FormatText("%s%.3s%.5s.%.3s", d.path.c_str(), d.name.c_str(),
                                                "Silti", d.gridext.c_str());
    torrix::OwnedGrid& g = tracerGrids.Make(silting, file, d.gridcode, haloFirst, haloLast, 0.0,
                                            torrix::OwnedGrids::Fill::OwnCells);
    links.silting = g.grid;
    if (settings.storageReadControl == 1) {
      // A continued run takes the concentrations the surface water had at the end of the run
      // before; the reader exchanges the halo.
      ReadGrid(file.c_str(), &g.grid, {.haloRows = true, .fillValue = nodata});
      gridTable[g.index].readAsStartState = true;
    } else {
      MPIExchangeHalo(g.index, g.grid);
    }
  }
}

void surfaceroutingclass::ClearTracers() {
  if (flowControl == 0) return;
  tracerGrids.Release();
  tracerLinks.clear();
  teilmodellklasse::ClearTracers();
}
