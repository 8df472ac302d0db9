#!/usr/bin/env python3
"""Writes tracer.ctl and rain_tracer.asc: the example with a tracer that marks the rain of one
subbasin, from basin.ctl and zones.asc.

The variant is the example as basin.ctl sets it up, with two changes:

- [substance_transport] defines one tracer, "Rain78": conservative (it does not decay) and
  evaporating (it leaves with the evaporated water at the water's concentration, so that
  evaporation does not concentrate it), no maximum concentration (max_conc = 0), and none of it
  in the soil or the groundwater at the start (soilini = 0, gwini = 0). Its tables go to the output
  folder (path = ./ within it; "rai" and the module's first five letters: out/raisnow_.tab,
  out/raiunsat.tab, out/rairouti.tab, ...); its storages are written at the end of the run
  (gridcode = 3), for a run that continues it.
- [standard_grids] lists the rain's concentration, "concflux_tracer_1_input": 1 on the cells of
  subbasin 78, the north-western headwater, and 0 elsewhere (rain_tracer.asc). Every drop of rain
  that falls on 78 carries one unit of the tracer per mm; the concentration of the tracer in any
  water of the basin is then the share of that water that fell on 78 since the start: at the
  outlet, a breakthrough curve of the headwater's rain.

    python3 make_tracer.py     writes tracer.ctl and rain_tracer.asc of this folder
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

SUBBASIN = "78"
OFF = "[substance_transport]\n0       number of tracers\n"
ON = ("[substance_transport]\n1       number of tracers\n"
      "Rain78 non_radioactive evaporating min_conc = 0 max_conc = 0 kg/kg soilini = 0 "
      "gwini = 0 statcode = 2001 gridcode = 3 path = ./ statext = tab gridext = asc\n")
GRID_LINE = "rain_tracer.asc   concflux_tracer_1_input  0\n"


def replaced(text, old, new):
    if old not in text:
        sys.exit("make_tracer.py: basin.ctl holds no %r" % old.strip())
    return text.replace(old, new, 1)


def tracer_control(text):
    """basin.ctl's text with the tracer on."""
    text = replaced(text, OFF, ON)
    head = "[standard_grids]\n"
    at = text.index(head) + len(head)
    end = text.index("\n", at)
    count = int(text[at:end].split()[0])
    text = text[:at] + str(count + 1) + text[end:]
    anchor = text.index("\n", text.index("kolmation.asc", at)) + 1
    return text[:anchor] + GRID_LINE + text[anchor:]


def rain_tracer(zones):
    """zones.asc's header and 1 on the subbasin's cells, 0 on the others, nodata outside."""
    lines = zones.split("\n")
    out = lines[:6]
    for line in lines[6:]:
        if not line.strip():
            continue
        out.append(" ".join(v if v == "-9999" else ("1" if v == SUBBASIN else "0")
                            for v in line.split()))
    return "\n".join(out) + "\n"


def main():
    with open(os.path.join(HERE, "basin.ctl")) as f:
        text = f.read()
    with open(os.path.join(HERE, "tracer.ctl"), "w") as f:
        f.write(tracer_control(text))
    with open(os.path.join(HERE, "zones.asc")) as f:
        zones = f.read()
    with open(os.path.join(HERE, "rain_tracer.asc"), "w") as f:
        f.write(rain_tracer(zones))


if __name__ == "__main__":
    main()
