#!/usr/bin/env python3
"""Expected values for tests/soil/soiltemperatureprerun_test.cpp: the soil temperatures that a
temperature-only pre-run leaves, worked through from the rules below, one step at a time.

Degree days: the air temperatures of a day (its steps end at hour 24, a time shift of 0) are
averaged; a mean below 0 adds -mean to the freezing sum FDD, a mean of 0 or above adds the mean
to the thawing sum TDD [degC d]. Tmean is the mean of all steps. The period P = steps x step
length [min] / 525600 x 365 days.

Reference layers: kd is the first layer at which the summed thickness reaches 1.0 m (the last
layer when none does; sums are compared with 1e-9 m of slack, as ten layers of 0.1 m sum to
0.9999999999999999 in binary); kr = kd // 3, at least 1.

Conductivity of a layer with saturated content ts, content t and dry-soil conductivity ls,
with f = 1 - ts + t: (ts - t) 0.0262 + f ls^((1 - ts)/f) lf^(t/f), lf the conductivity of water
(thawed) or of ice (frozen); 0.0262 W/(m K) is air.

TTOP (temperature at the top of permafrost, Smith and Riseborough 1996, Permafrost Periglac.
Process. 7, 301-309): (nT lt TDD - nF lf FDD) / (lf P) with the conductivities of layer kr.

Profile, heat flux G [W/m2] from below: TTOP < 0 (permafrost): T(kd) = TTOP; downwards
T(k) = T(k-1) + d(k) G / l(k), l thawed when T(k-1) > 0, else frozen; upwards from kd - 1 to 0
the straight line through (h(kd), TTOP) and (h(0), Tmean) at h(k). Otherwise T(1) = Tmean,
T(k) = T(k-1) + d(k) G / lt(k) for k = 2..n, T(0) as it was.

Usage: python3 prerun_profile.py > prerun_profile.txt
"""

AIR = 0.0262
LAMBDA_WATER = 0.5562
LAMBDA_ICE = 2.33

# Columns: thickness, theta_s, theta, dry conductivity per layer 1..n; surface height [m].
# Level k of the heights is the bottom of layer k, level 0 the surface.
COLUMNS = {
    # Three layers of 0.1 m over five of 0.3 m, as the example basin; wetter downwards.
    "loam8": ([0.1, 0.1, 0.1, 0.3, 0.3, 0.3, 0.3, 0.3],
              [0.43, 0.43, 0.43, 0.41, 0.41, 0.41, 0.41, 0.41],
              [0.30, 0.31, 0.32, 0.35, 0.38, 0.41, 0.41, 0.41],
              [2.0, 2.0, 2.0, 1.8, 1.8, 1.8, 1.8, 1.8], 350.0),
    # Six layers of 0.3 m of a dry sand at the reference layer kr = 1.
    "sand6": ([0.3] * 6, [0.38] * 6, [0.0, 0.10, 0.15, 0.2, 0.2, 0.2], [3.0] * 6, 1200.0),
}

# Layer thicknesses for kd and kr.
LAYERINGS = [
    [0.3] * 8,
    [0.1] * 10,
    [0.1] * 12,
    [0.2, 0.2, 0.2],
    [0.5, 0.5],
    [1.5, 0.5],
    [0.1, 0.1, 0.1, 0.3, 0.3, 0.3, 0.3, 0.3],
    [0.05] * 30,
]

# Step counts and step lengths [min] for P.
PERIODS = [(8760, 60.0), (365, 1440.0), (8784, 60.0), (1461, 1440.0), (17520, 30.0)]

# theta_s, theta, dry conductivity, fluid conductivity.
CONDUCTIVITIES = [
    (0.43, 0.43, 2.0, LAMBDA_WATER),  # saturated: the geometric mean ls^(1-ts) lw^ts
    (0.43, 0.43, 2.0, LAMBDA_ICE),
    (0.43, 0.0, 2.0, LAMBDA_WATER),   # dry: ts 0.0262 + (1 - ts) ls
    (0.41, 0.25, 1.8, LAMBDA_WATER),
    (0.41, 0.25, 1.8, LAMBDA_ICE),
    (0.50, 0.05, 0.25, LAMBDA_ICE),
]

# Profiles from a given TTOP: column, Tmean, TTOP, G, level 0 before.
PROFILES = [
    ("loam8", 4.0, 0.0, 0.06, 17.5),    # TTOP 0 is no permafrost
    ("loam8", 4.0, 2.5, 0.06, -3.0),
    ("loam8", -1.5, -0.04, 0.6, 9.0),   # permafrost thin enough that a high flux thaws below
    ("loam8", -6.0, -4.0, 0.06, 9.0),
    ("sand6", 1.0, -2.0, 0.2, 0.0),
]

# Synthetic years of hourly steps: days at a first daily mean, then days at a second, each day's
# steps alternating mean + amplitude and mean - amplitude (so every day has exactly its mean).
# column, (days, mean, amplitude) twice, nF, nT, G, level 0 before.
YEARS = [
    ("loam8", (200, -9.0, 4.0), (165, 4.0, 6.0), 0.8, 1.2, 0.06, 0.0),
    ("loam8", (60, -3.0, 2.0), (305, 9.0, 2.0), 1.0, 1.0, 0.085, 5.5),
    ("sand6", (183, -5.0, 3.0), (183, 5.0, 3.0), 1.0, 1.0, 0.06, 2.0),
]


def conductivity(ts, t, ls, lf):
    f = 1.0 - ts + t
    return (ts - t) * AIR + f * ls ** ((1.0 - ts) / f) * lf ** (t / f)


def reference_layers(d):
    total = 0.0
    kd = len(d)
    for k, dk in enumerate(d, start=1):
        total += dk
        if total >= 1.0 - 1e-9:
            kd = k
            break
    return kd, max(1, kd // 3)


def heights(column):
    d, _, _, _, surface = COLUMNS[column]
    h = [surface]
    for dk in d:
        h.append(h[-1] - dk)
    return h


def layer_lambda(column, k, fluid):
    d, ts, t, ls, _ = COLUMNS[column]
    return conductivity(ts[k - 1], t[k - 1], ls[k - 1], fluid)


def profile(column, kd, tmean, ttop, g, level0):
    d = COLUMNS[column][0]
    n = len(d)
    h = heights(column)
    temperature = [0.0] * (n + 1)
    temperature[0] = level0
    if ttop < 0.0:
        temperature[kd] = ttop
        for k in range(kd + 1, n + 1):
            fluid = LAMBDA_WATER if temperature[k - 1] > 0.0 else LAMBDA_ICE
            temperature[k] = temperature[k - 1] + d[k - 1] * g / layer_lambda(column, k, fluid)
        for k in range(kd - 1, -1, -1):
            x0, y0, x1, y1, x = h[kd], ttop, h[0], tmean, h[k]
            temperature[k] = y0 if x1 == x0 else ((x1 - x) * y0 + (x - x0) * y1) / (x1 - x0)
    else:
        temperature[1] = tmean
        for k in range(2, n + 1):
            temperature[k] = (temperature[k - 1]
                              + d[k - 1] * g / layer_lambda(column, k, LAMBDA_WATER))
    return temperature


def year(column, first, second, nf, nt, g, level0):
    fdd = tdd = annual = 0.0
    steps = 0
    for days, mean, amplitude in (first, second):
        for _ in range(days):
            day_sum = 0.0
            for hour in range(1, 25):
                t = mean + amplitude if hour % 2 else mean - amplitude
                day_sum += t
                annual += t
                steps += 1
            day_mean = day_sum / 24
            if day_mean >= 0.0:
                tdd += day_mean
            else:
                fdd -= day_mean
    tmean = annual / steps
    period = steps * 60.0 / 525600.0 * 365.0
    kd, kr = reference_layers(COLUMNS[column][0])
    lt = layer_lambda(column, kr, LAMBDA_WATER)
    lf = layer_lambda(column, kr, LAMBDA_ICE)
    ttop = (nt * lt * tdd - nf * lf * fdd) / (lf * period)
    return fdd, tdd, tmean, period, kd, kr, ttop, profile(column, kd, tmean, ttop, g, level0)


def words(values):
    return " ".join(repr(v) for v in values)


def main():
    print("# column: name n | thickness[n] theta_s[n] theta[n] lambda_s[n] | heights[0..n]")
    for name, (d, ts, t, ls, _) in COLUMNS.items():
        print("column %s %d | %s %s %s %s | %s" % (name, len(d), words(d), words(ts), words(t),
                                                  words(ls), words(heights(name))))
    print("# layers: n thickness[n] | kd kr")
    for d in LAYERINGS:
        print("layers %d %s | %d %d" % ((len(d), words(d)) + reference_layers(d)))
    print("# period: steps minutes | days")
    for steps, minutes in PERIODS:
        print("period %d %r | %r" % (steps, minutes, steps * minutes / 525600.0 * 365.0))
    print("# conductivity: theta_s theta lambda_s lambda_fluid | lambda")
    for ts, t, ls, lf in CONDUCTIVITIES:
        print("conductivity %r %r %r %r | %r" % (ts, t, ls, lf, conductivity(ts, t, ls, lf)))
    print("# profile: column kd Tmean TTOP G level0 | T[0..n]")
    for column, tmean, ttop, g, level0 in PROFILES:
        kd, _ = reference_layers(COLUMNS[column][0])
        print("profile %s %d %r %r %r %r | %s" % (
            column, kd, tmean, ttop, g, level0,
            words(profile(column, kd, tmean, ttop, g, level0))))
    print("# year: column days1 mean1 amp1 days2 mean2 amp2 nF nT G level0 | FDD TDD Tmean P "
          "kd kr TTOP T[0..n]")
    for column, first, second, nf, nt, g, level0 in YEARS:
        fdd, tdd, tmean, period, kd, kr, ttop, temperature = year(column, first, second, nf, nt,
                                                                    g, level0)
        print("year %s %s %s %r %r %r %r | %r %r %r %r %d %d %r %s" % (
            column, words(first), words(second), nf, nt, g, level0, fdd, tdd, tmean, period, kd,
            kr, ttop, words(temperature)))


if __name__ == "__main__":
    main()
