// gwflowclass: construction (the section into the settings struct, the checks, the grids, the
// initial heads and the control-point table), the lake settings, the tracer grids and tables, and
// the release at the end of a run.
//
// A tracer's groundwater starts at the concentration gwini whatever its kind: the layers hold
// concentrations, so a start as the amount b S 1000 gwini would read as a concentration that
// many times too large. The sub-step is in gwflowstep.cpp, outputs and links in
// gwflowoutput.cpp.
#include "soil/groundwater/gwflow.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridexchange.h"
#include "core/gridtable.h"
#include "core/lakeswitch.h"
#include "core/procexchange.h"
#include "core/tracerdefinition.h"
#include "core/tracertools.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// CheckControlPoint throws these two. The checks here report by throwing an int, which the
// constructor's guard turns into *status.
constexpr int kControlRowCode = 8;
constexpr int kControlColumnCode = 9;
// Thrown by InitLakes when the lakes are on but "ponding_storage" does not exist.
constexpr int kOpenCode = 28;
constexpr int kControlTableCode = 62;
// Covers two refusals of InitLakes: a pond flag other than 1, and an initialization method other
// than 1 or 2.
constexpr int kLakeCode = 214;
// Bounds of the section's counts: far beyond what an aquifer needs, short of a run that never
// ends.
constexpr int kMaxLayers = 100;
constexpr int kMaxSweeps = 100000;
// A convergence limit above 1 m of head is legal, but leaves heads that far off.
constexpr double kLooseHeadChange = 1.0;

using torrix::GroundwaterGrid;
using GroundwaterGrids = torrix::GridSet<GroundwaterGrid>;

// The name of a grid of the contract; of layer l for a family.
std::string GridName(GroundwaterGrid id, int l = -1) {
  // Lookups by name, registrations and messages all build layer names here, so that layer 2 is
  // spelled the same way wherever it is used.
  return torrix::MemberName(torrix::SpecOf(torrix::kGroundwaterGrids, id).name, l);
}

} // namespace

namespace torrix {

// Only the last '.' counts, and only when it stands after the last '/'. "run.2/head1" has its dot
// at position 3 and its slash at 5, so "_old" goes to the end: "run.2/head1_old".
// "run.2/h1.v2.asc" becomes "run.2/h1.v2_old.asc".
std::string OldHeadFileName(const std::string& heads) {
  const std::size_t dot = heads.find_last_of('.');
  const std::size_t slash = heads.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return heads + "_old";
  return heads.substr(0, dot) + "_old" + heads.substr(dot);
}

} // namespace torrix

// The steps depend on each other. The control file is read front to back, so the reading methods
// follow the order of its lines. The grids are looked up once the layer count is known, layer 1
// gets its soil depth before transmissivities and layer tops are derived from it, and the heads
// are registered before they are filled.
gwflowclass::gwflowclass(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  // ReleaseAll is handed over for a failure halfway, so it has to cope with a module whose later
  // steps never ran.
  torrix::GuardConstruction(status, *this, &gwflowclass::ReleaseAll, [&] {
    if (flowControl == 0) return;
    // Spin-up runs go without groundwater: the heads would carry nothing into the run.
    if (SpinUp != 0) {
      // Turning the flow control off is enough to silence the module: the entry points test it
      // first and return, so the unset grid handles are not touched.
      flowControl = 0;
      return;
    }
    *log << "file gwflow, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    // With 100 rows, a band of 41 to 60 gives 40 to 61, the top band 1 to 40 gives 1 to 41, and a
    // single process keeps 1 to 100. The clamps keep the extra row inside the grid.
    haloFirst = std::max(1, firstRow - 1);
    haloLast = std::min(nrows, lastRow + 1);
    ReadControlSection();
    CheckControlPoint();
    ReadPondFlag();
    ReadLayerLines();
    CloseControlFile();
    LookUpGrids();
    CheckAquiferGrids();
    SetLayerOneThickness();
    RegisterGrids();
    SetInitialHeads();
    FillStartGrids();
    OpenControlPointTable();
    // DeleteModule writes buffered control-point rows only while this is nonzero, so deleting a
    // module that was merely constructed writes none.
    initialised = 0;
    // Called from the constructor, this virtual call runs the version of gwflowclass even if a
    // derived class overrides it. It needs the pond flag, which ReadPondFlag has set by now.
    InitLakes();
    // Comes last because the solve's view of the aquifer is built from the settings and handles
    // that the steps above fill in.
    ResolveAquifer();
  });
}

// An exception that leaves a destructor ends the program, hence the wrapper. After DeleteModule
// this releases a second time, so ReleaseAll must bear being repeated.
gwflowclass::~gwflowclass() {
  torrix::ReleaseInDestructor([this] { ReleaseAll(); });
}

// Reads the section from "method in" down to the control point file and leaves the file position
// at the optional pond flag. The values from maxiter to the layer count are read first and checked
// afterwards; the start offsets saved on the way let a refusal still point at the right line.
void gwflowclass::ReadControlSection() {
  torrix::GroundwaterSettings& s = settings;
  std::string line;
  auto key = [&](const char* label) { return std::string(label) + sectionHeader; };
  // Reads a value; returns where its line starts, for a refusal that names the line.
  auto value = [&](const char* format, ParameterTarget target, const char* label) {
    const long at = std::ftell(controlFile);
    ReadParameter(controlFile, format, target, key(label).c_str(), line);
    return at;
  };
  value("%d", &s.method, "method in ");
  method = s.method;
  const long maxiterAt = value("%d", &s.maxiter, "maxiter in ");
  const long errorAt = value("%lf", &s.maxerrorAllowed, "maxerror_allowed in ");
  const long alphaAt = value("%lf", &s.alpha, "alpha in ");
  const long sorAt = value("%lf", &s.sorParameter, "sor-parameter in ");
  const long readAt = value("%d", &s.gridReadParameter, "grid read parameter in ");
  // StartStateNote reports this base-class copy instead of the settings, so the two have to stay
  // equal.
  storageReadControl = s.gridReadParameter;
  const long layersAt = std::ftell(controlFile);
  // Eight lines follow for every layer: a count beyond the lines left is a typing error.
  ReadCount(controlFile, s.layerCount, key("number of layers in ").c_str(), line);
  // The lower bound also protects the indexing: with 0 layers the vectors would hold just the
  // unused element 0, while SetLayerOneThickness takes layers[1] without asking.
  if (s.layerCount < 1 || s.layerCount > kMaxLayers)
    RefuseValue(controlFile, layersAt, "number of layers in ", s.layerCount,
                "the aquifer has 1 to " + std::to_string(kMaxLayers) +
                    " layers: layer 1 is the soil column of the soil model",
                17);
  // A sub-step without a sweep leaves every head where it was; a count beyond the bound makes
  // a run that never ends where the solve does not converge.
  if (s.maxiter < 1 || s.maxiter > kMaxSweeps)
    RefuseValue(controlFile, maxiterAt, "maxiter in ", s.maxiter,
                "each layer needs 1 to " + std::to_string(kMaxSweeps) +
                    " sweeps per sub-step; with none its heads never move",
                17);
  if (s.maxerrorAllowed < 0.0)
    RefuseValue(controlFile, errorAt, "maxerror_allowed in ", s.maxerrorAllowed,
                "the convergence limit is a head change in m, 0 or above", 17);
  if (s.maxerrorAllowed == 0.0 || s.maxerrorAllowed > kLooseHeadChange)
    *log << "WARNING: in modul " << name << ": \"maxerror_allowed in \" " << s.maxerrorAllowed
         << " at " << ControlFilePlace(controlFile, errorAt)
         << (s.maxerrorAllowed == 0.0
                 ? " can never be met: every layer makes all maxiter sweeps in every sub-step"
                 : " m lets heads stop that far from the solution, and counts only changes "
                   "beyond it as oscillations")
         << "[end-entry]";
  // The new heads weigh alpha and the old ones 1 - alpha: beyond 0..1 one of them counts
  // against its own direction.
  if (!(s.alpha >= 0.0 && s.alpha <= 1.0))
    RefuseValue(controlFile, alphaAt, "alpha in ", s.alpha,
                "the time weight of the new heads lies within 0 (explicit) and 1 (implicit)", 17);
  // Over-relaxation converges only below a factor of 2; from 2 on every sweep moves the heads
  // further from the solution.
  if (s.sorParameter >= 2.0)
    RefuseValue(controlFile, sorAt, "sor-parameter in ", s.sorParameter,
                "a relaxation factor of 2 or more makes the solver diverge: give a factor "
                "below 2, or 0 for the adaptive factor",
                17);
  if (s.sorParameter < 0.0)
    *log << "WARNING: in modul " << name << ": \"sor-parameter in \" " << s.sorParameter << " at "
         << ControlFilePlace(controlFile, sorAt)
         << " is below 0 and selects the adaptive factor, as 0 does"
         << "[end-entry]";
  // The places that choose between file and computed start compare with exactly 1, so a 2 behaves
  // like 0 for heads and tracers alike. That is why a warning is enough here.
  if (s.gridReadParameter != 0 && s.gridReadParameter != 1)
    *log << "WARNING: in modul " << name << ": \"grid read parameter in \" " << s.gridReadParameter
         << " at " << ControlFilePlace(controlFile, readAt)
         << " is neither 1 (heads read from their files) nor 0: the heads start at the "
            "groundwater level"
         << "[end-entry]";
  ReadParameterPair(controlFile, "%d%d", &s.controlRow, &s.controlColumn,
                    key("control_row/column for control point fluxes in ").c_str(), line);
  value("%s", &s.controlPointFile, "name of the control point file  ");
  // 0 and -0.5 both give 1, a factor of 1.2 gives 0.
  adaptive = s.sorParameter <= 0.0 ? 1 : 0;
  // OpenControlPointTable opens the name as it stands after this, with the output directory in
  // front.
  ExpandFileName(gridFiles.DefaultOutputDirectory, s.controlPointFile);
}

// Rejects a control cell outside the grid before it is used as an index. "0 0" means no control
// point, and "0 5" passes as well, since row 0 already switches the point off. "5 0" fails with
// the column code. The test uses the whole grid, not the band of this process, so every process
// comes to the same result.
void gwflowclass::CheckControlPoint() {
  const int row = settings.controlRow, column = settings.controlColumn;
  if (row < 0 || row > nrows) {
    *log << "FATAL: in modul " << name << ":\n"
         << "row index (" << row << ") for output-cell must be between " << 1 << " and " << nrows
         << " (Input as row col) or 0 0 "
         << "[end-entry]";
    throw kControlRowCode;
  }
  // A point in a row needs a column of the grid: column 0 would record the column before it.
  if (column < 0 || column > ncols || (row >= 1 && column == 0)) {
    *log << "FATAL: in modul " << name << ":\n"
         << "column index (" << column << ") for output-cell must be between " << 1 << " and "
         << ncols << " (Input as row col) "
         << "[end-entry]";
    throw kControlColumnCode;
  }
}

// Decides by the first character whether the optional pond line is there, because the line that
// follows it, a heads file name, can stand in its place. The grid is looked up only for a flag of
// 1; a missing grid is logged and the run goes on without ponds.
void gwflowclass::ReadPondFlag() {
  torrix::GroundwaterSettings& s = settings;
  const long start = std::ftell(controlFile);
  const int first = std::fgetc(controlFile);
  if (first != '1' && first != '0') {
    // Gives the peeked character back, so that ReadLayerLines gets the heads file name whole. At
    // the end of the file the seek also clears the end-of-file state.
    std::fseek(controlFile, start, SEEK_SET);
    s.pondFlag = 0;
    *log << "INFO: in modul " << name
         << ": no POND-Grid will be used because Use-Pond-Flag is not present"
         << "[end-entry]";
    return;
  }
  // Skips the comment behind the flag. The test for EOF ends the loop when the last line has no
  // line break.
  for (int ch = first; ch != EOF && ch != '\n';)
    ch = std::fgetc(controlFile);
  s.pondFlagLine = true;
  s.pondFlag = first == '1' ? 1 : 0;
  if (s.pondFlag == 0) {
    *log << "INFO: in modul " << name << ": Use-Pond-Flag is " << 0
         << "; --> no PONDs will be used in GW-Model"
         << "[end-entry]";
    // Leaves pond null and pondsUsed 0, so GroundwaterLevel adds no standing water from it.
    return;
  }
  GroundwaterGrids grids(torrix::kGroundwaterGrids);
  grids.Need(GroundwaterGrid::pond);
  // The grid has the optional role, so its absence is asked for with Has instead of ending the
  // set-up.
  grids.Resolve(*this);
  if (grids.Has(GroundwaterGrid::pond)) {
    pond = grids[GroundwaterGrid::pond];
    pondsUsed = 1;
    *log << "INFO: in modul " << name << ": Use-Pond-Flag is " << 1
         << "\n POND-Grid was found --> PONDs will be used in GW-Model"
         << "[end-entry]";
  } else {
    *log << "INFO: in modul " << name << ": Use-Pond-Flag is " << 1
         << "\n POND-Grid was not found --> no PONDs will be used in GW-Model"
         << "[end-entry]";
  }
}

// Reads the eight lines of each layer in the fixed order of the section, layer 1 first. The file
// names are kept as read; RegisterGrids uses them when it reads or makes the grids.
void gwflowclass::ReadLayerLines() {
  torrix::GroundwaterSettings& s = settings;
  std::string line;
  auto key = [&](const char* label) { return std::string(label) + sectionHeader; };
  auto value = [&](const char* format, ParameterTarget target, const char* label) {
    ReadParameter(controlFile, format, target, key(label).c_str(), line);
  };
  // Element 0 stays unused so that the layer number is the index: 3 layers make 4 elements.
  s.layers.assign(static_cast<std::size_t>(s.layerCount) + 1, {});
  for (int l = 1; l <= s.layerCount; ++l) {
    torrix::GroundwaterLayerFiles& f = s.layers[static_cast<std::size_t>(l)];
    value("%s", &f.heads, "name of grid with hydraulic heads in ");
    value("%d", &f.headsCode, "Writegrid (hydraulic heads) in ");
    // Whatever the label says, this file and its code go to the Darcy velocity grid. The
    // transmissivity grids are registered with write code 0.
    value("%s", &f.xFlux, "name of grid with x-transmissivities in ");
    value("%d", &f.xFluxCode, "Writegrid x-transmissivities in ");
    value("%s", &f.yFlux, "name of grid with y-transmissivities in ");
    value("%d", &f.yFluxCode, "Writegrid y-transmissivities in ");
    value("%s", &f.balance, "name of grid with balances in ");
    value("%d", &f.balanceCode, "Writegrid balances in ");
    // There is no line of its own for this file; the name serves for reading a start state and for
    // writing.
    f.oldHeads = torrix::OldHeadFileName(f.heads);
  }
}

// Collects the ids first, resolves them together and then takes the handles. Nothing is copied:
// the handles point at rows of the grid table, which other modules use as well.
void gwflowclass::LookUpGrids() {
  using Id = GroundwaterGrid;
  GroundwaterGrids grids(torrix::kGroundwaterGrids);
  for (Id id : {Id::elevation, Id::recharge, Id::distance, Id::soilTypes, Id::baseflow})
    grids.Need(id);
  // Without relative cell areas both handles stay null, which stands for the uniform cell size.
  if (RelCellArea) {
    grids.Need(Id::cellSizeX);
    grids.Need(Id::cellSizeY);
  }
  const int n = settings.layerCount;
  const Id perLayer[] = {Id::thickness, Id::kx,        Id::ky,
                         Id::storage,   Id::fixedHead, Id::fixedInflow};
  for (int l = 1; l <= n; ++l)
    for (Id id : perLayer)
      grids.Need(id, l);
  // A leakage coefficient belongs to the boundary between l and l + 1. Three layers therefore need
  // the grids 1 and 2, and the bottom layer keeps a null handle.
  for (int l = 1; l < n; ++l)
    grids.Need(Id::leakageCoefficient, l);
  for (Id id : {Id::glacierizedCells, Id::iceFirn, Id::permafrostThawDepth, Id::snowFreeDays,
                Id::thawCoefficient, Id::thawDepth, Id::siltingStorage, Id::siltingRunoff})
    grids.Need(id);
  grids.Resolve(*this);

  elevation = grids[Id::elevation];
  recharge = grids[Id::recharge];
  distance = grids[Id::distance];
  soilTypes = grids[Id::soilTypes];
  baseflow = grids[Id::baseflow];
  if (RelCellArea) {
    cellSizeX = grids[Id::cellSizeX];
    cellSizeY = grids[Id::cellSizeY];
  }
  // "GlacierizedCells" wins when both grids exist.
  glacier = grids.Has(Id::glacierizedCells) ? grids[Id::glacierizedCells] : grids[Id::iceFirn];

  layers.assign(static_cast<std::size_t>(n) + 1, {});
  for (int l = 1; l <= n; ++l) {
    Layer& L = layers[static_cast<std::size_t>(l)];
    L.thickness = grids.At(Id::thickness, l);
    L.kx = grids.At(Id::kx, l);
    L.ky = grids.At(Id::ky, l);
    L.storage = grids.At(Id::storage, l);
    L.fixedHead = grids.At(Id::fixedHead, l);
    L.fixedInflow = grids.At(Id::fixedInflow, l);
  }
  for (int l = 1; l < n; ++l)
    layers[static_cast<std::size_t>(l)].leakageCoefficient = grids.At(Id::leakageCoefficient, l);

  // The permafrost variant counts only with all three of its grids, and it takes precedence over
  // the soil heat's thaw depth. frozenSoil stays null in that case, so a set thawDepth does not
  // imply a set frozenSoil.
  if (grids.Has(Id::permafrostThawDepth) && grids.Has(Id::snowFreeDays) &&
      grids.Has(Id::thawCoefficient)) {
    thawDepth = grids[Id::permafrostThawDepth];
  } else if (grids.Has(Id::thawDepth)) {
    // The soil heat's thaw depth comes with its frozen thickness below the table.
    grids.Need(Id::frozenSoil);
    // A second pass on the same set, for the grid that became necessary only now. It has the input
    // role, so a thaw depth without its frozen thickness does not get through.
    grids.Resolve(*this);
    thawDepth = grids[Id::thawDepth];
    frozenSoil = grids[Id::frozenSoil];
  }
  // A silting-up module that makes runoff holds its storage itself; only a storage grid from
  // the grid lists raises the start head.
  if (grids.Has(Id::siltingStorage) && !grids.Has(Id::siltingRunoff))
    siltingStorage = grids[Id::siltingStorage];
}

// Tests a list of rules, layer by layer, on the own cells and stops at the first breach. With a
// negative ky in layer 1 and a zero storage in layer 2, the message names ky. The call is
// collective: every process must make it, as the result is agreed between them at the end.
void gwflowclass::CheckAquiferGrids() {
  // Every value of the aquifer's grids in a cell of the basin, against what an aquifer can
  // have. A cell whose interfaces all carry nothing (a dry one, one cut off by glaciers or
  // zones) is held by its storage alone; without storage its update divides by zero. Whether a
  // cell ends up so changes from step to step, so every cell of the basin needs storage. A
  // negative conductivity or thickness turns the flow against the head gradient, a negative
  // leakage coefficient pumps water uphill between the layers.
  struct Rule {
    int layer;
    double** grid;
    GroundwaterGrid id;
    // A plain function pointer, so the tests put here must be lambdas without captures.
    bool (*allowed)(double);
    const char* what;
  };
  // Uses the shared predicate for a zero denominator in place of a comparison of its own, so that
  // the check cannot drift away from that condition.
  auto positive = [](double v) { return !torrix::StorageCoefficientAllowsZeroDenominator(v); };
  // Written as "at or above 0" so that NaN, for which the comparison is false, is refused too.
  auto notNegative = [](double v) { return v >= 0.0; };
  const char* const storageRule =
      "every cell of the basin needs a storage coefficient above 0, else a cell whose "
      "interfaces carry no water has no equation to solve";
  // Must be complete before the search starts: a breach is remembered as a pointer to its rule,
  // and a later push_back could move the elements.
  std::vector<Rule> rules;
  for (int l = 1; l <= settings.layerCount; ++l) {
    const Layer& L = layers[static_cast<std::size_t>(l)];
    using Id = GroundwaterGrid;
    rules.push_back({l, L.storage, Id::storage, positive, storageRule});
    const char* const conductivity =
        "a hydraulic conductivity [m/s] is 0 or above; a negative one makes water flow uphill";
    rules.push_back({l, L.kx, Id::kx, notNegative, conductivity});
    rules.push_back({l, L.ky, Id::ky, notNegative, conductivity});
    // Layer 1 takes the soil profile's depth in place of its grid.
    if (l > 1)
      rules.push_back(
          {l, L.thickness, Id::thickness, notNegative, "an aquifer layer is 0 m thick or more"});
    if (l < settings.layerCount)
      rules.push_back({l, L.leakageCoefficient, Id::leakageCoefficient, notNegative,
                       "a leakage coefficient [1/s] is 0 or above; a negative one pumps water "
                       "against the head difference of the layers"});
  }
  // A null rule means that nothing was found; the other members have a meaning only with a rule.
  struct Bad {
    const Rule* rule = nullptr;
    int row = 0, col = 0;
    double value = 0.0;
  };
  Bad bad;
  // The break leaves the columns, the row condition ends the rows and the last test ends the
  // rules, so bad keeps the first breach.
  for (const Rule& rule : rules) {
    for (int r = firstRow; r <= lastRow && !bad.rule; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (IsOwnCell(r, c) && !rule.allowed(rule.grid[r][c])) {
          bad = {&rule, r, c, rule.grid[r][c]};
          break;
        }
    if (bad.rule) break;
  }
  if (bad.rule) {
    // The entry the grid was resolved from, for its file name.
    const std::string gridName = GridName(bad.rule->id, bad.rule->layer);
    // Taken from the grid table because the handle itself knows neither its name nor its file.
    const gridentry& e = gridTable[LookUpGrid(gridName.c_str())];
    const bool storage =
        bad.rule->grid == layers[static_cast<std::size_t>(bad.rule->layer)].storage;
    *log << "FATAL: in modul " << name << ": the " << (storage ? "storage coefficient " : "value ")
         << bad.value << " of grid " << e.registryName << " (file " << e.fileName << ") at row "
         << bad.row << ", column " << bad.col << " is refused: " << bad.rule->what << "[end-entry]";
  }
  // Every process takes part, so that none waits in a later exchange.
  const int failure = torrix::px::AgreedFailure(bad.rule ? torrix::kGroundwaterStorageCode : 0);
  // A process whose own cells are all in order throws here as well; the message comes from the
  // process that found the value.
  if (failure != 0) throw failure;
}

// Overwrites the thickness of layer 1 in place with the depth of the cell's soil profile: soil
// type 3 takes the totalDepth of table entry 3. A cell without thickness or soil type becomes
// nodata, and that test must come before the type is used as an index. As the grid lies in the
// grid table, its other readers see the new depths too.
void gwflowclass::SetLayerOneThickness() {
  // The first aquifer layer is the soil column of the soil model.
  Layer& L = layers[1];
  double** const b = L.thickness;
  const std::vector<soil_table_entry>& table = *parameterTables.soilTable;
  torrix::ForEachCell(torrix::OwnCells(*this), [&](int r, int c) {
    if (zoneGrid[r][c] == nodata) return;
    const double type = soilTypes[r][c];
    if (b[r][c] <= nodata || type <= nodata)
      b[r][c] = nodata;
    else
      b[r][c] = table[static_cast<std::size_t>(type)].totalDepth;
  });
  // The rows around the band still hold the thickness as it was before; the exchange replaces it
  // with the depths the neighbouring processes have just set.
  torrix::ExchangeGridHalo(Layout(), b);
}

// Makes the module's own grids, the two head grids of every layer first and the rest after them.
// The Layer entries keep the addresses of the OwnedGrid objects, so those must not move when
// further grids are added.
void gwflowclass::RegisterGrids() {
  const int n = settings.layerCount;
  using Fill = torrix::OwnedGrids::Fill;
  const bool read = settings.gridReadParameter == 1;
  // Makes one head grid, either empty for SetInitialHeads to fill or read from its file. Both
  // kinds include the halo rows.
  auto heads = [&](const std::string& registryName, const std::string& file, int code) {
    if (!read) return &ownedGrids.Make(registryName, file, code, haloFirst, haloLast, nodata);
    torrix::OwnedGrid g;
    g.registryName = registryName;
    g.firstRow = haloFirst;
    g.lastRow = haloLast;
    // Handed to the owner before reading, so that the rows ReadGrid allocates through the address
    // of kept.grid are released with the others if a later step fails.
    torrix::OwnedGrid& kept = ownedGrids.Keep(std::move(g));
    ReadGrid(file.c_str(), &kept.grid,
             {.fillMode = 1,
              .allocate = true,
              .fillFromNeighbours = true,
              .haloRows = true,
              .fillValue = nodata});
    // Registration follows the read because the rows exist only from then on.
    ownedGrids.Register(kept, file, code, true);
    return &kept;
  };
  for (int l = 1; l <= n; ++l) {
    Layer& L = layers[static_cast<std::size_t>(l)];
    const torrix::GroundwaterLayerFiles& f = settings.layers[static_cast<std::size_t>(l)];
    L.head = heads(GridName(GroundwaterGrid::head, l), f.heads, f.headsCode);
    // A start from files reads both grids, for example h1.asc and h1_old.asc, so a run that is to
    // be continued needs both of them written.
    L.oldHead = heads(GridName(GroundwaterGrid::oldHead, l), f.oldHeads, f.headsCode);
  }
  for (int l = 1; l <= n; ++l) {
    Layer& L = layers[static_cast<std::size_t>(l)];
    const torrix::GroundwaterLayerFiles& f = settings.layers[static_cast<std::size_t>(l)];
    auto make = [&](GroundwaterGrid id, const std::string& file, int code, long first, long last,
                    double value, Fill fill) {
      const std::string registryName = GridName(id, l);
      // A grid without a file line of its own uses its registry name as the file name.
      return &ownedGrids.Make(registryName, file.empty() ? registryName : file, code, first, last,
                              value, fill);
    };
    const std::string own;
    L.previousHead =
        make(GroundwaterGrid::previousHead, own, 0, haloFirst, haloLast, nodata, Fill::ZoneCells);
    // Shares the registry name of the previous heads but covers the band alone. Having no halo
    // rows, it must stay out of the halo exchanges.
    L.iterationHead =
        make(GroundwaterGrid::previousHead, own, 0, firstRow, lastRow, nodata, Fill::ZoneCells);
    L.tx = make(GroundwaterGrid::transmissivityX, own, 0, haloFirst, haloLast, nodata,
                Fill::ZoneCells);
    L.ty = make(GroundwaterGrid::transmissivityY, own, 0, haloFirst, haloLast, nodata,
                Fill::ZoneCells);
    L.xFlux = make(GroundwaterGrid::flowX, f.xFlux, f.xFluxCode, haloFirst, haloLast, 0.0,
                   Fill::OwnCells);
    L.yFlux = make(GroundwaterGrid::flowY, f.yFlux, f.yFluxCode, haloFirst, haloLast, 0.0,
                   Fill::OwnCells);
    // Covers only the band, like the iteration heads, so it must not be given to a halo exchange
    // either.
    L.balance = make(GroundwaterGrid::balance, f.balance, f.balanceCode, firstRow, lastRow, 0.0,
                     Fill::OwnCells);
    // The leakage of the layer above is read at the halo cells too (the halo exchange writes
    // them): it holds the rows around the band as the heads do.
    L.leakage = make(GroundwaterGrid::leakage, own, 0, haloFirst, haloLast, 0.0, Fill::OwnCells);
    L.top = make(GroundwaterGrid::top, own, 0, haloFirst, haloLast, nodata, Fill::ZoneCells);
  }
}

// With the surface at 250 m and a distance of -2.5 m the level is 247.5 m. Within 1 mm of the
// surface, standing water is added, converted from mm to m: a distance of 0 and a pond of 30 mm
// give 250.03 m. A pond in use excludes the silting-up storage, so the two never add up.
double gwflowclass::GroundwaterLevel(int row, int col) const {
  const double D = distance[row][col];
  double level = elevation[row][col] + D;
  // A water table at the surface carries the water standing on it.
  if (std::fabs(D) < 0.001) {
    if (pondsUsed)
      level += pond[row][col] / 1000.0;
    else if (siltingStorage && siltingStorage[row][col] > 0.0)
      level += siltingStorage[row][col] / 1000.0;
  }
  return level;
}

// Without a start file all layers of a cell get the same head, the water table, so there is no
// head difference between them to begin with. Heads read from files are left alone. RegisterGrids
// must have run before.
void gwflowclass::SetInitialHeads() {
  const int n = settings.layerCount;
  if (settings.gridReadParameter != 1) {
    torrix::ForEachCell(torrix::OwnCells(*this), [&](int r, int c) {
      if (zoneGrid[r][c] == nodata) return;
      const double G = GroundwaterLevel(r, c);
      for (int l = 1; l <= n; ++l) {
        const Layer& L = layers[static_cast<std::size_t>(l)];
        L.head->grid[r][c] = G;
        L.oldHead->grid[r][c] = G;
      }
    });
  }
  // Needed in both cases: the loop above fills own cells only, and the sweeps read the heads of
  // the row beyond the band.
  for (int l = 1; l <= n; ++l) {
    const Layer& L = layers[static_cast<std::size_t>(l)];
    MPIExchangeHalo(L.head->index, L.head->grid);
    MPIExchangeHalo(L.oldHead->index, L.oldHead->grid);
  }
}

// Derives the remaining start values from the heads, the soil depth and the water table. Must
// follow SetLayerOneThickness and SetInitialHeads. The layers are taken from the top down, since
// each one finds its upper limit from the layer above.
void gwflowclass::FillStartGrids() {
  const int n = settings.layerCount;
  for (int l = 1; l <= n; ++l) {
    const Layer& L = layers[static_cast<std::size_t>(l)];
    const Layer* above = l > 1 ? &layers[static_cast<std::size_t>(l) - 1] : nullptr;
    torrix::ForEachCell(torrix::OwnCells(*this), [&](int r, int c) {
      if (zoneGrid[r][c] == nodata) return;
      const double h = L.head->grid[r][c];
      // Both earlier heads start equal to the current one, so the module begins without a change
      // of head behind it.
      L.previousHead->grid[r][c] = h;
      L.iterationHead->grid[r][c] = h;
      // In layer 1, a thickness of 20 m and a distance of -5 m leave 15 m of water; with a kx of
      // 0.0001 m/s that is 0.0015 m2/s.
      L.tx->grid[r][c] = (L.thickness[r][c] + distance[r][c]) * L.kx[r][c];
      L.ty->grid[r][c] = (L.thickness[r][c] + distance[r][c]) * L.ky[r][c];
      // A surface at 300 m and 4 m of soil put the top of layer 2 at 296 m; if that layer is 20 m
      // thick, layer 3 begins at 276 m.
      L.top->grid[r][c] = above ? above->top->grid[r][c] - above->thickness[r][c] : elevation[r][c];
    });
    // The iteration heads are missing here because they have no halo rows, the heads because
    // SetInitialHeads has already exchanged them.
    for (const torrix::OwnedGrid* g :
         {L.previousHead, L.tx, L.ty, L.xFlux, L.yFlux, L.leakage, L.top})
      MPIExchangeHalo(g->index, g->grid);
  }
}

// Only the process that owns the control cell creates the table and the buffer. On the others
// controlPoint stays null, which makes recording and writing return at once.
void gwflowclass::OpenControlPointTable() {
  const int row = settings.controlRow, column = settings.controlColumn;
  if (row < 1 || row < firstRow || row > lastRow || !IsOwnCell(row, column)) return;
  const int n = settings.layerCount;
  // RecordControlPoint fills the indices 1 to 6n, six per layer, and leaves index 0 unused: with 3
  // layers, 19 places for 18 values.
  controlPoint =
      std::make_unique<torrix::PointTableBuffer>(settings.controlPointFile, 6 * n + 1, 6 * n);
  // Starts the table afresh and discards that of an earlier run; the rows are appended later.
  std::FILE* f = std::fopen(settings.controlPointFile.c_str(), "wt");
  bool written = f != nullptr;
  if (f) {
    written = std::fprintf(f, "YY\tMM\tDD\tHH\tcontrol_point_fluxes[%d][%d]", row, column) > 0;
    for (int l = 1; l <= n; ++l)
      written = std::fprintf(f,
                             "[lr: %d, 1]\t[lr: %d, 2]\t[lr: %d, 3]\t[lr: %d, 4]\t[lr: %d, up]\t"
                             "[lr: %d, down]\t",
                             l, l, l, l, l, l) > 0 &&
                written;
    written = std::fputc('\n', f) != EOF && written;
    // The call stands before "&& written" so that the file is closed even after a failed write.
    // Buffered text may reach the disk only here, so a full disk can first show at this point.
    written = std::fclose(f) == 0 && written;
  }
  if (!written) {
    *log << "FATAL: error opening file for gw-fluxes (single point) \n-> check disk space or user "
            "rights\n"
         << "[end-entry]";
    throw kControlTableCode;
  }
}

// Checks that the lake settings fit the pond settings and returns quietly when the lake model is
// absent or off.
void gwflowclass::InitLakes() {
  if (flowControl == 0) return;
  if (!torrix::TakeLakeSwitch(*this, &lakeFlowControl) || lakeFlowControl == 0) return;
  using torrix::LakeValue;
  const char* const section = torrix::kLakeSection;
  // Tests the flag as read, not whether the pond grid exists; a missing grid gets its own message
  // and code further down.
  if (settings.pondFlag != 1) {
    *log << "FATAL: \n=======================================\n"
         << "!!!! ERROR !!!! \n\n"
         << "Error in initialization method for " << section << ".\n"
         << "pond_use must be set in " << name << "\n"
         << "for using the " << section << "\n\n=======================================\n"
         << "[end-entry]";
    throw kLakeCode;
  }
  torrix::RequireLakeValue(*this, LakeValue::InitMethod);
  lakeInitialization = lakeSettings.initMethod;
  GroundwaterGrids grids(torrix::kGroundwaterGrids);
  grids.Need(GroundwaterGrid::lakeCodes);
  grids.Need(GroundwaterGrid::pond);
  grids.Resolve(*this);
  lakeCodes = grids[GroundwaterGrid::lakeCodes];
  // Has to be asked because the pond grid is optional, whereas the lake codes have the input role.
  if (!grids.Has(GroundwaterGrid::pond)) {
    *log << "FATAL: \n=======================================\n"
         << "!!!! ERROR !!!! \n\n"
         << "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
         << "\nboth grids must be present."
         << "\n\n=======================================\n"
         << "[end-entry]";
    throw kOpenCode;
  }
  pond = grids[GroundwaterGrid::pond];
  if (lakeInitialization != 1 && lakeInitialization != 2) {
    *log << "FATAL: \n=======================================\n"
         << "!!!! ERROR !!!! \n\n "
         << "Error in initialization method for " << section << ".\n"
         << "Lake initialization method (" << lakeInitialization << ") not valid.\n"
         << "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"
         << "In either case, theta_soil will be set to saturation,\n"
         << "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n"
         << "will be set to 0."
         << "\n\n=======================================\n"
         << "[end-entry]";
    throw kLakeCode;
  }
}

// Builds the layers of one tracer after the other, each followed by its mixed grids. A failure is
// returned through *status and not thrown, and while the module is off the status stays 0.
void gwflowclass::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                  statisticsregistry* registry, int capacity) {
  *status = 0;
  if (flowControl == 0) return;
  *status = torrix::ConstructionCode([&] {
    // Clears what an earlier call made, so that a repeated call replaces the tracers instead of
    // adding to them.
    ReleaseTracers();
    tracerCount = n;
    tracerDefinitions = definitions;
    if (n <= 0) return;
    const int layerCount = settings.layerCount;
    // The decay over the module's own sub-step: a half-life holds whatever the sub-step count.
    const double subStep = timeInterval / std::max(subStepCount, 1);
    // Both vectors get their full size before the loop, because references into them are held
    // while the grids are made.
    tracerLayers.resize(static_cast<std::size_t>(n));
    aquiferTracers.resize(static_cast<std::size_t>(n));
    for (int t = 1; t <= n; ++t) {
      // The definitions count from 1, the two vectors from 0: tracer 1 is definitions[1] and
      // tracerLayers[0].
      const tracerdefinition& d = definitions[t];
      torrix::AquiferTracer& tracer = aquiferTracers[static_cast<std::size_t>(t) - 1];
      // A time interval of 60 min with 4 sub-steps gives the factor for 15 min; a count of 0 is
      // taken as 1.
      tracer.decay = torrix::TracerDecayFactor(subStep, d);
      tracer.concentration.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
      tracer.mixed.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
      TracerLayers& kept = tracerLayers[static_cast<std::size_t>(t) - 1];
      kept.concentration.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
      kept.tables.resize(static_cast<std::size_t>(layerCount) + 1);
      for (int l = 1; l <= layerCount; ++l)
        MakeTracerLayer(t, l, d, registry, capacity);
      MakeMixedGrids(t);
    }
  });
  // The release runs under its own guard and its code is dropped, so the first failure stays in
  // *status.
  if (*status != 0) torrix::ConstructionCode([&] { ReleaseTracers(); });
}

// The layer number changes places between the two file names. For a tracer "chloride" in layer 1
// of "groundwater_flow", the table's name is built on "chlgrou1" and the grid's on "chl1grou".
// Tracers that share path and extensions therefore need names that differ in their first three
// letters.
void gwflowclass::MakeTracerLayer(int t, int l, const tracerdefinition& d,
                                  statisticsregistry* registry, int capacity) {
  TracerLayers& kept = tracerLayers[static_cast<std::size_t>(t) - 1];
  const std::size_t layer = static_cast<std::size_t>(l);
  const std::string shortName = d.name.substr(0, 3), module = name.substr(0, 4);
  const std::string number = std::to_string(t), layerNumber = std::to_string(l);
  kept.tables[layer].Open(*this, registry, capacity,
                          d.path + shortName + module + layerNumber + "." + d.statext, d.statcode,
                          99,
                          "tracer concentration for tracer " + number + " in layer " + layerNumber +
                              " (" + d.name + ") ",
                          name);

  const std::string file = d.path + shortName + layerNumber + module + "." + d.gridext;
  const std::string registryName =
      "concstor_tracer_" + number + "_layer_" + layerNumber + "_" + name;
  torrix::OwnedGrid* grid = nullptr;
  if (settings.gridReadParameter == 1) {
    // A run that continues an earlier one takes the concentrations it left behind.
    torrix::OwnedGrid g;
    g.registryName = registryName;
    g.firstRow = haloFirst;
    g.lastRow = haloLast;
    grid = &tracerGrids.Keep(std::move(g));
    ReadGrid(file.c_str(), &grid->grid,
             {.fillMode = 1,
              .allocate = true,
              .fillFromNeighbours = true,
              .haloRows = true,
              .fillValue = nodata});
    tracerGrids.Register(*grid, file, d.gridcode, true);
  } else {
    grid = &tracerGrids.Make(registryName, file, d.gridcode, haloFirst, haloLast, d.gwini,
                             torrix::OwnedGrids::Fill::OwnCells);
    // Make has filled own cells only; a grid read from a file brings its halo rows along and skips
    // this.
    MPIExchangeHalo(grid->index, grid->grid);
  }
  kept.concentration[layer] = grid;
  // The kernels work on these bare rows, while output goes through the OwnedGrid and its index.
  // Both refer to the same memory, so replacing the grid means setting both.
  aquiferTracers[static_cast<std::size_t>(t) - 1].concentration[layer] = grid->grid;
}

// Layer 1's grid is registered and thus visible to other modules; the deeper ones are only kept,
// so they have no table entry to write them by, but are released with the rest.
void gwflowclass::MakeMixedGrids(int t) {
  TracerLayers& kept = tracerLayers[static_cast<std::size_t>(t) - 1];
  torrix::AquiferTracer& tracer = aquiferTracers[static_cast<std::size_t>(t) - 1];
  const std::string registryName = "concflux_tracer_" + std::to_string(t) + "_" + name;
  kept.mixed = &tracerGrids.Make(registryName, registryName, 0, haloFirst, haloLast, nodata);
  tracer.mixed[1] = kept.mixed->grid;
  // The deeper layers' are work grids of the sub-step, not in the grid table.
  for (int l = 2; l <= settings.layerCount; ++l) {
    torrix::OwnedGrid g;
    g.firstRow = haloFirst;
    g.lastRow = haloLast;
    // Filled with nodata below because that is how WriteTracerLayer recognises a cell where
    // nothing was mixed.
    g.grid = AllocMatrix(haloFirst, haloLast, 1, ncols, nrows);
    for (long r = haloFirst; r <= haloLast; ++r)
      for (int c = 1; c <= ncols; ++c)
        g.grid[r][c] = nodata;
    tracer.mixed[static_cast<std::size_t>(l)] = tracerGrids.Keep(std::move(g)).grid;
  }
}

void gwflowclass::ClearTracers() {
  if (flowControl == 0 || tracerCount <= 0) return;
  ReleaseTracers();
  teilmodellklasse::ClearTracers();
}

// Closes the tables first, then drops the vectors with their bare pointers, then frees the grids
// these pointed to. With no tracers there is nothing to do, so it may be called at any time.
void gwflowclass::ReleaseTracers() {
  for (TracerLayers& kept : tracerLayers)
    for (torrix::OwnedTable& table : kept.tables)
      table.Free();
  tracerLayers.clear();
  aquiferTracers.clear();
  tracerGrids.Release();
}

void gwflowclass::DeleteModule() {
  // The rows still buffered go to the table even when writing them fails; the grids go back.
  int failure = 0;
  // The write must precede ReleaseAll, which destroys the buffer. Its failure is held back as a
  // code so that the release still takes place, and is thrown at the very end.
  if (flowControl != 0 && settings.controlRow >= 1 && initialised != 0)
    failure = torrix::ConstructionCode([&] { WriteControlPointBuffer(); });
  ReleaseAll();
  teilmodellklasse::DeleteModule();
  if (failure != 0) throw failure;
}

// Shared by a failed construction, DeleteModule and the destructor. The handles of looked-up
// grids, such as elevation, are not freed here, since they belong to the grid table; the Layer
// entries merely point at owned grids and can go last.
void gwflowclass::ReleaseAll() {
  // The tracers' entries came after the module's own.
  ReleaseTracers();
  controlPoint.reset();
  ownedGrids.Release();
  layers.clear();
}
