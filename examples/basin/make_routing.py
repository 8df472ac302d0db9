#!/usr/bin/env python3
"""Derives the routing descriptions of the example's [routing_model] from its terrain.

Reads zones.asc and dem.asc of this folder and the D8 drainage directions of the watershed
analysis (tests/data/basin/flowdir.asc, GRASS coding: 1 north-east, counter-clockwise to 8
east). For every subbasin it finds its outlet (the cell whose downstream neighbour lies in
another subbasin or outside the basin) and the subbasin it drains into, and for every
subbasin that receives water a description "TG" with one channel per point where tributaries
enter ("OL" for one tributary, "SUMTRIB" for several that join there):

- length: the D8 flow path from the tributary's outlet to the outlet of the receiving
  subbasin (100 m per straight step, 141.42 m per diagonal one);
- slope: the drop of the elevation model between the two outlets over that length (at least
  0.001, for the flat valley floors the resampled terrain gives);
- catchment area: the cells draining to the tributaries' outlets (1 cell = 0.01 km2); the area
  of "TG" is that of the receiving subbasin's outlet, as the zone grid gives it;
- width and bank-full depth of the main channel from the catchment area A [km2] by the power
  laws w = 3 A^0.4 m and d = 0.3 A^0.3 m, flood plains 10 times the main channel's width;
  chosen values of the size of small Appalachian streams, not surveyed;
- Strickler roughness 30 (main channel) and 15 (flood plains) m^(1/3)/s; storage constants
  of 1 h (main channel) and 4 h (flood plains).

The descriptions run from upstream to downstream (a subbasin after every subbasin that drains
into it). Run from this folder (python3 make_routing.py); it prints the lines to put into
basin.ctl after the R-square offset line of [routing_model].
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FLOWDIR = os.path.join(HERE, "..", "..", "tests", "data", "basin", "flowdir.asc")
NODATA = -9999.0
# GRASS D8 code -> (row step, column step); rows grow southward.
STEPS = {1: (-1, 1), 2: (-1, 0), 3: (-1, -1), 4: (0, -1), 5: (1, -1), 6: (1, 0), 7: (1, 1),
         8: (0, 1)}


def read_grid(name):
    with open(name) as f:
        header = {}
        for _ in range(6):
            key, value = f.readline().split()
            header[key.lower()] = float(value)
        rows = [[float(x) for x in line.split()] for line in f if line.strip()]
    return header, rows


def main():
    header, zones = read_grid(os.path.join(HERE, "zones.asc"))
    _, dem = read_grid(os.path.join(HERE, "dem.asc"))
    _, flowdir = read_grid(FLOWDIR)
    cell_km2 = header["cellsize"] ** 2 / 1e6
    nrows, ncols = len(zones), len(zones[0])

    def inside(r, c):
        return 0 <= r < nrows and 0 <= c < ncols and zones[r][c] != NODATA

    def downstream(r, c):
        code = int(flowdir[r][c])
        if code not in STEPS:
            return None
        dr, dc = STEPS[code]
        return (r + dr, c + dc) if inside(r + dr, c + dc) else None

    # Cells draining to each cell (the cell itself included), by walking every path down.
    upstream = [[0] * ncols for _ in range(nrows)]
    for r in range(nrows):
        for c in range(ncols):
            at = (r, c) if inside(r, c) else None
            while at:
                upstream[at[0]][at[1]] += 1
                at = downstream(*at)

    area = {}
    outlet = {}
    receiver = {}
    for r in range(nrows):
        for c in range(ncols):
            if not inside(r, c):
                continue
            code = int(zones[r][c])
            area[code] = area.get(code, 0) + 1
            below = downstream(r, c)
            if below is None or int(zones[below[0]][below[1]]) != code:
                if code not in outlet or upstream[r][c] > upstream[outlet[code][0]][outlet[code][1]]:
                    outlet[code] = (r, c)
                    receiver[code] = int(zones[below[0]][below[1]]) if below else 0

    def path_to(start, target_code):
        # Length [m] of the flow path from start to the outlet cell of target_code.
        length, at = 0.0, start
        end = outlet[target_code]
        while at != end:
            nxt = downstream(*at)
            diagonal = nxt[0] != at[0] and nxt[1] != at[1]
            length += header["cellsize"] * (math.sqrt(2.0) if diagonal else 1.0)
            at = nxt
        return length

    order = []

    def visit(code):
        for t in sorted(k for k, v in receiver.items() if v == code):
            visit(t)
        if code not in order:
            order.append(code)

    for code in sorted(k for k, v in receiver.items() if v == 0):
        visit(code)

    for code in order:
        tributaries = sorted(k for k, v in receiver.items() if v == code)
        if not tributaries:
            continue
        r, c = outlet[code]
        print("TG %d (area= %.2f, factor= 1.0)" % (code, upstream[r][c] * cell_km2))
        # Tributaries that enter at the same cell join at the start of one channel (SUMTRIB).
        groups = {}
        for t in tributaries:
            groups.setdefault(downstream(*outlet[t]), []).append(t)
        for start, joined in sorted(groups.items(), key=lambda g: g[1][0]):
            tr, tc = outlet[joined[0]]
            length = path_to(start, code) + header["cellsize"]
            drop = max(dem[outlet[t][0]][outlet[t][1]] for t in joined) - dem[r][c]
            slope = max(drop / length, 0.001)
            a = sum(upstream[outlet[t][0]][outlet[t][1]] for t in joined) * cell_km2
            width = 3.0 * a ** 0.4
            depth = 0.3 * a ** 0.3
            keyword = "OL" if len(joined) == 1 else "SUMTRIB"
            print("%s %s (k_main= 1, k_flood= 4, width_main= %.1f, width_flood= %.0f, "
                  "depth= %.2f, n_main= 30, n_flood= 15, slope= %.4f, length= %.0f, area= %.2f)"
                  % (keyword, "&".join(str(t) for t in joined), width, 10.0 * width, depth,
                     slope, length, a))

if __name__ == "__main__":
    main()
