#!/usr/bin/env python3
"""Writes the river grids of the whole-model benchmark's region from its terrain.

The region has no stream cells of a watershed analysis (the example basin's come from
tests/data/basin/streams.asc), so they are derived as the example's were drawn: a stream cell
is a cell of the zone grid with at least STREAM_CELLS upstream cells (itself included), the
threshold of the analysis that drew the example's streams, whose 385 stream cells all have 797
or more. The drainage directions are those make_routing.py derives for the region (a priority
flood from the edge of the zone grid over dem.asc), so the rivers follow the same paths as the
region's routing descriptions. Written beside this script, nodata -9999 off the streams:

river_links.asc
    The subbasin code (zones.asc) of every stream cell: the routing subbasin whose channel the
    cell belongs to.
river_depth.asc, river_width.asc
    Bank-full depth and width [m] of the channel from the cell's catchment area A [km2] by the
    power laws of make_routing.py's channels, d = 0.3 A^0.3 and w = 3 A^0.4, as the example's
    make_lake.py writes them.

Run it from any folder (python3 bench/region/make_rivers.py); it prints the count of stream
cells.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples", "basin"))

from make_maps import write_grid  # noqa: E402
from make_routing import (NODATA, channel_depth, channel_width, flood_directions,  # noqa: E402
                          read_grid, upstream_cells)

STREAM_CELLS = 800


def main():
    header, zones = read_grid(os.path.join(HERE, "zones.asc"))
    _, dem = read_grid(os.path.join(HERE, "dem.asc"))
    upstream = upstream_cells(zones, flood_directions(zones, dem))
    cell_km2 = header["cellsize"] ** 2 / 1e6
    nrows, ncols = len(zones), len(zones[0])
    links = [[NODATA] * ncols for _ in range(nrows)]
    depths = [[NODATA] * ncols for _ in range(nrows)]
    widths = [[NODATA] * ncols for _ in range(nrows)]
    count = 0
    for r in range(nrows):
        for c in range(ncols):
            if zones[r][c] == NODATA or upstream[r][c] < STREAM_CELLS:
                continue
            area = upstream[r][c] * cell_km2
            links[r][c] = zones[r][c]
            depths[r][c] = channel_depth(area)
            widths[r][c] = channel_width(area)
            count += 1
    write_grid(os.path.join(HERE, "river_links.asc"), header, links)
    write_grid(os.path.join(HERE, "river_depth.asc"), header, depths, "%.2f")
    write_grid(os.path.join(HERE, "river_width.asc"), header, widths, "%.2f")
    print("stream cells: %d of %d" % (count, sum(1 for row in zones for v in row if v != NODATA)))


if __name__ == "__main__":
    main()
