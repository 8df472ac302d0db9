#!/usr/bin/env python3
"""Normal depths of rectangular and compound channels, by bisection of Strickler's form of the
Gauckler-Manning formula Q = kSt A R^(2/3) S^(1/2), computed without the model's code. Writes
channel_hydraulics.txt next to this file; run it again after changing a case:

    python3 tests/data/routing/channel_hydraulics.py

Rectangle: A = b h, R = b h / (b + 2 h).
Compound (main channel of width bm and bank-full depth D between flood plains of total width
bf, one water level h): main channel A = bm h, R = bm h / (bm + 2 h); flood plains above the
banks A = bf (h - D), R = bf (h - D) / (bf + 2 (h - D)); the level where the two discharges
add up to Q."""

import os


def rect(k, b, s, h):
    a = b * h
    return k * a * (a / (b + 2 * h)) ** (2.0 / 3.0) * s ** 0.5


def compound(km, kf, bm, bf, d, s, h):
    q = rect(km, bm, s, h)
    if h > d:
        q += rect(kf, bf, s, h - d)
    return q


def bisect(f, q):
    lo, hi = 0.0, 1.0
    while f(hi) < q:
        hi *= 2.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if f(mid) < q:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


# discharge [m3/s], width [m], Strickler [m^(1/3)/s], slope [-]
RECTANGLES = [
    (10.0, 10.0, 30.0, 0.001),  # the textbook case: 1.119 m
    (1.0, 2.0, 25.0, 0.01),
    (0.05, 4.0, 35.0, 0.0005),
    (250.0, 40.0, 30.0, 0.002),
    (5.0, 0.5, 20.0, 0.02),  # narrow and deep
]

# discharge, main width, flood width, bank-full depth, Strickler main, flood, slope
COMPOUNDS = [
    (60.0, 6.5, 60.0, 1.2, 25.0, 12.0, 0.01),
    (200.0, 10.0, 100.0, 1.5, 30.0, 15.0, 0.001),
]

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "channel_hydraulics.txt"), "w") as out:
    out.write("# rect Q b kSt S depth\n")
    for q, b, k, s in RECTANGLES:
        h = bisect(lambda x: rect(k, b, s, x), q)
        out.write("rect %r %r %r %r %.9f\n" % (q, b, k, s, h))
    out.write("# compound Q bm bf D kStm kStf S level\n")
    for q, bm, bf, d, km, kf, s in COMPOUNDS:
        h = bisect(lambda x: compound(km, kf, bm, bf, d, s, x), q)
        out.write("compound %r %r %r %r %r %r %r %.9f\n" % (q, bm, bf, d, km, kf, s, h))
