// ParameterTables: the parameter tables (tables/) as a component sees them. They belong to
// the settings object (defaultini); element 0 of each holds the count in its code. A null
// pointer: the table is not read (yet) or absent (no multilayer land use, no irrigation).
#pragma once

#include <vector>

struct soil_table_entry;
class landuse_table_entry;
struct multilayer_landuse_entry;
struct irrigation_table_entry;

namespace torrix {

struct ParameterTables {
  std::vector<multilayer_landuse_entry>* multilayerLanduseTable = nullptr;
  std::vector<landuse_table_entry>* landuseTable = nullptr;
  std::vector<soil_table_entry>* soilTable = nullptr;
  std::vector<irrigation_table_entry>* irrigationTable = nullptr;
};

} // namespace torrix
