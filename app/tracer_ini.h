// tracer_ini_class: the tracer definitions of a run (the dissolved substances the water
// carries), read once from the control file and handed to the application, which passes the
// count and the records to every module (teilmodellklasse::InitTracerGrids).
//
// Control-file section "[substance_transport]" (required):
//   number of tracers   "%i", at most 9; 0 or less: no tracers
//   one line per tracer, the tracer's name first, then its items in any order, each found by
//   its key word anywhere in the line:
//     radioactive | non_radioactive          (one of the two)
//     half_time = <days> d                   (radioactive tracers only; above 0, unit "d")
//     evaporating | non_evaporating          (one of the two)
//     min_conc = <value>
//     max_conc = <value> [mg/l | g/l | kg/kg | Kg/Kg]   (no unit: kg/kg; the unit is checked,
//                                             not stored)
//     soilini = <value>     gwini = <value>  (initial concentrations in soil and groundwater)
//     statcode = <int>  gridcode = <int>  path = <word>  statext = <word>  gridext = <word>
//     (these five with a blank before the '=': the text "statcode =" is searched)
//   Example:  Chloride non_radioactive non_evaporating min_conc = 0 max_conc = 250 mg/l
//             soilini = 10 gwini = 12 statcode = 1 gridcode = 0 path = out/ statext = tab
//             gridext = asc
// The name of a tracer is the first 3 characters of its first word, A-Z in lower case, padded
// with '_' ("Chloride" -> "chl", "N" -> "n__"); two tracers with the same name are refused.
//
// Errors: "FATAL: ..." on the diagnostics stream and the code in the constructor's status:
// 28 control file not opened, 17 section or count missing, 58 more than 9 tracers, 59 two
// tracers with the same name, 56 an item of a tracer line missing or unreadable (the first
// one, in the order of the list above) or a concentration min_conc, soilini or gwini below 0,
// 11 control file not closed.
#pragma once

#include "core/modelobject.h"
#include "core/modulecontext.h"
#include "core/tracerdefinition.h"

#include <string>
#include <vector>

class tracer_ini_class : public modelobject {
public:
  // Reads the section of the context's control file (the preprocessed copy). On success *status is
  // 0, *tracerCount the count (0..9) and *definitions the records [0..count] (record 0 is no
  // tracer), owned by this object until DeleteModule. On failure *status is the code (103 for
  // an exception that is no int) and the two outputs are left as they were.
  tracer_ini_class(int* status, const torrix::ModuleContext& context, int* tracerCount,
                   tracerdefinition** definitions);

  // Frees the records; the pointer handed out by the constructor is void afterwards.
  void DeleteModule() override;

  static constexpr int kMaxTracers = 9;

  int tracerCount = 0;                   // tracers of the run, 0..9
  std::vector<tracerdefinition> tracers; // [0..tracerCount]; record 0 is no tracer

private:
  void ReadSection();
  // Reads the items of tracer i (of n declared) from its line; code 56 on the first failure.
  void ReadTracer(int i, int n, const std::string& line, tracerdefinition& tracer);
  [[noreturn]] void Fatal(const std::string& message, int code);
};
