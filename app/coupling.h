// The state of the external coupling (defaultini's coupling members, app/coupling.cpp): the
// settings of [ExternalCoupling], the read and write lists with their accumulations, and the
// statistics handed over. The section is described with defaultini::GetCouplingParameters.
#pragma once

#include <string>
#include <vector>

struct statisticsregistry;

namespace torrix {

struct CouplingReadGrid {
  std::string fileName, internalName;
  int fillCode = 0, renameCode = 0;
  double** grid = nullptr; // the grid-table entry's data
};
struct CouplingWriteGrid {
  std::string fileName, internalName, writeCode;
  double** grid = nullptr;   // the grid-table entry's data
  double** sum = nullptr;    // accumulation (Sum, Mean, SumTotal...), nodata outside zones
  double** counts = nullptr; // steps accumulated per cell
};
struct CouplingStatistic {
  std::string fileName, entityName, writeCode;
  int record = -1;            // the registry record of the statistics table
  std::vector<double> sums;   // accumulation per column [1..] (Sum, Mean, SumTotal...)
  std::vector<double> counts; // steps accumulated per column [1..]
};
struct CouplingState {
  int couplingStepCounter = 0; // steps accumulated since the last hand-over
  int couplingMode = 0;
  std::string semaphoreFileName;
  long waitInterval = 0; // [processor-clock ticks]
  char couplingInterval = 'I';
  int externalTimeStep = 0; // [min]
  std::vector<CouplingReadGrid> couplingReads;
  std::vector<CouplingWriteGrid> couplingWrites;
  std::vector<CouplingStatistic> couplingStatistics;
  statisticsregistry* couplingRegistry = nullptr;
  int couplingRegistryCapacity = 0;
  std::string informSemaphoreName, informSemaphoreContent;
};

} // namespace torrix
