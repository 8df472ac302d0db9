#!/usr/bin/env python3
"""Writes the example's lake, ponding and river-link grids from its terrain.

Reads dem.asc and zones.asc of this folder, the stream cells and the D8 drainage directions of
the watershed analysis (tests/data/basin/streams.asc and flowdir.asc, see the README there),
and writes beside this script:

lake_codes.asc
    Two lakes, each code the code of the reservoir element "SP" of its subbasin's routing
    description, nodata elsewhere.
    Code DAM_CODE, the dam lake of subbasin DAM_SUBBASIN: the cells of that subbasin that a dam
    at its outlet (its cell of the largest catchment) floods up to its crest, that is every cell
    connected to the outlet cell (8 neighbours) through cells of the subbasin below the crest.
    The crest is the lowest whole metre at which the lake holds at least RULE_VOLUME, the
    volume of the highest row of the reservoir's rule table in basin.ctl. A ridge crosses the
    river 400 m above 68's outlet at 330.47 m: below it the dam floods only the gorge (17 cells,
    1.5 million m3 at 330 m); just above it the valley behind (about 15 million m3 at 330.48 m).
    So the crest is 331 m, 183 cells holding 15.98 million m3, and the rule table's highest row
    names that volume rather than 12 million.
    Code LAKE_CODE, a natural lake: a hollow of the valley floor, not a drawn shape. The terrain
    is filled from the edge of the watershed (the priority flood of make_routing.py), and every
    connected group of cells of one subbasin where the filled surface lies above the terrain is
    a hollow that holds water up to its spill level. The lake is the hollow of subbasin
    SUBBASIN that lies on its main river (it holds a stream cell whose catchment is at least
    half that of the subbasin's outlet), has MIN_CELLS to MAX_CELLS cells (a few dozen) and lies
    nearest the subbasin's outlet along the flow path. In subbasin 66 that is the hollow right
    below the mouth of subbasin 68's river: 21 cells, up to 3.3 m deep below its spill level of
    308.31 m. Cells of the same hollow in other subbasins are left out, so that the lake belongs
    to one routing subbasin. Its full level lies FLOOD_RISE above the spill level, so that its
    level-volume table covers the water that stands above the sill while it flows out.
max_ponding_storage.asc
    The depth [m] that the soil model lets stand on a cell: on a lake cell the lake's full level
    (the dam's crest, the natural lake's spill level plus FLOOD_RISE) less the cell's elevation,
    so that every cell of a lake shares one full level, as the routing's level-volume table
    needs; 0 on every other cell of the watershed (no ponds there), nodata outside it.
river_links.asc
    The subbasin code (zones.asc) of every stream cell, nodata elsewhere: the routing subbasin
    whose channel a stream cell exchanges water with.
river_depth.asc, river_width.asc
    Bank-full depth and width [m] of the channel in every stream cell, from the cell's
    catchment area A [km2] (its upstream cells by the drainage directions, itself included,
    0.01 km2 each) by the power laws of make_routing.py's channels, d = 0.3 A^0.3 and
    w = 3 A^0.4 (chosen values of the size of small Appalachian streams, not surveyed); nodata
    elsewhere.
kolmation.asc
    Leakage coefficient of the river bed, KOLMATION [1/s] in every stream cell, nodata
    elsewhere. It is the hydraulic conductivity of the clogged layer at the bottom of the bed
    over its thickness: about 1e-6 m/s for the silty sand of these valley floors over a layer
    of 1 m, in the middle of the 1e-7 to 1e-5 1/s reported for the beds of small streams; not
    surveyed. With a 10 m wide channel (about 20 km2) and a head difference of 1 m, a gaining
    cell of 100 m takes 1e-6 x 10 / 100 m/s = 8.6 mm a day over its area from the aquifer,
    and a losing one gives the aquifer 1e-6 x 10 x 100 m3/s = 1 l/s, small beside the
    channel's flow.

Run it from any folder (python3 examples/basin/make_lake.py); it prints the lakes' cells,
levels, depths and volumes, and the rows of the natural lake's release rule: no release below
its spill level, above it the flow over a broad-crested weir as wide as the river there,
Q = WEIR_COEFFICIENT x WEIR_WIDTH x h^1.5 [m3/s] at the height h [m] above the sill
(1.7 m^0.5/s, the coefficient of a broad-crested weir in SI units), at the volumes of the
heights WEIR_HEIGHTS.
"""
import os
import sys

from make_maps import write_grid
from make_routing import (NODATA, STEPS, channel_depth, channel_width, downstream_of,
                          priority_flood, read_grid, upstream_cells)

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "tests", "data", "basin")
SUBBASIN = 66     # the routing subbasin that holds the lake
LAKE_CODE = 2     # its reservoir code
MIN_CELLS = 20    # a few dozen cells
MAX_CELLS = 80
KOLMATION = 1e-6  # [1/s]
FLOOD_RISE = 1.0  # [m] the natural lake's full level above its spill level
DAM_SUBBASIN = 68  # the routing subbasin whose outlet the dam closes
DAM_CODE = 1       # its reservoir code
RULE_VOLUME = 12e6  # [m3] the dam lake holds at least this much at its crest
WEIR_COEFFICIENT = 1.7  # [m^0.5/s]
WEIR_WIDTH = 20.0       # [m] about the river's width at 66 (width_main of make_routing.py)
WEIR_HEIGHTS = (0.1, 0.25, 0.5, 1.0)  # [m] above the sill


def hollows(zones, dem, filled, code):
    # The connected groups (8 neighbours) of cells of subbasin code whose filled surface lies
    # above the terrain.
    nrows, ncols = len(zones), len(zones[0])

    def wet(r, c):
        return (0 <= r < nrows and 0 <= c < ncols and zones[r][c] == code
                and filled[r][c] > dem[r][c])

    seen = set()
    groups = []
    for r in range(nrows):
        for c in range(ncols):
            if not wet(r, c) or (r, c) in seen:
                continue
            seen.add((r, c))
            group, stack = [], [(r, c)]
            while stack:
                cell = stack.pop()
                group.append(cell)
                for dr, dc in STEPS.values():
                    nb = (cell[0] + dr, cell[1] + dc)
                    if wet(*nb) and nb not in seen:
                        seen.add(nb)
                        stack.append(nb)
            groups.append(sorted(group))
    return groups


def outlet_of(zones, upstream, code):
    # The subbasin's cell of the largest catchment.
    cells = [(r, c) for r in range(len(zones)) for c in range(len(zones[0])) if zones[r][c] == code]
    return max(cells, key=lambda rc: upstream[rc[0]][rc[1]])


def flooded(zones, dem, start, level):
    # The cells of start's subbasin connected to start (8 neighbours) through cells of that
    # subbasin whose elevation lies below level.
    nrows, ncols = len(zones), len(zones[0])
    code = zones[start[0]][start[1]]
    seen, stack = {start}, [start]
    while stack:
        r, c = stack.pop()
        for dr, dc in STEPS.values():
            nb = (r + dr, c + dc)
            if (0 <= nb[0] < nrows and 0 <= nb[1] < ncols and nb not in seen
                    and zones[nb[0]][nb[1]] == code and dem[nb[0]][nb[1]] < level):
                seen.add(nb)
                stack.append(nb)
    return sorted(seen)


def volume_below(dem, cells, level, cell_m2):
    return sum(max(0.0, level - dem[r][c]) for r, c in cells) * cell_m2


def dam_lake(zones, dem, upstream, cell_m2):
    # The lowest whole-metre crest at which the dam at the subbasin's outlet holds RULE_VOLUME.
    outlet = outlet_of(zones, upstream, DAM_SUBBASIN)
    crest = float(int(dem[outlet[0]][outlet[1]]) + 1)
    while True:
        cells = flooded(zones, dem, outlet, crest)
        if volume_below(dem, cells, crest, cell_m2) >= RULE_VOLUME:
            return crest, cells
        crest += 1.0


def main():
    header, zones = read_grid(os.path.join(HERE, "zones.asc"))
    _, dem = read_grid(os.path.join(HERE, "dem.asc"))
    _, streams = read_grid(os.path.join(DATA, "streams.asc"))
    _, flowdir = read_grid(os.path.join(DATA, "flowdir.asc"))
    nrows, ncols = len(zones), len(zones[0])
    cell_m2 = header["cellsize"] ** 2
    cell_km2 = cell_m2 / 1e6
    downstream = downstream_of(zones, flowdir)
    upstream = upstream_cells(zones, flowdir)
    filled = priority_flood(zones, dem)[1]

    def stream(r, c):
        return streams[r][c] != NODATA and zones[r][c] != NODATA

    outlet = outlet_of(zones, upstream, SUBBASIN)
    main_river = upstream[outlet[0]][outlet[1]] / 2.0

    def steps_to_outlet(cell):
        steps = 0
        while cell and cell != outlet:
            cell = downstream(*cell)
            steps += 1
        return steps if cell else None

    candidates = []
    for group in hollows(zones, dem, filled, SUBBASIN):
        river = [rc for rc in group if stream(*rc) and upstream[rc[0]][rc[1]] >= main_river]
        if not river or not MIN_CELLS <= len(group) <= MAX_CELLS:
            continue
        distance = min(steps_to_outlet(rc) for rc in river)
        candidates.append((distance, group))
    if not candidates:
        sys.exit("no hollow of %d to %d cells on the main river of subbasin %d"
                 % (MIN_CELLS, MAX_CELLS, SUBBASIN))
    lake = min(candidates)[1]
    spill = max(filled[r][c] for r, c in lake)
    depth = max(filled[r][c] - dem[r][c] for r, c in lake)
    volume = sum(filled[r][c] - dem[r][c] for r, c in lake) * cell_m2

    full = spill + FLOOD_RISE
    crest, dam = dam_lake(zones, dem, upstream, cell_m2)

    lake_codes = [[NODATA] * ncols for _ in range(nrows)]
    ponding = [[NODATA if zones[r][c] == NODATA else 0.0 for c in range(ncols)]
               for r in range(nrows)]
    for code, level, cells in ((DAM_CODE, crest, dam), (LAKE_CODE, full, lake)):
        for r, c in cells:
            lake_codes[r][c] = code
            ponding[r][c] = level - dem[r][c]
    links = [[NODATA] * ncols for _ in range(nrows)]
    widths = [[NODATA] * ncols for _ in range(nrows)]
    depths = [[NODATA] * ncols for _ in range(nrows)]
    kolmation = [[NODATA] * ncols for _ in range(nrows)]
    for r in range(nrows):
        for c in range(ncols):
            if not stream(r, c):
                continue
            area = upstream[r][c] * cell_km2
            links[r][c] = zones[r][c]
            widths[r][c] = channel_width(area)
            depths[r][c] = channel_depth(area)
            kolmation[r][c] = KOLMATION
    write_grid(os.path.join(HERE, "lake_codes.asc"), header, lake_codes)
    write_grid(os.path.join(HERE, "max_ponding_storage.asc"), header, ponding, "%.2f")
    write_grid(os.path.join(HERE, "river_links.asc"), header, links)
    write_grid(os.path.join(HERE, "river_depth.asc"), header, depths, "%.2f")
    write_grid(os.path.join(HERE, "river_width.asc"), header, widths, "%.2f")
    write_grid(os.path.join(HERE, "kolmation.asc"), header, kolmation, "%g")
    print("lake %d in subbasin %d: %d cells (%.2f km2), %d of them stream cells; spill level "
          "%.2f m, %.2f m deep, %.0f m3 below the spill level"
          % (LAKE_CODE, SUBBASIN, len(lake), len(lake) * cell_km2,
             sum(1 for rc in lake if stream(*rc)), spill, depth, volume))
    print("lake %d in subbasin %d: %d cells (%.2f km2) below the dam's crest of %.2f m, up to "
          "%.2f m deep, %.0f m3 at the crest"
          % (DAM_CODE, DAM_SUBBASIN, len(dam), len(dam) * cell_km2, crest,
             max(crest - dem[r][c] for r, c in dam), volume_below(dem, dam, crest, cell_m2)))
    print("lake %d: full level %.2f m, %.0f m3; its release rule (volume [m3], release [m3/s]):"
          % (LAKE_CODE, full, volume_below(dem, lake, full, cell_m2)))
    print("%.0f 0" % volume)
    for h in WEIR_HEIGHTS:
        print("%.0f %.2f" % (volume_below(dem, lake, spill + h, cell_m2),
                             WEIR_COEFFICIENT * WEIR_WIDTH * h ** 1.5))
    print("stream cells: %d" % sum(1 for r in range(nrows) for c in range(ncols) if stream(r, c)))


if __name__ == "__main__":
    main()
