// statisticsregistry: the table of open statistics tables. The application owns
// kStatisticsRegistryRecords records (all zero at the start) and hands them with the capacity
// kStatisticsRegistryCapacity to every module; each statistics table enters itself in the first
// free record when it writes its header (zonalstatistic::WriteHeader), and the external
// coupling finds the tables there by their labels.
//
// A record points into the table that entered it: it always shows the table's last row. The
// table clears its record when it is freed. A record is free while its current values are null.
#pragma once

#include <cstdint>
#include <string>

constexpr int kStatisticsRegistryCapacity = 200;
constexpr int kStatisticsRegistryRecords = kStatisticsRegistryCapacity + 1;

struct statisticsregistry {
  const long* lastRowDate = nullptr;        // year, month, day, hour of the last row (4 values)
  int columnCount = 0;                      // the record's values are 1 .. columnCount - 1
  double* currentValues = nullptr;          // the last row's values [1..]; null: free
  double* spareValues = nullptr;            // [1..] kept by the external coupling
  const double* areaShares = nullptr;       // [1..] the column's share of the area; total: 1
  const std::string* label = nullptr;       // "<name1>_submodel:<name2>" of the header
  const std::uint64_t* zoneCodes = nullptr; // [1..] the column's zone code; total: 0
};
