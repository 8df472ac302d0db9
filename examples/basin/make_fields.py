#!/usr/bin/env python3
"""Writes fields.ctl and irrigation_codes.asc: the example with its maize fields tilled,
crusting under the rain and irrigated, from basin.ctl.

The variant is the example as basin.ctl sets it up, with three changes:

- The maize (land use 3, 1752 cells, all on the silt loam of the valleys) is ploughed on
  25 April and harrowed for the seedbed on 15 May (SoilTillage, days 115 and 135 of the year),
  and the stubble of the last crop covers 30 % of the ground over the winter, 5 % from the
  ploughing until the new crop closes its rows (SR_ResidCovrg, at the entry's sample days).
- [SiltingUpModel] switched on: the raindrops seal the bare soil of the tilled fields, so that
  the sealed surface takes in less and less of the rain of an event, and what it cannot take
  runs off as direct runoff. Method 2: the built-in law with its parameters given here. The
  model's steps are days, so the rain intensity it sees is the day's mean (a 24 mm day is
  1 mm/h); the capacities are set for that: the freshly tilled soil takes 4 mm/h (96 mm a
  day), the sealed one 0.5 mm/h (12 mm a day, I_inf = B * Dg^C * sand%^D with the silt loam's
  grain sizes), and the soil seals about four times as fast as the built-in factor E says, so
  that a few rainy days seal it. Rain pauses of three days or more end an event.
- [irrigation] switched on with [irrigation_table]: the maize of subbasins 66 and 68 (the main
  valley below the dam lake) takes river water (and the dam lake's, which the routing offers
  first) by a fixed schedule, 25 mm a week from 15 June, six times, through the silking and
  grain filling; the maize of 70 to 82 pumps from the aquifer on demand, whenever the water
  in its root zone falls below the content at 3.45 m suction (field capacity) and up to the
  content at 2 m, each day by what the root zone then lacks (irrigation_codes.asc: code 2
  river, code 1 aquifer, nodata elsewhere). The soil model writes the amounts (IRRIG grid) at
  the end of the run and their sums per year.

[standard_grids] lists irrigation_codes.asc and the silting-up module's surface storage
(SurfStorSiltingUp, which it needs: 0 at the start; without the surface routing no water stays
on the surface from one step to the next).

    python3 make_fields.py     writes fields.ctl and irrigation_codes.asc of this folder
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

RIVER_SUBBASINS = {"66", "68"}
MAIZE = "3"

SILTING_OFF = "[SiltingUpModel]\n0       flow control parameter\n1440    time interval [min]\n"
SILTING = """[SiltingUpModel]
1       flow control parameter
1440    time interval [min]
2       method: the built-in law with the parameters A to H below
silting_disposition.tab 2001  name of the statistics for silting disposition SDISP 
silting_runoff.tab      2001  name of the statistics for direct runoff from silting up model (QDSU) 
silting_disposition     name of the silting-up-disposition-grid, 
3                       Writegrid for silting-up-disposition-grid, (3: at the end, for a run that continues)
rain_pause              name of the RAINPAUSE-grid, 
3                       Writegrid for RAINPAUSE-grid, 
kinetic_energy          name of the EKIN-grid, 
3                       Writegrid for EKIN-grid, 
tillage_time            name of the TSBB-grid, 
3                       Writegrid for TSBB-grid, 
silting_runoff          name of the QDSU-grid, 
20                      Writegrid for QDSU-grid, (20: the sum of every year)
66 82                   zone codes: the first value holds for every subbasin up to 82
3  3                    minimum rain pause [days] that ends an event
0                       read control parameter for storage grids for 
4.0     parameter A for method 2 (I_0) 
0.9     parameter B for method 2 (I_inf) 
0.52    parameter C for method 2 (I_inf) 
-0.64   parameter D for method 2 (I_inf) 
0.05    parameter E for method 2 (C_v) 
-1.03   parameter F for method 2 (C_v) 
0.7     parameter G for method 2 (C_v) 
-0.19   parameter H for method 2 (C_v) 
"""

IRRIGATION_OFF = ("[irrigation]\n0       flow control parameter (0: no irrigation)\n"
                  "1440    time interval [min]\n")
IRRIGATION = """[irrigation]
1       flow control parameter (1: irrigation by the rules of [irrigation_table])
1440    time interval [min]
irrigation_aquifer.tab 2001   Name des GWSTANDstatfiles fuer : water pumped from the aquifer [mm per day]
irrigation_river.tab   2001   Name des GWSTANDstatfiles fuer : water taken from the river [mm per day]
# Irrigation rules: code name method origin (1 aquifer, 2 river), the suctions [m] at which
# irrigation by soil water (method 3) starts and up to which it fills the root zone, and for a
# schedule (method 2) its rule.
[irrigation_table]
2
1 maize_from_aquifer 3 1 3.45 2.0
2 maize_from_river   2 2 3.45 2.0 starting from 06 15 with 25 mm 6 times every 7 days
"""

MAIZE_HEAD = "3 maize { method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;\n"
MAIZE_TILLAGE = ("  SoilTillage = 115 135;\n"
                 "  SR_ResidCovrg = 0.3   0.05  0.05  0.05  0.05  0.3   0.3;\n")
IRRIG_GRID = "irrigation             file of the IRRIG grid\n0                      its write code\n"
IRRIG_GRID_ON = ("irrigation             file of the IRRIG grid\n"
                 "23                     its write code (23: at the end, and the sum of every "
                 "year)\n")
CODES_LINE = "irrigation_codes.asc  irrigation_codes  0\n"
# The silting-up module's surface storage: without the surface routing it holds no water
# between steps, so it starts at 0 and is not read again.
STORAGE_LINE = "surface_storage   SurfStorSiltingUp  0   readcode = 0   defaultValue = 0\n"


def replaced(text, old, new):
    if old not in text:
        sys.exit("make_fields.py: basin.ctl holds no %r" % old.strip())
    return text.replace(old, new, 1)


def fields_control(text):
    """basin.ctl's text with silting-up and irrigation on."""
    text = replaced(text, SILTING_OFF, SILTING)
    text = replaced(text, IRRIGATION_OFF, IRRIGATION)
    text = replaced(text, MAIZE_HEAD, MAIZE_HEAD + MAIZE_TILLAGE)
    text = replaced(text, IRRIG_GRID, IRRIG_GRID_ON)
    head = "[standard_grids]\n"
    at = text.index(head) + len(head)
    end = text.index("\n", at)
    count = int(text[at:end].split()[0])
    text = text[:at] + str(count + 2) + text[end:]
    anchor = text.index("\n", text.index("kolmation.asc", at)) + 1
    return text[:anchor] + CODES_LINE + STORAGE_LINE + text[anchor:]


def read_grid(name):
    with open(os.path.join(HERE, name)) as f:
        lines = f.read().splitlines()
    return lines[:6], [line.split() for line in lines[6:]]


def irrigation_codes():
    header, landuse = read_grid("landuse.asc")
    _, zones = read_grid("zones.asc")
    rows = []
    for use_row, zone_row in zip(landuse, zones):
        rows.append(" ".join(("2" if zone in RIVER_SUBBASINS else "1") if use == MAIZE else "-9999"
                             for use, zone in zip(use_row, zone_row)))
    return "\n".join(header + rows) + "\n"


def main():
    with open(os.path.join(HERE, "basin.ctl")) as f:
        text = f.read()
    with open(os.path.join(HERE, "fields.ctl"), "w") as f:
        f.write(fields_control(text))
    with open(os.path.join(HERE, "irrigation_codes.asc"), "w") as f:
        f.write(irrigation_codes())


if __name__ == "__main__":
    main()
