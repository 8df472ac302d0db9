# Torrix control file of the example basin: a 150.66 km2 watershed of the Ridge-and-Valley
# country of eastern Tennessee (UTM zone 16 N, 100 m cells), simulated in daily steps over
# 2012-2015 from two real daily weather records placed inside it (see README.md).
#
# How to read it: every section begins with its name in square brackets. Most values stand one
# per line, in a fixed order; whatever follows the value on its line is a comment. A '#' starts
# a comment too. "$set $name = value" defines a symbol that later lines use as $name.
#
# What runs: the interpolation of the station records and its correction for the gauges' wind
# loss, the radiation correction by slope, aspect and terrain shadow, the daily land-use update,
# Hamon's evapotranspiration, snow, interception, the soil model, the routing with two lakes.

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
1                   method 1: inverse distance weighting of the stations
precipitation.dat   station file [mm per day]
none                regression file (used by methods 2 and 3 only)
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
8                   method 8: splines through the mesh, plus the second file x the elevation
mesh_temperature_max.dat station mesh: the sea-level field [deg C]
mesh_lapse.dat      station mesh: the lapse rate [deg C per m]
none                regression file (used by methods 2 and 3 only)
temperature_max     result grid (annual means temperature_max_YY00.mit)
63                  write code
1.0                 scaling factor
temperature_max.tab 2001   statistics table and code
99                  station values outside -99 .. 99 are missing
2                   weight exponent (not used by method 12)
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
8                   method 8: splines through the mesh, plus the second file x the elevation
mesh_temperature_min.dat station mesh: the sea-level field [deg C]
mesh_lapse.dat      station mesh: the lapse rate [deg C per m]
none                regression file (used by methods 2 and 3 only)
temperature_min     result grid (annual means temperature_min_YY00.mit)
63                  write code
1.0                 scaling factor
temperature_min.tab 2001   statistics table and code
99                  station values outside -99 .. 99 are missing
2                   weight exponent (not used by method 12)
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
6                   method 6: bilinear in the mesh, plus the second file x the elevation
mesh_temperature.dat station mesh: the sea-level field [deg C]
mesh_lapse.dat      station mesh: the lapse rate [deg C per m]
none                regression file (used by methods 2 and 3 only)
temperature         result grid (not written: write code 0)
0                   write code
1.0                 scaling factor
temperature.tab 2001   statistics table and code
99                  station values outside -99 .. 99 are missing
2                   weight exponent (not used by method 12)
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
12                  method 12: nearest station, moved to the cell's elevation by a lapse rate
temperature_min.dat station file [deg C]
-0.0065             lapse rate [deg C per m]
temperature_night   result grid (not written: write code 0)
0                   write code
1.0                 scaling factor
temperature_night.tab 0   statistics table and code (0: none)
99                  station values outside -99 .. 99 are missing
2                   weight exponent (not used by method 12)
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
# "<file> <name in the model> <fill code> [key = value ...]". Fill code 0: holes stay nodata.
# The land-use and soil maps are derived from the terrain (make_maps.py, README.md). With
# readcode = 0 a grid is not read but filled with its defaultValue: the albedo, which the
# land use overwrites day by day, and the leaf area index of land-use layer 1, which the
# land-use update fills; its line asks for its annual means (write code 60) and a table of its
# daily means per subbasin (statfile, statcode).
[zone_grid]
zones.asc
[elevation_model]
dem.asc
[standard_grids]
16
landuse.asc       landuse            0
soils.asc         soil_types         0
lake_codes.asc    lake_codes         0
max_ponding_storage.asc max_ponding_storage 0
river_links.asc   river_links        0
river_depth.asc   river_depth        0
river_width.asc   river_width        0
kolmation.asc     kolmation          0
albedo            albedo             0   readcode = 0   defaultValue = 0.2
leaf_area_index   leaf_area_index1   0   readcode = 0   defaultValue = 0   writecode = 60   statfile = leaf_area_index.tab   statcode = 2001
aquifer_1         aquifer_thickness_1  0 readcode = 0   defaultValue = 1.8
gw_kx_1           gw_k_x_1           0   readcode = 0   defaultValue = 1e-4
gw_ky_1           gw_k_y_1           0   readcode = 0   defaultValue = 1e-4
gw_storage_1      gw_storage_coeff_1 0   readcode = 0   defaultValue = 0.1
gw_fixed_head_1   gw_boundary_fix_h_1  0 readcode = 0   defaultValue = -9999
gw_fixed_flow_1   gw_boundary_fix_q_1  0 readcode = 0   defaultValue = -9999
[variable_grids]
0

# ------------------------------------------------------------------------------------------
# Land-use table: one entry per code of landuse.asc, in code order. Each VariableDayCount
# entry gives its parameters at the sample days (JulDays, day of the year); the model
# interpolates between them and shifts the days by AltDep days per metre above 400 m.
# Albedo [-], rsc canopy resistance [s/m], LAI leaf area index [m2/m2], Z0 roughness length [m],
# VCF vegetation cover [-], RootDepth [m]; RootDist, TReduWet (1 for the forest on the drained
# slopes; README.md) and HReduDry [m suction] steer the root uptake. Sources: README.md.
[landuse_table]
3
1 deciduous_forest { method = VariableDayCount; RootDist = 1.0; TReduWet = 1; HReduDry = 3.45;
  JulDays   = 1     105   135   258   305   366;
  Albedo    = 0.13  0.13  0.18  0.18  0.13  0.13;
  rsc       = 250   250   100   100   250   250;
  LAI       = 0.5   0.5   5.0   5.0   0.5   0.5;
  Z0        = 1.5   1.5   2.0   2.0   1.5   1.5;
  VCF       = 0.95  0.95  0.95  0.95  0.95  0.95;
  RootDepth = 1.5   1.5   1.5   1.5   1.5   1.5;
  AltDep    = 0.0   0.025 0.025 -0.025 -0.025 0.0; }
2 pasture { method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
  JulDays   = 1     75    120   280   320   366;
  Albedo    = 0.23  0.23  0.23  0.23  0.23  0.23;
  rsc       = 150   150   70    70    150   150;
  LAI       = 1.0   1.0   2.88  2.88  1.0   1.0;
  Z0        = 0.01  0.01  0.015 0.015 0.01  0.01;
  VCF       = 0.8   0.8   1.0   1.0   0.8   0.8;
  RootDepth = 0.6   0.6   0.6   0.6   0.6   0.6;
  AltDep    = 0.0   0.025 0.025 -0.025 -0.025 0.0; }
3 maize { method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
  JulDays   = 1     120   145   185   230   270   366;
  Albedo    = 0.18  0.18  0.20  0.23  0.23  0.18  0.18;
  rsc       = 200   200   100   70    70    200   200;
  LAI       = 0.0   0.0   1.0   4.5   4.5   0.0   0.0;
  Z0        = 0.01  0.01  0.03  0.25  0.25  0.01  0.01;
  VCF       = 0.05  0.05  0.3   0.9   0.9   0.05  0.05;
  RootDepth = 0.1   0.1   0.3   1.0   1.0   0.1   0.1;
  AltDep    = 0.0   0.0   0.0   0.0   0.0   0.0   0.0; }

# ------------------------------------------------------------------------------------------
# Soil table: one keyed entry per code of soils.asc. Two horizons of 3 and 5 layers (0.1 m and
# 0.3 m thick: 1.8 m in all, the same layering for every soil type); per horizon the van
# Genuchten-Mualem parameters of its USDA texture class after Carsel and Parrish (1988):
# ksat [m/s], theta_sat and theta_res [-], alpha [1/m], Par_n [-], maxratio [-] (README.md).
[soil_table]
3
1 silt_loam_alluvium { method = MultipleHorizons; layers = 3 5; thickness = 0.1 0.3;
  ksat = 1.25e-6 2.89e-6; theta_sat = 0.45 0.43; theta_res = 0.067 0.078;
  alpha = 2.0 3.6; Par_n = 1.41 1.56; maxratio = 100; GrainSizeDist = 0.20 0.65 0.15; }
2 silt_loam_over_clay_loam { method = MultipleHorizons; layers = 3 5; thickness = 0.1 0.3;
  ksat = 1.25e-6 7.22e-7; theta_sat = 0.45 0.41; theta_res = 0.067 0.095;
  alpha = 2.0 1.9; Par_n = 1.41 1.31; maxratio = 100; GrainSizeDist = 0.20 0.65 0.15; }
3 sandy_loam_over_loam { method = MultipleHorizons; layers = 3 5; thickness = 0.1 0.3;
  ksat = 1.228e-5 2.89e-6; theta_sat = 0.41 0.43; theta_res = 0.065 0.078;
  alpha = 7.5 3.6; Par_n = 1.89 1.56; maxratio = 100; GrainSizeDist = 0.65 0.25 0.10; }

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
# The snow cover, by the temperature index (degree-day) method: it needs only the temperature
# and the precipitation. Statistics code 2001: every subbasin and the basin mean, one row per
# day. Write code 23: annual sums and the grid of the last day.
[snow_model]
1           flow control parameter
1440        time interval [min]: a day, split into its night and daylight shares
1           method for: 1 temperature index (degree-day)
1.0         transzone for [K]: rain and snow mix from T0R - 1 to T0R + 1 deg C
1.0         T0R for [deg C]: rain/snow threshold
0.0         T0 for [deg C]: melt threshold
0.1         CWH for: liquid water the pack holds, per mm of snow
0.05        CRFR for: refreezing coefficient (methods 3, 4)
3.0         C0 for [mm/(deg C d)]: degree-day factor
2.0         C1 for (methods 2, 3, 4, 12 to 14)
0.5         C2 for (methods 2, 3, 4, 12 to 14)
0.01        z0 for [m]
1.0         RMFMIN for (methods 3, 4)
3.0         RMFMAX for (methods 3, 4)
0.45        ALBsnow_min for
0.9         ALBsnow_max for
rain_fraction   Name of the rain-grid for
0               Writegrid of rain-grid for
rain.tab 0      Name of the rain statistics for
snow_fraction   Name of the snow grid for
23              Writegrid of the snow grid for: annual snowfall [mm]
snowfall.tab 2001   Name of the snow statistics for [mm per day]
days_snow       Name of the snowdays grid for
23              Writegrid of the snowdays grid for: days with snow cover per year
snowdays.tab 0  Name of the snowdays statistics for
snow_age        Name of the snow age grid for
1               Writegrid of the snow age grid for (1: written; a continued run reads it)
snowage.tab 0   Name of the snow age statistics for
albedo.tab 0    name of the albedo statistics for
snowcover_outflow   Name of the snow outflow grid for
0                   Writegrid of the snow outflow grid for
snowcover_outflow.tab 2001   Name of the snow outflow statistics for [mm per day]
melt_from_snowcover Name of the snow melt only outflow grid for
0                   Writegrid of the snow melt only outflow grid for
melt.tab 0          Name of the snow melt only outflow statistics for
snowstorage_solid   Name of the snow storage grids for
1                   Writegrid of the snow storage grids for (1: written; a continued run reads it)
snowstorage_liquid  Name of the liquid storage grids for
1                   Writegrid of the liquid storage grids for (1: written; a continued run reads it)
snow_storage.tab 2001   Name of the total snow storage statistics for [mm]
snow_storage_total  name of the total snow storage grid for
1                   Writegrid of the total snow storage grid for (1: written; a continued run reads it)
0                   readgrid forr storage grids for: 0 the pack starts empty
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
1               write code interception storage grid for (1: written; a continued run reads it)
interception_storage.tab 2001   name interception storage statistics file for
0.2             parameter interception storage maximum water layer thickness for [mm per LAI]
0               readgrid parameter for: 0 the buckets start empty
[SiltingUpModel]
0       flow control parameter
1440    time interval [min]
# The soil model, surface routing and groundwater run 4 sub-steps of 6 hours a day: the
# balance with 8 or 24 differs by less than 5 mm over the four years (README.md).
[soil_surface_groundwater_substeps]
4
# The soil model (layered soil water by the Richards equation): infiltration, root water
# uptake and soil evaporation, interflow, base flow and the runoff of every subbasin, with its
# start state written (write code 1 below); README.md gives the per-subbasin values' sources.
[unsatzon_model]
1       flow control parameter
1440    time interval [min]
2       method: 2 finite differences with fixed sub-step
1       surface water interaction with the rivers (1: gaining reaches take water from the saturated layers)
1       ponding (1: on, up to max_ponding_storage: the lakes' depth, 0 elsewhere)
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
gwex.tab               2001 statistics table of GWEX and its code (0: none)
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
1                      its write code (1: written; a continued run reads it)
gwin                   file of the GWIN grid
0                      its write code
gwex                   file of the GWEX grid
0                      its write code
ponding                file of the POND grid
1                      its write code (1: written; the lakes' water depth [mm])
uprise                 file of the GWN-Uprise grid
0                      its write code
percolation            file of the GWN-PERCOL grid
0                      its write code
macropores             file of the MACROPORE grid
0                      its write code
irrigation             file of the IRRIG grid
0                      its write code
182 82                 control point row and column (0 0: none): the highest cell, 989 m
point_qbottom.txt      control-point tables: flux at layer bottoms,
point_theta.txt        water contents,
point_hhyd.txt         hydraulic heads,
point_other.txt        other values,
point_etr.txt          evapotranspiration per layer,
point_interflow.txt    interflow per layer
66  82                 subbasin codes: the lowest and the largest (66 to 80 share the values of 66)
10  10                 kelsqd: recession constant of direct runoff [h]
100 100                kelsqi: recession constant of interflow [h]
0.002 0.002            channel network density [1/m]
1   1                  kelsqlat: depth scale of the base flow [m]: it falls by e per metre of water table depth
2   2                  QB-Red.Faktor: base flow of a full column [mm per step]
0   0                  SnowRunoff_fraction: share of snow melt running off directly [-]
0                      read control of the start state: 0 computed from ini_gw_level
storage.ftz            name of the state file
# Soil heat: the temperature of every soil layer, between the air above and a lower boundary
# below the profile (12 deg C at sea level, 0.7 K colder per 100 m), by conduction and the heat
# that the moving water carries (method 12); ice in the pores holds water back. The values are
# the model's defaults but the shortest heat step, 600 s: heat steps of 10 to 30 minutes.
[heat_transfer]
1                      heat transfer (0: off)
12                     method of heat transfer modelling: 12 implicit, with heat carried by water
0                      (not used)
0                      (not used)
12.0                   dTModLowBoundBase: lower-boundary temperature at elevation 0 [deg C]
-0.007                 dTModLapseRate: its change with elevation [K/m]
800.0                  dTModCDrySoil: heat capacity of dry soil [J/(kg K)]
1500.0                 dTModRhoDrySoil: density of dry soil [kg/m3]
0.58                   dTModLamDrySoil: thermal conductivity of dry soil [W/(m K)]
1e-10                  dTModKmin: least hydraulic conductivity of frozen soil [m/s]
0.5562                 dTModLamWat: thermal conductivity of water [W/(m K)]
2.33                   dTModLamIce: thermal conductivity of ice [W/(m K)]
4187.0                 dTModCWater: heat capacity of water [J/(kg K)]
1940.0                 dTModCIce20: heat capacity of ice at -20 deg C [J/(kg K)]
2090.0                 dTModCIce0: heat capacity of ice at 0 deg C [J/(kg K)]
334000.0               dTModLatHeat: latent heat of fusion [J/kg]
1000.0                 dTModRhoWater: density of water [kg/m3]
1.22                   dTModFactor: temperature factor of the freezing curves [-]
0.5                    dTModSEForStat: liquid share at which a layer counts as frozen [-]
600.0                  dTModShortestStep: shortest heat sub-step [s]
1800.0                 dTModLongestStep: longest heat sub-step [s]
1.0                    dTModNFactorFreezing: air to surface temperature while freezing [-]
1.0                    dTModNFactorThawing: air to surface temperature while thawing [-]
point_temperature.txt  control-point table of the soil temperatures
thaw_depth.tab  2001   statistics table of the thaw depth [m below the surface, negative] and its code
soil_temperature       file of the soil temperature stack
1                      its write code (1: written; the next run reads it with the start state)
thaw_depth             file of the thaw depth grid [m]
63                     its write code: annual means and the last day
[SurfaceRoutingModel]
0       flow control parameter
1440    time interval [min]
# Groundwater: one aquifer layer, the soil column itself (its thickness is the soil's 1.8 m,
# whatever aquifer_1 says, and its storage coefficient the soil's drainable pore space, which
# the soil model writes into gw_storage_1 every sub-step), solved four times a day with the
# soil model. Its water flows sideways at 1e-4 m/s per unit gradient (a fractured regolith): the
# slopes drain to the valleys, where the soil fills, and the rest runs to the river as base flow.
# The heads start at the soil's first water table and are written at the end of the run for
# the next one (write code 1); the control point is the soil model's. No cell holds a fixed
# head or inflow (-9999).
[groundwater_flow]
1       flow control parameter
1440    time interval [min]
1       method in
100     maxiter in: sweeps per layer and sub-step at most
1e-6    maxerror_allowed in: the sweeps stop when no head changes more [m]
1       alpha in: 1 implicit
1       sor-parameter in: 1 Gauss-Seidel
0       grid read parameter in: 0 the heads start at the soil's water table
1       number of layers in
182 82  control_row/column for control point fluxes in
point_groundwater.txt  name of the control point file: heads of the cell and its four neighbours per layer
1       pond flag: the heads of lake cells stand at their pond's level
gw_head_1      name of grid with hydraulic heads in: layer 1 [m a.s.l.]
1              Writegrid (hydraulic heads) in
gw_flow_x_1    name of grid with x-transmissivities in: the flow towards the east [m/s]
0              Writegrid x-transmissivities in
gw_flow_y_1    name of grid with y-transmissivities in: the flow towards the south [m/s]
0              Writegrid y-transmissivities in
gw_balance_1   name of grid with balances in [mm]
0              Writegrid balances in
# Discharge routing: the nine subbasins through four channels to the outlet (subbasin 66),
# each description a receiving subbasin (TG) and the channel its tributaries enter together
# (SUMTRIB). make_routing.py derives them from the terrain: channel lengths along the drainage
# directions, slopes from the elevation model, widths and depths from the catchment areas.
# It routes the soil model's runoff (qg.tab) to the daily discharge of every subbasin [m3/s].
# The river is managed (these lines are not derived, see the README's "Discharge routing"): a
# feeder canal (AL 1, 3 km, into the inflow ZL 1) takes half of the flow at the outlet of 76
# above 0.5 m3/s, at most 2 m3/s, straight to a dam lake at the outlet of 68 (SP 1, the cells of
# code 1 in lake_codes.asc, 15.98 million m3 up to its crest at 331 m, 3 million at the start),
# which releases by the rule in [abstraction_rule_reservoir_1] and supplies a town with
# 0.25 m3/s (AL 2, leaving the basin) while it holds more than 0.3 m3/s worth of a day. The
# natural lake of 66 (SP 2, code 2, full to its sill at the start) lets out what rises above
# its sill ([abstraction_rule_reservoir_2]). The lakes, supply and town write their daily
# tables (reservoir_68.txt, lake_66.txt, water_supply_68.txt) and their level-volume tables
# (W_V_Table_01.dat, W_V_Table_02.dat, in the folder the run starts in).
[routing_model]
1       flow control parameter
1440    time interval [min]
1 5000 40 24   w-q tables from 1 to 5000 l/s/km2 in 40 intervals; 24 sub-intervals per step
discharge.tab 2001   routed discharge per subbasin and its statistics code (daily values)
none    observed discharge file (none yet: no comparison)
0       number of column descriptors (subbasin and column of the observed file)
0       R-square offset [steps]
TG 70 (area= 22.69, factor= 1.0)
SUMTRIB 72&74 (k_main= 1, k_flood= 4, width_main= 10.4, width_flood= 104, depth= 0.76, n_main= 30, n_flood= 15, slope= 0.0099, length= 883, area= 22.19)
TG 76 (area= 72.52, factor= 1.0)
SUMTRIB 78&80 (k_main= 1, k_flood= 4, width_main= 12.1, width_flood= 121, depth= 0.86, n_main= 30, n_flood= 15, slope= 0.0096, length= 13520, area= 32.99)
AL 1 = intern 0.5 0.5 2 m3/s)
TG 68 (area= 107.66, factor= 1.0)
SUMTRIB 70&76 (k_main= 1, k_flood= 4, width_main= 18.6, width_flood= 186, depth= 1.18, n_main= 30, n_flood= 15, slope= 0.0010, length= 6270, area= 95.21)
ZL 1 = intern (k_main= 1, k_flood= 4, width_main= 3, width_flood= 3, depth= 1.5, n_main= 60, n_flood= 60, slope= 0.002, length= 3000, area= 72.52)
SP 1 file= reservoir_68.txt V0= 3e6 C0= 0 0 0 0 0 0 0 0 0
AL 2 = extern water_supply_68.txt 0.3 1 0.25 m3/s)
TG 66 (area= 150.66, factor= 1.0)
SUMTRIB 68&82 (k_main= 1, k_flood= 4, width_main= 20.4, width_flood= 204, depth= 1.26, n_main= 30, n_flood= 15, slope= 0.0010, length= 13705, area= 119.88)
SP 2 file= lake_66.txt V0= 520700 C0= 0 0 0 0 0 0 0 0 0

# The dam lake's release [m3/s] over its volume [m3]: two tables, one for 1 April (day 91:
# hold the spring's water for the summer and autumn, when the town's 0.25 m3/s exceed what
# flows in) and one for 1 October (day 274: draw down for the winter's floods), blended day by
# day between them and around the turn of the year. From 2 million m3 down to 0.5 million the
# minimum flow falls from 0.2 to 0.15 m3/s, below that towards 0; up to 8 million m3 the lake
# holds its water in spring (0.3 to 0.6 m3/s) and lets it go in autumn (1 to 4 m3/s); above
# 8 million m3 the flood space empties fast; at its crest, 15.98 million m3 (make_lake.py), it
# would release 50 m3/s, and once its level stands 0.5 m above the crest its inflow; the
# release never exceeds 40 m3/s.
[abstraction_rule_reservoir_1]
7 91 274
0       0      0
0.5e6   0.15   0.15
2e6     0.2    0.2
5e6     0.3    1
8e6     0.6    4
11e6    10     15
15.98e6 50     50
TargetCap = 40 40

# The natural lake's outlet: nothing below its sill (308.31 m, 520,700 m3), above it the flow
# over a broad-crested weir 20 m wide, 1.7 x 20 x h^1.5 m3/s at h m above the sill (0.1, 0.25,
# 0.5 and 1 m: the rows make_lake.py prints), growing beyond 1 m along the last row's slope.
[abstraction_rule_reservoir_2]
6
0       0
520700  0
541700  1.08
573200  4.25
625700  12.02
730700  34.00

# Lakes: every reservoir (SP) of the routing is a lake on its cells of lake_codes.asc, its water
# the pond of the soil model on those cells (ponding on in [unsatzon_model], up to
# max_ponding_storage.asc, so that every cell of a lake shares one full level). The soil model
# keeps the lake cells saturated, the evapotranspiration lets their ponds evaporate, the
# routing's lake balance reads the pond and writes the new level back every day.
[lake_model]
1       flow control parameter for: lakes on
1       initialization method for: 1 the elevation model is the lakes' bottom, no grid changed
0.08    Albedo_OpenWater for (not used by Hamon)
0.001   z0_OpenWater for [m] (not used by Hamon)
0       readgrids for: 0 the lakes start from V0 of their routing descriptions

# No tracers.
[substance_transport]
0       number of tracers

# ------------------------------------------------------------------------------------------
# Point tables: the daily values of chosen grids at chosen points (map coordinates [m]), here
# at the outlet and at the two stations, in one tab-separated file.
[special_output]
1       flow control parameter (1: write the tables below)
1440    time interval [min]
numfiles = 1;
points {
  header = outlet_and_stations;
  filename = points.txt;
  entity { ID = precipitation; Symbol = P; Xcoords = 760250, 753850, 744850; Ycoords = 4046250, 4052350, 4061350; }
  entity { ID = temperature_max; Symbol = Tmax; Xcoords = 760250, 753850, 744850; Ycoords = 4046250, 4052350, 4061350; }
  entity { ID = temperature_min; Symbol = Tmin; Xcoords = 760250, 753850, 744850; Ycoords = 4046250, 4052350, 4061350; }
}
