// The surface routing's block of the state file written and read, alone or as a whole file.
#include "soil/statefilesurface.h"

#include "core/diagstream.h"
#include "core/statefile.h"

namespace torrix {

namespace {

// Puts a flow-time state into a named block of a state file and gets it back, leaving the record
// lines to WriteFlowTimeState and ReadFlowTimeState. The block functions work at the current
// position of a text or reader; the file functions add the opening, the search and the warnings.
// Writer and search share this name, so a written block can be found again.
const char* const kBlock = "SurfaceRoutingModel";
const char* const kStartsFromSetUp = ". This means that the actual model run will not initialize "
                                     "the flow travel time zones for direct runoff and interflow.";

} // namespace

void WriteSurfaceStateBlock(const FlowTimeState& b, StateFileText& out) {
  out.Format("[%s]\n", kBlock);
  out.Format("%d (number of subasins)\n", b.Subbasins());
  WriteFlowTimeState(b, out);
  out.Text("\n");
}

void WriteSurfaceStateFile(diagstream& log, const std::string& path, const FlowTimeState& block,
                           bool append) {
  // The block is complete in memory before it is handed on to be written.
  StateFileText text;
  WriteSurfaceStateBlock(block, text);
  WriteStateFileBlock(log, path, text.Str(), append, "the surface routing");
}

void ReadSurfaceStateBlock(StateFileReader& in, FlowTimeState& model) {
  const int z = in.Int("number of subbasins");
  // Must match before ReadFlowTimeState runs, whose loops follow the model's count.
  if (z != model.Subbasins()) in.Mismatch("number of subbasins", model.Subbasins(), z);
  in.DiscardLine();
  ReadFlowTimeState(in, model);
}

bool ReadSurfaceStateFile(diagstream& log, const std::string& path, FlowTimeState& model) {
  StateFileReader in(log, "surface routing");
  if (!in.Open(path)) {
    log << "WARNING: error opening storage content file " << path << kStartsFromSetUp
        << "[end-entry]";
    // Nothing has been read yet, so the model still holds its set-up records.
    return false;
  }
  if (!in.FindBlock(kBlock)) {
    log << "WARNING: error locking for the section [" << kBlock << "] in " << path
        << kStartsFromSetUp << "[end-entry]";
    return false;
  }
  ReadSurfaceStateBlock(in, model);
  return true;
}

} // namespace torrix
