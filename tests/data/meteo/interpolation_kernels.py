#!/usr/bin/env python3
"""Expected values of the meteorological interpolation kernels, computed from the definitions
of the methods without the model's code. Writes interpolation_kernels.txt next to this file;
run it again after changing a case:

    python3 tests/data/meteo/interpolation_kernels.py

Every input is in this file. Stations are (x [m], y [m], z [m], value); N = 9999, so a value
below -9999 is invalid and the missing marker is -10000."""

import math
import os
from fractions import Fraction

N = 9999.0
MISSING = -(N + 1.0)
NODATA = -9999.0

STATIONS = [
    (500.0, 2500.0, 100.0, 4.0),
    (2500.0, 2500.0, 300.0, 8.0),
    (1500.0, 500.0, 200.0, 6.0),
    (3500.0, 1500.0, 400.0, 10.0),
    (2000.0, 1800.0, 250.0, -10000.0),  # invalid
]


def valid(v):
    return v >= -N


def idw(p, max_distance, x, y, ratio=1.0, slope_deg=0.0):
    """Inverse distance weighting. The exponent counts by its thousandths: p in [1, 1.001)
    weighs 1/d and p in [2, 2.001) 1/d^2. max_distance bounds d, except for the class of 2,
    whose bound is compared with d^2 (the reader squares it for p = 2).
    Anisotropy: distances measured along axes turned by the slope, the first one scaled by
    b/a."""
    t = math.radians(slope_deg)
    wsum = 0.0
    vsum = 0.0
    for sx, sy, _, v in STATIONS:
        if not valid(v):
            continue
        ex, ey = sx - x, sy - y
        dx = (math.cos(t) * ex + math.sin(t) * ey) * ratio
        dy = -math.sin(t) * ex + math.cos(t) * ey
        d2 = dx * dx + dy * dy
        if d2 == 0.0:
            d2 = 1.0
        if math.floor(1000 * p) == 2000:
            if d2 > max_distance:
                continue
            w = 1.0 / d2
        else:
            d = math.sqrt(d2)
            if d > max_distance:
                continue
            w = 1.0 / d if math.floor(1000 * p) == 1000 else d ** -p
        wsum += w
        vsum += w * v
    return MISSING if wsum == 0.0 else vsum / wsum


def nearest(x, y):
    """The value of the nearest valid station; of equally near ones the last in the file."""
    best, value = None, MISSING
    for sx, sy, _, v in STATIONS:
        if not valid(v):
            continue
        d2 = (sx - x) ** 2 + (sy - y) ** 2
        if best is None or d2 <= best:
            best, value = d2, v
    return value


def lapse(rate, height, upper, p_type, x, y, z):
    """The nearest valid station (the first of equally near ones) moved to elevation z: by
    rate below an inversion height and by upper above it (the inversion counts only with an
    upper rate); with P-type a value 0 stays 0."""
    best, station = None, None
    for s in STATIONS:
        if not valid(s[3]):
            continue
        d2 = (s[0] - x) ** 2 + (s[1] - y) ** 2
        if best is None or d2 < best:
            best, station = d2, s
    if station is None:
        return MISSING
    _, _, zs, v = station
    # The change of the value is the integral of the rate from zs to z: rate at levels up to
    # the inversion height, upper above it.
    lo, hi = min(zs, z), max(zs, z)
    if upper <= -9998.0:
        change = (hi - lo) * rate
    else:
        at_or_below = max(0.0, min(hi, height) - lo)
        change = at_or_below * rate + ((hi - lo) - at_or_below) * upper
    r = v + change if z >= zs else v - change
    if p_type and v == 0.0:
        r = 0.0
    return r


def regression(c, x, y, z):
    """Three segments: z < h1, h1 <= z <= h2, z > h2. With a trend (c0, cx, cy valid) and a
    position the plane c0 + cx x + cy y replaces the intercept of segment 1, and the other
    segments keep their offset from it."""
    a = [0.0, c["a1"], c["a2"], c["a3"]]
    b = [0.0, c["b1"], c["b2"], c["b3"]]
    if a[1] < -N:
        return MISSING
    j = 3 if z > c["h2"] else (2 if z >= c["h1"] else 1)
    if a[j] < -N or b[j] < -N:
        return MISSING
    trend = min(c["c0"], c["cx"], c["cy"]) >= -N and x != NODATA and y != NODATA
    base = a[j] + b[j] * z
    if trend:
        return c["c0"] + c["cx"] * x + c["cy"] * y - a[1] + base
    return base


def least_squares_line(points):
    n = len(points)
    mz = sum(z for z, _ in points) / n
    mv = sum(v for _, v in points) / n
    szz = sum((z - mz) ** 2 for z, _ in points)
    szv = sum((z - mz) * (v - mv) for z, v in points)
    b = szv / szz
    return mv - b * mz, b


def plane(points):
    """Least-squares plane q = c0 + cx x + cy y, solved exactly in rationals."""
    F = Fraction
    rows = [[F(1), F(x), F(y), F(q)] for x, y, q in points]
    A = [[sum(r[i] * r[k] for r in rows) for k in range(4)] for i in range(3)]
    for i in range(3):
        for k in range(i + 1, 3):
            f = A[k][i] / A[i][i]
            A[k] = [A[k][l] - f * A[i][l] for l in range(4)]
    sol = [F(0)] * 3
    for i in (2, 1, 0):
        sol[i] = (A[i][3] - sum(A[i][k] * sol[k] for k in range(i + 1, 3))) / A[i][i]
    return [float(s) for s in sol]


def fit(stations, il, iu, tol, lapse_rate):
    """Elevation regression of stations below and above the lower inversion il (each class of
    several stations spread wider than the cluster range of 50 m, no overlap): a least-squares
    line per class;
    the middle segment ends where they cross, or, when they cross outside il - tol .. iu + tol,
    runs as a straight join from the lower line at il to the upper line at iu. A fixed lapse
    rate above iu keeps the upper line's value at h2. The trend is the plane of the
    residuals (value minus its segment, plus a1) over x and y."""
    low = [(z, v) for _, _, z, v in stations if z <= il]
    high = [(z, v) for _, _, z, v in stations if z > il]
    a1, b1 = least_squares_line(low)
    a2, b2 = least_squares_line(high)
    h2 = il if b1 == b2 else (a2 - a1) / (b1 - b2)
    h1 = 0.0
    if h2 < il - tol or h2 > iu + tol:
        h1, h2 = il, iu
    a = [0.0, a1, 0.0, a2]
    b = [0.0, 0.0, 0.0, b2]
    if h1 > 0.0:
        b[1] = b1
        b[2] = ((a2 + b2 * h2) - (a1 + b1 * h1)) / (h2 - h1)
        a[2] = a1 + b1 * h1 - b[2] * h1
    else:
        a[2], b[2] = a1, b1
    if lapse_rate > -9998.0:
        a[3] = a2 + b2 * h2 - lapse_rate * h2
        b[3] = lapse_rate
    points = []
    for x, y, z, v in stations:
        j = 3 if z > h2 else (2 if z >= h1 else 1)
        points.append((x, y, v - (a[j] + b[j] * z) + a[1]))
    c0, cx, cy = plane(points)
    return [h1, h2, a[1], a[2], a[3], b[1], b[2], b[3], c0, cx, cy]


def rotate(x, y, x0, y0, slope_deg):
    """(x, y) turned by -slope about (x0, y0), by the rotation matrix."""
    t = math.radians(slope_deg)
    ex, ey = x - x0, y - y0
    return (x0 + math.cos(t) * ex + math.sin(t) * ey, y0 - math.sin(t) * ex + math.cos(t) * ey)


def main():
    lines = ["# written by interpolation_kernels.py; kind, inputs, expected values"]
    for s in STATIONS:
        lines.append("station %r %r %r %r" % s)
    for p, max_distance, x, y in [
        (2.0, 1e12, 1700.0, 1300.0),
        (1.0, 1e6, 1700.0, 1300.0),
        (1.5, 1e6, 1700.0, 1300.0),
        (3.0, 1e6, 100.0, 100.0),
        (2.0, 1e12, 500.0, 2500.0),  # at a station: distance 1
        (2.0, 1500.0 ** 2, 1700.0, 1300.0),
        (2.5, 1600.0, 1700.0, 1300.0),
        (2.0, 100.0 ** 2, 1700.0, 1300.0),  # no station within 100 m
        (1.0005, 1e6, 2900.0, 700.0),  # the class of 1: exactly 1/d
        (2.0005, 2e6, 1700.0, 1300.0),  # the class of 2: compares d2 with the bound as given
    ]:
        lines.append("idw %r %r %r %r %r" % (p, max_distance, x, y, idw(p, max_distance, x, y)))
    for p, max_distance, ratio, slope, x, y in [
        (2.0, 1e12, 0.5, 30.0, 1700.0, 1300.0),
        (1.5, 1e6, 0.25, -60.0, 2100.0, 900.0),
        (2.0, 1200.0 ** 2, 0.5, 80.0, 1700.0, 1300.0),
    ]:
        lines.append("anisotropic %r %r %r %r %r %r %r" % (
            p, max_distance, ratio, slope, x, y, idw(p, max_distance, x, y, ratio, slope)))
    for x, y in [(1700.0, 1300.0), (1500.0, 2500.0), (2000.0, 1800.0), (-5000.0, 9000.0)]:
        lines.append("nearest %r %r %r" % (x, y, nearest(x, y)))
    for rate, height, upper, p_type, x, y, z in [
        (-0.0065, -9999.0, -9999.0, 0, 600.0, 2400.0, 1500.0),
        (-0.0065, 1000.0, 0.004, 0, 600.0, 2400.0, 900.0),
        (-0.0065, 1000.0, 0.004, 0, 600.0, 2400.0, 1500.0),
        (-0.0065, 50.0, 0.004, 0, 600.0, 2400.0, 1500.0),
        (-0.0065, 50.0, 0.004, 0, 600.0, 2400.0, 20.0),
        (-0.0065, 1000.0, -9999.0, 0, 1500.0, 2500.0, 1500.0),  # height without upper rate
    ]:
        lines.append("lapse %r %r %r %d %r %r %r %r" % (
            rate, height, upper, p_type, x, y, z, lapse(rate, height, upper, p_type, x, y, z)))
    coefficients = dict(a1=10.0, b1=-0.005, h1=500.0, a2=11.0, b2=-0.004, h2=1500.0, a3=12.0,
                        b3=-0.006, c0=-10000.0, cx=-10000.0, cy=-10000.0)
    trend = dict(coefficients, c0=3.0, cx=0.001, cy=-0.002)
    for c, x, y, z in [
        (coefficients, 100.0, 200.0, 499.0),
        (coefficients, 100.0, 200.0, 500.0),
        (coefficients, 100.0, 200.0, 1500.0),
        (coefficients, 100.0, 200.0, 1501.0),
        (trend, 100.0, 200.0, 400.0),
        (trend, 1700.0, -300.0, 1000.0),
        (trend, 100.0, 200.0, 2000.0),
        (trend, NODATA, NODATA, 1000.0),
        (dict(trend, a1=-10000.0), 100.0, 200.0, 1000.0),
        (dict(coefficients, b3=-10000.0), 100.0, 200.0, 2000.0),
    ]:
        keys = ["a1", "b1", "h1", "a2", "b2", "h2", "a3", "b3", "c0", "cx", "cy"]
        lines.append("regression " + " ".join(repr(c[k]) for k in keys) +
                     " %r %r %r %r" % (x, y, z, regression(c, x, y, z)))
    lower = [(0.0, 0.0, 200.0, 9.1), (1300.0, 400.0, 400.0, 7.7), (2100.0, 3100.0, 600.0, 7.3),
             (800.0, 1900.0, 800.0, 5.8)]
    upper_cross = [(400.0, 2600.0, 1600.0, 2.1), (3000.0, 300.0, 2000.0, -1.6),
                   (1700.0, 1200.0, 2400.0, -4.2), (2600.0, 2200.0, 2900.0, -8.3)]
    upper_apart = [(400.0, 2600.0, 1600.0, 4.9), (3000.0, 300.0, 2000.0, 2.8),
                   (1700.0, 1200.0, 2400.0, 0.1), (2600.0, 2200.0, 2900.0, -2.6)]
    for name, stations, il, iu, tol, rate in [
        ("cross", lower + upper_cross, 1000.0, 1400.0, 300.0, -9999.0),
        ("apart", lower + upper_apart, 1000.0, 1400.0, 100.0, -9999.0),
        ("lapse", lower + upper_apart, 1000.0, 1400.0, 100.0, -0.0065),
    ]:
        # lower and upper inversion, tolerance, overlap, cluster range, lapse rate, stations
        lines.append("fit %s %r %r %r 0 50.0 %r %d" % (name, il, iu, tol, rate, len(stations)))
        for s in stations:
            lines.append("fitstation %r %r %r %r" % s)
        lines.append("fitexpected " + " ".join(repr(v) for v in fit(stations, il, iu, tol, rate)))
    for x, y, x0, y0, slope in [(1700.0, 1300.0, 0.0, 0.0, 30.0),
                                (250.0, 4000.0, 300.0, 200.0, -45.0),
                                (300.0, 900.0, 300.0, 200.0, 90.0),
                                (300.0, -900.0, 300.0, 200.0, 10.0)]:
        xr, yr = rotate(x, y, x0, y0, slope)
        lines.append("rotate %r %r %r %r %r %r %r" % (x, y, x0, y0, slope, xr, yr))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "interpolation_kernels.txt")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
