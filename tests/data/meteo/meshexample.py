#!/usr/bin/env python3
"""Expected daily mean temperatures per subbasin of the example's mesh variant
(examples/basin/mesh.ctl, [temperature]: method 6), computed without the model's code. Writes
meshexample.txt next to this file; run it again after changing make_mesh.py:

    python3 tests/data/meteo/meshexample.py

The mesh nodes of examples/basin/mesh_temperature.dat form a regular mesh turned by 20 degrees
(make_mesh.py). Every cell of the watershed, at the point where the model places it for the
interpolation (its lower-left corner: the coordinate grids CoordX and CoordY of the set-up), is
taken into the mesh's own axes, placed in its mesh cell, and given the textbook bilinear value
of the four nodes around it (on the mesh cell's unit square) of the sea-level field, plus that
of the lapse-rate file (mesh_lapse.dat) times the cell's elevation (dem.asc). The subbasin's value is the mean of its
cells (zones.asc). One line per day: year month day, then the subbasins 66 to 82.
"""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "..", "examples", "basin")
DAYS = 3
ANGLE = 20.0  # [deg]: make_mesh.py's turn
NODES = 7


def grid(name):
    with open(os.path.join(EXAMPLE, name)) as f:
        head = {}
        for _ in range(6):
            key, value = f.readline().split()
            head[key.lower()] = float(value)
        return head, [[float(v) for v in line.split()] for line in f if line.strip()]


def mesh(name):
    with open(os.path.join(EXAMPLE, name)) as f:
        lines = [line.split() for line in f]
    x = [float(v) for v in lines[2][4:]]
    y = [float(v) for v in lines[3][4:]]
    days = [[float(v) for v in line[4:]] for line in lines[4:4 + DAYS]]
    dates = [line[:3] for line in lines[4:4 + DAYS]]
    return x, y, days, dates


def main():
    head, zones = grid("zones.asc")
    _, dem = grid("dem.asc")
    x, y, days, dates = mesh("mesh_temperature.dat")
    _, _, lapse, _ = mesh("mesh_lapse.dat")
    a = math.radians(ANGLE)
    # The nodes' coordinates along the mesh's rows (u) and columns (v), south-west node first.
    u = [px * math.cos(a) + py * math.sin(a) for px, py in zip(x, y)]
    v = [-px * math.sin(a) + py * math.cos(a) for px, py in zip(x, y)]
    du = (u[NODES - 1] - u[0]) / (NODES - 1)
    dv = (v[NODES * (NODES - 1)] - v[0]) / (NODES - 1)
    sums = {}
    for r, row in enumerate(zones):
        for c, zone in enumerate(row):
            if zone == head["nodata_value"]:
                continue
            cx = head["xllcorner"] + c * head["cellsize"]
            cy = head["yllcorner"] + (len(zones) - r - 1) * head["cellsize"]
            cu = cx * math.cos(a) + cy * math.sin(a)
            cv = -cx * math.sin(a) + cy * math.cos(a)
            i = int((cu - u[0]) // du)
            j = int((cv - v[0]) // dv)
            s = (cu - u[0]) / du - i
            t = (cv - v[0]) / dv - j
            corners = [(j * NODES + i, (1 - s) * (1 - t)), (j * NODES + i + 1, s * (1 - t)),
                       ((j + 1) * NODES + i, (1 - s) * t), ((j + 1) * NODES + i + 1, s * t)]
            values = [sum(w * day[k] for k, w in corners) +
                      sum(w * rate[k] for k, w in corners) * dem[r][c]
                      for day, rate in zip(days, lapse)]
            entry = sums.setdefault(int(zone), [0, [0.0] * DAYS])
            entry[0] += 1
            entry[1] = [p + q for p, q in zip(entry[1], values)]
    with open(os.path.join(HERE, "meshexample.txt"), "w") as f:
        for d, date in enumerate(dates):
            means = ["%.6f" % (sums[z][1][d] / sums[z][0]) for z in sorted(sums)]
            f.write(" ".join(date + means) + "\n")


if __name__ == "__main__":
    main()
