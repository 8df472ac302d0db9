#!/usr/bin/env python3
"""Prints the values of tests/snow/handovers_test.cpp: what the snow and glacier cells give when
the evapotranspiration of the same step has written its results back, computed here from the
published formulas, independently of the model's code.

1. The snow-free albedo: a land use whose albedo is 0.15 on day 1, 0.25 on day 182 and 0.15 on
   day 366, interpolated linearly between its sample days (no shift with altitude), on
   30 April 2001 (day 31 + 28 + 31 + 30 = 120).
2. Glacier ice under radiation (static method 2 and dynamic methods 12 and 13 alike), hourly
   steps (n = 24) on 1 October (day 274 of the model calendar), no snow on the ice:
     melt = (MF / n + A_ice(d) G) (T - T0),
     A_ice(d) = (Aice_min + Aice_max) / 2 + (Aice_max - Aice_min) / 2 sin((d - 80) 0.017214206),
   G the measured global radiation corrected for slope and aspect with the relative sunshine s,
   the diffuse share C0 and the cell's correction factor f (north slope 0.6, south slope 1.3):
     G = Rg (1 + (1 - C0) s (f - 1)).
3. A snow pack by degree days (C0 per day, T0 = 0) in one day-long step split into its dark and
   its daylight share: melt = C0 (T_night fn + T_day fd), fd the daylight share and fn = 1 - fd,
   T_day and T_night the day's mean split by the daily amplitude. fd, T_day and T_night are
   those of FAO-56 Example 18 (Brussels, 6 July) in tests/data/etp/expected_penman.txt,
   written by the independent script tests/data/etp/penman.py.
"""
import math

# 1. Albedo of the land use at the date.
day_of_year = 31 + 28 + 31 + 30
albedo = 0.15 + (day_of_year - 1) / (182 - 1) * (0.25 - 0.15)
print(f"albedo on 30 April 2001: {albedo!r}")

# 2. Ice melt.
MF, AICE_MIN, AICE_MAX, T0 = 2.0, 0.01, 0.02, 0.0
n = 24
d = 31 + 28 + 31 + 30 + 31 + 30 + 31 + 31 + 30 + 1
a_ice = (AICE_MIN + AICE_MAX) / 2 + (AICE_MAX - AICE_MIN) / 2 * math.sin((d - 80) * 0.017214206)
RG, S, C0_DIFFUSE, T = 600.0, 0.5, 0.25, 4.0
for slope, f in (("north", 0.6), ("south", 1.3)):
    g = RG * (1 + (1 - C0_DIFFUSE) * S * (f - 1))
    melt = (MF / n + a_ice * g) * (T - T0)
    print(f"{slope}: G = {g!r} Wh/m2, ice melt {melt!r} mm per hour")
print(f"  (uncorrected radiation: {(MF / n + a_ice * RG) * (T - T0)!r} mm per hour)")

# 3. The pack's day and night halves.
with open(__file__.replace("snow/handovers.py", "etp/expected_penman.txt")) as f:
    rows = [line.split() for line in f if line.startswith("example18 ")]
row = rows[0]
fd, t_day, t_night = float(row[15]), float(row[16]), float(row[17])
t_mean = float(row[9])
C0 = 3.0
melt = C0 * (t_night * (1 - fd) + t_day * fd)
print(f"daily pack: fd {fd!r}, T_day {t_day!r}, T_night {t_night!r}: melt {melt!r} mm")
print(f"  (both halves at the mean {t_mean}: {C0 * t_mean!r} mm)")
