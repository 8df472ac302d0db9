#!/usr/bin/env python3
"""Writes surface.ctl, the example with the surface routing on, from basin.ctl.

The variant is the example as basin.ctl sets it up, with three changes:

- [SurfaceRoutingModel] switched on: the water the soil cannot take (its direct runoff) flows
  from cell to cell down the water surface (method 3: the terrain plus the water on it, spread
  over the three directions around its aspect), with Manning-Strickler velocities over the land
  use's roughness (the land-use table's SR_ values: the defaults, a Strickler value of 10),
  until it reaches a river cell (river_depth and river_width above 0) or a lake, whose ponds
  take it; what stays on the surface soaks in at the next sub-step. It replaces the soil
  model's flow-time zones. Routing steps of one hour (the shortest) to two (the longest): a cell
  passes on at most its water of two hours, so that steps of at most half that keep the
  explicit scheme from rocking water between neighbours.
- [elevation_model] dem_filled.asc: the elevation with its depressions filled (fill_dem.py),
  so that the water reaches a river or a lake from every cell.
- [standard_grids] lists the water on the surface, SurfStorSiltingUp (surface_storage), which
  starts at 0 and is written at the end of the run for a run that continues it, as is the
  velocity stack (surface_velocity), the first guesses of the velocity iterations.

    python3 make_surface.py     writes surface.ctl of this folder
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

SECTION = """[SurfaceRoutingModel]
1       flow control parameter
1440    time interval [min]
3       method for flowpath-calculation: down the water surface, three directions around its aspect
surface_direct_runoff.tab 2001  name of the statistics for direct runoff from surface routing (QDSR) [mm per day]
surface_interflow.tab     2001  name of the statistics for interflow from surface routing (QISR)
surface_baseflow.tab      2001  name of the statistics for baseflow from surface routing (QBSR)
surface_total_runoff.tab  2001  name of the statistics for total runoff from surface routing (QGSR)
surface_velocity          name of the surface-routing-velocity-stack,
3                         Writegrid for surface-routing-velocity-stack, (3: at the end, for a run that continues)
surface_fluxes            name of the surface-routing-fluxes-stack, (not written)
0                         Writegrid for surface-routing-fluxes-stack,
0.001   maximum iteration error for A_NL [m] in
20      maximum iteration steps for A_NL in
0.0001  maximum iteration error [m/s] for velocity in
20      maximum iteration steps for velocity in
3600    minimum sub time step [s] in
7200    maximum sub time step [s] in
0.01    minimum flow depth to take into account the roughness of the crops [m] in
1       Concentration factor [1/1] in (1: no rills)
0       read control parameter for storage grids for
surface_storage.tab 2001
storage.ftz   name of the storage content file (the soil model's: the block follows its block)
"""
OFF = "[SurfaceRoutingModel]\n0       flow control parameter\n1440    time interval [min]\n"
STORAGE_LINE = ("surface_storage   SurfStorSiltingUp  0   readcode = 0   defaultValue = 0   "
                "writecode = 3\n")


def replaced(text, old, new):
    if old not in text:
        sys.exit("make_surface.py: basin.ctl holds no %r" % old.strip())
    return text.replace(old, new, 1)


def surface_control(text):
    """basin.ctl's text with the surface routing on."""
    text = replaced(text, OFF, SECTION)
    text = replaced(text, "[elevation_model]\ndem.asc\n", "[elevation_model]\ndem_filled.asc\n")
    head = "[standard_grids]\n"
    at = text.index(head) + len(head)
    end = text.index("\n", at)
    count = int(text[at:end].split()[0])
    text = text[:at] + str(count + 1) + text[end:]
    anchor = text.index("\n", text.index("kolmation.asc", at)) + 1
    return text[:anchor] + STORAGE_LINE + text[anchor:]


def main():
    with open(os.path.join(HERE, "basin.ctl")) as f:
        text = f.read()
    with open(os.path.join(HERE, "surface.ctl"), "w") as f:
        f.write(surface_control(text))


if __name__ == "__main__":
    main()
