#!/usr/bin/env python3
"""Writes glacier_scaling.txt: glacier volumes and areas by volume-area scaling, computed here
from the published relation, independently of the model's code.

Volume-area scaling (Chen and Ohmura 1990; Bahr, Meier and Peckham 1997): V = c A^gamma with
V in 10^6 m3 and A in km2, c = 28.5, gamma = 1.36. Volumes below 0.0543 count as 0.0543 when
an area is taken from them, areas below 0.01 km2 count as 0.01 when a volume is taken from them
(0.0543 is c 0.01^gamma to three digits).

Lines "scale": kind (area or volume), the value given, the volume and area it leads to.

Lines "year": glacier, year, mass balance b of the year [mm water equivalent over the glacier],
volume and area after the year. A year changes the volume by the water equivalent turned into
ice (density ratio 0.85) over the glacier's area of the year before:
  dV = b / 0.85 / 1000 [m of ice] x A [km2] x 1e6 [m2/km2] / 1e6 [10^6 m3]
and the new area is the one of the new volume. Year 0 is the start: the area of the glacier's
cells, its volume from that area.
"""

C = 28.5
GAMMA = 1.36
MIN_VOLUME = 0.0543
MIN_AREA = 0.01


def volume_from_area(a):
    return C * max(a, MIN_AREA) ** GAMMA


def area_from_volume(v):
    return (max(v, MIN_VOLUME) / C) ** (1.0 / GAMMA)


# The two glaciers of the test grid (cell size 100 m: one full cell is 0.01 km2):
#   glacier 3: 20 full cells and 4 cells of 0.5 -> 0.22 km2, losing;
#   glacier 7: 9 full cells and 3 cells of 0.6 -> 0.108 km2, gaining.
GLACIERS = {3: (0.22, [-1500.0, -800.0, -2500.0]), 7: (0.108, [900.0, 1200.0, 600.0])}


def main():
    out = []
    for a in (0.004, 0.01, 0.05, 0.22, 1.0, 12.5):
        out.append("scale area %.17g %.17g %.17g" % (a, volume_from_area(a),
                                                   area_from_volume(volume_from_area(a))))
    for v in (0.0, 0.02, 0.0543, 0.1, 2.0, 500.0):
        out.append("scale volume %.17g %.17g %.17g" % (v, max(v, MIN_VOLUME),
                                                     area_from_volume(v)))
    for gid, (a0, balances) in GLACIERS.items():
        v = max(volume_from_area(a0), MIN_VOLUME)
        a = area_from_volume(v)
        out.append("year %d 0 0 %.17g %.17g" % (gid, v, a))
        for year, b in enumerate(balances, start=1):
            v = max(v + b / 0.85 / 1000.0 * a * 1e6 / 1e6, MIN_VOLUME)
            a = area_from_volume(v)
            out.append("year %d %d %.17g %.17g %.17g" % (gid, year, b, v, a))
    with open("glacier_scaling.txt", "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
