#!/usr/bin/env python3
"""The example basin's water balance per year and over the run, its runoff ratio, base-flow
share and where it lies against the Budyko curve, from the statistics tables of a run.

    python3 examples/basin/balance.py [out/basin/out [<control file>]]

The control file (default basin.ctl beside this script; examples/alpine/alpine.ctl for the
alpine example) gives the recession constants, the lakes and, by its subbasin grid, the area.

Every figure is the basin's value: the subbasin columns of a table weighted by the subbasins'
shares of the basin area (its third line). P: precipitation.tab (after the gauge correction);
ET: real_transpiration.tab (interception, snow evaporation, transpiration and soil
evaporation); Q: qg.tab (direct runoff, interflow and base flow); dS: the change of what the
basin stores at the end of a day: soil water (sb_2.tab), snow (snow_storage.tab), the wet
leaves (interception_storage.tab) and what the linear storages of direct runoff and interflow
would still release (qd.tab, qi.tab and the recession constants of basin.ctl) and the lakes
(V[m3] of the tables that the "SP" lines of basin.ctl name, over the basin's area); L: what the
routing brought to the lakes less what it took from them (Qin[m3] - Qout[m3] - Abstr[m3] of
the same tables): a lake's water is the pond of its cells, so rain on it and its evaporation
count in P and ET, and its in- and outflow are the soil side's exchange with the channels. The
storage tables hold the end of each day, so the first year runs from the end of 1 January.
With irrigation on (irrigation_aquifer.tab and irrigation_river.tab, as fields.ctl writes them)
the water given to the fields comes in as I: from the river it is taken from the channels and
the lakes (Irrig[m3] of a lake's table, out of L), from the aquifer from below the soil column.

Fu's form of the Budyko curve (Fu 1981; Zhang et al. 2004):
    ET/P = 1 + PET/P - (1 + (PET/P)^w)^(1/w),  w = 2.6
with PET from pot_transpiration.tab (Hamon).

With the surface routing on (its tables in the output folder), its runoff concentration stands
in for the soil model's: Q is surface_total_runoff.tab, QB surface_baseflow.tab, the linear
storages are read from surface_direct_runoff.tab and surface_interflow.tab, and the water on the
surface at the end of a day (surface_storage.tab) is stored as well.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
W = 2.6
CONTROL = os.path.join(HERE, 'basin.ctl')


def area_m2():
    """The area of the valid cells of the control file's subbasin grid (an ESRI ASCII grid)."""
    with open(CONTROL) as f:
        lines = f.read().splitlines()
    name = lines[lines.index('[zone_grid]') + 1].split()[0]
    with open(os.path.join(os.path.dirname(CONTROL), name)) as f:
        words = f.read().split()
    header = {words[2 * i].lower(): float(words[2 * i + 1]) for i in range(6)}
    cells = sum(1 for w in words[12:] if float(w) != header['nodata_value'])
    return cells * header['cellsize'] ** 2


def basin_series(path):
    """(year, basin value) for every row of a statistics table."""
    with open(path) as f:
        lines = f.read().splitlines()
    shares = [float(v) for v in lines[2].split('\t')[4:-1]]
    rows = []
    for line in lines[3:]:
        fields = line.split('\t')
        if not fields[0].strip().isdigit():
            break
        values = [float(v) for v in fields[4:-1]]
        rows.append((int(fields[0]), sum(s * v for s, v in zip(shares, values))))
    return rows


def recession_hours(key):
    """The first value of the line of the control file whose comment starts with key (kelsqd, kelsqi)."""
    with open(CONTROL) as f:
        for line in f:
            fields = line.split()
            if len(fields) > 2 and fields[2].startswith(key):
                return float(fields[0])
    sys.exit(f'balance.py: no line "{key}" in {CONTROL}')


def lake_tables(out):
    """Per lake of the control file's "SP" lines, its rows (V, Qin - Qout - Abstr - Irrig) [mm over the
    basin]."""
    tables = []
    area = area_m2()
    with open(CONTROL) as f:
        names = [line.split('file=')[1].split()[0] for line in f
                 if line.startswith('SP ') and 'file=' in line]
    for name in names:
        rows = []
        head = None
        with open(os.path.join(out, name)) as f:
            for line in f:
                fields = line.rstrip('\n').split('\t')
                if fields[0] == 'YY':
                    head = fields
                elif head and fields[0].strip().isdigit():
                    v = dict(zip(head, (float(x) for x in fields)))
                    rows.append((v['V[m3]'] / area * 1000.0,
                                 (v['Qin[m3]'] - v['Qout[m3]'] - v['Abstr[m3]'] -
                                  v['Irrig[m3]']) / area * 1000.0))
        tables.append(rows)
    return tables


def fu(aridity):
    return 1.0 + aridity - (1.0 + aridity ** W) ** (1.0 / W)


def main():
    global CONTROL
    out = sys.argv[1] if len(sys.argv) > 1 else 'out/basin/out'
    if len(sys.argv) > 2:
        CONTROL = sys.argv[2]
    tables = {name: name for name in ('precipitation', 'real_transpiration', 'qg', 'qb', 'qi',
                                      'qd', 'sb_2', 'snow_storage', 'interception_storage',
                                      'pot_transpiration')}
    surface = os.path.exists(os.path.join(out, 'surface_total_runoff.tab'))
    if surface:
        tables.update(qg='surface_total_runoff', qb='surface_baseflow', qi='surface_interflow',
                      qd='surface_direct_runoff', surface='surface_storage')
    irrigated = os.path.exists(os.path.join(out, 'irrigation_river.tab'))
    if irrigated:
        tables.update(aquifer='irrigation_aquifer', river='irrigation_river')
    t = {key: basin_series(os.path.join(out, name + '.tab')) for key, name in tables.items()}
    n = len(t['precipitation'])
    if any(len(rows) != n for rows in t.values()):
        sys.exit('balance.py: the tables differ in length')
    lakes = lake_tables(out)
    if any(len(rows) != n for rows in lakes):
        sys.exit('balance.py: a lake table differs in length from the statistics tables')
    fd = math.exp(-24.0 / recession_hours('kelsqd'))
    fi = math.exp(-24.0 / recession_hours('kelsqi'))

    def stored(day):
        return (t['sb_2'][day][1] + t['snow_storage'][day][1] +
                t['interception_storage'][day][1] + t['qd'][day][1] * fd / (1.0 - fd) +
                t['qi'][day][1] * fi / (1.0 - fi) + sum(rows[day][0] for rows in lakes) +
                (t['surface'][day][1] if surface else 0.0))

    years = sorted({year for year, _ in t['precipitation']})
    last = {year: max(d for d in range(n) if t['precipitation'][d][0] == year) for year in years}
    periods = [(str(year), [d for d in range(1, n) if t['precipitation'][d][0] == year])
               for year in years]
    periods.append((f'{years[0]}-{years[-1]}', list(range(1, n))))

    given = '| I [mm] ' if irrigated else ''
    print(f'| period | P [mm] {given}| ET [mm] | Q [mm] | L [mm] | dS [mm] | '
          f'P{"+I" if irrigated else ""}-ET-Q+L-dS [mm] | PET [mm] | Q/P | QB/Q | ET/P | Fu ET/P |')
    print('|---|---|---|---|---|---|---|---|---|---|---|---|' + ('---|' if irrigated else ''))
    for name, days in periods:
        s = {k: sum(t[k][d][1] for d in days) for k in t}
        before = days[0] - 1
        ds = stored(days[-1]) - stored(before)
        p, et, q, pet = s['precipitation'], s['real_transpiration'], s['qg'], s['pot_transpiration']
        lake = sum(rows[d][1] for rows in lakes for d in days)
        i = s['aquifer'] + s['river'] if irrigated else 0.0
        print(f'| {name} | {p:.0f} | ' + (f'{i:.1f} | ' if irrigated else '') +
              f'{et:.0f} | {q:.0f} | {lake:+.0f} | {ds:+.0f} | '
              f'{p + i - et - q + lake - ds:+.1f} | '
              f'{pet:.0f} | {q / p:.2f} | {s["qb"] / q:.2f} | {et / p:.2f} | {fu(pet / p):.2f} |')


if __name__ == '__main__':
    main()
