#!/usr/bin/env python3
"""Silting-up of the soil surface: expected values of the formulas and of a sequence of steps
on three cells, computed from the formulas as written down (not from the model's code).

Formulas:
  mean grain diameter D_g = 10^(0.5 * sum(fraction_i * c_i)) [um], c_i the model's digits of
    twice the log10 of the class means (sand, silt, clay, stones 1 to 4);
  energy per mm of rain e = 11.89 + 8.73 log10(I) [J/(m2 mm)], I in mm/h, 0 at or below 0.05,
    28.33 at or above 76.2 (Wischmeier and Smith 1978, metric form);
  I_inf = B D_g^C (100 sand)^D,  C_v = E (100 sand)^F D_g^G T^H (0 for T <= 0);
  V = (I_inf + (I_0 - I_inf) exp(-C_v KE)) dt / 60 [mm per step], I_0 = A.
A step of a cell: I = P / (dt / 60); RP grows by dt / 1440 when I <= 0.05, else 0; KE is 0
without tillage, else the step's energy I e (1 - cover) dt / 60, added to KE while RP is below
the zone's minimum pause; the input plus the surface storage above V runs off (only with
tillage days), the rest stays in the input.

Writes siltingup.txt for tests/soil/siltingup_kernels_test.cpp and siltingup_test.cpp:
  grain <7 fractions> <D_g>
  energy <I> <e>
  law <set> <7 fractions> <T> <I_inf> <C_v>
  capacity <I_0> <I_inf> <C_v> <KE> <dt> <V>
  step <set> <cell> <step> <P in> <C_v> <RP> <KE> <T> <Q_D> <P out>  (P out: the input
    after the step, which holds the surface storage that came in)
Standard library only.
"""
import math
import os

CLASS_LOG = [5.100385157531412, 2.1003620619491743, -1.0969100130080562, 7.100370545117563,
             8.100370545117563, 9.100370545117563, 10.100370545117563]

# Parameter sets A..H: 1 the built-in values, 2 the set the method-2 section gives.
SETS = {
    1: dict(A=65.0, B=12.2, C=0.52, D=-0.64, E=0.013, F=-1.03, G=0.7, H=-0.19),
    2: dict(A=50.0, B=10.0, C=0.5, D=-0.6, E=0.02, F=-1.0, G=0.6, H=-0.2),
}
# Set 3 of the steps: the built-in values with a surface storage of 1.5 mm before every step
# (the surface routing leaves it); it adds to the water, not to the rain's intensity.
STORAGE = {1: 0.0, 2: 0.0, 3: 1.5}


def grain_diameter(f):
    return 10.0 ** (0.5 * sum(x * c for x, c in zip(f, CLASS_LOG)))


def energy(i):
    if i <= 0.05:
        return 0.0
    if i >= 76.2:
        return 28.33
    return 11.89 + 8.73 * math.log10(i)


def final_capacity(p, dg, sand):
    return p["B"] * dg ** p["C"] * (100.0 * sand) ** p["D"]


def disposition(p, sand, dg, t):
    if t <= 0.0:
        return 0.0
    return p["E"] * (100.0 * sand) ** p["F"] * dg ** p["G"] * t ** p["H"]


def capacity(i0, iinf, cv, ke, dt):
    return (iinf + (i0 - iinf) * math.exp(-cv * ke)) * dt / 60.0


SOILS = {1: [0.4, 0.4, 0.2, 0, 0, 0, 0], 2: [0.7, 0.2, 0.05, 0.05, 0, 0, 0]}
# Cells of the step test: soil, tillage (T on 1 May 2001 with tillage on days 100 and 250:
# day 121 - 100), vegetation cover, minimum rain pause of the zone [d].
CELLS = [
    dict(soil=1, T=21.0, cover=0.3, pause=0.08),
    dict(soil=2, T=21.0, cover=0.0, pause=0.5),
    dict(soil=1, T=0.0, cover=0.5, pause=0.08),
]
RAIN = [0.0, 5.0, 12.0, 30.0, 0.0, 0.0, 8.0, 90.0, 0.03, 2.0]  # mm per step of 60 min
DT = 60.0


def main():
    lines = []
    for f in ([1, 0, 0, 0, 0, 0, 0], [0, 1, 0, 0, 0, 0, 0], [0, 0, 1, 0, 0, 0, 0],
              [0.2, 0.2, 0.1, 0.1, 0.1, 0.1, 0.2], SOILS[1], SOILS[2]):
        lines.append("grain " + " ".join(repr(float(x)) for x in f) + " %r" % grain_diameter(f))
    for i in (0.0, 0.05, 0.0500001, 1.0, 10.0, 50.0, 76.19, 76.2, 150.0):
        lines.append("energy %r %r" % (i, energy(i)))
    for s, p in sorted(SETS.items()):
        for soil in (SOILS[1], SOILS[2]):
            dg = grain_diameter(soil)
            for t in (0.0, 0.3, 21.0, 200.0):
                lines.append("law %d " % s + " ".join(repr(float(x)) for x in soil) +
                             " %r %r %r" % (t, final_capacity(p, dg, soil[0]),
                                            disposition(p, soil[0], dg, t)))
    for i0, iinf, cv, ke, dt in ((65.0, 10.0, 0.0, 100.0, 60.0), (65.0, 10.0, 0.05, 20.0, 60.0),
                                 (65.0, 10.0, 0.05, 1e6, 15.0), (40.0, 40.0, 1.0, 5.0, 1440.0)):
        lines.append("capacity %r %r %r %r %r %r" % (i0, iinf, cv, ke, dt,
                                                      capacity(i0, iinf, cv, ke, dt)))
    for s in (1, 2, 3):
        p = SETS[1 if s == 3 else s]
        for n, cell in enumerate(CELLS, start=1):
            soil = SOILS[cell["soil"]]
            dg = grain_diameter(soil)
            rp = ke = 0.0
            for k, rain in enumerate(RAIN):
                i = rain / (DT / 60.0)
                rp = rp + DT / 1440.0 if i <= 0.05 else 0.0
                t = cell["T"]
                cv = disposition(p, soil[0], dg, t)
                e = energy(i)
                step = i * e * (1.0 - cell["cover"]) * DT / 60.0
                if t <= 0.0:
                    ke = 0.0
                else:
                    ke = ke + step if rp < cell["pause"] else step
                v = capacity(p["A"], final_capacity(p, dg, soil[0]), cv, ke, DT)
                water = rain + STORAGE[s]
                qd = water - min(v, water) if t > 0.0 else 0.0
                lines.append("step %d %d %d %r %r %r %r %r %r %r" % (s, n, k, rain, cv, rp, ke, t,
                                                                      qd, water - qd))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "siltingup.txt")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
