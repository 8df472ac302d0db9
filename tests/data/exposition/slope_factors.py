#!/usr/bin/env python3
"""Daily clear-sky exposition factors of sloped cells, computed independently of Torrix.

The factor of a day is the direct clear-sky radiation a sloped surface receives over the day
divided by what a horizontal surface receives. Here the day is integrated minute by minute
with the sun position of Spencer (1971) (declination and equation of time as Fourier series)
and the angle of incidence as the dot product of the sun vector and the surface normal in
east-north-up coordinates (no spherical-trigonometry formula shared with the model). The beam
is 1367 * 0.86 ** (0.9 / cos z) W/m2 while the sun stands above 0.017 rad, a slope receives at
most 5 times what the horizontal surface receives, and nothing where the sun is behind it.

Spencer, J. W. (1971): Fourier series representation of the position of the sun. Search 2(5),
172.

Inputs (below): latitude 47 N, 15 December 2001, local clock = mean solar time (longitude on
the reference meridian), slopes of 30 degrees facing N, E, S, W and 45 degrees facing SE.
Output: one line per surface, "<slope deg> <aspect deg> <factor>", as written to
slope_factors.txt.
"""
import math

LATITUDE = 47.0
DAY_OF_YEAR = 349  # 15 December 2001
SURFACES = [(0.0, 0.0), (30.0, 0.0), (30.0, 90.0), (30.0, 180.0), (30.0, 270.0), (45.0, 135.0)]


def spencer(day_of_year):
    g = 2.0 * math.pi * (day_of_year - 1) / 365.0
    declination = (0.006918 - 0.399912 * math.cos(g) + 0.070257 * math.sin(g)
                   - 0.006758 * math.cos(2 * g) + 0.000907 * math.sin(2 * g)
                   - 0.002697 * math.cos(3 * g) + 0.00148 * math.sin(3 * g))
    eot_minutes = 229.18 * (0.000075 + 0.001868 * math.cos(g) - 0.032077 * math.sin(g)
                            - 0.014615 * math.cos(2 * g) - 0.040849 * math.sin(2 * g))
    return declination, eot_minutes


def sun_vector(phi, declination, eot_minutes, clock_hour):
    solar = clock_hour + eot_minutes / 60.0
    omega = math.radians(15.0 * (solar - 12.0))
    east = -math.cos(declination) * math.sin(omega)
    north = (math.sin(declination) * math.cos(phi)
             - math.cos(declination) * math.sin(phi) * math.cos(omega))
    up = math.sin(phi) * math.sin(declination) + math.cos(phi) * math.cos(declination) * math.cos(omega)
    return east, north, up


def factor(slope_deg, aspect_deg):
    phi = math.radians(LATITUDE)
    declination, eot = spencer(DAY_OF_YEAR)
    beta, aspect = math.radians(slope_deg), math.radians(aspect_deg)
    normal = (math.sin(beta) * math.sin(aspect), math.sin(beta) * math.cos(aspect), math.cos(beta))
    on_slope = on_flat = 0.0
    minutes = 1440 * 10
    for m in range(minutes):
        hour = (m + 0.5) * 24.0 / minutes
        s = sun_vector(phi, declination, eot, hour)
        if math.asin(max(-1.0, min(1.0, s[2]))) <= 0.017:
            continue
        beam = 1367.0 * 0.86 ** (0.9 / s[2])
        cos_i = sum(a * b for a, b in zip(s, normal))
        on_flat += beam * s[2]
        if cos_i > 0.0:
            on_slope += beam * min(cos_i, 5.0 * s[2])
    return on_slope / on_flat


if __name__ == "__main__":
    for slope, aspect in SURFACES:
        print(f"{slope:g} {aspect:g} {factor(slope, aspect):.4f}")
