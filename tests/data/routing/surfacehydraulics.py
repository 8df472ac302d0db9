#!/usr/bin/env python3
"""Expected values of the surface flow hydraulics, computed without the model's code from the
written rules: the Strickler coefficient of the three cultivation types, and the velocities and
outflows of one cell (the velocity iterations, the flow concentration, the depth limit, the
bound of the total outflow and method 5 with its cap). Writes surfacehydraulics.txt next to this
file; run it again after changing a case:

    python3 tests/data/routing/surfacehydraulics.py

Lines of the output (numbers separated by blanks, '#' lines are comments):

kst  cultivation K RC d dx dy cW_high a1 b1 c1 a2 b2 c2 maxErrANL maxIterANL minCropDepth
     v y I  kst
cell method class cs totalInput dem0..dem8 depth0..depth8 share1..share8 dominant tauCrit
     cultivation K RC d dx dy cW_high a1 b1 c1 a2 b2 c2
     maxErrANL maxIterANL maxErrV maxIterV minSubStep maxSubStep minCropDepth concentration
     guess1..guess8  v1..v8 Q0..Q8

Direction d of dem/depth: 0 the cell, 1 north, 2 north-east, ... 8 north-west (clockwise)."""

import math
import os

G = 9.8159  # gravity as the rules write it
P = 0.66667  # Strickler's exponent as written


# ----------------------------------------------------------------------------- roughness


def stem_drag(red, cw_high):
    if red < 800:
        return 3.07 * red ** -0.168
    if red < 8000:
        return 1.0
    if red < 10000:
        return 1.2
    return cw_high


def strickler(lu, st, v, y, i):
    """The Strickler coefficient of velocity v, depth y and root of the slope i."""
    cult = lu["cult"]
    k = lu["K"]
    if cult == 1:
        re = v * y * 4000000
        a, b, c = lu["low"] if re < 20000 else lu["high"]
        return re ** c / (a * (100 * lu["RC"]) ** b)
    if cult != 2:
        return k
    d, dx, dy = lu["d"], lu["dx"], lu["dy"]
    lam = 0.0
    if not (d < 0.001 or y < st["minCrop"]):
        cw = stem_drag(v * d * 1e6, lu["cwHigh"])
        if cw * i / v ** 2 > 0.04:
            i = v ** 2 / cw / 25
        anl = 50 * d
        if anl > st["errANL"] and st["iterANL"] > 0:
            last = 0.0
            n = 0
            while n < st["iterANL"]:
                anl = 128.9 * cw * d * (1 + G * anl * i / (0.5 * v ** 2)) ** -2.14
                n += 1
                if abs(anl - last) <= st["errANL"]:
                    break
                last = anl
        anb = 0.24 * anl ** 0.59 * (cw * d) ** 0.41
        xx = (anl / dx) ** -0.48
        yy = (anb / dy) ** 1.1
        fr = v / math.sqrt(G * y)
        ay = dy if 5 * d < dy else 5 * d
        r = ay / (ay - d)
        if r ** 3 * fr > 0.666:
            fr = 2 / (3 * r ** 3)
        fr = max(fr, 0.05)
        q = 0.6
        for _ in range(st["iterANL"]):
            qn = 2 * fr * (q - r) / (q * q - 1)
            stop = abs(q - qn) <= 0.0001
            q = qn
            if stop:
                break
        lam = (4 * y * d / (ay * dx)) * (1.31 * cw * (1.15 * xx + 0.5 * yy) + (2 / fr ** 2) * (1 - q))
    yr = y ** 0.3333
    sq = 78.5272 / (yr * (78.5272 / (yr * k * k) + lam))
    return math.sqrt(sq) if sq > 0 else 0.001


# ----------------------------------------------------------------------------- one cell


def first_loop(lu, st, qmax, width, i, start, fc):
    """Returns (v, y, kst) after the damped passes; None when no pass runs."""
    a = b = start
    out = None
    for _ in range(st["iterV"]):
        a = (a + b) / 2
        y = qmax / a / width * fc
        kst = strickler(lu, st, a, y, i)
        v = kst * y ** P * i
        out = (v, y, kst)
        if abs(b - v) <= st["errV"]:
            break
        a, b = b, v
    return out


def cell(c):
    st = c["st"]
    lu = c["lu"]
    cs = c["cs"]
    h = c["total"]
    dem, dep = c["dem"], c["depth"]
    z = [dem[j] + dep[j] for j in range(9)]
    vel = [0.0] + list(c["guess"])
    q = [0.0] * 9
    last_bound = None
    for i in range(1, 9):
        w = c["share"][i - 1]
        if w <= 0 or h <= 0:
            vel[i] = 0.0
            q[i] = 0.0
            continue
        if vel[i] <= 0:
            vel[i] = 0.1
        length = cs if i % 2 == 1 else cs * 1.4142135
        up = (i + 3) % 8 + 1
        if c["class"] == 2:
            if dem[0] > z[i]:
                s = (dem[0] + dep[0] - z[i]) / length
            else:
                s = (z[up] - z[i]) / (2 * length)
            dh = dem[0] + dep[0] - z[i]
        else:
            s = (dem[0] + dep[0] - z[i]) / length
            dh = dem[0] + dep[0] - dem[i]
        rs = math.sqrt(s) if s > 0 else 0.0
        area = cs * cs * w
        qmax = min(dh * area, h * area) / st["maxSub"]
        last_bound = dh * area / st["maxSub"]
        if c["method"] == 5:
            v = min(h ** P * 10 * rs, length / (20 * st["minSub"]))
            vel[i] = v
            q[i] = v * length * h
            continue
        res = first_loop(lu, st, qmax, length, rs, vel[i], 1.0)
        if res is None:
            vel[i] = 0.0
            q[i] = 0.0
            continue
        v, y, kst = res
        fc = 1.0
        cf = (kst / lu["K"]) ** 1.5
        if not (9815 * y * rs * rs * cf < c["tauCrit"] or st["conc"] <= 1):
            fc = st["conc"]
            v, y, kst = first_loop(lu, st, qmax, length, rs, v, fc)
        if h < y / fc:
            y = fc * h
            kst = strickler(lu, st, v, y, rs)
            v = kst * y ** P * rs
            for _ in range(st["iterV"]):
                old = v
                kst = strickler(lu, st, old, y, rs)
                v = y ** P * kst * rs
                if abs(v - old) <= st["errV"]:
                    break
        if y < 0.0001:
            y = 0.0
            v = 0.0
        vel[i] = v
        q[i] = v * length * y / fc
    q[0] = sum(q[1:])
    if c["method"] != 5 and q[0] > 0:
        lim = min(cs * cs * h / st["maxSub"], last_bound)
        r = lim / q[0]
        if r < 1:
            for i in range(1, 9):
                if q[i] > 0:
                    q[i] *= r
            q[0] = sum(q[1:])
    if c["dominant"] > 0:
        q[0] = q[c["dominant"]]
    return vel[1:], q


# ----------------------------------------------------------------------------- cases

SETTINGS = {"errANL": 0.0001, "iterANL": 50, "errV": 1e-9, "iterV": 200, "minSub": 1.0,
            "maxSub": 600.0, "minCrop": 0.001, "conc": 1.0}


def lu(cult, k, rc=0.0, d=0.0, dx=0.0, dy=0.0, cw=1.0, low=(1, 0, 0), high=(1, 0, 0)):
    return {"cult": cult, "K": k, "RC": rc, "d": d, "dx": dx, "dy": dy, "cwHigh": cw,
            "low": low, "high": high}


GRASS = lu(3, 20.0)
RESIDUE = lu(1, 15.0, rc=0.3, low=(0.5, 0.3, 0.25), high=(0.8, 0.4, 0.2))
MAIZE = lu(2, 40.0, d=0.02, dx=0.3, dy=0.15, cw=1.1)
SPARSE = lu(2, 40.0, d=0.0005, dx=0.3, dy=0.15, cw=1.1)
# Close rows (dy <= 5 d): the wake fills the gap and the Froude number is capped.
DENSE = lu(2, 30.0, d=0.04, dx=0.25, dy=0.1, cw=1.1)

KST_CASES = [
    (GRASS, 0.1, 0.01, 0.2),
    (RESIDUE, 0.15, 0.006, 0.2),    # Re 3600: first coefficients
    (RESIDUE, 0.5, 0.02, 0.2),      # Re 40000: second coefficients
    (MAIZE, 0.02, 0.01, 0.2),       # stem Re 400: cW 3.07 Re^-0.168, slope limited
    (MAIZE, 0.2, 0.03, 0.2),        # stem Re 4000: cW 1.0
    (MAIZE, 0.45, 0.2, 0.2),        # stem Re 9000: cW 1.2
    (MAIZE, 0.8, 0.6, 0.01),        # stem Re 16000: the land use's cW, slope not limited
    (MAIZE, 0.2, 0.0005, 0.2),      # below the smallest crop depth: K
    (SPARSE, 0.2, 0.03, 0.2),       # stems thinner than 1 mm: K
    (DENSE, 0.3, 0.02, 0.2),        # Froude number capped
    (DENSE, 0.01, 0.05, 0.2),       # Froude number raised to 0.05
]


def flat_dem(base, drops):
    """A cell at base with neighbours lower by drops[1..8] (negative: higher)."""
    return [base] + [base - drops[j] for j in range(8)]


def make_cell(method, klass, cs, total, dem, depth, share, dominant, tau, landuse, st, guess):
    return {"method": method, "class": klass, "cs": cs, "total": total, "dem": dem,
            "depth": depth, "share": share, "dominant": dominant, "tauCrit": tau, "lu": landuse,
            "st": st, "guess": guess}


def with_settings(**changes):
    st = dict(SETTINGS)
    st.update(changes)
    return st


ZERO9 = [0.0] * 9
GUESS = [0.0] * 8
NORTH = [1.0, 0, 0, 0, 0, 0, 0, 0]
EAST_DROPS = [0.5, 1.0, 2.5, 1.0, 0.5, 0.0, -0.5, 0.0]  # falling to the east, 50 m cells

CELL_CASES = [
    # Wide shallow flow over grass, one direction, not limited by the water on the cell.
    make_cell(1, 3, 50.0, 0.01, flat_dem(100.0, EAST_DROPS), ZERO9,
              [0, 0, 1.0, 0, 0, 0, 0, 0], 3, 0.9, GRASS, SETTINGS, GUESS),
    # The same with little water and a short longest step: the depth limit acts.
    make_cell(1, 3, 50.0, 0.001, flat_dem(100.0, EAST_DROPS), ZERO9,
              [0, 0, 1.0, 0, 0, 0, 0, 0], 3, 0.9, GRASS, with_settings(maxSub=30.0), GUESS),
    # Concentration factor 2 above a small critical shear stress; then a large one.
    make_cell(1, 3, 50.0, 0.05, flat_dem(100.0, EAST_DROPS), ZERO9,
              [0, 0, 1.0, 0, 0, 0, 0, 0], 3, 0.5, GRASS, with_settings(conc=2.0), GUESS),
    make_cell(1, 3, 50.0, 0.05, flat_dem(100.0, EAST_DROPS), ZERO9,
              [0, 0, 1.0, 0, 0, 0, 0, 0], 3, 50.0, GRASS, with_settings(conc=2.0), GUESS),
    # Concentration and depth limit together.
    make_cell(1, 3, 50.0, 0.004, flat_dem(100.0, EAST_DROPS), ZERO9,
              [0, 0, 1.0, 0, 0, 0, 0, 0], 3, 0.1, GRASS, with_settings(conc=3.0, maxSub=60.0),
              GUESS),
    # Residue cover (cultivation 1) and crops in rows (cultivation 2), three shares of an
    # interior cell falling to the south-east.
    make_cell(1, 2, 25.0, 0.02,
              flat_dem(50.0, [-0.5, 0.0, 0.5, 0.7, 0.5, 0.0, -0.5, -0.7]), ZERO9,
              [0, 0, 0.25, 0.5, 0.25, 0, 0, 0], 4, 0.9, RESIDUE, SETTINGS,
              [0, 0, 0.05, 0.3, 0, 0, 0, 0]),
    # One pass of the velocity iteration from the previous velocities as guesses.
    make_cell(1, 2, 25.0, 0.02,
              flat_dem(50.0, [-0.5, 0.0, 0.5, 0.7, 0.5, 0.0, -0.5, -0.7]), ZERO9,
              [0, 0, 0.25, 0.5, 0.25, 0, 0, 0], 4, 0.9, GRASS, with_settings(iterV=1),
              [0, 0, 0.05, 0.3, 0, 0, 0, 0]),
    make_cell(1, 2, 25.0, 0.03,
              flat_dem(50.0, [-0.5, 0.0, 0.5, 0.7, 0.5, 0.0, -0.5, -0.7]), ZERO9,
              [0, 0, 0.25, 0.5, 0.25, 0, 0, 0], 4, 0.9, MAIZE, with_settings(conc=1.5),
              GUESS),
    # Water surface (method 3): the neighbours' water raises their surface; the last direction
    # (south) has little head, so its bound cuts the total.
    make_cell(3, 2, 20.0, 0.05,
              [10.0, 10.1, 10.0, 9.8, 9.9, 9.98, 10.0, 10.1, 10.2],
              [0.05, 0.01, 0.0, 0.02, 0.01, 0.0, 0.0, 0.0, 0.0],
              [0, 0, 0.5, 0.3, 0.2, 0, 0, 0], 3, 0.9, GRASS, with_settings(maxSub=120.0),
              GUESS),
    # Central difference slope of class 2: the neighbour's water stands above the cell's
    # terrain, but below its water surface.
    make_cell(3, 2, 20.0, 0.05,
              [10.0, 10.1, 10.0, 9.99, 9.9, 10.0, 10.0, 10.1, 10.2],
              [0.05, 0.0, 0.0, 0.03, 0.0, 0.0, 0.0, 0.0, 0.0],
              [0, 0, 0.6, 0.4, 0, 0, 0, 0], 3, 0.9, GRASS, SETTINGS, GUESS),
    # Method 5: the fixed coefficient, capped at L / (20 minSubStep) to the north only.
    make_cell(5, 2, 100.0, 0.1,
              flat_dem(100.0, [10.0, 0, 0, 0, 0, 0, 0, 0]), [0.1] + [0.0] * 8,
              NORTH, 1, 0.9, GRASS, with_settings(minSub=10.0), GUESS),
    make_cell(5, 3, 100.0, 0.1,
              flat_dem(100.0, [0, 1.0, 0, 0, 0, 0, 0, 0]), [0.1] + [0.0] * 8,
              [0, 1.0, 0, 0, 0, 0, 0, 0], 2, 0.9, GRASS, with_settings(minSub=10.0), GUESS),
]


def fmt(x):
    return repr(float(x)) if isinstance(x, float) else str(x)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    lines = [
        "# written by surfacehydraulics.py; see its text for the columns",
    ]
    for landuse, v, y, i in KST_CASES:
        st = SETTINGS
        row = [landuse["cult"], landuse["K"], landuse["RC"], landuse["d"], landuse["dx"],
               landuse["dy"], landuse["cwHigh"], *landuse["low"], *landuse["high"],
               st["errANL"], st["iterANL"], st["minCrop"], v, y, i,
               strickler(landuse, st, v, y, i)]
        lines.append("kst " + " ".join(fmt(x) for x in row))
    for c in CELL_CASES:
        landuse, st = c["lu"], c["st"]
        vel, q = cell(c)
        row = [c["method"], c["class"], c["cs"], c["total"], *c["dem"], *c["depth"],
               *c["share"], c["dominant"], c["tauCrit"], landuse["cult"], landuse["K"],
               landuse["RC"], landuse["d"], landuse["dx"], landuse["dy"], landuse["cwHigh"],
               *landuse["low"], *landuse["high"], st["errANL"], st["iterANL"], st["errV"],
               st["iterV"], st["minSub"], st["maxSub"], st["minCrop"], st["conc"],
               *c["guess"], *vel, *q]
        lines.append("cell " + " ".join(fmt(float(x)) for x in row))
    with open(os.path.join(here, "surfacehydraulics.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
