# Torrix control file of the alpine example: three subbasins of the example basin (70, 72, 74;
# 22.69 km2, UTM zone 16 N, 100 m cells) with their relief doubled and lifted so that the
# highest cell stands at 3,500 m, simulated in daily steps over 2012-2015 from the example's two
# weather records, lapsed to the lifted terrain (see README.md and make_alpine.py).
#
# How to read it: every section begins with its name in square brackets. Most values stand one
# per line, in a fixed order; whatever follows the value on its line is a comment. A '#' starts
# a comment too. "$set $name = value" defines a symbol that later lines use as $name.
#
# What runs: as in the example basin, with snow that slides down steep slopes (snow method 8),
# three glaciers that melt through firn and ice and change their area once a year (glacier
# method 11, section [ice_firn]), ground that thaws in summer under the snow-free days
# ([permafrost]), the soil model without soil heat and without the aquifer model, and the
# routing of the three subbasins to the outlet of 70.

# The model time; shorten it here for a quick run.
$set $startyear = 2012
$set $endyear = 2015
$set $endmonth = 12
$set $endday = 31
# Where results go (created by scripts/run-example; a name ending in '/').
$set $out = out/

[output_interval]
24      interval of the progress messages [h]
1       warnings of the interpolation: 1 tells of cells that no station reaches
1       unit of routed discharge (1: m3/s, 0: mm per step)
0       min_to_int_end [min]: 0, the hour of the data rows (24) marks the end of each step
WriteAsciiGrids = 0
WriteDoubleGrids = 1
InitialStateDirectory = ./
DefaultOutputDirectory = $out

[output_list]
0       number of subbasins for statistics codes of kind 5 and 6 (none here)

[coordinates]
36.55   geographic latitude [deg north]
-84.25  geographic longitude [deg east]
-90     reference meridian of local time [deg] (US Central Standard Time)
0       time shift of data time to local time [h]

# ------------------------------------------------------------------------------------------
# Meteorological input. One section per name below, read in this order. The station files
# hold one row per day; each section names its file, the interpolation method, the result grid
# and its write code, the statistics table per subbasin, the validity bound of the station
# values and the limits of the results.
#   Write codes used: 23 = annual sums (tens digit 2) and the grid of the last day (ones
#   digit 3); 63 = annual means and the last day.
#   Statistics code 2001: every subbasin and the basin mean, one row per step.
# Precipitation and temperatures by elevation (method 2): the two records come from two
# different climates, so the nearest record would make the valley floor cold and the summits
# warm. make_alpine.py writes, for each day, the records' mean as a line over elevation (the
# temperatures falling by 0.0065 K per m, precipitation rising by 5 % per 100 m), and every
# cell takes that line at its own elevation.
[meteo_data_count]
6
[meteo_names]
precipitation
temperature_max
temperature_min
temperature
wind_speed
temperature_night

[precipitation]
2                   method 2: elevation regression from the regression file
precipitation.dat   station file [mm per day], the basin's (its stations place the gauge correction)
precipitation_regression.dat  regression file: the records' mean, 5 % more per 100 m
precipitation       result grid (annual sums precipitation_YY00.sum)
23                  write code
1.0                 scaling factor
precipitation.tab 2001   statistics table and code
999                 station values outside -999 .. 999 are missing
2                   weight exponent of the inverse distance weighting
0                   share of the inverse distance weighting (methods 3 and 11)
100000              maximum distance of a station [m]
0                   slope of the anisotropy axis [deg]
1                   anisotropy ratio b/a (1: none)
0                   lower limit of the results [mm]
0                   ... and what replaces a result below it
1000                upper limit of the results [mm]
1000                ... and what replaces a result above it
0                   scenarios: 0 none

[temperature_max]
2                   method 2: elevation regression from the regression file
temperature_max.dat station file [deg C], lapsed to the lifted stations
temperature_max_regression.dat  regression file: the records' mean, 0.0065 K less per m
temperature_max     result grid (annual means temperature_max_YY00.mit)
63                  write code
1.0                 scaling factor
temperature_max.tab 2001   statistics table and code
99                  station values outside -99 .. 99 are missing
2                   weight exponent (not used by method 2)
0                   share of the inverse distance weighting (not used)
100000              maximum distance of a station [m]
0                   slope of the anisotropy axis [deg]
1                   anisotropy ratio b/a
-60                 lower limit of the results [deg C]
-60                 ... and its replacement
60                  upper limit of the results [deg C]
60                  ... and its replacement
0                   scenarios: 0 none

[temperature_min]
2                   method 2: elevation regression from the regression file
temperature_min.dat station file [deg C], lapsed to the lifted stations
temperature_min_regression.dat  regression file: the records' mean, 0.0065 K less per m
temperature_min     result grid (annual means temperature_min_YY00.mit)
63                  write code
1.0                 scaling factor
temperature_min.tab 2001   statistics table and code
99                  station values outside -99 .. 99 are missing
2                   weight exponent (not used by method 2)
0                   share of the inverse distance weighting (not used)
100000              maximum distance of a station [m]
0                   slope of the anisotropy axis [deg]
1                   anisotropy ratio b/a
-60                 lower limit of the results [deg C]
-60                 ... and its replacement
60                  upper limit of the results [deg C]
60                  ... and its replacement
0                   scenarios: 0 none

[temperature]
2                   method 2: elevation regression from the regression file
temperature.dat     station file: the daily mean, (maximum + minimum) / 2 [deg C], lapsed
temperature_regression.dat  regression file: the records' mean, 0.0065 K less per m
temperature         result grid (not written: write code 0)
0                   write code
1.0                 scaling factor
temperature.tab 2001   statistics table and code
99                  station values outside -99 .. 99 are missing
2                   weight exponent (not used by method 2)
0                   share of the inverse distance weighting (not used)
100000              maximum distance of a station [m]
0                   slope of the anisotropy axis [deg]
1                   anisotropy ratio b/a
-60                 lower limit of the results [deg C]
-60                 ... and its replacement
60                  upper limit of the results [deg C]
60                  ... and its replacement
0                   scenarios: 0 none

[wind_speed]
4                   method 4: Thiessen polygons, the value of the nearest station
wind_speed.dat      station file [m/s]
none                regression file (not used)
wind_speed          result grid (not written: write code 0)
0                   write code
1.0                 scaling factor
wind_speed.tab 2001 statistics table and code
99                  station values outside -99 .. 99 are missing
2                   weight exponent (not used by method 4)
0                   share of the inverse distance weighting (not used)
100000              maximum distance of a station [m]
0                   slope of the anisotropy axis [deg]
1                   anisotropy ratio b/a
0                   lower limit of the results [m/s]
0                   ... and its replacement
60                  upper limit of the results [m/s]
60                  ... and its replacement
0                   scenarios: 0 none

# The temperature of the night, the daily minimum: the snow model melts the night share of a
# day at it and the daylight share at the daily mean temperature.
[temperature_night]
2                   method 2: elevation regression from the regression file
temperature_min.dat station file [deg C]
temperature_min_regression.dat  regression file: the records' mean, 0.0065 K less per m
temperature_night   result grid (not written: write code 0)
0                   write code
1.0                 scaling factor
temperature_night.tab 0   statistics table and code (0: none)
99                  station values outside -99 .. 99 are missing
2                   weight exponent (not used by method 2)
0                   share of the inverse distance weighting (not used)
100000              maximum distance of a station [m]
0                   slope of the anisotropy axis [deg]
1                   anisotropy ratio b/a
-60                 lower limit of the results [deg C]
-60                 ... and its replacement
60                  upper limit of the results [deg C]
60                  ... and its replacement
0                   scenarios: 0 none

# ------------------------------------------------------------------------------------------
# Model time: hour, day, month, year of the first step, then of the last step.
[model_time]
24          starting hour in
1           starting day in
1           starting month in
$startyear  starting year in
24          end hour in
$endday     and day in
$endmonth   end month in
$endyear    end year in

# ------------------------------------------------------------------------------------------
# Grids. Entry 1 is the subbasin grid, entry 2 the elevation model; the standard grids follow:
# "<file> <name in the model> <fill code> [key = value ...]". Fill code 0: holes stay nodata
# (GlacierCodes is nodata on every cell without a glacier). make_alpine.py writes the grids
# from the example basin's terrain (README.md). The glacier grids are written at the end of
# every year (write code 7: GlacierizedCells_20121231.024, ...), after the glaciers changed
# their area on the evaluation day of [ice_firn]; glacier_area.py tabulates them.
# "outname" names the written grids without the ".asc" of the files read: written grids are
# binary (WriteDoubleGrids = 1), which a GIS tool would misread under that extension.
#   GlacierizedCells      glacierized share of a cell [0..1]
#   GlacierCodes          glacier number (1 to 3), each glacier within one subbasin
#   slidefraction1..4     shares of the sliding snow toward the cell above, left, right, below
#   slope_angle           slope [deg] (the snow slides from 30 deg on, [snow_model])
#   ThawCoeffPermaFrost   thaw depth per square root of the snow-free days [m/d^0.5]
#   PermafrostThawDepth   thaw depth [m below the surface]: 0 at the start, frozen
[zone_grid]
zones.asc
[elevation_model]
dem.asc
[standard_grids]
13
landuse.asc       landuse            0
soils.asc         soil_types         0
albedo            albedo             0   readcode = 0   defaultValue = 0.2
leaf_area_index   leaf_area_index1   0   readcode = 0   defaultValue = 0   writecode = 60   statfile = leaf_area_index.tab   statcode = 2001
GlacierizedCells.asc     GlacierizedCells     0   writecode = 7   outname = GlacierizedCells
GlacierCodes.asc         GlacierCodes         0   writecode = 7   outname = GlacierCodes
slidefraction1.asc       slidefraction1       0
slidefraction2.asc       slidefraction2       0
slidefraction3.asc       slidefraction3       0
slidefraction4.asc       slidefraction4       0
slope_angle.asc          slope_angle          0
ThawCoeffPermaFrost.asc  ThawCoeffPermaFrost  0
PermafrostThawDepth.asc  PermafrostThawDepth  0   writecode = 63   outname = PermafrostThawDepth
[variable_grids]
0

# ------------------------------------------------------------------------------------------
# Land-use table: one entry per code of landuse.asc, in code order. Each VariableDayCount
# entry gives its parameters at the sample days (JulDays, day of the year); the model
# interpolates between them (AltDep 0: the sample days are those of the alpine belt already).
# Albedo [-], rsc canopy resistance [s/m], LAI leaf area index [m2/m2], Z0 roughness length [m],
# VCF vegetation cover [-], RootDepth [m]; RootDist, TReduWet and HReduDry [m suction] steer
# the root water uptake of the soil model. Sources in README.md.
[landuse_table]
2
1 alpine_meadow { method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
  JulDays   = 1     160   196   245   275   366;
  Albedo    = 0.20  0.20  0.20  0.20  0.20  0.20;
  rsc       = 150   150   80    80    150   150;
  LAI       = 0.3   0.3   1.5   1.5   0.3   0.3;
  Z0        = 0.01  0.01  0.02  0.02  0.01  0.01;
  VCF       = 0.6   0.6   0.8   0.8   0.6   0.6;
  RootDepth = 0.3   0.3   0.3   0.3   0.3   0.3;
  AltDep    = 0.0   0.0   0.0   0.0   0.0   0.0; }
2 rock_scree_and_ice { method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
  JulDays   = 1     366;
  Albedo    = 0.15  0.15;
  rsc       = 1000  1000;
  LAI       = 0.0   0.0;
  Z0        = 0.05  0.05;
  VCF       = 0.02  0.02;
  RootDepth = 0.1   0.1;
  AltDep    = 0.0   0.0; }

# ------------------------------------------------------------------------------------------
# Soil table: one keyed entry per code of soils.asc. Two horizons of 3 and 5 layers (0.1 m and
# 0.3 m thick: 1.8 m in all, as in the example basin); per horizon the van Genuchten-Mualem
# parameters of its USDA texture class after Carsel and Parrish (1988): ksat [m/s], theta_sat
# and theta_res [-], alpha [1/m], Par_n [-].
[soil_table]
2
1 sandy_loam_over_loam { method = MultipleHorizons; layers = 3 5; thickness = 0.1 0.3;
  ksat = 1.228e-5 2.89e-6; theta_sat = 0.41 0.43; theta_res = 0.065 0.078;
  alpha = 7.5 3.6; Par_n = 1.89 1.56; GrainSizeDist = 0.65 0.25 0.10; }
2 loamy_sand_scree { method = MultipleHorizons; layers = 3 5; thickness = 0.1 0.3;
  ksat = 4.053e-5 4.053e-5; theta_sat = 0.41 0.41; theta_res = 0.057 0.057;
  alpha = 12.4 12.4; Par_n = 2.28 2.28; GrainSizeDist = 0.82 0.12 0.06; }

# Irrigation: the first value switches the irrigation table off; with the second (time step)
# it is also the section of the irrigation module.
[irrigation]
0       flow control parameter (0: no irrigation)
1440    time interval [min]

# Regression regions of interpolation methods 10 and 11 (none here: one region).
[region_transition_distance]
1000    width of the blending zone at region borders [m]

# ------------------------------------------------------------------------------------------
# Modules. Each section: its flow control (0 off) and its time step [min]; every module of
# this version can be switched on.
# The regional superposition needs regression regions, which this basin does not have: off.
[RegionalSuperposition]
0       flow control parameter
1440    time interval [min]
# Correction of the gauges' catch loss: the factor is constant + slope * wind speed, with the
# wind of the station records at each gauge (wind_speed above). The interpolated daily mean
# temperature splits rain from snow at the threshold below.
[precipitation_correction]
1       do_it: correction of gauge catch losses (0 off)
0.5     threshold temperature [deg C]: above it rain, at or below it snow
1.02    rain: constant of the factor
0.012   rain: slope of the factor [per m/s of wind]
1.05    snow: constant of the factor
0.12    snow: slope of the factor [per m/s of wind]
# Radiation correction by slope, aspect and the shadow of the terrain: per day the clear-sky
# beam on each cell's slope over that on flat ground, summed over 24 hourly parts of the day.
# Method 1: with terrain shading, without temperature correction.
[radiation_correction]
1       flow control parameter (1: the factor also goes to evapotranspiration and snow)
1440    time interval [min]
1       method of correction: 1 shading, 2 shading and temperature, 3 none, 4 temperature
corr_temperature   file of the corrected temperature (not made by method 1)
0       its write code
2.0     scaling of the temperature correction [deg C] (not used by method 1)
radiation_correction   file of the correction factor (annual means radiation_correction_YY00.mit)
63      its write code: annual means and the grid of the last day
shadow  file of the terrain shadow of the last hourly part (1 shaded, 0 lit)
0       its write code: not written (60 would write annual means shadow_YY00.mit)
1       compute every day
24      hourly parts of each day
# Potential evapotranspiration after Hamon (method 2): the records give temperatures, wind and
# precipitation, but no humidity, radiation or sunshine, which Penman-Monteith (1), Wendling (3)
# and Haude (4) need. Hamon takes the daily mean temperature and the day length. Its monthly
# factor 1.2 is the calibration of Lu et al. (2005) for the south-eastern United States. Lines
# after the Hamon factors belong to the other methods; the section needs them all.
[evapotranspiration]
1       flow control parameter
1440    time interval [min]
2       method: 1 Penman-Monteith, 2 Hamon, 3 Wendling, 4 Haude
1.2 1.2 1.2 1.2 1.2 1.2 1.2 1.2 1.2 1.2 1.2 1.2
0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22
1.0     Wendling's coast factor (not used by Hamon)
pot_transpiration     potential evapotranspiration grid (annual sums pot_transpiration_YY00.sum)
20      its write code (tens digit 2: annual sums)
pot_transpiration.tab 2001   its daily means per subbasin [mm per day]
real_transpiration    real evapotranspiration: interception, snow evaporation and the soil model's transpiration and soil evaporation
20      write code (tens digit 2: annual sums real_transpiration_YY00.sum)
real_transpiration.tab 2001  its daily means per subbasin [mm per day]
potential_evaporation potential soil evaporation (0 with Hamon)
0       write code
potential_evaporation.tab 0
real_evaporation      real soil evaporation
0       write code
real_evaporation.tab 0
snow_evaporation      snow evaporation
0       write code
snow_evaporation.tab 2001     its daily means per subbasin [mm per day]
potential_InterceptionEvap potential interception evaporation
0       write code
potential_InterceptionEvap.tab 0
corrected_radiation.tab 0    statistics of the corrected radiation (none)
0.25 0.75 0 0         radiation from relative sunshine (not used by Hamon)
-0.3333333333 1.3333333333 0 0   relative sunshine from radiation (not used by Hamon)
0.75 0.05             clear-sky transmissivity, mean and amplitude (not used by Hamon)
5000                  elevation scale of the temperature amplitude [m] (Penman-Monteith)
9 9 9 9 9 9 9 9 9 9 9 9   monthly temperature amplitude [K] (Penman-Monteith)
0.6 0.1               day share of the amplitude and its annual variability (Penman-Monteith)
cloudiness.tab 0      statistics of the cloudiness (none)
# The snow cover, by the temperature index (degree-day) method, with slides: method 8. Once a
# day the snow of every cell at least 30 deg steep slides in part (slideMassFrac, 1 % of the pack
# a day) toward its lower neighbours of the same subbasin (slidefraction1..4), cells from the
# highest to the lowest, and is deposited there up to a maximum that falls with the slope
# (maxDepositionFactor x (1 - slope / 55 deg)); what exceeds it moves on. The redistribution
# values are the model's defaults. Statistics code 2001: every subbasin and the basin mean, one
# row per day. Write code 23: annual sums and the grid of the last day.
[snow_model]
1           flow control parameter
1440        time interval [min]: a day, split into its night and daylight shares
8           method for : 8 temperature index (degree-day) with slides and deposition
1.0         transzone for [K]: rain and snow mix from T0R - 1 to T0R + 1 deg C
1.0         T0R for [deg C]: rain/snow threshold
0.0         T0 for [deg C]: melt threshold
0.1         CWH for : liquid water the pack holds, per mm of snow
0.05        CRFR for : refreezing coefficient (methods 3, 4)
3.0         C0 for [mm/(deg C d)]: degree-day factor
2.0         C1 for (methods 2, 3, 4, 12 to 14)
0.5         C2 for (methods 2, 3, 4, 12 to 14)
0.01        z0 for [m]
1.0         RMFMIN for (methods 3, 4)
3.0         RMFMAX for (methods 3, 4)
0.45        ALBsnow_min for [-]
0.9         ALBsnow_max for [-]
rain_fraction   Name of the rain-grid for (file name)
0               Writegrid of rain-grid for (0: not written)
rain.tab 0      Name of the rain statistics for (file and statistics code)
snow_fraction   Name of the snow grid for (file name)
23              Writegrid of the snow grid for : annual snowfall [mm]
snowfall.tab 2001   Name of the snow statistics for [mm per day]
days_snow       Name of the snowdays grid for (file name)
23              Writegrid of the snowdays grid for : days with snow cover per year
snowdays.tab 0  Name of the snowdays statistics for (file and statistics code)
snow_age        Name of the snow age grid for (file name)
0               Writegrid of the snow age grid for (0: not written)
snowage.tab 0   Name of the snow age statistics for (file and statistics code)
albedo.tab 0    name of the albedo statistics for (file and statistics code)
snowcover_outflow   Name of the snow outflow grid for (file name)
0                   Writegrid of the snow outflow grid for (0: not written)
snowcover_outflow.tab 2001   Name of the snow outflow statistics for [mm per day]
melt_from_snowcover Name of the snow melt only outflow grid for (file name)
0                   Writegrid of the snow melt only outflow grid for (0: not written)
melt.tab 0          Name of the snow melt only outflow statistics for (file and statistics code)
snowstorage_solid   Name of the snow storage grids for (file name)
0                   Writegrid of the snow storage grids for (0: not written)
snowstorage_liquid  Name of the liquid storage grids for (file name)
0                   Writegrid of the liquid storage grids for (0: not written)
snow_storage.tab 2001   Name of the total snow storage statistics for [mm]
snow_storage_total  name of the total snow storage grid for (file name)
0                   Writegrid of the total snow storage grid for (0: not written)
0                   readgrid forr storage grids for : 0 the pack starts empty
snowtemp            Name of the snow pack temperature grid for (energy-balance methods only)
0                   Writegrid of the snow pack temperature grid for (0: not written)
snowtemp.tab 0      Name of the snow pack temperature statistics for (file and statistics code)
surftemp            Name of the snow surface temperature grid for (energy-balance methods only)
0                   Writegrid of the snow surface temperature grid for (0: not written)
surftemp.tab 0      Name of the snow surface temperature statistics for (file and statistics code)
input_mass          Name of the input mass grid for : snow set sliding in a cell [mm]
23                  Writegrid of the input mass grid for : annual sums and the last day
input_mass.tab 2001 Name of the input mass statistics for [mm per day]
mobile_mass         Name of the mobile mass grid for : sliding snow that found no room [mm]
0                   Writegrid of the mobile mass grid for (0: not written)
mobile_mass.tab 0   Name of the mobile mass statistics for (file and statistics code)
deposition          Name of the deposition grid for : sliding snow that came to rest [mm]
23                  Writegrid of the deposition grid for : annual sums and the last day
deposition.tab 2001 Name of the deposition statistics for [mm per day]
55.0                maximum slope for deposition for [deg]
1.0                 maximum deposition factor for [mm]
30.0                minimum slope for slides for [deg]
0.01                slide mass fraction for : share of the pack that slides in a step
1.0                 incoming long wave radiation correction factor for (energy-balance methods)
1.0                 outgoing long wave radiation correction factor for (energy-balance methods)
1.0                 EnBalScaling: factor on the energy balance (energy-balance methods)
# The glaciers: three (GlacierCodes), each within one subbasin, that melt by the temperature
# index and change their area once a year (method 11). On the glacier the snow melts with DDFsnow
# until the glacier's own pack holds no solid snow; then firn melts where the cell holds firn,
# the oldest layer last, and ice where it holds none. The melt of ice, firn and of the snow on
# the glacier runs through three linear storages per subbasin (storage constants in time
# steps, here days) whose outflow is the subbasin's glacier runoff in the soil model's Qg.
# On the evaluation day (30 September) the snow left on a glacier becomes a new firn layer, the
# year's mass balance changes every glacier's volume, and the volume its area by the scaling
# V = c A^gamma (V in 10^6 m3, A in km2), cells being added or taken mostly at its lowest
# elevation bands. Degree-day factors and storage constants: README.md.
[ice_firn]
11          Glacier-Method for : 11 dynamic glaciers, temperature index
7.0         DDFice  for [mm/(deg C d)]
5.5         DDFfirn for [mm/(deg C d)]
4.0         DDFsnow for [mm/(deg C d)]: snow on and beside the glaciers
2.0         MF  for (radiation methods 2, 12, 13 only)
0.0005      Aice_min for (radiation methods only)
0.0010      Aice_max for (radiation methods only)
0.0003      Asnow_min for (radiation methods only)
0.0008      Asnow_max for (radiation methods only)
1.0         kice_els for [steps]: storage constant of the ice melt
15.0        kfirn_els [steps]: storage constant of the firn melt
2.0         ksnow_els for [steps]: storage constant of the snow melt on the glaciers
0.0         initial Qice_els for [mm per step]
0.0         initial Qfirn_els [mm per step]
0.0         initial Qsnow_els for [mm per step]
melt_from_firn      name of the firn grid for (file name)
23                  write code for firn grid for : annual sums and the last day
qfirn.tab 2001      name of the qfirn-statistic-file for [mm per day]
melt_from_ice       name of the ice grid for (file name)
23                  write code for ice grid for : annual sums and the last day
qice.tab 2001       name of the qice-statistic-file for [mm per day]
qglac.tab 2001      name of the qglac-statistic-file for : glacier runoff [mm per day]
qsnow_on_glacier.tab 2001   name of the qSnowOnGlac-statistic-file for [mm per day]
0           read grid parameter for glacier model : 0 firn and mass balance start new
5 3250 2    firn_levels, firn_base [m], deltafirnper100m [mm per m]: 5 layers, each (z - 3250) x 2 mm
30 9        GMBEvalDay, GMBEvalMonth: the glaciers change on 30 September
28.5 1.36 5 0   VAscaling, VAexponent, numElevBands, extraWeightFactorBand0
firn                name of the firn stack for (file name)
3                   write code for the firn stack in : its five layers at the end of the run
firn.tab 2001       name of the firn-statistic-file for [mm per subbasin]
glacier_mass_balance        name of the glacier mass balance grid for (file name)
7                           write code for glacier mass balance grid in : on 31 December of every year
glacier_mass_balance_old    name of the glacier mass balance grid (old reference) for (file name)
7                           write code for glacier mass balance grid (old reference) in : on 31 December of every year
glacier_mass_balance.tab 2001           name of the glacier mass balance statistics file (1) for (file and statistics code)
glacier_mass_balance_glacier.tab 2001   name of the glacier mass balance statistics file (2) for (file and statistics code)
1.0         global debris scaling factor (requirede when using a debris_on_glaciers grid) (none here)
snow_storage_without_glaciers.tab 2001  name of the sow statistics for snow on glacier for (file and statistics code)
snow_on_glacier_solid       name of the snow storage grid (solid fraction of WE, glacierized fraction of cell) for (file name)
0                           write code for snow storage grid (solid fraction of WE, glacierized fraction of cell) in (0: not written)
snow_on_glacier_liquid      name of the snow storage grid (liquid fraction of WE, glacierized fraction of cell) for (file name)
0                           write code for snow storage grid (liquid fraction of WE, glacierized fraction of cell) in (0: not written)
snow_on_glacier             name of the snow storage grid (total on glacierized fraction of cell) for (file name)
7                           write code for snow storage grid (total on glacierized fraction of cell) in : on 31 December of every year
snow_melt_on_glacier        name of the snow snow melt grid (incl. rain, total on glacierized fraction of cell) for (file name)
0                           write code for snow melt grid (incl. rain, total on glacierized fraction of cell) in (0: not written)
surftemp_on_glacier         name of the snow surface temperature grid (incl. rain, total on glacierized fraction of cell) for (file name)
0                           write code for snow surface temperature  (incl. rain, total on glacierized fraction of cell) in (0: not written)
snowtemp_on_glacier         name of the snow temperature grid (incl. rain, total on glacierized fraction of cell) for (file name)
0                           write code for snow temperature grid (incl. rain, total on glacierized fraction of cell) in (0: not written)
snow_evaporation_on_glacier name of the snow evaporation grid (incl. rain, total on glacierized fraction of cell) for (file name)
0                           write code for snow evaporation grid (incl. rain, total on glacierized fraction of cell) in (0: not written)
1000 0.25   maxSnowPackToCreateGlacier [mm], relSizeNewGlacier: a pack above 1000 mm on the evaluation day starts a glacier on a quarter of its cell
# The thaw depth of the ground: on a cell free of snow (at most Max_SWE_SnowFree) for t days it
# is ThawCoeffPermaFrost x sqrt(t); after Min_Snow_Age_Refreeze days of snow cover the ground
# counts as frozen again (thaw depth 0). It limits the roots of land-use layer 1, and in the
# soil model every layer below it conducts only the reduced k_sat. The soil model reads the
# same five lines (soil heat off).
[permafrost]
1           Permafrost-Method for : 1 thaw depth = coefficient x square root of the snow-free days
10          Min_Snow_Age_Refreeze for [d]
5           Max_SWE_SnowFree for [mm]
thaw_depth.tab 2001   name of thaw depth statistics file [m below the surface]
1e-9        reduced k_sat (in m/s)
# Interception by the vegetation of each cell, after snow: the water that leaves the snow cover
# (rain and melt) wets the vegetated share of the cell (VCF of the land-use table, which the
# land-use update writes into "vegetation_coverage_degree1" every day), which holds
# up to 0.2 mm per unit of leaf area index (von Hoyningen-Huene 1981) and evaporates against the
# potential transpiration, which it lowers by what it takes.
[interception_model]
1       flow control parameter
1440    time interval [min]
1       method for: 1 after snow, evaporation against the potential transpiration
throughfall     name outflow grid for
0               write code outflow grid for
throughfall.tab 2001    name outflow statistics file for [mm per day]
interception_evaporation    name potential interception evaporation grid for: what evaporated [mm per day]
0               write code potential interception evaporation grid for
interception_evaporation.tab 2001   name potential interception statistics file for
interception_storage    name interception storage grid for [mm]
0               write code interception storage grid for
interception_storage.tab 2001   name interception storage statistics file for
0.2             parameter interception storage maximum water layer thickness for [mm per LAI]
0               readgrid parameter for: 0 the buckets start empty
[SiltingUpModel]
0       flow control parameter
1440    time interval [min]
# The soil model and surface routing run 4 sub-steps of 6 hours a day, as in the example basin.
[soil_surface_groundwater_substeps]
4
# The soil model (layered soil water by the Richards equation): infiltration, root water
# uptake and soil evaporation, interflow, its own base flow and the runoff of every subbasin,
# with its start state written (write code 1 below). The glacier runoff of a subbasin with a
# glacier joins its runoff Qg (qg.tab). The per-subbasin values are the example basin's.
[unsatzon_model]
1       flow control parameter
1440    time interval [min]
2       method: 2 finite differences with fixed sub-step
0       surface water interaction with the rivers (0: none)
0       ponding (0: off)
0       tile drainage (0: off)
0       clay layer (0: off)
1e-8    saturated conductivity of the clay layer [m/s]
2       ini_gw_level: the first groundwater table lies in layer floor((8 - 1) / 2) + 2 = 5
qdrain.tab             0   statistics table of QDRAIN and its code (0: none)
gwstand.tab            0   statistics table of GWSTAND and its code (0: none)
gwn.tab                0   statistics table of GWN and its code (0: none)
sb_1.tab               0   statistics table of SB_1 and its code (0: none)
sb_2.tab               2001 statistics table of SB_2 and its code (0: none)
root.tab               0   statistics table of ROOT and its code (0: none)
infex.tab              0   statistics table of INFEX and its code (0: none)
pond.tab               0   statistics table of POND and its code (0: none)
qd.tab                 2001 statistics table of QD and its code (0: none)
qi.tab                 2001 statistics table of QI and its code (0: none)
qb.tab                 2001 statistics table of QB and its code (0: none)
qg.tab                 2001 statistics table of Qg and its code (0: none)
gwin.tab               0   statistics table of GWIN and its code (0: none)
gwex.tab               0   statistics table of GWEX and its code (0: none)
macro.tab              0   statistics table of MACRO and its code (0: none)
infilt.tab             0   statistics table of INFILT and its code (0: none)
sb05                   file of the SB05 grid
0                      its write code
sb1                    file of the SB1_ grid
0                      its write code
root                   file of the WURZ grid
0                      its write code
theta                  file of the Theta grid
1                      its write code (1: written)
hydraulic_heads        file of the hh grid
1                      its write code (1: written)
geodetic_heads         file of the hgeo grid
1                      its write code (1: written)
q_down                 file of the q_unten grid
0                      its write code
gw_distance            file of the GWSTAND grid
1                      its write code (1: written)
gw_theta               file of the GWtheta grid
1                      its write code (1: written)
gw_recharge            file of the GWN grid
0                      its write code
gw_level               file of the GWLEVEL grid
1                      its write code (1: written)
qdrain                 file of the QDRAIN grid
0                      its write code
saturation             file of the Satt grid
0                      its write code
infiltration_excess    file of the INFEX grid
0                      its write code
directflow             file of the QD grid
0                      its write code
interflow              file of the QI grid
0                      its write code
baseflow               file of the DELTAGW grid
0                      its write code
gwin                   file of the GWIN grid
0                      its write code
gwex                   file of the GWEX grid
0                      its write code
ponding                file of the POND grid
0                      its write code
uprise                 file of the GWN-Uprise grid
0                      its write code
percolation            file of the GWN-PERCOL grid
0                      its write code
macropores             file of the MACROPORE grid
0                      its write code
irrigation             file of the IRRIG grid
0                      its write code
38 9                   control point row and column (0 0: none): the highest meadow, 3150 m, in 72
point_qbottom.txt      control-point tables: flux at layer bottoms,
point_theta.txt        water contents,
point_hhyd.txt         hydraulic heads,
point_other.txt        other values,
point_etr.txt          evapotranspiration per layer,
point_interflow.txt    interflow per layer
70  74                 subbasin codes: the lowest and the largest (70 and 72 share the values of 70)
10  10                 kelsqd: recession constant of direct runoff [h]
100 100                kelsqi: recession constant of interflow [h]
0.002 0.002            channel network density [1/m]
1   1                  kelsqlat: depth scale of the base flow [m]: it falls by e per metre of water table depth
2   2                  QB-Red.Faktor: base flow of a full column [mm per step]
0   0                  SnowRunoff_fraction: share of snow melt running off directly [-]
0                      read control of the start state: 0 computed from ini_gw_level
storage.ftz            name of the state file
# Soil heat off: the ground's frost is the thaw depth of [permafrost], which the soil model
# takes only without soil heat.
[heat_transfer]
0                      heat transfer (0: off)
[SurfaceRoutingModel]
0       flow control parameter
1440    time interval [min]
# No aquifer model: the soil model's own base flow drains the column.
[groundwater_flow]
0       flow control parameter
1440    time interval [min]
# Discharge routing: 72 and 74 join at the head of 70 and flow through one channel (SUMTRIB) to
# the outlet of 70. The description comes from the basin's make_routing.py with the drainage
# directions of the basin's watershed analysis (python3 examples/basin/make_routing.py
# examples/alpine examples/alpine/flowdir.asc): channel length along the drainage directions,
# slope from the lifted elevation model, width and depth from the catchment area. It routes the
# soil model's runoff (qg.tab, glacier runoff included) to the daily discharge [m3/s].
[routing_model]
1       flow control parameter
1440    time interval [min]
1 5000 40 24   w-q tables from 1 to 5000 l/s/km2 in 40 intervals; 24 sub-intervals per step
discharge.tab 2001   routed discharge per subbasin and its statistics code (daily values)
none    observed discharge file (none yet: no comparison)
0       number of column descriptors (subbasin and column of the observed file)
0       R-square offset [steps]
TG 70 (area= 22.69, factor= 1.0)
SUMTRIB 72&74 (k_main= 1, k_flood= 4, width_main= 10.4, width_flood= 104, depth= 0.76, n_main= 30, n_flood= 15, slope= 0.0198, length= 883, area= 22.19)

# No tracers.
[substance_transport]
0       number of tracers

# ------------------------------------------------------------------------------------------
# Point tables: the daily values of chosen grids at chosen points (map coordinates [m]), here
# at the outlet of 70 (2710 m), the soil model's control point (a meadow at 3150 m) and the
# highest cell (3500 m, on glacier 1), in one tab-separated file.
[special_output]
1       flow control parameter (1: write the tables below)
1440    time interval [min]
numfiles = 1;
points {
  header = outlet_meadow_and_summit;
  filename = points.txt;
  entity { ID = precipitation; Symbol = P; Xcoords = 749350, 747050, 748050; Ycoords = 4053250, 4057450, 4061050; }
  entity { ID = temperature_max; Symbol = Tmax; Xcoords = 749350, 747050, 748050; Ycoords = 4053250, 4057450, 4061050; }
  entity { ID = temperature_min; Symbol = Tmin; Xcoords = 749350, 747050, 748050; Ycoords = 4053250, 4057450, 4061050; }
}
