#!/usr/bin/env python3
"""Expected values of tests/soil/soilheat_test.cpp, from the published formulas alone.

Inputs: the example's soil types 2 (silt loam over clay loam: theta_sat 0.45 over 0.41,
alpha 2.0 1/m and n 1.41 in the top horizon) and 1 (a dry-soil conductivity of 2.0 W/(m K)
given for its top horizon), with the [heat_transfer] values of the test: dTModFactor 2.0,
dTModLamDrySoil 0.61 W/(m K), dTModLamWat 0.6 W/(m K).

- Unfrozen share of the water at -10 degC: the retention curve (van Genuchten 1980) at a suction
  of the factor times the temperature, Se = (1 + (alpha |f T|)^n)^-m, m = 1 - 1/n.
- Saturated conductivity factors of the geometric mean (Johansen 1975): lambda_s^(1 - theta_s)
  and lambda_w^theta_s.
- Initial temperatures of the layers (0.1 m x 3 over 0.3 m x 5) at 2000 m with the default lower
  boundary 12 - 0.007 x 2000 = -2 degC and air at 8 degC: linear in the depth of the layer's
  middle over the 1.8 m profile.
"""

alpha, n, f, T = 2.0, 1.41, 2.0, -10.0
m = 1.0 - 1.0 / n
print("unfrozen share, type 2, layer 1, -10 degC: %.15g" % ((1.0 + (alpha * abs(f * T)) ** n) ** -m))
print("solid factor, type 2, layer 1: %.15g" % (0.61 ** (1.0 - 0.45)))
print("solid factor, type 2, layer 4: %.15g" % (0.61 ** (1.0 - 0.41)))
print("solid factor, type 1, layer 1: %.15g" % (2.0 ** (1.0 - 0.45)))
print("water factor, type 2, layer 1: %.15g" % (0.6 ** 0.45))
depths = [0.05, 0.15, 0.25, 0.45, 0.75, 1.05, 1.35, 1.65]
low, air = 12.0 - 0.007 * 2000.0, 8.0
print("initial profile:", " ".join("%.15g" % (low * x + air * (1 - x)) for x in (d / 1.8 for d in depths)))
