// Code checks of the land-use, soil and irrigation grids against their tables, with the
// renumbering of codes to table positions and the land-use layer grids; the values of the
// rain's tracer concentrations.
#include "app/defltuzr.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "tables/irrigationtable.h"
#include "tables/landusetable.h"
#include "tables/multilayerlanduse.h"
#include "tables/soiltable.h"

#include <climits>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace px = torrix::px;

namespace {

// A grid file whose values no cell can have, as the grid readers refuse a value that is no
// number.
constexpr int kRainConcentrationCode = 22;

const char* const kRule =
    "-----------------------------------------------------------------------\n";

// The code of a cell: its value truncated toward zero; false for a value that is no code.
bool CellCode(double value, int& code) {
  // Both bounds are tested before the cast, because converting a double that does not fit an int
  // is undefined. A NaN fails the comparisons and so is no code either. Truncation makes 3.7 the
  // code 3 and -0.5 the code 0.
  if (!(value > INT_MIN && value < INT_MAX)) return false;
  code = static_cast<int>(value);
  return true;
}

// Codes of records 1 .. n of a table (element 0 holds n); none for a missing table.
template <class Table, class CodeOf>
std::vector<int> TableCodes(const std::vector<Table>* table, CodeOf codeOf) {
  // Element 0 is a placeholder, so that the index of a code is the number of its record. A missing
  // table and a table without records both give a vector of size 1, which CheckGridCodes takes as
  // n = 0.
  std::vector<int> codes(1, 0);
  if (!table) return codes;
  for (std::size_t i = 1; i < table->size(); ++i)
    codes.push_back(codeOf((*table)[i]));
  return codes;
}

// The count comes from record 1 alone; a record with fewer layers is dealt with cell by cell in
// FillLanduseLayers. Without a table or records it is 0, and no layer grid is made.
int LayerCount(const std::vector<multilayer_landuse_entry>* table) {
  return table && table->size() > 1 ? (*table)[1].count : 0;
}

} // namespace

// Works in two passes: process 0 looks for a value without a record, then the codes are replaced
// by record numbers. With the codes 5, 1 and 3 in records 1 to 3, a cell 5 becomes 1, a cell 1
// becomes 2 and a cell 3 stays. Afterwards the values are table positions, so a second call on the
// same grid would take positions for codes.
void defaultini::CheckGridCodes(int index, const std::vector<int>& codes,
                                const CodeCheckTexts& texts, bool positiveOnly) {
  gridentry& entry = gridTable[index];
  const int n = static_cast<int>(codes.size()) - 1;
  // Cells are matched against their codes before any replacement, so that a code replaced
  // by the position of one record is not taken for the code of another; the integer part
  // counts here as in the check.
  std::unordered_map<int, int> position;
  // Only codes that differ from their record number get an entry, so an empty map means there is
  // nothing to renumber. If several such records share a code, the last one wins.
  for (int i = 1; i <= n; ++i)
    if (codes[static_cast<std::size_t>(i)] != i) position[codes[static_cast<std::size_t>(i)]] = i;

  // Process 0 checks every cell of the basin (on a whole copy with several processes), so that
  // the first wrong code in the grid's order is the one reported; then every process
  // renumbers the cells it holds.
  double** whole = WholeCopy(entry.data);
  // The whole copy has to be released on the failing path too, so the int code is caught, the copy
  // freed and the code passed on.
  try {
    Collectively(processNumber == 0, [&] {
      *log << texts.checking << "[end-entry]";
      // Starts behind the placeholder; otherwise a 0 in the grid would count as known although no
      // record has that code.
      const std::unordered_set<int> known(codes.begin() + 1, codes.end());
      for (int row = 1; row <= nrows; ++row)
        for (int column = 1; column <= ncols; ++column) {
          // Cells outside the basin are not checked, whatever they hold.
          if (!(sharedGrids.zoneGrid[row][column] > nodata)) continue;
          const double value = whole[row][column];
          // With positiveOnly, a value of 0 or below is accepted as a cell without a code.
          if (positiveOnly && !(value > 0.0)) continue;
          int code = 0;
          if (CellCode(value, code) && known.count(code) > 0) continue;
          *log << texts.before << value << " in grid " << entry.fileName << " ("
               << entry.registryName << texts.after << "[end-entry]";
          throw texts.code;
        }
      *log << texts.replacing << entry.fileName << "[end-entry]";
      for (int i = 1; i <= n; ++i)
        if (codes[static_cast<std::size_t>(i)] != i)
          *log << codes[static_cast<std::size_t>(i)] << " replaced by " << i << " ..."
               << "[end-entry]";
    });
  } catch (int) {
    FreeWholeCopy(whole, entry.data);
    throw;
  }
  FreeWholeCopy(whole, entry.data);
  // A cell is looked up once, so the result of one replacement is not replaced again. A value
  // without an entry stays as it is, its fraction included.
  if (!position.empty())
    for (long row = entry.firstRow; row <= entry.lastRow; ++row)
      for (int column = 1; column <= ncols; ++column) {
        int code = 0;
        if (!CellCode(entry.data[row][column], code)) continue;
        const auto found = position.find(code);
        if (found != position.end()) entry.data[row][column] = found->second;
      }
  // The exchange has to follow the renumbering, so that rows copied from neighbouring processes
  // show positions and not the old codes.
  MPIExchangeHalo(index, nullptr);
}

// If there is a multilayer table, the grid's codes name its records and the plain land-use table
// is not consulted here. The two cases end with different codes, 311 and 31, when a value has no
// record.
void defaultini::CheckLanduseGrid(int index) {
  if (parameterTables.multilayerLanduseTable) {
    const std::string after = std::string(")\nis not present in the multilayer-landuse-table in "
                                          "the control file \n") +
                              kRule + "\n";
    const std::string before = std::string("FATAL: \n") + kRule + "land use ";
    CheckGridCodes(
        index,
        TableCodes(parameterTables.multilayerLanduseTable, [](const auto& e) { return e.code; }),
        {"1.: checking codes in land use grid", "2.:replacing codes in land use grid ",
         before.c_str(), after.c_str(), 311},
        false);
  } else {
    const std::string after =
        std::string(")\nis not present in the land use table in the control file \n") + kRule +
        "\n";
    const std::string before = std::string("FATAL: \n") + kRule + "land use ";
    CheckGridCodes(
        index, TableCodes(parameterTables.landuseTable, [](const auto& e) { return e.GetCode(); }),
        {"1.: checking codes in land use grid", "2.:replacing codes in land use grid ",
         before.c_str(), after.c_str(), 31},
        false);
  }
}

// Three steps depend on each other: the grid is renumbered, the layer codes inside the multilayer
// table are checked against the land-use table, and then they are turned into positions of that
// table. Without a multilayer table the first step is all. An index of 0 means there is no grid to
// check.
void defaultini::CheckLanduseCodes(int index) {
  if (index == 0) return;
  CheckLanduseGrid(index);
  if (!parameterTables.multilayerLanduseTable) return;

  std::vector<multilayer_landuse_entry>& layers = *parameterTables.multilayerLanduseTable;
  const std::vector<int> landuseCodes =
      TableCodes(parameterTables.landuseTable, [](const auto& e) { return e.GetCode(); });
  Collectively(processNumber == 0, [&] {
    const std::unordered_set<int> known(landuseCodes.begin() + 1, landuseCodes.end());
    for (std::size_t m = 1; m < layers.size(); ++m) {
      const multilayer_landuse_entry& record = layers[m];
      // Layers count from 1 and are bounded both by the record's count and by the codes it holds;
      // codes beyond the count are not checked.
      for (int j = 1; j <= record.count && j < static_cast<int>(record.landuseCodes.size()); ++j) {
        const int code = record.landuseCodes[static_cast<std::size_t>(j)];
        // A code at or below nodata marks an unused layer. That is allowed from layer 2 on, while
        // layer 1 must name a land use.
        if (code > nodata) {
          if (known.count(code) > 0) continue;
          *log << "FATAL: \n"
               << kRule << "Error: not all layer codes from landuse " << record.code
               << " from MultiLayer_Landuse-Table\nare present in the landuse-table in the "
                  "control file: Here, code "
               << code << " is missing.\n"
               << kRule << "\n"
               << "[end-entry]";
          throw 312;
        }
        if (j == 1) {
          *log << "FATAL: \n\n"
               << kRule
               << "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a "
                  "valid entry (not 9999 or larger):\nHere, line "
               << static_cast<int>(m) << " contains " << code << " as first layer code.\n"
               << kRule << "\n"
               << "[end-entry]";
          throw 312;
        }
      }
    }
    // Layer codes become positions of the land-use table, taken from the codes as read.
    for (int i = 1; i < static_cast<int>(landuseCodes.size()); ++i) {
      const int code = landuseCodes[static_cast<std::size_t>(i)];
      if (code == i) continue;
      for (std::size_t m = 1; m < layers.size(); ++m) {
        multilayer_landuse_entry& record = layers[m];
        const std::size_t size =
            std::min(record.landuseCodes.size(), record.landuseCodesAsRead.size());
        for (std::size_t j = 1; j < size; ++j) {
          // Comparing with the codes as read prevents a double replacement. With the land-use
          // codes 4 and 1 in records 1 and 2, the layers 4, 1 become 1, 2; a comparison with the
          // changed codes would turn the first layer from 4 into 1 and then into 2.
          if (record.landuseCodesAsRead[j] != code) continue;
          record.landuseCodes[j] = i;
          *log << "Code replacement in MultiLayer-Landuse " << static_cast<int>(m)
               << ": changed Layer-Code #" << static_cast<int>(j) << " from " << code << " to " << i
               << "[end-entry]";
        }
      }
    }
  });
  // Only process 0 has renumbered the layer codes, so the others take them from it. The processes
  // must hold the same number of records, as the loop makes one broadcast per record.
  for (std::size_t m = 1; m < layers.size(); ++m)
    px::Broadcast(layers[m].landuseCodes, 0);
}

void defaultini::check_SOIL_Codes(int index) {
  if (index == 0) return;
  // The index is kept before the check, so it is set even if the check ends in an error. Without a
  // soil grid the former value stays.
  sharedGrids.soilGridIndex = index;
  const std::string before = std::string("FATAL: \n") + kRule + "soil type ";
  const std::string after = std::string(")\nis not present in the control file \n") + kRule + "\n";
  CheckGridCodes(index, TableCodes(parameterTables.soilTable, [](const auto& e) { return e.code; }),
                 {"1.: checking soil type codes", "2.:replacing soil type codes ", before.c_str(),
                  after.c_str(), 32},
                 false);
}

// Unlike the land-use and soil checks, this one passes positiveOnly, so cells with 0 or a negative
// value need no irrigation record.
void defaultini::check_irrig_Codes(int index) {
  if (index == 0) return;
  sharedGrids.irrigationGridIndex = index;
  const std::string before = std::string("FATAL: \n") + kRule + "irrigation type ";
  const std::string after =
      std::string(")\nis not present in the irrigation table in the control file \n") + kRule +
      "\n";
  CheckGridCodes(index,
                 TableCodes(parameterTables.irrigationTable, [](const auto& e) { return e.code; }),
                 {"1.: checking codes in irrigation grid", "2.:replacing codes in irrigation grid ",
                  before.c_str(), after.c_str(), 31},
                 true);
}

// Only the two ends of the name are compared, as in "concflux_tracer_1_input"; what stands between
// them is not examined.
bool defaultini::IsRainConcentration(const std::string& registryName) {
  return registryName.starts_with("concflux_tracer_") && registryName.ends_with("_input");
}

void defaultini::CheckRainConcentration(int index, const torrix::ModelDate& date,
                                        const std::string& fileName) {
  const gridentry& entry = gridTable[index];
  // Every process checks the cells it computes; the tracer modules mix the rain's
  // concentration into their stores, where a negative one takes out tracer that was never there.
  Collectively(true, [&] {
    // The rows are those that both the grid entry and this process's own band contain, so no row
    // without data is touched.
    for (long row = std::max<long>(entry.firstRow, firstRow);
         row <= std::min<long>(entry.lastRow, lastRow); ++row)
      for (int column = 1; column <= ncols; ++column) {
        if (!(sharedGrids.zoneGrid[row][column] > nodata)) continue;
        // Bands of two processes can share a row, so the owner of the cell decides as well.
        // Without an owner grid the cells of the band count as own.
        if (partition.MPIRegions && partition.MPIRegions[row][column] != processNumber) continue;
        const double value = entry.data[row][column];
        // Zero passes; a NaN or an infinity is refused like a negative value.
        if (std::isfinite(value) && value >= 0.0) continue;
        *log << "FATAL: the grid " << entry.registryName << " (" << fileName << ") holds " << value
             << " at row " << row << " and col " << column << " for " << date.day << "."
             << date.month << "." << date.year << " " << date.hour
             << " h: the concentration of a tracer in the rain is 0 or above"
             << "[end-entry]";
        throw kRainConcentrationCode;
      }
  });
}

void defaultini::MakeLanduseLayerGrids() {
  const int layers = LayerCount(parameterTables.multilayerLanduseTable);
  landuse.landuseLayerCount = layers;
  // Element 0 is the land-use grid itself and element k the grid of layer k, hence one element
  // more than there are layers. If there is no land-use grid, the pointers stay null and the
  // indices 0.
  landuse.landuseGrids.assign(static_cast<std::size_t>(layers) + 1, nullptr);
  landuse.landuseLayerIndices.assign(static_cast<std::size_t>(layers) + 1, 0);
  const int landuseValue = Lookup("landuse");
  if (landuseValue == 0) return;
  landuse.landuseGrids[0] = gridTable[landuseValue].data;
  for (int k = 1; k <= layers; ++k) {
    const std::string layerName = "landuse" + std::to_string(k);
    const int index = CreateGrid(layerName, layerName.c_str(), HeldFirst(), HeldLast(), nodata,
                                 FullTable("no free grid found in memory (at position ", ")\n"));
    // The pointer is borrowed from the grid table, which goes on holding the array.
    landuse.landuseGrids[static_cast<std::size_t>(k)] = gridTable[index].data;
    landuse.landuseLayerIndices[static_cast<std::size_t>(k)] = index;
  }
  FillLanduseLayers();
  // FillLanduseLayers leaves nodata in cells owned by other processes; the exchange supplies the
  // halo cells among them and so must come after it.
  for (int k = 1; k <= layers; ++k)
    MPIExchangeHalo(landuse.landuseLayerIndices[static_cast<std::size_t>(k)], nullptr);
}

void defaultini::FillLanduseLayers() {
  const std::vector<multilayer_landuse_entry>& table = *parameterTables.multilayerLanduseTable;
  double** landuseValue = landuse.landuseGrids[0];
  const double own = processNumber;
  for (std::size_t k = 1; k < landuse.landuseGrids.size(); ++k) {
    double** layer = landuse.landuseGrids[k];
    for (long row = HeldFirst(); row <= HeldLast(); ++row) {
      for (int column = 1; column <= ncols; ++column) {
        double value = nodata;
        int code = 0;
        // The grid value is used as a record number here, so CheckLanduseCodes must have
        // renumbered the grid before. A cell that fails one of the tests gets nodata.
        if (sharedGrids.zoneGrid[row][column] != nodata &&
            partition.MPIRegions[row][column] == own && CellCode(landuseValue[row][column], code) &&
            code >= 1 && code < static_cast<int>(table.size())) {
          const multilayer_landuse_entry& record = table[static_cast<std::size_t>(code)];
          // A record may have fewer layers than record 1: with a count of 2, its cells get -9999.0
          // in layer 3.
          value = static_cast<int>(k) <= record.count && k < record.landuseCodes.size()
                      ? record.landuseCodes[k]
                      : -9999.0;
        }
        layer[row][column] = value;
      }
    }
  }
}
