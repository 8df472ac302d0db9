// The plain settings of the defaults' control-file sections: [output_interval], [output_list],
// [coordinates], [meteo_data_count], [meteo_names] (defaultini::ReadOutputAndCoordinates),
// [irrigation], [radiation_correction] and [soil_surface_groundwater_substeps].
#pragma once

#include <string>
#include <vector>

namespace torrix {

struct SectionSettings {
  int outputIntervalHours = 0;         // [h]
  int warnings = 0;                    // 0 or 1, for the interpolation warnings
  int dischargeUnit = 0;               // unit of routed discharge, 0 or 1
  double minToIntEndMinutes = 0;       // data hour to end of the step [min]
  int meteoCount = 0;                  // number of meteorological variables
  double latitude = 0;                 // geographic latitude [deg]
  double longitude = 0;                // geographic longitude [deg]
  double referenceMeridian = 0;        // [deg]
  double timeShift = 0;                // data time to local time [h]
  std::vector<std::string> meteoNames; // [1..meteoCount]
  int outputZoneCount = 0;             // zones of [output_list]
  std::vector<int> outputZoneCodes;    // [1..outputZoneCount], strictly ascending
  int irrigationSwitch = 0;            // [irrigation]: 0 no irrigation
  int radiationCorrectionSwitch = 0;   // [radiation_correction]: its first integer
  int subStepCount = 1;                // [soil_surface_groundwater_substeps]
};

} // namespace torrix
