#!/usr/bin/env python3
"""Expected potential evapotranspiration by Hamon, Wendling and Haude.

An independent implementation of the three daily methods of the evapotranspiration module and of
the day length they use, written from the model description, standard library only. It writes
expected_potential.txt, which tests/meteo/potentialet_test.cpp compares with the model's
functions: run it once after a change of the formulas or of the cases below, and commit both.

Day length: the module base's sun geometry for a daily step that ends at 24 h local time:
declination -23.4 cos((J + 10) / 58.09155423) degrees (J the day of the year, 2001), sunrise
hour angle from tan(latitude) tan(declination), day fraction (sunset - sunrise) / 24; a
fraction of darkness above 0.95 is a whole night, beyond the polar circles 0 or 1.
"""

import math
import os

PI_BASE = 3.141592653  # the value of pi the module base uses for its sun geometry
DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]  # 2001


def day_of_year(day, month):
    return day + sum(DAYS[: month - 1])


def day_fraction(latitude, day, month):
    j = day_of_year(day, month)
    decl = -23.4 * math.cos((j + 10) / 58.09155423) * PI_BASE / 180.0
    phi = math.fmod(latitude, 360.0) * PI_BASE / 180.0
    x = (math.sin(phi) / math.cos(phi)) * (math.sin(decl) / math.cos(decl))
    if x > 1.0:
        return 1.0  # midnight sun
    if x < -1.0:
        return 0.0  # polar night
    h = 6.0 if x == 0.0 else (12.0 / PI_BASE) * math.acos(x)  # sunrise in solar hours
    dark = 2.0 * h / 24.0  # before sunrise and after sunset, which lies at 24 - h
    if dark > 0.95:
        return 0.0
    return 1.0 - dark


def magnus(t):
    return 6.1078 * math.exp(17.269 * t / (t + 237.3))


def wrapped(values):
    return [values[11]] + list(values) + [values[0]]


def line(x0, y0, x1, y1, x):
    if x1 == x0:
        return y0
    return y0 * (x1 - x) / (x1 - x0) + y1 * (x - x0) / (x1 - x0)


def hamon_factor(pec, day, month):
    t = wrapped(pec)
    if day <= 15:
        return line(-15.0, t[month - 1], 15.0, t[month], day)
    return line(16.0, t[month], DAYS[month - 1] + 16.0, t[month + 1], day)


def hamon(pec_day, fd, t):
    return max(0.0, 2.0 * 0.1651 * pec_day * fd * 216.7 * magnus(t) / (t + 273.3))


def wendling(r, albedo, fk, t):
    return max(0.0, (0.36 * r * (1.1 - albedo) + 93.0 * fk) * (t + 22.0) / (150.0 * (t + 123.0)))


def haude(fh, t14, rh):
    if t14 >= 0.0:
        es = 6.11 * math.exp(17.62 * t14 / (t14 + 243.12))
    else:
        es = 6.11 * math.exp(22.46 * t14 / (t14 + 272.46))
    return max(0.0, min(7.0, fh * es * (1.0 - rh)))


# Hamon's monthly factors (a calibration that rises into summer) and Haude's factors for grass
# [mm/hPa], January to December.
PEC = [1.0, 1.0, 1.05, 1.1, 1.15, 1.2, 1.2, 1.15, 1.1, 1.05, 1.0, 0.95]
FH = [0.22, 0.22, 0.22, 0.29, 0.29, 0.28, 0.26, 0.25, 0.23, 0.22, 0.22, 0.22]

DATES = [(1, 1), (15, 1), (16, 1), (28, 2), (15, 4), (21, 6), (31, 7), (16, 10), (31, 12)]
LATITUDES = [0.0, 36.55, 50.8, -33.9, 68.0]
TEMPERATURES = [-10.0, 0.0, 5.0, 15.0, 25.0, 35.0]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "expected_potential.txt"), "w") as out:
        out.write("# Expected values of tests/data/etp/potential.py (do not edit).\n")
        out.write("# hamon day month latitude T fd PEC_d ETP | wendling R albedo fk T ETP |\n")
        out.write("# haude month T14 rh ETP   [degC, Wh/m2, mm per day]\n")
        for day, month in DATES:
            for lat in LATITUDES:
                fd = day_fraction(lat, day, month)
                pec_day = hamon_factor(PEC, day, month)
                for t in TEMPERATURES:
                    out.write("hamon %d %d %r %r %r %r %r\n"
                              % (day, month, lat, t, fd, pec_day, hamon(pec_day, fd, t)))
        for r in [0.0, 800.0, 2500.0, 5000.0, 8000.0]:
            for albedo in [0.05, 0.23]:
                for fk in [1.0, 0.6]:
                    for t in TEMPERATURES:
                        out.write("wendling %r %r %r %r %r\n"
                                  % (r, albedo, fk, t, wendling(r, albedo, fk, t)))
        for month in [1, 4, 7, 10]:
            for t14 in [-15.0, -0.5, 0.0, 12.0, 24.0, 38.0]:
                for rh in [0.0, 0.3, 0.65, 1.0, 1.05]:
                    out.write("haude %d %r %r %r\n"
                              % (month, t14, rh, haude(FH[month - 1], t14, rh)))


if __name__ == "__main__":
    main()
