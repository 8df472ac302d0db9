#!/usr/bin/env python3
"""Writes dem_filled.asc, the elevation of the example's surface-routing variant (surface.ctl):
the watershed's elevation (dem.asc) with its depressions filled,
so that the water the surface routing moves over the terrain reaches a river or a lake from
every cell.

The resampled 100 m terrain holds 184 cells, off the streams, with no lower neighbour in the
basin: pits of the resampling and of the valley floors, and the sinkholes of the karst. Over
the terrain (flow-path method 1 of [SurfaceRoutingModel]) a pit keeps every drop that runs into
it; the model's runoff concentration never saw them, as it takes the direct runoff of every
cell to its subbasin's outlet. A priority flood (Planchon and Darboux 2001, A fast, simple and
versatile algorithm to fill the depressions of digital elevation models, Catena 46, 159-176;
Barnes et al. 2014, Computers & Geosciences 62, 117-127) from the cells where the surface
routing hands its water on (the stream cells of river_depth.asc and river_width.asc, and the
lake cells of lake_codes.asc, whose ponds take it) raises every cell to at least 0.01 m above
the cell it drains to, the resolution of the file, so that no flat is left either. It raises
397 of the 15,066 cells, by 2.58 m on average and at most 16.13 m; the streams, lakes, stations
and the control point keep their elevation.

    python3 fill_dem.py     writes dem_filled.asc of this folder
"""
import heapq
import os

from make_maps import write_grid
from make_routing import NODATA, STEPS, read_grid

HERE = os.path.dirname(os.path.abspath(__file__))
RISE = 0.01  # [m] a cell above the one it drains to


def fill(zones, dem, outlets):
    """dem with every cell of the zones raised to RISE above its lowest path to an outlet."""
    nrows, ncols = len(zones), len(zones[0])
    filled = [row[:] for row in dem]
    reached = [[False] * ncols for _ in range(nrows)]
    queue = []
    for r, c in outlets:
        reached[r][c] = True
        queue.append((dem[r][c], r, c))
    heapq.heapify(queue)
    while queue:
        level, r, c = heapq.heappop(queue)
        for dr, dc in STEPS.values():
            nr, nc = r + dr, c + dc
            if 0 <= nr < nrows and 0 <= nc < ncols and zones[nr][nc] != NODATA and \
                    not reached[nr][nc]:
                reached[nr][nc] = True
                filled[nr][nc] = max(dem[nr][nc], round(level + RISE, 2))
                heapq.heappush(queue, (filled[nr][nc], nr, nc))
    return filled


def main():
    header, zones = read_grid(os.path.join(HERE, "zones.asc"))
    _, dem = read_grid(os.path.join(HERE, "dem.asc"))
    _, depth = read_grid(os.path.join(HERE, "river_depth.asc"))
    _, width = read_grid(os.path.join(HERE, "river_width.asc"))
    _, lakes = read_grid(os.path.join(HERE, "lake_codes.asc"))
    outlets = [(r, c) for r in range(len(zones)) for c in range(len(zones[0]))
               if zones[r][c] != NODATA and
               ((depth[r][c] > 0 and width[r][c] > 0) or lakes[r][c] != NODATA)]
    filled = fill(zones, dem, outlets)
    raised = [filled[r][c] - dem[r][c] for r in range(len(zones)) for c in range(len(zones[0]))
              if zones[r][c] != NODATA and filled[r][c] > dem[r][c]]
    write_grid(os.path.join(HERE, "dem_filled.asc"), header, filled, "%.2f")
    print("raised %d cells, by %.2f m on average, at most %.2f m" %
          (len(raised), sum(raised) / max(1, len(raised)), max(raised, default=0.0)))


if __name__ == "__main__":
    main()
