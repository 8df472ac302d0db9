#!/usr/bin/env python3
"""Writes cell_sequence.txt: the snow cover of single cells over runs of steps, computed here
from the published degree-day, temperature-wind and combination formulas, independently of the
model's code.

Each line is one step of one sequence; a sequence carries its pack and snow age from line to
line, starting from an empty pack of age 0. Columns:
  sequence method step_minutes split day_share night_share rmf T T_night P D wind vapour
  correction landuse_albedo open_water
then the results after the step:
  outflow melt_only snow_fraction rain_fraction snow_days age albedo solid liquid total
D is -1 for a cell without deposition index, correction nan for none, P -9999 for no input.
Water in mm per step, temperatures in deg C, the ages and snow days in d.

Settings of every sequence: T0R 1, transzone 1, T0 0, CWH 0.1, CRFR 0.5, C0 3, C1 2, C2 0.5,
ALBsnow_min 0.45, ALBsnow_max 0.9.

Formulas:
  rain/snow: snow share 1 at or below T0R - transzone, 0 above T0R + transzone, linear between;
    0 on open water; the deposition index D raises the snowfall to (1 + D) times itself;
  melt above T0 with snow on the ground, per day of n steps: C0 (T - T0) (degree-day, Braun
    1985); (C1 + C2 u)(T - T0) (temperature-wind, Braun 1985); with rain of more than 2.4 mm/d
    on snow (U.S. Army Corps of Engineers 1956, Anderson 1973) 0.6 T + c T + (e - 6.11) c / 0.662
    + 0.006 P T n, c = C1 + C2 u, e the saturation vapour pressure over ice
    6.1078 exp(21.874 T / (T + 265.5)) (Murray 1967) or the measured one; else the radiation
    melt factor RMF (R + 1)/2 (T - T0), R the radiation correction;
  refreezing of the combination methods at or below T0: |CRFR RMF (T - T0) / n| of the liquid;
  a day-long step runs the night share with the night temperature, then the day share;
  the pack holds CWH times its solid water as liquid, the rest leaves it;
  snow days 1/n above 5 mm; the age grows by 1/n unless more than 1 mm falls on a pack of more
  than 5 mm at or below T0R + transzone, which resets it; albedo above the threshold (2.5 mm
  before the melt, 5 mm after) ALBsnow_min + (ALBsnow_max - ALBsnow_min) exp(k age), k -0.05
  above 0 deg C, -0.12 otherwise (U.S. Army Corps of Engineers 1956), else the land use's.

Run: python3 tests/data/snow/cell_sequence.py > tests/data/snow/cell_sequence.txt
"""
import math

T0R, TZ, T0, CWH, CRFR, C0, C1, C2, AMIN, AMAX = 1.0, 1.0, 0.0, 0.1, 0.5, 3.0, 2.0, 0.5, 0.45, 0.9
NODATA = -9999.0


def albedo(total, age, t, landuse, threshold):
    if total <= threshold:
        return landuse
    k = -0.05 if t > 0 else -0.12
    return AMIN + (AMAX - AMIN) * math.exp(k * age)


def snow_share(t, open_water):
    if open_water:
        return 0.0
    if t <= T0R - TZ:
        return 1.0
    if t > T0R + TZ:
        return 0.0
    return (T0R + TZ - t) / (2 * TZ)


def e_ice(t):
    return 6.1078 * math.exp(21.874 * t / (t + 265.5))


def melt_rate(method, n, t, p_total, wind, vapour, correction, rmf):
    """Melt of a whole step [mm] above T0 with snow on the ground."""
    if method in (1, 10):
        return C0 * (t - T0) / n
    if method in (2, 13):
        return (C1 + C2 * wind) * (t - T0) / n
    if p_total > 2.4 / n:
        c = C1 + C2 * wind
        e = e_ice(t) if method == 3 else vapour
        m = (0.6 * t + c * t + (e - 6.11) * c / 0.662 + 0.006 * p_total * t * n) / n
        assert m >= 0, "a case of negative rain-on-snow melt"
        return m
    k = 1.0 if math.isnan(correction) else (correction + 1) / 2
    return rmf * k * (t - T0) / n


def step(state, method, dt, split, day, night, rmf, t, tn, p, d, wind, vapour, correction,
         landuse, open_water):
    n = 1440.0 / dt
    ss, sl, age = state
    alb = albedo(ss + sl, age, t, landuse, 2.5)
    del alb  # only the energy balance uses it
    p = 0.0 if p == NODATA else p
    f = snow_share(t, open_water)
    snow, rain = f * p, (1 - f) * p
    if d >= 0:
        p += d * snow
        snow *= 1 + d
    calls = [(tn, night), (t, day)] if split else [(t, 1.0)]
    melt = 0.0
    for tc, share in calls:
        ss += share * snow
        sl += share * rain
        if tc > T0:
            if ss > 0:
                melt += melt_rate(method, n, tc, p, wind, vapour, correction, rmf) * share
        elif method in (3, 4):
            freeze = abs(CRFR * rmf * (tc - T0) / n) * share
            freeze = min(freeze, sl)
            sl -= freeze
            ss += freeze
    m = max(0.0, min(melt, ss))
    sl += m
    ss -= m
    out = only = 0.0
    if sl > CWH * ss:
        out = sl - CWH * ss
        only = out if m > 0 else 0.0
        sl = CWH * ss
    total = ss + sl
    days = 1 / n if total > 5 else 0.0
    if t > T0R + TZ or p <= 1.0 or total <= 5:
        age += dt / 1440.0
    else:
        age = 0.0
    alb = albedo(total, age, t, landuse, 5.0)
    return (ss, sl, age), (out, only, snow, rain, days, age, alb, ss, sl, total)


# sequence, method, step [min], split, day share, night share, RMF, then per step:
# T, T_night, P, D, wind, vapour, correction, landuse albedo, open water
SEQUENCES = [
    ("degree_day_split", 1, 1440, True, 0.6, 0.4, 0.0, [
        (-5, -8, 20, -1, 0, 0, math.nan, 0.2, 0),
        (1.5, -2, 12, -1, 0, 0, math.nan, 0.2, 0),
        (5, 1, 0, -1, 0, 0, math.nan, 0.2, 0),
        (4, 2, 6, -1, 0, 0, math.nan, 0.2, 0),
        (8, 3, 0, -1, 0, 0, math.nan, 0.2, 0),
        (9, 4, 3, -1, 0, 0, math.nan, 0.2, 0),
    ]),
    ("temperature_wind_hourly", 2, 60, False, 1, 0, 0.0, [
        (-3, 0, 4, -1, 3, 0, math.nan, 0.15, 0),
        (-1, 0, 3, -1, 5, 0, math.nan, 0.15, 0),
        (2, 0, 0.5, -1, 2, 0, math.nan, 0.15, 0),
        (6, 0, 0, -1, 6, 0, math.nan, 0.15, 0),
        (-2, 0, -9999, -1, 1, 0, math.nan, 0.15, 0),
    ]),
    ("combination_saturated_split", 3, 1440, True, 0.55, 0.45, 2.5, [
        (-6, -9, 30, -1, 1, 0, math.nan, 0.25, 0),
        (3, -1, 10, -1, 2, 0, math.nan, 0.25, 0),
        (-4, -7, 0, -1, 0, 0, math.nan, 0.25, 0),
        (4, 2, 1, -1, 0, 0, math.nan, 0.25, 0),
        (6, 3, 8, -1, 4, 0, math.nan, 0.25, 0),
    ]),
    ("combination_measured_hourly", 4, 60, False, 1, 0, 4.0, [
        (-2, 0, 6, -1, 2, 5, 1.3, 0.3, 0),
        (3, 0, 2, -1, 3, 9, 0.7, 0.3, 0),
        (2, 0, 0, -1, 1, 6, 1.3, 0.3, 0),
        (-1, 0, 0, -1, 0, 5, math.nan, 0.3, 0),
        (5, 0, 0.05, -1, 2, 7, math.nan, 0.3, 0),
    ]),
    ("deposition_degree_day_split", 10, 1440, True, 0.7, 0.3, 0.0, [
        (-4, -6, 10, 0.5, 0, 0, math.nan, 0.2, 0),
        (0.5, -1, 8, 0.25, 0, 0, math.nan, 0.2, 0),
        (-2, -3, 6, -1, 0, 0, math.nan, 0.2, 1),
        (3, 0, 4, 0.5, 0, 0, math.nan, 0.2, 0),
        (7, 2, 0, 0.5, 0, 0, math.nan, 0.2, 0),
    ]),
    ("deposition_temperature_wind_hourly", 13, 60, False, 1, 0, 0.0, [
        (-1, 0, 2, 1.0, 3, 0, math.nan, 0.1, 0),
        (1, 0, 5, 0.2, 1, 0, math.nan, 0.1, 0),
        (4, 0, -9999, 0.2, 2, 0, math.nan, 0.1, 0),
        (2.5, 0, 1, 0.2, 2, 0, math.nan, 0.1, 0),
    ]),
]


def main():
    for name, method, dt, split, day, night, rmf, steps in SEQUENCES:
        state = (0.0, 0.0, 0.0)
        for t, tn, p, d, wind, vapour, correction, landuse, open_water in steps:
            state, result = step(state, method, dt, split, day, night, rmf, t, tn, p, d, wind,
                                 vapour, correction, landuse, open_water)
            given = (name, method, dt, int(split), day, night, rmf, t, tn, p, d, wind, vapour,
                     correction, landuse, open_water)
            print(" ".join(repr(v) if isinstance(v, float) else str(v) for v in given + result))


if __name__ == "__main__":
    main()
