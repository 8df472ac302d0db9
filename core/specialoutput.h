// SpecialOutputClass: point tables. For chosen cells, given by map coordinates, it samples
// registered grids and stacks every time step and appends the values, one row per step, to
// tab-separated text files. The last module the application creates; it is never marked
// initialised and writes no state.
//
// Control-file section "[special_output]", optional: without it the missing-section message is
// written and special output stays off. After the two entries of every module (core/teilmod.h):
//   numfiles = <n>;                       one line
//   n file blocks, each a run of lines: its first line opens it, a later line holding "{" (and
//   no "}") opens a level, one holding "}" (and no "{") closes one, and the line that closes
//   the first level ends the block. Blank lines in front of a block are skipped.
//     file {
//       header = <word>;                  second line of the file header
//       filename = <name>;                under DefaultOutputDirectory unless it begins with
//                                         '/' or '~'
//       entity { ID = <registry name>; Symbol = <label>;
//                Xcoords = <x1>, <x2>; Ycoords = <y1>, <y2>;     map coordinates [m]
//                Level = <l1>, <l2>; }    optional, one per point: levels of a stack
//     }
// Every entry is key = value; a key counts only as a whole word followed by "=". A value is
// its first word; a list is split at blanks, tabs, line ends and commas and takes the key's
// last occurrence in the block. An entity is the word "entity" outside the values, followed by
// its block in braces; the first entity's block also holds the file's "header" and "filename"
// entries.
//
// A point (x, y) lies in column ceil((x - xllcorner) / cellsize) and row
// nrows - floor((y - yllcorner) / cellsize): on a vertical cell edge it belongs to the cell on
// the left, on a horizontal edge to the cell above.
//
// Grids looked up: each entity's ID, a grid or a stack (sampled at the point's level; levels
// 0 .. the stack's level count). Columns of an ID that is not registered (with a WARNING at
// set-up, naming the ID and its line), of a level beyond the stack, and of cells that no
// process owns hold -9999. "MPIRegions" (the owner of each cell)
// and "MPIHelper" are kept in the model-object base.
// Flux grids that the soil, surface-routing and groundwater models compute per sub-step are
// summed over the sub-steps when the sub-step count is above 1: entities whose ID contains one
// of the names of kSubStepSums. A sum with a term of -9999 is -9999.
//
// File (written by process 0):
//   "YY\tMM\tDD\tHH", per point "\t<Symbol>/<column>/<row>" ("/<level>" with levels)
//   <header>
//   "YY\tMM\tDD\tHH", per point "\t<Symbol>/<x>/<y>" (x and y as %lg; "/<level>" with levels)
//   per step: "<year>\t<month>\t<day>\t<hour>", per point "\t%g"
// Rows are kept by the table output buffer rule (core/outputbuffer.h) with value count + 1
// slots per row and appended when the buffer is full, at Ctrl-C option 3 and at the end.
//
// Processes: a cell is sampled only by the process that owns it; a flush combines the buffered
// rows of all processes in one maximum reduction to process 0, to which the other processes
// contribute -infinity, so that the owner's value arrives whatever it is. Construction (when
// the section switches special output on), Collect, FlushBuffers and DeleteModule are
// collective: every process calls them in the same order, and a failure that one process meets
// is thrown (or reported) by all with the same code.
//
// Errors: the module base's codes (core/teilmod.h) are thrown by the constructor; its own
// failures go to its status: 1006 X and Y coordinate counts differ, 1007 Level count differs
// from the point count or a file cannot be created, 1008 a point outside the grid, 104 an entry
// missing or malformed (or any failure that is not an int code), 81 no memory.
// FlushBuffers: 65 a file cannot be opened for appending, 18 a write error.
#pragma once

#include "core/teilmod.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class diagstream;
class specialoutputentity;
class specialoutputfile;
struct gridentry;

namespace torrix {

struct ModuleContext;

// An entry of the special-output section that is missing or malformed; what() names it.
class SpecialOutputParseError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Block parsers of the special-output section. They throw SpecialOutputParseError.
// The text after the first "{" of text up to and including the first "}" after it (to the end
// without one); text keeps what follows its first "}" (nothing without one). No "{": an error.
std::string ExtractBlock(std::string& text);
// The first word of the value of key's first occurrence ("key = value;"). Absent: an error.
void ParseString(const std::string& text, const std::string& key, std::string& value);
// The same value read as an int.
void ParseInt(const std::string& text, const std::string& key, int& value);
// Appends the items of the value of key's last occurrence; an absent key appends nothing.
// Returns the length of the list.
int ParseIntList(const std::string& text, const std::string& key, std::vector<int>& values);
int ParseDoubleList(const std::string& text, const std::string& key, std::vector<double>& values);

// Whether the section sectionHeader ("[name]") of the control file may name the grid
// registryName: the name stands in it as a word (a module made before the reader of that
// section keeps a grid that only this reader reads). An unreadable file or no such section:
// false.
bool SectionMayName(const std::string& controlFileName, const std::string& sectionHeader,
                    const std::string& registryName);
// The same for "[special_output]", which may sample the grid.
bool SpecialOutputMayName(const std::string& controlFileName, const std::string& registryName);

} // namespace torrix

class SpecialOutputClass : public teilmodellklasse {
public:
  // The context as for every module, except that the base keeps a sub-step count of 1 and the
  // section is optional; soilSubStepCount: the sub-steps of the soil, surface-routing and
  // groundwater models ([soil_surface_groundwater_substeps]). *status: 0, the code of a
  // failure (see above), or 104 for a failure that is not an int code. The module base throws
  // its own codes instead; whoever creates the module catches them.
  SpecialOutputClass(int* status, const torrix::ModuleContext& context, int soilSubStepCount);
  ~SpecialOutputClass() override;

  // Samples every entity of every file: after each sub-step of the soil model with
  // (true, 1..n), and once after the step with (false, 0), which closes the row. A file whose
  // closed row fills its buffer appends its rows. Collective.
  void Collect(long hour, long day, long month, long year, bool subStep, int subStepIndex);
  // Appends the buffered rows of every file. Collective.
  void FlushBuffers() override;
  // Appends what is buffered and releases the files; writes no "deleting module" line.
  // Collective.
  void DeleteModule() override;

  static constexpr int kParseFailure = 104;

  std::vector<std::unique_ptr<specialoutputfile>> files; // in control-file order
  int numfiles = 0;                                      // value of "numfiles"
  int soilSubStepCount = 1; // sub-steps of the soil, surface-routing and groundwater models

private:
  // The next file block of the control file (k of numfiles, for messages).
  std::string ReadFileBlock(int k);
  // The next line that is not blank; false at the end of the file.
  bool ReadNonBlankLine(std::string& line);
};

// One output file of the special output: its entities and its row buffer.
class specialoutputfile {
public:
  // block: the file block of the control file, beginning at line firstLine of it (0:
  // unknown). Process 0 creates the file and writes its header (code 1007 when it cannot).
  specialoutputfile(SpecialOutputClass* owner, const std::string& block, long firstLine = 0);
  // Appends pending rows first (collective), unless an exception is on its way with several
  // processes, when the others may not get here.
  ~specialoutputfile();
  specialoutputfile(const specialoutputfile&) = delete;
  specialoutputfile& operator=(const specialoutputfile&) = delete;

  // The per-file steps of SpecialOutputClass::Collect. Collective.
  void Collect(long hour, long day, long month, long year, bool subStep, int subStepIndex);
  // Appends the buffered rows (process 0 writes) and empties the buffer. Collective.
  void FlushBuffers();

  // Values of buffered row 1..rowCount: [1..valueCount].
  double* RowValues(long row) {
    return rowValues.data() + static_cast<std::size_t>(row) * (valueCount + 1);
  }

  struct RowDate {
    long year = 0, month = 0, day = 0, hour = 0;
  };

  diagstream* log = nullptr;
  std::size_t valueCount = 0; // values per row: the points of all entities
  long capacity = 0;          // rows the buffer holds
  long rowCount = 0;          // rows now in the buffer
  std::string header;         // second header line
  std::string filename;       // with DefaultOutputDirectory in front
  std::vector<std::unique_ptr<specialoutputentity>> entities; // in block order
  gridentry* gridTable = nullptr;
  SpecialOutputClass* owner = nullptr; // process number, band and MPIRegions
  int subStepCount = 1;
  bool newRow = true;              // the next collection starts a row
  std::vector<RowDate> rowDates;   // [1..capacity]
  std::vector<double> rowValues;   // rows 0..capacity of valueCount + 1 values (row 0 unused)
  std::vector<double> reducedRows; // process 0 of several: rows 1..capacity combined

private:
  void WriteHeader();
  // Appends rows 1..rowCount, their values from values (rows of valueCount + 1, row 1 first).
  void WriteRows(const double* values);
};

// One entity: a grid or stack and its points.
class specialoutputentity {
public:
  // Names whose grids are summed over the sub-steps (an ID containing one of them).
  static const std::vector<std::string> kSubStepSums;

  // block: the entity's text, whose keyword "entity" stands at line `line` of the control
  // file (0: unknown). Codes 1006, 1007, 1008 (see the top of this file). An ID that is no
  // registered grid writes a WARNING: its columns hold -9999.
  specialoutputentity(specialoutputfile* file, const std::string& block, long line = 0);

  // Writes the values of its points into values[column ...] of the current row; returns the
  // column after its last.
  int Collect(double* values, int column, bool subStep, int subStepIndex);
  // Grid-table index of the grid or stack registered as name; 0 when there is none.
  int FindGrid(const std::string& name);

  diagstream* log = nullptr;
  int pointCount = 0;
  int gridIndex = 0;                       // 0: ID is not registered
  double xllcorner = 0.0, yllcorner = 0.0; // [m]
  double cellsize = 0.0;                   // [m]
  int ncols = 0, nrows = 0;
  std::string ID;                 // registry name of the grid or stack
  std::string Symbol;             // label of the entity's columns
  std::vector<double> Xcoords;    // [m]
  std::vector<double> Ycoords;    // [m]
  std::vector<int> Level;         // per point, for a stack; empty otherwise
  std::vector<int> columns, rows; // cell of each point
  gridentry* gridTable = nullptr;
  specialoutputfile* file = nullptr;
  bool sumsSubSteps = false;
  int subStepCount = 1;

private:
  // What this process contributes for point i: the sample where it owns the cell, -9999 where
  // no process owns it (process 0, which knows every owner), else -infinity.
  double Sample(int i) const;
};
