#include "meteo/precicorr.h"

#include "core/diagstream.h"
#include "core/modulecontext.h"
#include "core/notavailable.h"
#include "core/runsettings.h"

#include <cstdio>

namespace {
constexpr int kOtherException = 103; // a constructor's code for a failure that is no int
} // namespace

precicorrclass::precicorrclass(int* status, const torrix::ModuleContext& context,
                               meteointerpol** /*inputs*/,
                               const std::vector<std::string>& /*meteoNames*/, int /*meteoCount*/,
                               int /*regionCount*/)
    : modelobject(context) {
  int result = 0;
  try {
    TakeRunSettings(*context.settings);

    controlFile = std::fopen(controlFileName.c_str(), "r");
    if (!controlFile) {
      *log << "FATAL: error opening " << controlFileName << "[end-entry]";
      throw 28;
    }
    sectionHeader = "[" + name + "]";
    FindSection(sectionHeader.c_str(), true);
    std::string line;
    const std::string key = "do_it fuer " + sectionHeader;
    ReadParameter(controlFile, "%d", &do_it, key.c_str(), line);
    const int closed = std::fclose(controlFile);
    controlFile = nullptr;
    if (closed != 0) {
      *log << "FATAL: error closing " << controlFileName << "[end-entry]";
      throw 11;
    }
    if (do_it != 0)
      torrix::ModuleNotAvailable(log, "precicorrclass", key, do_it, controlFileName,
                                 torrix::kNotAvailablePrecipitationCorrection);
  } catch (int code) {
    result = code;
  } catch (...) {
    result = kOtherException;
  }
  if (controlFile) std::fclose(controlFile);
  controlFile = nullptr;
  if (status) *status = result;
}

void precicorrclass::DeleteModule() {
  modelobject::DeleteModule();
}

void precicorrclass::CorrectStations() {}

void precicorrclass::CorrectGrid() {}

void precicorrclass::SetMaxElevation(double elevation) {
  maxElevation = elevation;
}
