#!/usr/bin/env python3
"""Writes mesh.ctl and the station-mesh files of the example: its temperatures taken from a
mesh of virtual stations, as gridded forcing from a climate model or a reanalysis arrives.

The example has no gridded forcing of its own, so this script makes one from the two station
records: a mesh of 7 x 7 nodes 6 km apart, turned by 20 degrees against the map's north (as the
rotated grids of climate models lie over a map), covering the watershed with a margin. Each
node holds, per day, the sea-level temperature of the two stations (their value plus 0.0065
deg C per m of their altitude), weighted by the inverse square of the node's distance to each:
a smooth field at sea level, as a model's field reduced from its own orography. A second file,
the same mesh, holds the lapse rate, -0.0065 deg C per m, at every node and day. Methods 6 and
8 add the second file's value times the cell's elevation to the first's, so the cells get the
field at their own height.

mesh.ctl is basin.ctl with three sections changed:

- [temperature] (the daily mean): method 6, bilinear between the four nodes around each cell,
  from mesh_temperature.dat and mesh_lapse.dat;
- [temperature_max] and [temperature_min]: method 8, bicubic splines through the mesh, from
  mesh_temperature_max.dat, mesh_temperature_min.dat and mesh_lapse.dat.

The model finds the mesh's orientation and spacing from the nodes; the slope and ratio of the
sections are not used by these methods.

    python3 make_mesh.py     writes mesh.ctl and mesh_*.dat of this folder
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

NODES = 7  # per row and per column
SPACING = 6000.0  # [m]
ANGLE = 20.0  # [deg], counter-clockwise from the map's east
CENTRE = (749900.0, 4056450.0)  # the watershed's centre [m]
LAPSE = -0.0065  # [deg C per m]
MISSING = -9999.0

# Station file of the example -> mesh file and the section that takes it, with its method.
INPUTS = [
    ("temperature.dat", "mesh_temperature.dat", "temperature", 6),
    ("temperature_max.dat", "mesh_temperature_max.dat", "temperature_max", 8),
    ("temperature_min.dat", "mesh_temperature_min.dat", "temperature_min", 8),
]
LAPSE_FILE = "mesh_lapse.dat"


def nodes():
    """The nodes row by row from the south-west, before turning on a square about CENTRE."""
    a = math.radians(ANGLE)
    half = (NODES - 1) / 2.0
    out = []
    for j in range(NODES):
        for i in range(NODES):
            dx, dy = (i - half) * SPACING, (j - half) * SPACING
            out.append((round(CENTRE[0] + dx * math.cos(a) - dy * math.sin(a), 1),
                        round(CENTRE[1] + dx * math.sin(a) + dy * math.cos(a), 1)))
    return out


def read_stations(path):
    with open(path) as f:
        lines = [line.split() for line in f]
    altitude = [float(v) for v in lines[1][4:]]
    x = [float(v) for v in lines[2][4:]]
    y = [float(v) for v in lines[3][4:]]
    rows = [(line[:4], [float(v) for v in line[4:]]) for line in lines[4:] if line]
    return altitude, x, y, rows


def header(title, points):
    n = len(points)
    names = " ".join("node_%d" % (k + 1) for k in range(n))
    return ["YY MM DD HH %s   %s" % (names, title),
            "YY MM DD HH " + " ".join(["0.0"] * n),
            "YY MM DD HH " + " ".join("%.1f" % p[0] for p in points),
            "YY MM DD HH " + " ".join("%.1f" % p[1] for p in points)]


def mesh_file(source, points):
    altitude, x, y, rows = read_stations(os.path.join(HERE, source))
    weights = [[1.0 / ((px - sx) ** 2 + (py - sy) ** 2) for sx, sy in zip(x, y)]
               for px, py in points]
    out = header("sea-level field from %s on a turned mesh (make_mesh.py)" % source, points)
    for date, values in rows:
        sea = [v - LAPSE * z if v > -99 else None for v, z in zip(values, altitude)]
        cells = []
        for w in weights:
            pairs = [(wk, s) for wk, s in zip(w, sea) if s is not None]
            if not pairs:
                cells.append("%.0f" % MISSING)
                continue
            cells.append("%.2f" % (sum(wk * s for wk, s in pairs) / sum(wk for wk, _ in pairs)))
        out.append(" ".join(date + cells))
    return out, [date for date, _ in rows]


def section(control, name, method, files):
    """The section [name] of control with its method and station files replaced."""
    start = control.index("[%s]\n" % name)
    end = control.index("\n[", start)
    lines = control[start:end].split("\n")
    kind = "bilinear in the mesh" if method == 6 else "splines through the mesh"
    lines[1] = "%-19s method %d: %s, plus the second file x the elevation" % (
        method, method, kind)
    lines[2:4] = ["%-19s station mesh: the sea-level field [deg C]" % files[0],
                  "%-19s station mesh: the lapse rate [deg C per m]" % files[1],
                  "none                regression file (used by methods 2 and 3 only)"]
    return control[:start] + "\n".join(lines) + control[end:]


def main():
    points = nodes()
    dates = None
    for source, target, _, _ in INPUTS:
        lines, dates = mesh_file(source, points)
        with open(os.path.join(HERE, target), "w") as f:
            f.write("\n".join(lines) + "\n")
    lapse = header("lapse rate [deg C per m] at every node (make_mesh.py)", points)
    lapse += [" ".join(date + ["%g" % LAPSE] * len(points)) for date in dates]
    with open(os.path.join(HERE, LAPSE_FILE), "w") as f:
        f.write("\n".join(lapse) + "\n")

    with open(os.path.join(HERE, "basin.ctl")) as f:
        control = f.read()
    for _, target, name, method in INPUTS:
        control = section(control, name, method, (target, LAPSE_FILE))
    with open(os.path.join(HERE, "mesh.ctl"), "w") as f:
        f.write(control)


if __name__ == "__main__":
    main()
