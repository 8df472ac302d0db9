// tracerdefinition: one tracer (a dissolved substance carried by the water) as
// "[substance_transport]" defines it. The application keeps count + 1 records (record 0 is no
// tracer) and hands them with the count to every module, which makes its tracer grids from
// them (teilmodellklasse::InitTracerGrids). The records are read-only for the modules: what a
// module derives per tracer, such as the decay over its own time step, it keeps itself.
#pragma once

#include <string>

struct tracerdefinition {
  std::string name;       // 3 characters: the first of the tracer's word, lower case, '_'-padded
  int radioactive = 0;    // 1: decays with half_time
  int evaporating = 0;    // 1: leaves with the evaporated water
  double min_conc = 0.0;  // minimum concentration
  double max_conc = 0.0;  // maximum concentration as read
  double half_time = 0.0; // half-life [d]; -9999 for a tracer that does not decay
  double gwini = 0.0;     // initial concentration in the groundwater
  double soilini = 0.0;   // initial concentration in the soil
  std::string path;       // put in front of the names of its statistics and grid files
  std::string statext;    // extension of its statistics file names
  std::string gridext;    // extension of its grid file names
  int statcode = 0;       // statistics code of its tables
  int gridcode = 0;       // write code of its grids
};
