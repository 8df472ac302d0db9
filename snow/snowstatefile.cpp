// schneemodellklasse: the block "[snow_model]" of the state file (core/statefile.h), the
// outflows of the three glacier storages of every subbasin:
//
//   [snow_model]
//   n (number of subasins)
//   per subbasin s = 1..n three lines "s<TAB>Q(TG code and Qice_slr value)", the same with
//   Qfirn_slr and Qsnow_slr, Q the storage's outflow [mm per step] written to be read back as
//   the same double
//   <empty line>
//
// A run without glaciers writes zeros and reads nothing.
#include "core/diagstream.h"
#include "core/statefile.h"
#include "snow/snowmod.h"

void schneemodellklasse::ReadStorageFile(const char* fileName, int readControl) {
  if (flowControl == 0) return;
  if (readControl == 2 || readControl == 4 || !fileName || !*fileName) return;
  stateFileName = fileName;
  if (readControl == 0 || !glacierGrid) return;
  std::string path = stateFileName;
  ExpandFileName(gridFiles.InitialStateDirectory, path);
  torrix::StateFileReader in(*log, "snow model");
  auto coldStart = [&](const char* what) {
    *log << what << path << "[end-entry]";
    *log << "WARNING: glacier model will be run with cold start initialization values"
         << "[end-entry]";
  };
  if (!in.Open(path)) {
    coldStart("WARNING: in snow/glacier model: error opening storage content file ");
    return;
  }
  if (!in.FindBlock("snow_model")) {
    coldStart("WARNING: in snow/glacier model: [snow_model] not found in storage content file ");
    return;
  }
  auto mismatch = [&](const char* what, double control, double found) {
    *log << "FATAL: (snow model) error in storage file content reading " << what
         << ":\nvalue in actual control is:   " << control
         << "\nbut value in storage file is: " << found << "\nTorrix throws... (line " << in.Line()
         << " of " << path << ")"
         << "[end-entry]";
    throw torrix::kStateFileContentCode;
  };
  const int count = in.Int("number of subbasins");
  in.DiscardLine();
  if (count != subbasinCount) mismatch("number of subbasins", subbasinCount, count);
  std::vector<torrix::snow::GlacierStorages> read(glacierStorages.size());
  for (int s = 1; s <= subbasinCount; ++s) {
    torrix::snow::GlacierStorages& q = read[static_cast<std::size_t>(s)];
    for (double* value : {&q.ice, &q.firn, &q.snow}) {
      const int code = in.Int("subbasin code");
      if (code != s) mismatch("subbasin code", s, code);
      *value = in.Double("glacier storage outflow");
      in.DiscardLine();
    }
  }
  glacierStorages = read;
}

void schneemodellklasse::WriteStorageFile(bool append) {
  if (flowControl == 0 || stateFileName.empty()) return;
  std::string path = stateFileName;
  ExpandFileName(gridFiles.DefaultOutputDirectory, path);
  torrix::StateFileText text;
  text.Text("[snow_model]\n").Format("%d (number of subasins)\n", subbasinCount);
  for (int s = 1; s <= subbasinCount; ++s) {
    const std::size_t i = static_cast<std::size_t>(s);
    const torrix::snow::GlacierStorages q =
        i < glacierStorages.size() ? glacierStorages[i] : torrix::snow::GlacierStorages{};
    text.Format("%d\t", s).Value(q.ice, "").Text("(TG code and Qice_slr value)\n");
    text.Format("%d\t", s).Value(q.firn, "").Text("(TG code and Qfirn_slr value)\n");
    text.Format("%d\t", s).Value(q.snow, "").Text("(TG code and Qsnow_slr value)\n");
  }
  text.Text("\n");
  torrix::WriteStateFileBlock(*log, path, text.Str(), append, "the snow model");
}
