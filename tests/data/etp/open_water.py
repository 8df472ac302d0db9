#!/usr/bin/env python3
"""Expected open-water evaporation of a lake cell for tests/meteo/etplake_test.cpp (the literals there).

Written from the formulas alone (no project code), standard library only; run it to print
the values the test holds as literals.

Penman-Monteith over open water, one daily step of 1440 min split into a day and a night part
that share one temperature (the monthly amplitude is 0): the measured net radiation RN counts
once over the step (each part takes its share of it), and the parts' aerodynamic terms add up
to that of the whole step, so the sum of the parts is

    E = (r * RN / L + Ea) / (r + 1)                                [mm per step]
    L  = 694.67 - 0.6589 T                                          [Wh/m2 per mm]
    r  = D / g,  D = 25029 exp(17.26 T / (T + 237.3)) / (T + 237.3)^2,
                 g = 1.6158 p / (2500.8 - 2.372 T)
    es = 6.1078 exp(17.269 T / (T + 237.3)),  VPD = max(0, es - e)
    ra = 4.72 ln(20 / z0)^2 / (1 + 0.54 u)                          [s/m], z0 <= 2 m
    Ea = 1440 * 60 * 0.216876 * VPD / (T + 273.15) / ra             [mm]

Wendling (daily): ETP = (0.36 R (1.1 - albedo) + 93 fk) (T + 22) / (150 (T + 123)).
"""
import math

# Inputs of the test (the grids of its basin and the lake section).
T = 20.0        # air temperature [degC]
E = 12.0        # vapour pressure [hPa]
P = 1000.0      # air pressure [hPa]
U = 2.0         # wind speed at 20 m [m/s]
RN = 4000.0     # net radiation of the day [Wh/m2]
Z0 = 0.001      # roughness length of the lake surface [m]
RG = 3000.0     # global radiation of the day [Wh/m2], Wendling
ALBEDO = 0.23   # albedo of the land cells
OPEN = 0.08     # albedo of open water
FK = 1.0        # Wendling's coast factor

L = 694.67 - 0.6589 * T
es = 6.1078 * math.exp(17.269 * T / (T + 237.3))
D = 25029.0 * math.exp(17.26 * T / (T + 237.3)) / (T + 237.3) ** 2
g = 1.6158 * P / (2500.8 - 2.372 * T)
r = D / g
ra = 4.72 * math.log(20.0 / Z0) ** 2 / (1.0 + 0.54 * U)
Ea = 1440.0 * 60.0 * 0.216876 * max(0.0, es - E) / (T + 273.15) / ra
evaporation = (r * RN / L + Ea) / (r + 1.0)


def wendling(albedo):
    return (0.36 * RG * (1.1 - albedo) + 93.0 * FK) * (T + 22.0) / (150.0 * (T + 123.0))


print(f"es = {es!r} hPa, r = {r!r}, ra = {ra!r} s/m, Ea = {Ea!r} mm")
print(f"open-water evaporation = {evaporation!r} mm")
print(f"Wendling, land albedo {ALBEDO} = {wendling(ALBEDO)!r} mm")
print(f"Wendling, open water {OPEN} = {wendling(OPEN)!r} mm")
