#!/usr/bin/env python3
"""Makes a basin of about N cells from the whole-model benchmark's region (bench/region).

The region (311 x 328 cells of 100 m, 85,771 of them in the 47 subbasins) is resampled to
finer cells over the same extent: the cell size becomes 100 m / sqrt(N / 85,771), rounded so
that a whole number of cells spans the region's width. Elevation is interpolated bilinearly
between the centres of the region's cells (only between cells that hold data); the codes and
sizes of the other grids (subbasins, land use, soils, the river grids) take the value of the
region's cell that holds the new cell's centre. Every subbasin and every river keeps its
place, and the subbasins' areas change only by the cells cut at their borders.

The control file is bench/wholemodel/region.ctl with its modules, stations and parameters,
for the first ten days of its year, and the routing's catchment areas counted anew from the
new zone grid (a subbasin's own cells plus those of all that drain into it, as the routing
checks them). MpiSpeedFactor.dat holds 1, so that every process of the distributed program
gets an equal share of the cells and the runs compare alike.

  python3 bench/bigbasin/make.py FOLDER CELLS [DAYS]    e.g. /work/tmp/big1e7 1e7

DAYS (default 10) shortens or lengthens the run: one day shows the memory of set-up and of a
step at a tenth of the time.

FOLDER gets the grids (ESRI ASCII, about 5 bytes a cell and grid: some 350 MB for 1e7 cells),
region.ctl, the example's station files and MpiSpeedFactor.dat; run.sh runs the programs in
it. Standard library only.
"""
import math
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
REGION = os.path.join(ROOT, "bench", "region")
CONTROL = os.path.join(ROOT, "bench", "wholemodel", "region.ctl")
STATIONS = os.path.join(ROOT, "examples", "basin")
NODATA = -9999.0
# Grids taken by the cell that holds the new centre, and how their values are written.
NEAREST = ("zones.asc", "landuse.asc", "soils.asc", "river_links.asc", "river_depth.asc",
           "river_width.asc")

# The example's reader of ESRI ASCII grids.
sys.path.insert(0, STATIONS)
from make_maps import read_grid as read_example_grid  # noqa: E402


def read_grid(name):
    header, rows = read_example_grid(name)
    ncols, nrows = int(header["ncols"]), int(header["nrows"])
    if len(rows) != nrows or any(len(r) != ncols for r in rows):
        sys.exit(f"{name}: {len(rows)} rows, expected {nrows} of {ncols} values")
    return header, rows


def text(value):
    # Codes print as integers, sizes with the region's two decimals, elevation with three.
    if value == NODATA:
        return "-9999"
    if value == int(value):
        return str(int(value))
    return f"{value:.3f}".rstrip("0")


def geometry(header, cells, valid):
    """New ncols, nrows and cell size for about `cells` cells of data."""
    factor = math.sqrt(cells / valid)
    ncols = max(1, round(header["ncols"] * factor))
    size = header["ncols"] * header["cellsize"] / ncols
    nrows = max(1, round(header["nrows"] * header["cellsize"] / size))
    return ncols, nrows, size


def write_header(f, ncols, nrows, header, size):
    f.write(f"ncols {ncols}\nnrows {nrows}\nxllcorner {header['xllcorner']:.6f}\n"
            f"yllcorner {header['yllcorner']:.6f}\ncellsize {size:.12g}\nNODATA_value -9999\n")


def source_index(k, size, source_size, count):
    # The region's cell (0-based) that holds the centre of new cell k.
    return min(count - 1, int((k + 0.5) * size / source_size))


def write_nearest(name, out, ncols, nrows, size):
    header, rows = read_grid(os.path.join(REGION, name))
    src = header["cellsize"]
    columns = [source_index(c, size, src, len(rows[0])) for c in range(ncols)]
    # Rows of the new grid repeat the region's rows: one text per region row.
    made = {}
    counts = {}
    with open(os.path.join(out, name), "w") as f:
        write_header(f, ncols, nrows, header, size)
        for r in range(nrows):
            i = source_index(r, size, src, len(rows))
            if i not in made:
                values = [rows[i][j] for j in columns]
                made[i] = (" ".join(text(v) for v in values) + "\n", values)
            line, values = made[i]
            f.write(line)
            if name == "zones.asc":
                for v in values:
                    if v != NODATA:
                        counts[int(v)] = counts.get(int(v), 0) + 1
    return counts


def bilinear_weights(k, size, source_size, count):
    # Centre of new cell k in the region's cell units, between centres a and a + 1.
    x = (k + 0.5) * size / source_size - 0.5
    a = math.floor(x)
    t = x - a
    return max(0, min(count - 1, a)), max(0, min(count - 1, a + 1)), t


def write_elevation(out, ncols, nrows, size):
    header, rows = read_grid(os.path.join(REGION, "dem.asc"))
    src = header["cellsize"]
    ny, nx = len(rows), len(rows[0])
    columns = [bilinear_weights(c, size, src, nx) for c in range(ncols)]
    nearest = [source_index(c, size, src, nx) for c in range(ncols)]
    with open(os.path.join(out, "dem.asc"), "w") as f:
        write_header(f, ncols, nrows, header, size)
        for r in range(nrows):
            i0, i1, u = bilinear_weights(r, size, src, ny)
            top, bottom = rows[i0], rows[i1]
            centre = rows[source_index(r, size, src, ny)]
            parts = []
            for c in range(ncols):
                if centre[nearest[c]] == NODATA:
                    parts.append("-9999")
                    continue
                j0, j1, t = columns[c]
                total = weight = 0.0
                for v, w in ((top[j0], (1 - u) * (1 - t)), (top[j1], (1 - u) * t),
                             (bottom[j0], u * (1 - t)), (bottom[j1], u * t)):
                    if v != NODATA:
                        total += v * w
                        weight += w
                parts.append(f"{total / weight:.3f}" if weight > 0 else "-9999")
            f.write(" ".join(parts) + "\n")


def catchments(lines, own):
    """Catchment area [cells] of every subbasin that the routing lines name.

    A TG line's subbasin drains the channels listed after it (OL one subbasin, SUMTRIB several
    joined by '&'); its catchment is its own cells and the catchments of those subbasins."""
    inflows = {}
    current = None
    for line in lines:
        m = re.match(r"(TG|OL|SUMTRIB) ([0-9&]+) ", line)
        if not m:
            continue
        codes = [int(c) for c in m.group(2).split("&")]
        if m.group(1) == "TG":
            current = codes[0]
            inflows.setdefault(current, [])
        else:
            inflows[current].extend(codes)
    done = {}

    def area(code):
        if code not in done:
            done[code] = own.get(code, 0) + sum(area(c) for c in inflows.get(code, []))
        return done[code]

    return area


def write_control(out, own, size, days):
    with open(CONTROL) as f:
        lines = f.read().split("\n")
    area = catchments(lines, own)
    km2 = size * size / 1e6
    result = []
    for line in lines:
        line = re.sub(r"^\$set \$endmonth = .*", "$set $endmonth = 1", line)
        line = re.sub(r"^\$set \$endday = .*", f"$set $endday = {days}", line)
        m = re.match(r"(TG|OL|SUMTRIB) ([0-9&]+) ", line)
        if m:
            cells = sum(area(int(c)) for c in m.group(2).split("&"))
            line = re.sub(r"area= [0-9.]+", f"area= {cells * km2:.4f}", line)
        result.append(line)
    head = (f"# Made by bench/bigbasin/make.py from bench/wholemodel/region.ctl: the region at "
            f"{size:.6g} m cells, {sum(own.values())} cells, the first {days} days.\n")
    with open(os.path.join(out, "region.ctl"), "w") as f:
        f.write(head + "\n".join(result))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    out, cells = sys.argv[1], int(float(sys.argv[2]))
    days = int(sys.argv[3]) if len(sys.argv) == 4 else 10
    if not 1 <= days <= 31:
        sys.exit("DAYS: 1 to 31, the days of January")
    os.makedirs(out, exist_ok=True)
    header, zones = read_grid(os.path.join(REGION, "zones.asc"))
    valid = sum(1 for row in zones for v in row if v != NODATA)
    ncols, nrows, size = geometry(header, cells, valid)
    own = {}
    for name in NEAREST:
        counts = write_nearest(name, out, ncols, nrows, size)
        if name == "zones.asc":
            own = counts
    write_elevation(out, ncols, nrows, size)
    write_control(out, own, size, days)
    for name in os.listdir(STATIONS):
        if name.endswith(".dat"):
            shutil.copy(os.path.join(STATIONS, name), out)
    with open(os.path.join(out, "MpiSpeedFactor.dat"), "w") as f:
        f.write("1\n")
    os.makedirs(os.path.join(out, "out"), exist_ok=True)
    print(f"{out}: {ncols} x {nrows} cells of {size:.6g} m, {sum(own.values())} in the zones")


if __name__ == "__main__":
    main()
