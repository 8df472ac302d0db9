#!/usr/bin/env python3
"""Expected Penman-Monteith totals of the evapotranspiration module on the FAO-56 example days.

An independent implementation of method 1 of the module (potential evapotranspiration by
Penman-Monteith for layered vegetation, one layer of reference grass), written from the model
description, standard library only. It writes expected_penman.txt, which
tests/meteo/etpetr_test.cpp compares with a run of the module on one cell: run it once after a
change of the formulas or of the cases below, and commit both files.

The days are Examples 17, 18 and 19 of FAO-56 (Allen, Pereira, Raes, Smith 1998, Crop
evapotranspiration, FAO Irrigation and Drainage Paper 56, chapter 4), with their published
measurements:
  17  Bangkok, 13 deg 44' N, 2 m, April (run as 15 April): Tmax 34.8, Tmin 25.6 degC,
      ea 2.85 kPa, u2 2 m/s, n 8.5 h, N 12.31 h, Rs 22.65 MJ/m2/d              ET0 5.72 mm/d
  18  Uccle, 50 deg 48' N, 100 m, 6 July: Tmax 21.5, Tmin 12.3 degC, RHmax 84 %, RHmin 63 %
      (ea 1.409 kPa), wind 10 km/h at 10 m (u2 2.078 m/s), n 9.25 h, N 16.1 h,
      Rs 22.07 MJ/m2/d                                                            ET0 3.88 mm/d
  19  N'Diaye, 16 deg 13' N, 16 deg 15' W, 8 m, 1 October, 14-15 h: T 38 degC, RH 52 %
      (ea 3.445 kPa), u2 3.3 m/s, Rs 2.450 MJ/m2/h                             ET0 0.63 mm/h
      and 02-03 h: T 28 degC, RH 90 % (ea 3.402 kPa), u2 1.9 m/s, Rs 0          ET0 0.00 mm/h
How they enter the module: the daily mean temperature (Tmax + Tmin) / 2 in the temperature grid
and in the night temperature grid (which holds the daily mean in daily steps); the vapour
pressure ea; the wind raised from 2 m to the module's reference height of 20 m over grass
(FAO-56 eq. 47: u20 = u2 ln(67.8 x 20 - 5.42) / 4.87); the global radiation Rs in Wh/m2 and the
relative sunshine n/N (Example 19 has no sunshine record: 0.88, the value that makes the
Angstrom ratio (0.25 + 0.5 s) / 0.75 equal its Rs/Rso of 0.92); elevation as given.
Land use: the FAO-56 reference grass: albedo 0.23, leaf area index 2.88, cover 1, canopy
resistance 70 s/m, roughness 0.123 x 0.12 m; interception resistance 0, soil surface resistance
150 s/m; one layer (extinction 0.3, leaf-area scale 10 s/m).
Section values: C = (0.25, 0.75, 0, 0), monthly temperature amplitude 9 K, amplitude scale
height 5000 m, day share 0.6, annual variability 0.1.

The module's values differ from ET0 by design (resistances from the land use, radiation shared
between canopy and soil, a day and a night part); ET0 is printed for comparison only.
"""

import math
import os

PI_BASE = 3.141592653
DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]  # 2001
EOT = [11.3, -3.2, -13.6, -12.6, -4.2, 2.8, 2.5, -3.5, -6.3, -0.3, 10.0, 16.4, 11.3, -3.2]

C = [0.25, 0.75, 0.0, 0.0]
AMPLITUDE = 9.0
SCALE_HEIGHT = 5000.0
DAY_SHARE = 0.6
VARIABILITY = 0.1

ALBEDO = 0.23
LAI, VCF, RSC, RI, Z0 = 2.88, 1.0, 70.0, 0.0, 0.123 * 0.12
RSE = 150.0
K_EXT, LAI_SCALE = 0.3, 10.0


def day_of_year(day, month):
    return day + sum(DAYS[: month - 1])


def equation_of_time(day, month):
    length = DAYS[month - 1]
    return (length - day + 1) / length * EOT[month] / 60.0 + (day - 1) / length * EOT[month + 1] / 60.0


def daylight(lat, lon, meridian, day, month, step, hour):
    """Night and day share of the step ending at hour (local clock), as the module base splits it."""
    j = day_of_year(day, month)
    decl = -23.4 * math.cos((j + 10) / 58.09155423) * PI_BASE / 180.0
    phi = lat * PI_BASE / 180.0
    x = math.tan(phi) * math.tan(decl)
    h = 6.0 if x == 0.0 else 12.0 / PI_BASE * math.acos(x)
    shift = (meridian - lon) / 15.0 - equation_of_time(day, month)
    rise = math.fmod(h + shift + 24.0, 24.0)
    sset = math.fmod(24.0 - h + shift + 24.0, 24.0)
    hours = step / 60.0
    end, start = hour, hour - hours
    before = rise - start if start <= rise < end else 0.0
    if rise < end < sset:
        after = 0.0
    elif start < sset < end:
        after = end - sset
    else:
        after = hours
    night = (before + after) / hours
    if night > 0.95:
        return 1.0, 0.0
    return night, 1.0 - night


def es(t):
    return 6.1078 * math.exp(17.269 * t / (t + 237.3))


def part(t, fraction, day, case, rns, s):
    """One part of the step for the one layer: transpiration, interception, soil [mm]."""
    step = case["step"]
    p = 1013.0 * math.exp(-case["z"] / (29.33 * t + 7991.0))
    e = case["e"]
    energy = 694.67 - 0.6589 * t
    sigma_h = step / 60.0 * 5.67e-8
    rl = (0.48 - 0.065 * math.sqrt(e)) * (C[0] + (1.0 - C[0]) * s) * fraction * sigma_h * (t + 273.15) ** 4
    r_in = 0.9 * (rns - rl) / energy if day else -rl / energy
    absorbed = VCF * r_in * (1.0 - math.exp(-K_EXT * LAI))
    passed = max(0.0, r_in - absorbed)
    delta = 25029.0 * math.exp(17.26 * t / (t + 237.3)) / (t + 237.3) ** 2
    gamma = 1.6158 * p / (2500.8 - 2.372 * t)
    r = delta / gamma
    vpd = max(0.0, es(t) - e)
    ra = 4.72 * math.log(20.0 / Z0) ** 2 / (1.0 + 0.54 * case["u"])
    if day:
        rc = RSC / (1.0 - 0.6 ** (LAI * VCF))
    else:
        rc = 1.0 / (0.0004 * LAI * VCF)
    ea_term = fraction * step * 60.0 * 0.216876 * vpd / (t + 273.15) / ra
    return ((r * absorbed + ea_term) / (r + 1.0 + rc / ra),
            (r * absorbed + ea_term) / (r + 1.0 + RI / ra),
            (r * passed + ea_term) / (r + 1.0 + RSE / ra))


def cell(case):
    day, month = case["day"], case["month"]
    fn, fd = daylight(case["lat"], case["lon"], case["meridian"], day, month, case["step"], case["hour"])
    night_step = fd < 0.05
    s = case["s"] if not night_step else 0.5  # a run that starts at night: neutral 0.5
    if night_step:
        r_corr, x = 0.0, 0.0
    else:
        x = C[0] + C[1] * s + C[2] * s * s + C[3] * s ** 3
        r_corr = min(case["rs"], 1260.0 * case["step"] / 60.0 * fd)
    rns = (1.0 - ALBEDO) * r_corr
    t_day = t_night = case["t"]
    if case["step"] > 720:
        a_d = AMPLITUDE  # the monthly table is flat: every day's amplitude is its value
        v = VARIABILITY * math.cos(2.0 * day_of_year(day, month) * 3.14159265359 / 365.0)
        f = x * a_d * math.exp(-case["z"] / SCALE_HEIGHT)
        t_day = case["t"] + (DAY_SHARE + v) * f
        t_night = case["t"] - ((1.0 - DAY_SHARE) - v) * f
    tr = ic = so = 0.0
    if fn >= 0.01:
        a, b, c = part(t_night, fn, False, case, rns, s)
        tr, ic, so = tr + a, ic + b, so + c
    if fd >= 0.01:
        a, b, c = part(t_day, fd, True, case, rns, s)
        tr, ic, so = tr + a, ic + b, so + c
    tr, ic, so = max(0.0, tr), max(0.0, ic), max(0.0, so)
    return fd, t_day, t_night, tr, ic, so, tr + so


def u20(u2):
    return u2 * math.log(67.8 * 20.0 - 5.42) / 4.87


MJ = 1.0e6 / 3600.0  # Wh per MJ
CASES = [
    dict(name="example17", fao=5.72, lat=13.0 + 44.0 / 60.0, lon=100.5, meridian=100.5, z=2.0,
         day=15, month=4, step=1440, hour=24, t=(34.8 + 25.6) / 2.0, e=28.5, u=u20(2.0),
         rs=22.65 * MJ, s=8.5 / 12.31),
    dict(name="example18", fao=3.88, lat=50.8, lon=4.35, meridian=4.35, z=100.0, day=6, month=7,
         step=1440, hour=24, t=(21.5 + 12.3) / 2.0, e=14.09, u=u20(2.078), rs=22.07 * MJ,
         s=9.25 / 16.1),
    dict(name="example19_day", fao=0.63, lat=16.0 + 13.0 / 60.0, lon=-16.25, meridian=0.0, z=8.0,
         day=1, month=10, step=60, hour=15, t=38.0, e=34.45, u=u20(3.3), rs=2.450 * MJ, s=0.88),
    dict(name="example19_night", fao=0.0, lat=16.0 + 13.0 / 60.0, lon=-16.25, meridian=0.0, z=8.0,
         day=1, month=10, step=60, hour=3, t=28.0, e=34.02, u=u20(1.9), rs=0.0, s=0.0),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "expected_penman.txt"), "w") as out:
        out.write("# Expected values of tests/data/etp/penman.py (do not edit).\n")
        out.write("# name lat lon meridian z day month step hour T e u20 Rs s FAO-ET0 | fd Tday Tnight"
                  " transpiration1 interception1 soil transpiration0\n")
        for c in CASES:
            fd, t_day, t_night, tr, ic, so, total = cell(c)
            values = [c["lat"], c["lon"], c["meridian"], c["z"], c["day"], c["month"], c["step"],
                      c["hour"], c["t"], c["e"], c["u"], c["rs"], c["s"], c["fao"], fd, t_day,
                      t_night, tr, ic, so, total]
            out.write(c["name"] + " " + " ".join(repr(float(v)) for v in values) + "\n")


if __name__ == "__main__":
    main()
