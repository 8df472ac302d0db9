#!/usr/bin/env python3
"""Derives the example's land-use and soil maps from its terrain.

The basin has no surveyed land-use or soil map, so both are made from the elevation model by
simple rules that follow the pattern of the Ridge-and-Valley country the terrain comes from:
farmed valley floors, forested slopes and ridges, silty alluvium in the valleys, clayey soils
of the limestone and shale slopes, and sandy soils on the sandstone ridges. Run from any
folder (python3 examples/basin/make_maps.py from the repository root), it rewrites the
landuse.asc and soils.asc beside this script. Given a folder (python3 make_maps.py FOLDER), it
makes the same maps from that folder's dem.asc and zones.asc and writes them there (the
whole-model benchmark's region, bench/region, is made so).
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NODATA = -9999.0


def read_grid(name):
    with open(name) as f:
        header = {}
        for _ in range(6):
            key, value = f.readline().split()
            header[key.lower()] = float(value)
        values = [float(v) for v in f.read().split()]
    ncols, nrows = int(header["ncols"]), int(header["nrows"])
    rows = [values[r * ncols:(r + 1) * ncols] for r in range(nrows)]
    return header, rows


def write_grid(name, header, rows, value_format="%d"):
    # Values by value_format; nodata always as -9999.
    with open(name, "w") as f:
        f.write("ncols %d\nnrows %d\nxllcorner %.17g\nyllcorner %.17g\ncellsize %.17g\n"
                "NODATA_value -9999\n" % (header["ncols"], header["nrows"], header["xllcorner"],
                                          header["yllcorner"], header["cellsize"]))
        for row in rows:
            f.write(" ".join("-9999" if v == NODATA else value_format % v for v in row) + "\n")


def slope_degrees(dem, r, c, size):
    """Slope from the central differences of the four direct neighbours (own value at edges)."""
    def z(rr, cc):
        if 0 <= rr < len(dem) and 0 <= cc < len(dem[0]) and dem[rr][cc] != NODATA:
            return dem[rr][cc]
        return dem[r][c]
    dzdx = (z(r, c + 1) - z(r, c - 1)) / (2 * size)
    dzdy = (z(r - 1, c) - z(r + 1, c)) / (2 * size)
    return math.degrees(math.atan(math.hypot(dzdx, dzdy)))


def main():
    if len(sys.argv) > 2:
        sys.exit("usage: make_maps.py [FOLDER]")
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    header, dem = read_grid(os.path.join(folder, "dem.asc"))
    _, zones = read_grid(os.path.join(folder, "zones.asc"))
    size = header["cellsize"]
    cells = sorted(v for row, zrow in zip(dem, zones) for v, z in zip(row, zrow) if z != NODATA)
    low = cells[int(0.30 * len(cells))]    # valley floors: the lowest 30 % of the basin
    high = cells[int(0.75 * len(cells))]   # ridges: the highest 25 %
    landuse, soils = [], []
    for r, (row, zrow) in enumerate(zip(dem, zones)):
        lrow, srow = [], []
        for c, (z, zone) in enumerate(zip(row, zrow)):
            if zone == NODATA:
                lrow.append(NODATA)
                srow.append(NODATA)
                continue
            slope = slope_degrees(dem, r, c, size)
            # 1 deciduous forest, 2 pasture, 3 cropland (maize)
            if z <= low and slope < 4.0:
                lrow.append(3)
            elif z <= low and slope < 8.0:
                lrow.append(2)
            else:
                lrow.append(1)
            # 1 silt loam (alluvium), 2 clay loam (limestone and shale slopes), 3 sandy loam
            # (sandstone ridges)
            if z <= low and slope < 8.0:
                srow.append(1)
            elif z >= high:
                srow.append(3)
            else:
                srow.append(2)
        landuse.append(lrow)
        soils.append(srow)
    write_grid(os.path.join(folder, "landuse.asc"), header, landuse)
    write_grid(os.path.join(folder, "soils.asc"), header, soils)


if __name__ == "__main__":
    main()
