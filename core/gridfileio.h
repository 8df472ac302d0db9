// Grid and stack files as functions of the layout (core/gridlayout.h) and a small context:
// the readers and writers behind modelobject::ReadGrid, ReadStack, WriteGrid, WriteGridDouble
// and WriteStack, which are thin calls into these. The file forms and the byte and text level
// are core/gridfile.h; the meaning of every argument, the collective behaviour with several
// processes and the error codes are described at the modelobject members.
//
// Messages go to layout.log and name layout.owner as the reading component. Nothing is kept
// between calls: the header of a file read comes back to a caller that asks for it.
#pragma once

#include "core/gridfilesettings.h"
#include "core/gridlayout.h"

#include <array>
#include <cstddef>
#include <string>

class diagstream;
class memory_handling;

namespace torrix {

class WriteBatch;

// The twelve header values of a grid or stack file: ncols, nrows, xllcorner, yllcorner,
// cellsize, nodata, then the statistics of the cells (grids: count, minimum, maximum, sum,
// average, standard deviation) or numlevels as the twelfth (stacks).
using FileHeader = std::array<double, 12>;

// What the helpers take besides the layout. Nothing is owned.
struct GridFileContext {
  const GridFileSettings* files = nullptr; // directories of relative names; must be set
  const GifInput* gif = nullptr;           // null: a GIF raster is refused
  double** zoneGrid = nullptr;      // hole filling: cells inside the basin (null: every cell)
  std::string zoneFileName;         // named in the measure message
  double** cellWeights = nullptr;   // binary grid header statistics (null: weight 1)
  memory_handling* alloc = nullptr; // makes the grids and stacks read; must be set
  // Binary grids and stacks that one process writes whole wait here for their rows (null:
  // written at once); see core/writebatch.h.
  WriteBatch* batch = nullptr;
  // Text grids with values in round-trip precision rather than "%g" (grids read back as a
  // start state, core/startstate.h).
  bool exactText = false;
  // Values per block of the grids that travel among processes block by block (the text grids
  // and stacks written together, the grids that process 0 reads for all): 8 MiB of doubles.
  std::size_t blockValues = std::size_t{1} << 20;
};

// How ReadGridFile fills and shares a grid (see modelobject::ReadGrid).
struct GridReadOptions {
  int fillMode = 0;      // 0 none, 1 nearest cell of rings 1..10 or fillValue, 2 fillValue
  bool allocate = false; // make the grid (else fill the caller's rows)
  bool verbose = false;  // name the file read
  bool fillFromNeighbours = false; // fill mode 1 looks for the nearest cell at all
  bool keepWhole = false;          // process 0 keeps the whole grid
  bool noDistribution = false;     // process 0 reads alone and shares nothing
  bool haloRows = false;           // one row more on each side, halo cells exchanged
  double fillValue = 0.0;          // for holes [the grid's own unit]
};

// Reads a grid file into *grid; header (may be null) receives the file's header as read (a
// GIF: the model's measures).
void ReadGridFile(const GridLayout& layout, const GridFileContext& context, const char* name,
                  double*** grid, const GridReadOptions& options, FileHeader* header = nullptr);
// Reads a stack file into a new *stack and returns numlevels; header as for grids.
int ReadStackFile(const GridLayout& layout, const GridFileContext& context, const char* name,
                  double**** stack, bool keepWhole, FileHeader* header = nullptr);
// Writes rows 1..nrows of a grid; with clipToColumnRanges the caller's cells of each row
// outside its column range are set to nodata first. header (may be null) receives the header
// written.
void WriteGridFile(const GridLayout& layout, const GridFileContext& context, const char* name,
                   double** grid, bool ascii, bool doublePrecision, bool clipToColumnRanges,
                   FileHeader* header = nullptr);
// Writes a stack of numlevels + 1 values per cell.
void WriteStackFile(const GridLayout& layout, const GridFileContext& context, const char* name,
                    double*** stack, int numlevels, bool ascii, bool doublePrecision);

// Writes a grid of which every process holds its own cells (collective: every process calls it
// with its grid, its band rows). The file is byte for byte what WriteGridFile writes from the
// whole grid made of each process's own cells and nodata at the cells that no process owns,
// header statistics included. Binary: each process writes its cells at their offset; text: the
// rows reach process 0 in large blocks, one gather per block, and process 0 writes them. The
// caller's grid is left as it is (clipToColumnRanges: only where a gathered grid is written).
// Undecomposed, process 0 writes its grid alone; with owners whose cells do not lie in one run
// per process in row order, the grid is gathered to process 0 and written there. A failure on
// any process is thrown by every process with the same code (26, 18, 27).
void WriteGridFileTogether(const GridLayout& layout, const GridFileContext& context,
                           const char* name, double** grid, bool ascii, bool doublePrecision,
                           bool clipToColumnRanges);
// The same for a text stack of numlevels + 1 values per cell (collective): the bytes that
// WriteStackFile writes in text form from the whole stack of each process's own cells.
void WriteTextStackTogether(const GridLayout& layout, const GridFileContext& context,
                            const char* name, double*** stack, int numlevels);

// Puts directory directly in front of a relative name (no separator is added); a name
// beginning with '/' or '~' stays as it is.
void ExpandFileName(const std::string& directory, std::string& name);

// "FATAL: write error <file> ! (<marker>)" on log, then code 18.
[[noreturn]] void WriteFileError(diagstream& log, const std::string& file, int marker);

} // namespace torrix
