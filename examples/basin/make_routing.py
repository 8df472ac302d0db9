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
- catchment area: the cells of the zone grid in the tributaries and in every subbasin that
  drains into them (1 cell = 0.01 km2); the area of "TG" is that of the receiving subbasin, the
  sum the routing checks against the zone grid;
- width and bank-full depth of the main channel from the catchment area A [km2] by the power
  laws w = 3 A^0.4 m and d = 0.3 A^0.3 m, flood plains 10 times the main channel's width;
  chosen values of the size of small Appalachian streams, not surveyed;
- Strickler roughness 30 (main channel) and 15 (flood plains) m^(1/3)/s; storage constants
  of 1 h (main channel) and 4 h (flood plains).

The descriptions run from upstream to downstream (a subbasin after every subbasin that drains
into it). It prints the lines to put after the R-square offset line of [routing_model]:

  python3 make_routing.py                     this folder, with the analysis's directions
  python3 make_routing.py FOLDER [FLOWDIR]    zones.asc and dem.asc of FOLDER, with FLOWDIR

Without a FLOWDIR for another folder (the whole-model benchmark's region, bench/region, has
none) the directions come from its elevation model by a priority flood from the cells at the
edge of the zone grid: cells are taken lowest (pits filled) first, and each drains to the
neighbour it was reached from, so every path ends at the edge and none runs in a circle.
"""
import heapq
import math
import os
import sys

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


def channel_width(area_km2):
    # Width of the main channel [m] from its catchment area [km2].
    return 3.0 * area_km2 ** 0.4


def channel_depth(area_km2):
    # Bank-full depth of the main channel [m] from its catchment area [km2].
    return 0.3 * area_km2 ** 0.3


def downstream_of(zones, flowdir):
    # The function giving the D8 neighbour a cell drains to, None at the edge of the zone grid.
    nrows, ncols = len(zones), len(zones[0])

    def inside(r, c):
        return 0 <= r < nrows and 0 <= c < ncols and zones[r][c] != NODATA

    def downstream(r, c):
        code = int(flowdir[r][c])
        if code not in STEPS:
            return None
        dr, dc = STEPS[code]
        return (r + dr, c + dc) if inside(r + dr, c + dc) else None

    return downstream


def upstream_cells(zones, flowdir):
    # Cells draining to each cell of the zone grid (the cell itself included), by walking every
    # path down; 0 outside.
    nrows, ncols = len(zones), len(zones[0])
    downstream = downstream_of(zones, flowdir)
    upstream = [[0] * ncols for _ in range(nrows)]
    for r in range(nrows):
        for c in range(ncols):
            at = (r, c) if zones[r][c] != NODATA else None
            while at:
                upstream[at[0]][at[1]] += 1
                at = downstream(*at)
    return upstream


def flood_directions(zones, dem):
    # D8 codes (STEPS) of a priority flood over the zone grid's cells; 0 at the edge cells.
    return priority_flood(zones, dem)[0]


def priority_flood(zones, dem):
    # A priority flood over the zone grid's cells from its edge: the D8 codes (STEPS, 0 at the
    # edge cells) and the filled surface, the elevation with every pit filled to its spill
    # level (nodata outside).
    nrows, ncols = len(zones), len(zones[0])

    def inside(r, c):
        return 0 <= r < nrows and 0 <= c < ncols and zones[r][c] != NODATA

    toward = {step: code for code, step in STEPS.items()}
    flowdir = [[0] * ncols for _ in range(nrows)]
    filled = [[NODATA] * ncols for _ in range(nrows)]
    reached = [[False] * ncols for _ in range(nrows)]
    queue = []
    for r in range(nrows):
        for c in range(ncols):
            if inside(r, c) and not all(inside(r + dr, c + dc) for dr, dc in STEPS.values()):
                reached[r][c] = True
                filled[r][c] = dem[r][c]
                heapq.heappush(queue, (dem[r][c], len(queue), r, c))
    count = len(queue)
    while queue:
        level, _, r, c = heapq.heappop(queue)
        for dr, dc in STEPS.values():
            nr, nc = r + dr, c + dc
            if inside(nr, nc) and not reached[nr][nc]:
                reached[nr][nc] = True
                flowdir[nr][nc] = toward[(-dr, -dc)]
                filled[nr][nc] = max(dem[nr][nc], level)
                count += 1
                heapq.heappush(queue, (filled[nr][nc], count, nr, nc))
    return flowdir, filled


def main():
    if len(sys.argv) > 3:
        sys.exit("usage: make_routing.py [FOLDER [FLOWDIR]]")
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    header, zones = read_grid(os.path.join(folder, "zones.asc"))
    _, dem = read_grid(os.path.join(folder, "dem.asc"))
    if len(sys.argv) > 2:
        _, flowdir = read_grid(sys.argv[2])
    elif os.path.samefile(folder, HERE):
        _, flowdir = read_grid(FLOWDIR)
    else:
        flowdir = flood_directions(zones, dem)
    cell_km2 = header["cellsize"] ** 2 / 1e6
    nrows, ncols = len(zones), len(zones[0])

    def inside(r, c):
        return 0 <= r < nrows and 0 <= c < ncols and zones[r][c] != NODATA

    downstream = downstream_of(zones, flowdir)
    upstream = upstream_cells(zones, flowdir)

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

    def catchment(code):
        # Cells of the zone grid in code and every subbasin that drains into it.
        return area[code] + sum(catchment(k) for k, v in receiver.items() if v == code)

    order = []

    def visit(code, below):
        if code in below:
            sys.exit("subbasins drain in a circle: %s" % " -> ".join(map(str, below + [code])))
        for t in sorted(k for k, v in receiver.items() if v == code):
            visit(t, below + [code])
        if code not in order:
            order.append(code)

    for code in sorted(k for k, v in receiver.items() if v == 0):
        visit(code, [])
    if len(order) != len(receiver):
        sys.exit("subbasins drain in a circle: %s"
                 % " ".join(str(k) for k in sorted(receiver) if k not in order))

    for code in order:
        tributaries = sorted(k for k, v in receiver.items() if v == code)
        if not tributaries:
            continue
        r, c = outlet[code]
        print("TG %d (area= %.2f, factor= 1.0)" % (code, catchment(code) * cell_km2))
        # Tributaries that enter at the same cell join at the start of one channel (SUMTRIB).
        groups = {}
        for t in tributaries:
            groups.setdefault(downstream(*outlet[t]), []).append(t)
        for start, joined in sorted(groups.items(), key=lambda g: g[1][0]):
            tr, tc = outlet[joined[0]]
            length = path_to(start, code) + header["cellsize"]
            drop = max(dem[outlet[t][0]][outlet[t][1]] for t in joined) - dem[r][c]
            slope = max(drop / length, 0.001)
            a = sum(catchment(t) for t in joined) * cell_km2
            width = channel_width(a)
            depth = channel_depth(a)
            keyword = "OL" if len(joined) == 1 else "SUMTRIB"
            print("%s %s (k_main= 1, k_flood= 4, width_main= %.1f, width_flood= %.0f, "
                  "depth= %.2f, n_main= 30, n_flood= 15, slope= %.4f, length= %.0f, area= %.2f)"
                  % (keyword, "&".join(str(t) for t in joined), width, 10.0 * width, depth,
                     slope, length, a))

if __name__ == "__main__":
    main()
