#!/usr/bin/env python3
"""Makes the alpine example's grids and station files from the example basin.

The terrain is that of three subbasins of the example basin (70, 72 and 74: 72 and 74 join at
the head of 70, whose outlet drains the three; 2,269 cells of 100 m), cut out of
examples/basin/dem.asc and zones.asc with one cell of margin, their relief doubled and lifted
so that the highest cell stands at 3,500 m:

    z' = 3500 - 2 (z_max - z)          (z_max = 705.86 m, the highest cell of the three)

The lowest cell (311 m) comes to 2,710 m. Doubling the relief makes the slopes of a ridge-and-
valley hill country (median 5 degrees, at most 28) those of a high mountain valley (median 9,
a seventh of the cells at 30 degrees and more), so that snow slides where it would in the Alps.

Written beside this script (ESRI ASCII, nodata -9999 wherever zones.asc has no subbasin):
  dem.asc, zones.asc          the terrain and its three subbasins
  landuse.asc, soils.asc      1 alpine meadow on sandy loam, 2 rock, scree and ice on loamy sand
  GlacierizedCells.asc        glacierized share of a cell [0..1], from its elevation
  GlacierCodes.asc            the glacier number of a glacierized cell (nodata elsewhere)
  slidefraction1..4.asc       shares of sliding snow toward the cell above, left, right, below
  slope_angle.asc             slope [degrees]
  ThawCoeffPermaFrost.asc     thaw coefficient [m per square root of a snow-free day]
  PermafrostThawDepth.asc     thaw depth at the start [m]: 0, the ground frozen on 1 January
  flowdir.asc                 the D8 drainage directions of the basin's watershed analysis
                              (tests/data/basin/flowdir.asc), for make_routing.py
and the station files (precipitation.dat, temperature*.dat, wind_speed.dat) of the basin with
the stations' altitudes moved by the same rule and their temperatures lapsed to them, and from
those the elevation regressions that the control file interpolates with (method 2), one row a
day (*_regression.dat):

  temperatures     T(z) = mean over the stations of (T_s - LAPSE z_s) + LAPSE z
  precipitation    P(z) = mean of P_s x (1 + PRECIP_GRADIENT (z - mean of z_s))

Two records from elsewhere differ by their climates, not by their altitudes: a nearest-station
field puts the colder record on the valley floor and the warmer one on the summits. The
regression keeps the two records' mean and lets the altitude alone shape the valley, colder and
snowier upwards.

Run from anywhere: python3 examples/alpine/make_alpine.py
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
BASIN = os.path.join(HERE, "..", "basin")
FLOWDIR = os.path.join(HERE, "..", "..", "tests", "data", "basin", "flowdir.asc")
NODATA = -9999.0

SUBBASINS = (70, 72, 74)
TOP = 3500.0  # [m] the highest cell after the lift
STRETCH = 2.0  # relief factor
LAPSE = -0.0065  # [deg C per m] the standard atmosphere, as the control file's interpolation
# [1 per m] precipitation rises by 5 % per 100 m, the order of the gradients of Alpine valleys
# (Frei, C. and Schaer, C. (1998): A precipitation climatology of the Alps from high-resolution
# rain-gauge observations, International Journal of Climatology 18, 873-900)
PRECIP_GRADIENT = 0.0005
REGRESSION_TOP = 2600.0  # [m] the regressions' upper segment starts here, below every cell
MISSING = -9999.0  # a day without a valid record: below every nodata bound of the control file

# Glacierized share: 0 at GLACIER_LOW and below, 1 at GLACIER_FULL and above, linear between.
# Only connected patches (four-neighbour) of at least GLACIER_MIN_CELLS cells within one
# subbasin become glaciers, numbered 1, 2, ... in the order their first cell is met row by
# row; smaller patches stay bare rock.
GLACIER_LOW = 3200.0
GLACIER_FULL = 3350.0
GLACIER_MIN_CELLS = 40
ROCK_ABOVE = 3150.0  # [m] no meadow above
ROCK_SLOPE = 35.0  # [deg] no meadow on steeper slopes

# Stefan's thaw depth X = sqrt(2 lambda I / (L rho_w theta)) with the thawing index I = T t of t
# snow-free days at a mean summer temperature T gives X = alpha sqrt(t) with
# alpha = sqrt(2 lambda T 86400 / (L rho_w theta)) [m per square root of a day].
THAW_LAMBDA = 1.2  # [W/(m K)] thawed coarse soil
THAW_LATENT = 334000.0  # [J/kg]
THAW_RHO = 1000.0  # [kg/m3]
THAW_THETA = 0.2  # [-] water that freezes in the ground
SUMMER = (6, 7, 8)  # months whose mean temperature thaws the ground


def read_grid(path):
    with open(path) as f:
        header = {}
        for _ in range(6):
            key, value = f.readline().split()
            header[key.lower()] = float(value)
        values = [float(v) for v in f.read().split()]
    ncols, nrows = int(header["ncols"]), int(header["nrows"])
    return header, [values[r * ncols:(r + 1) * ncols] for r in range(nrows)]


def write_grid(name, header, rows, fmt):
    with open(os.path.join(HERE, name), "w") as f:
        f.write("ncols %d\nnrows %d\nxllcorner %.17g\nyllcorner %.17g\ncellsize %.17g\n"
                "NODATA_value -9999\n" % (len(rows[0]), len(rows), header["xllcorner"],
                                          header["yllcorner"], header["cellsize"]))
        for row in rows:
            f.write(" ".join("-9999" if v == NODATA else fmt % v for v in row) + "\n")


def crop(zones, dem, header):
    """The window around the subbasins with one cell of margin, its header, and a function
    that cuts any grid of the basin to it (nodata outside the subbasins)."""
    cells = [(r, c) for r, row in enumerate(zones) for c, v in enumerate(row)
             if v != NODATA and int(v) in SUBBASINS]
    r0 = max(min(r for r, _ in cells) - 1, 0)
    r1 = min(max(r for r, _ in cells) + 1, len(zones) - 1)
    c0 = max(min(c for _, c in cells) - 1, 0)
    c1 = min(max(c for _, c in cells) + 1, len(zones[0]) - 1)
    size = header["cellsize"]
    out = dict(header)
    out["xllcorner"] = header["xllcorner"] + c0 * size
    out["yllcorner"] = header["yllcorner"] + (len(zones) - 1 - r1) * size
    z = [[v if v != NODATA and int(v) in SUBBASINS else NODATA for v in row[c0:c1 + 1]]
         for row in zones[r0:r1 + 1]]

    def cut(grid):
        return [[e if zz != NODATA else NODATA for e, zz in zip(row[c0:c1 + 1], zrow)]
                for row, zrow in zip(grid[r0:r1 + 1], z)]
    return out, z, cut(dem), cut


def lift(z, z_max):
    return TOP - STRETCH * (z_max - z)


def slope_degrees(dem, r, c, size):
    """Slope from the central differences of the four direct neighbours (own value where a
    neighbour has no data), as examples/basin/make_maps.py derives it."""
    def at(rr, cc):
        if 0 <= rr < len(dem) and 0 <= cc < len(dem[0]) and dem[rr][cc] != NODATA:
            return dem[rr][cc]
        return dem[r][c]
    dzdx = (at(r, c + 1) - at(r, c - 1)) / (2 * size)
    dzdy = (at(r - 1, c) - at(r + 1, c)) / (2 * size)
    return math.degrees(math.atan(math.hypot(dzdx, dzdy)))


# The four neighbours in the order of slidefraction1..4: above, left, right, below.
NEIGHBOURS = ((-1, 0), (0, -1), (0, 1), (1, 0))


def slide_shares(dem, zones, r, c):
    """Shares of the snow that slides from (r, c) toward each neighbour of the same subbasin:
    the height drop toward it over the sum of the drops, 0 toward higher or equal cells."""
    drops = []
    for dr, dc in NEIGHBOURS:
        rr, cc = r + dr, c + dc
        inside = 0 <= rr < len(dem) and 0 <= cc < len(dem[0])
        same = inside and zones[rr][cc] == zones[r][c]
        drops.append(max(dem[r][c] - dem[rr][cc], 0.0) if same else 0.0)
    total = sum(drops)
    return [d / total if total > 0 else 0.0 for d in drops]


def glaciers(dem, zones):
    """The glacierized share and glacier number of every cell."""
    nrows, ncols = len(dem), len(dem[0])
    share = [[NODATA if zones[r][c] == NODATA else
              min(max((dem[r][c] - GLACIER_LOW) / (GLACIER_FULL - GLACIER_LOW), 0.0), 1.0)
              for c in range(ncols)] for r in range(nrows)]
    codes = [[NODATA] * ncols for _ in range(nrows)]
    seen = [[False] * ncols for _ in range(nrows)]
    number = 0
    for r in range(nrows):
        for c in range(ncols):
            if seen[r][c] or share[r][c] == NODATA or share[r][c] <= 0.0:
                continue
            patch, todo = [], [(r, c)]
            seen[r][c] = True
            while todo:
                pr, pc = todo.pop()
                patch.append((pr, pc))
                for dr, dc in NEIGHBOURS:
                    nr, nc = pr + dr, pc + dc
                    if (0 <= nr < nrows and 0 <= nc < ncols and not seen[nr][nc]
                            and zones[nr][nc] == zones[r][c] and share[nr][nc] > 0.0):
                        seen[nr][nc] = True
                        todo.append((nr, nc))
            if len(patch) >= GLACIER_MIN_CELLS:
                number += 1
            for pr, pc in patch:
                if len(patch) >= GLACIER_MIN_CELLS:
                    codes[pr][pc] = number
                else:
                    share[pr][pc] = 0.0
    return share, codes


def read_station_file(name):
    with open(os.path.join(BASIN, name)) as f:
        return f.read().splitlines()


def summer_temperature():
    """Mean June-August temperature of each station of temperature.dat, and its altitudes."""
    lines = read_station_file("temperature.dat")
    altitudes = [float(v) for v in lines[1].split()[4:]]
    sums, count = [0.0] * len(altitudes), 0
    for line in lines[4:]:
        parts = line.split()
        if len(parts) <= 4 or int(parts[1]) not in SUMMER:
            continue
        sums = [s + float(v) for s, v in zip(sums, parts[4:])]
        count += 1
    return [s / count for s in sums], altitudes


def write_stations(z_max):
    """The basin's station files with the stations lifted like the terrain and the
    temperatures lapsed by the control file's rate over the height they rose."""
    for name in ("precipitation.dat", "temperature.dat", "temperature_max.dat",
                 "temperature_min.dat", "wind_speed.dat"):
        lines = read_station_file(name)
        old = [float(v) for v in lines[1].split()[4:]]
        new = [lift(a, z_max) for a in old]
        shift = [LAPSE * (n - o) for n, o in zip(new, old)]
        lines[0] = lines[0].replace("in the example basin", "in the alpine example")
        lines[1] = "YY MM DD HH " + " ".join("%.2f" % a for a in new)
        if name.startswith("temperature"):
            for i in range(4, len(lines)):
                parts = lines[i].split()
                if len(parts) <= 4:
                    continue
                values = [f"{round(float(v) + s, 2):g}" for v, s in zip(parts[4:], shift)]
                lines[i] = " ".join(parts[:4] + values)
        with open(os.path.join(HERE, name), "w") as f:
            f.write("\n".join(lines) + "\n")


def write_regressions():
    """The elevation regression of every interpolated input, from the lifted station files:
    one line in all three segments and no horizontal trend (c0 missing). Every cell lies above
    h2 (REGRESSION_TOP, below the outlet), in the upper segment, which the gauge correction
    refits to the corrected precipitation over the valley's elevations."""
    for name in ("precipitation", "temperature", "temperature_max", "temperature_min"):
        with open(os.path.join(HERE, name + ".dat")) as f:
            lines = f.read().splitlines()
        altitudes = [float(v) for v in lines[1].split()[4:]]
        rows = ["jr mo tg hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy   %s by elevation, from %s.dat"
                % (name, name)]
        for line in lines[4:]:
            parts = line.split()
            if len(parts) <= 4:
                continue
            valid = [(float(v), z) for v, z in zip(parts[4:], altitudes)
                     if -999.0 <= float(v) <= 999.0]
            if not valid:
                a = b = MISSING
            elif name == "precipitation":
                mean = sum(v for v, _ in valid) / len(valid)
                z0 = sum(z for _, z in valid) / len(valid)
                b = mean * PRECIP_GRADIENT
                a = mean - b * z0
            else:
                a = sum(v - LAPSE * z for v, z in valid) / len(valid)
                b = LAPSE
            rows.append(" ".join(parts[:4]) + " " + " ".join(
                "%.10g" % v for v in (a, b, 0.0, a, b, REGRESSION_TOP, a, b, MISSING, 0.0,
                                      0.0)))
        with open(os.path.join(HERE, name + "_regression.dat"), "w") as f:
            f.write("\n".join(rows) + "\n")


def main():
    header, basin_zones = read_grid(os.path.join(BASIN, "zones.asc"))
    _, basin_dem = read_grid(os.path.join(BASIN, "dem.asc"))
    header, zones, old_dem, cut = crop(basin_zones, basin_dem, header)
    z_max = max(v for row in old_dem for v in row if v != NODATA)
    dem = [[NODATA if v == NODATA else lift(v, z_max) for v in row] for row in old_dem]
    size = header["cellsize"]
    nrows, ncols = len(dem), len(dem[0])

    share, codes = glaciers(dem, zones)
    summer, station_altitudes = summer_temperature()
    # The stations' mean summer temperature and altitude in the basin's files; lapsed from
    # there to a lifted cell, as the lifted station files are lapsed by the model.
    summer_at = sum(summer) / len(summer)
    summer_altitude = sum(station_altitudes) / len(station_altitudes)

    def cells(fn):
        return [[NODATA if zones[r][c] == NODATA else fn(r, c) for c in range(ncols)]
                for r in range(nrows)]

    slope = cells(lambda r, c: slope_degrees(dem, r, c, size))

    def rock(r, c):
        return share[r][c] > 0.0 or dem[r][c] > ROCK_ABOVE or slope[r][c] > ROCK_SLOPE

    def thaw(r, c):
        t = summer_at + LAPSE * (dem[r][c] - summer_altitude)
        return math.sqrt(2.0 * THAW_LAMBDA * max(t, 0.0) * 86400.0
                         / (THAW_LATENT * THAW_RHO * THAW_THETA))

    shares = cells(lambda r, c: slide_shares(dem, zones, r, c))
    write_grid("zones.asc", header, zones, "%d")
    write_grid("dem.asc", header, dem, "%.2f")
    write_grid("landuse.asc", header, cells(lambda r, c: 2 if rock(r, c) else 1), "%d")
    write_grid("soils.asc", header, cells(lambda r, c: 2 if rock(r, c) else 1), "%d")
    write_grid("GlacierizedCells.asc", header, share, "%.4f")
    write_grid("GlacierCodes.asc", header, codes, "%d")
    for k in range(4):
        write_grid("slidefraction%d.asc" % (k + 1), header,
                   [[v if v == NODATA else v[k] for v in row] for row in shares], "%.4f")
    write_grid("slope_angle.asc", header, slope, "%.3f")
    write_grid("ThawCoeffPermaFrost.asc", header, cells(thaw), "%.4f")
    write_grid("PermafrostThawDepth.asc", header, cells(lambda r, c: 0.0), "%g")
    _, flowdir = read_grid(FLOWDIR)
    write_grid("flowdir.asc", header, cut(flowdir), "%d")
    write_stations(z_max)
    write_regressions()


if __name__ == "__main__":
    main()
