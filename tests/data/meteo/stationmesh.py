#!/usr/bin/env python3
"""Expected values of the station-mesh geometry, computed from the rules of the mesh methods
without the model's code. Writes stationmesh.txt next to this file; run it again after
changing a case:

    python3 tests/data/meteo/stationmesh.py

Each mesh is a regular mesh of stations turned by an angle and shaken by a fixed small offset
per station, so that neighbour distances are not all equal. Line kinds:

    station  mesh x y xr yr v       a station (plain and turned coordinates, value), in order
    orientation mesh slope ratio    the mesh's slope [degrees] and b/a
    spacing  mesh H V               average horizontal and vertical spacing [m]
    cell     mesh x y UR UL LL LR has value
                                    a turned cell centre, its corner stations (0: none) and
                                    the bilinear value (has 0: the inverse-distance fallback,
                                    value 0)

mesh is the number of the mesh in MESHES, from 0.
"""

import math
import os

PI = 3.14159265359  # the model's digits of pi for directions


def mesh(columns, rows, dx, dy, angle_deg, shake, x0=3000.0, y0=2000.0):
    """Stations row by row from the north-west, turned by angle_deg about (x0, y0); each moved
    by a fixed offset of at most shake [m]."""
    t = math.radians(angle_deg)
    stations = []
    k = 0
    for r in range(rows):
        for c in range(columns):
            k += 1
            u = c * dx + shake * math.sin(7.3 * k)
            w = (rows - 1 - r) * dy + shake * math.cos(3.1 * k)
            x = x0 + u * math.cos(t) - w * math.sin(t)
            y = y0 + u * math.sin(t) + w * math.cos(t)
            stations.append((x, y))
    return stations


def turn(points, angle_deg, x0, y0):
    """Coordinates in the frame of axes turned by angle_deg about (x0, y0)."""
    t = math.radians(angle_deg)
    out = []
    for x, y in points:
        ddx, ddy = x - x0, y - y0
        out.append((x0 + ddx * math.cos(t) + ddy * math.sin(t),
                    y0 - ddx * math.sin(t) + ddy * math.cos(t)))
    return out


def orientation(points):
    n = len(points)
    nb = [None] * n
    for i in range(n):
        chosen = None
        cand = None
        for j in range(n):
            if j == i:
                continue
            d2 = (points[j][0] - points[i][0]) ** 2 + (points[j][1] - points[i][1]) ** 2
            if chosen is not None and not d2 < chosen[1]:
                continue
            if nb[j] == i:
                cand = (j, d2)
            else:
                chosen = (j, d2)
        if cand is not None and (chosen is None or chosen[1] > 1.01 * cand[1]):
            chosen = cand
        nb[i] = chosen[0] if chosen else None
    angles = []
    for i in range(n):
        if nb[i] is None:
            angles.append(None)
            continue
        a = math.atan2(points[nb[i]][1] - points[i][1], points[nb[i]][0] - points[i][0])
        if a > PI / 2:
            a -= PI
        elif a < -PI / 2:
            a += PI
        angles.append(a * 180.0 / PI)
    classes = [None if a is None else int(math.fmod(a + 365.0, 360.0) / 10.0) % 18
               for a in angles]
    counts = [classes.count(k) for k in range(18)]
    k = counts.index(max(counts))
    total, used = 0.0, 0
    for a, c in zip(angles, classes):
        if c != k:
            continue
        b = math.fmod(a + 360.0, 180.0)
        if k == 0:
            if b > 5:
                b -= 180.0
            elif b < -5:
                b += 180.0
        if 10 * k - 5 <= b <= 10 * k + 5:
            total += b
            used += 1
    if used == 0:
        return 0.0, 1.0
    theta = total / used
    if theta > 45:
        theta -= 90.0
    if abs(theta) > 0.001:
        return theta, 0.995
    return 0.0, 1.0


def spacing(turned):
    hs, vs = [], []
    for i, (xi, yi) in enumerate(turned):
        h = v = None
        for j, (xj, yj) in enumerate(turned):
            if j == i:
                continue
            ddx, ddy = xj - xi, yj - yi
            d = math.hypot(ddx, ddy)
            if abs(ddy) > abs(ddx) and ddy > 0:
                v = d if v is None else min(v, d)
            elif abs(ddy) <= abs(ddx) and ddx > 0:
                h = d if h is None else min(h, d)
        if h is not None:
            hs.append(h)
        if v is not None:
            vs.append(v)
    return (sum(hs) / len(hs) if hs else -9999.0, sum(vs) / len(vs) if vs else -9999.0)


def corners(turned, x, y, h, v, t=0.25):
    """Station numbers 1..n of the corners UR, UL, LL, LR around (x, y)."""
    def box(frm, lo_x, hi_x, lo_y, hi_y):
        if frm == 0:
            return 0
        fx, fy = turned[frm - 1]
        for s, (sx, sy) in enumerate(turned, start=1):
            if fx + lo_x < sx < fx + hi_x and fy + lo_y < sy < fy + hi_y:
                return s
        return 0

    def left(s):
        return box(s, -(1 + t) * h, -(1 - t) * h, -t * v, t * v)

    def right(s):
        return box(s, (1 - t) * h, (1 + t) * h, -t * v, t * v)

    def below(s):
        return box(s, -t * h, t * h, -(1 + t) * v, -(1 - t) * v)

    def above(s):
        return box(s, -t * h, t * h, (1 - t) * v, (1 + t) * v)

    near = min(range(len(turned)), key=lambda s: math.hypot(turned[s][0] - x, turned[s][1] - y))
    near += 1
    ddx, ddy = turned[near - 1][0] - x, turned[near - 1][1] - y
    if ddx > 0 and ddy > 0:
        ur = near
        ul = left(ur)
        ll = below(ul)
        lr = below(ur)
    elif ddx > 0:
        lr = near
        ll = left(lr)
        ul = above(ll)
        ur = above(lr)
    elif ddy <= 0:
        ll = near
        ul = above(ll)
        ur = right(ul)
        lr = right(ll)
    else:
        ul = near
        ll = below(ul)
        lr = right(ll)
        ur = right(ul)
    return ur, ul, ll, lr


def bilinear(turned, values, c, x, y):
    ur, ul, ll, lr = c
    if 0 in c:
        return None
    p = lambda s: turned[s - 1]
    u = (x - p(ul)[0]) / (p(ur)[0] - p(ul)[0])
    w = (y - p(ul)[1]) / (p(ll)[1] - p(ul)[1])
    val = lambda s: values[s - 1]
    return ((1 - u) * (1 - w) * val(ul) + u * (1 - w) * val(ur) + (1 - u) * w * val(ll)
            + u * w * val(lr))


# name, columns, rows, dx, dy, angle [degrees], shake [m]
MESHES = [
    ("turned20", 5, 4, 1000.0, 800.0, 20.0, 30.0),
    ("turned60", 4, 4, 900.0, 1000.0, 60.0, 25.0),
    ("turnedminus40", 6, 3, 1200.0, 1000.0, -40.0, 40.0),
    ("shakenflat", 5, 5, 1000.0, 1000.0, 0.0, 20.0),
]

# Cell centres as offsets in mesh steps from the north-west corner of the stations' bounds in
# the turned frame (steps of H east, steps of V south); outside the mesh too.
CELL_STEPS = [(0.3, 0.4), (1.7, 1.2), (2.5, 0.5), (-0.4, 0.6), (0.5, -0.3), (3.9, 2.2),
              (1.05, 0.95)]


def main():
    lines = ["# written by stationmesh.py; see its docstring for the line kinds"]
    for m, (name, cols, rows, dx, dy, angle, shake) in enumerate(MESHES):
        lines.append(f"# mesh {m}: {name}")
        plain = mesh(cols, rows, dx, dy, angle, shake)
        theta, ratio = orientation(plain)
        # The turned frame of the estimated slope, about the lower left corner of a grid.
        turned = turn(plain, theta, 0.0, 0.0)
        values = [10.0 + 3.0 * math.sin(0.9 * k) + 0.002 * k * k for k in range(len(plain))]
        for (x, y), (xr, yr), v in zip(plain, turned, values):
            lines.append(f"station {m} {x!r} {y!r} {xr!r} {yr!r} {v!r}")
        lines.append(f"orientation {m} {theta!r} {ratio!r}")
        h, v = spacing(turned)
        lines.append(f"spacing {m} {h!r} {v!r}")
        nw = (min(p[0] for p in turned), max(p[1] for p in turned))
        for cs, rs in CELL_STEPS:
            x = nw[0] + cs * h
            y = nw[1] - rs * v
            c = corners(turned, x, y, h, v)
            value = bilinear(turned, values, c, x, y)
            has = 0 if value is None else 1
            lines.append(f"cell {m} {x!r} {y!r} {c[0]} {c[1]} {c[2]} {c[3]} {has} "
                         f"{0.0 if value is None else value!r}")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stationmesh.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
