// The glaciers' block "[snow_model]" of the state file (core/statefile.h), the
// outflows of the three glacier storages of every subbasin:
//
//   [snow_model]
//   n (number of subasins)
//   per subbasin s = 1..n three lines "s<TAB>Q(TG code and Qice_slr value)", the same with
//   Qfirn_slr and Qsnow_slr, Q the storage's outflow [mm per step] written to be read back as
//   the same double
//   g (number of glaciers)
//   per glacier of process 0's glacier list, in list order, one line "id<TAB>subbasin<TAB>V<TAB>A"
//   (its volume [10^6 m3] and area [km2] after the last yearly change)
//   <empty line>
//
// The glacier list keeps what its cells do not tell: the volumes that the next yearly change
// starts from, glaciers that lost every cell (their numbers stay taken) and the order in which
// the glaciers take cells. A run that continues from the state takes it over, so that it
// changes its glaciers as the run that did not stop. Runs without dynamic glaciers and the
// processes other than 0 write 0 glaciers.
// A run without glaciers writes zeros and reads nothing.
#include "core/diagstream.h"
#include "core/statefile.h"
#include "core/teilmod.h"
#include "snow/glacier/glaciers.h"

void torrix::snow::Glaciers::ReadState(const char* fileName, int readControl) {
  if (readControl == 2 || readControl == 4 || !fileName || !*fileName) return;
  stateFileName_ = fileName;
  if (readControl == 0 || !grids_.glacierGrid) return;
  std::string path = stateFileName_;
  base_.ExpandFileName(base_.gridFiles.InitialStateDirectory, path);
  torrix::StateFileReader in(*base_.log, "snow model");
  auto coldStart = [&](const char* what) {
    *base_.log << what << path << "[end-entry]";
    *base_.log << "WARNING: glacier model will be run with cold start initialization values"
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
    *base_.log << "FATAL: (snow model) error in storage file content reading " << what
               << ":\nvalue in actual control is:   " << control
               << "\nbut value in storage file is: " << found << "\nTorrix throws... (line "
               << in.Line() << " of " << path << ")"
               << "[end-entry]";
    throw torrix::kStateFileContentCode;
  };
  const int count = in.Int("number of subbasins");
  in.DiscardLine();
  if (count != subbasinCount_) mismatch("number of subbasins", subbasinCount_, count);
  std::vector<torrix::snow::GlacierStorages> read(storages_.size());
  for (int s = 1; s <= subbasinCount_; ++s) {
    torrix::snow::GlacierStorages& q = read[static_cast<std::size_t>(s)];
    for (double* value : {&q.ice, &q.firn, &q.snow}) {
      const int code = in.Int("subbasin code");
      if (code != s) mismatch("subbasin code", s, code);
      *value = in.Double("glacier storage outflow");
      in.DiscardLine();
    }
  }
  const int glaciers = in.Int("number of glaciers");
  in.DiscardLine();
  if (base_.processNumber != 0 || !torrix::snow::IsDynamicGlacierMethod(settings_.cell.method)) {
    storages_ = read;
    return;
  }
  torrix::snow::GlacierList list;
  const torrix::snow::GlacierYearSettings year = YearSettings();
  for (int k = 0; k < glaciers; ++k) {
    torrix::snow::glacierrecord r;
    const int id = in.Int("glacier number");
    const int subbasin = in.Int("glacier subbasin");
    const double volume = in.Double("glacier volume");
    const double area = in.Double("glacier area");
    in.DiscardLine();
    if (list.Find(id)) mismatch("glacier number (given twice)", id, id);
    r.Set(id, year.numElevBands, year.extraWeightFactorBand0, subbasin, year.VAscaling,
          year.VAexponent, volume, area, base_.cellsize);
    list.Add(r);
  }
  storages_ = read;
  if (glaciers > 0) list_ = std::move(list);
}

void torrix::snow::Glaciers::WriteState(bool append) {
  if (stateFileName_.empty()) return;
  std::string path = stateFileName_;
  base_.ExpandFileName(base_.gridFiles.DefaultOutputDirectory, path);
  torrix::StateFileText text;
  text.Text("[snow_model]\n").Format("%d (number of subasins)\n", subbasinCount_);
  for (int s = 1; s <= subbasinCount_; ++s) {
    const std::size_t i = static_cast<std::size_t>(s);
    const torrix::snow::GlacierStorages q =
        i < storages_.size() ? storages_[i] : torrix::snow::GlacierStorages{};
    text.Format("%d\t", s).Value(q.ice, "").Text("(TG code and Qice_slr value)\n");
    text.Format("%d\t", s).Value(q.firn, "").Text("(TG code and Qfirn_slr value)\n");
    text.Format("%d\t", s).Value(q.snow, "").Text("(TG code and Qsnow_slr value)\n");
  }
  const bool list = base_.processNumber == 0 && grids_.glacierGrid &&
                    torrix::snow::IsDynamicGlacierMethod(settings_.cell.method);
  const std::size_t glaciers = list ? list_.records.size() : 0;
  text.Format("%d (number of glaciers)\n", static_cast<int>(glaciers));
  for (std::size_t k = 0; k < glaciers; ++k) {
    const torrix::snow::glacierrecord& r = list_.records[k];
    text.Format("%d\t%d\t", r.id, r.subbasin).Value(r.oldVolume, "\t").Value(r.oldArea, "");
    text.Text("(glacier number, subbasin, volume [1e6 m3] and area [km2])\n");
  }
  text.Text("\n");
  torrix::WriteStateFileBlock(*base_.log, path, text.Str(), append, "the snow model");
}
