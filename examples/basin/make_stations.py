#!/usr/bin/env python3
"""Writes the station files of the example basin from real daily weather records.

The records are the daily observations of two stations, Seattle and New York, 2012-2015
(tests/data/weather/weather.csv). Neither lies in the example basin: the stations are placed
at chosen cells of the watershed (tests/data/basin/dem.asc), and each takes the elevation of
its cell as its altitude. The values are copied from the records as they are written there;
the one derived series is the daily mean temperature, (maximum + minimum) / 2 of each day's
record (FAO-56, eq. 9), which the potential evapotranspiration after Hamon and the snow
model take.

Run from the repository root:  python3 examples/basin/make_stations.py
"""
import csv
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RECORDS = os.path.join(ROOT, "tests", "data", "weather", "weather.csv")
DEM = os.path.join(ROOT, "tests", "data", "basin", "dem.asc")

# Chosen cells (row and column from 1, row 1 at the top of dem.asc) for each record.
PLACES = [("Seattle", 151, 151), ("New York", 61, 61)]
# Station file name -> column of the records.
VARIABLES = {
    "precipitation.dat": "precipitation",  # [mm per day]
    "temperature_max.dat": "temp_max",  # [deg C]
    "temperature_min.dat": "temp_min",  # [deg C]
    "wind_speed.dat": "wind",  # [m/s]
}


def read_dem(path):
    with open(path) as f:
        header = {}
        for _ in range(6):
            key, value = f.readline().split()
            header[key.lower()] = float(value)
        rows = [line.split() for line in f if line.strip()]
    return header, rows


def mean_temperature(record):
    """The day's mean temperature [deg C], (maximum + minimum) / 2, as its shortest text."""
    mean = (float(record["temp_max"]) + float(record["temp_min"])) / 2.0
    return f"{round(mean, 2):g}"


def main():
    header, rows = read_dem(DEM)
    nrows = int(header["nrows"])
    stations = []
    for name, row, col in PLACES:
        altitude = rows[row - 1][col - 1]
        if float(altitude) == header["nodata_value"]:
            raise SystemExit(f"{name}: row {row}, column {col} lies outside the watershed")
        x = header["xllcorner"] + (col - 0.5) * header["cellsize"]
        y = header["yllcorner"] + (nrows - row + 0.5) * header["cellsize"]
        stations.append((name, altitude, x, y))

    series = {}
    with open(RECORDS, newline="") as f:
        for record in csv.DictReader(f):
            series.setdefault(record["location"], {})[record["date"]] = record
    dates = sorted(series["Seattle"])
    for name, _, _ in PLACES:
        if sorted(series[name]) != dates:
            raise SystemExit(f"{name}: the records do not cover the same days")

    files = [(file_name, column, lambda record, c=column: record[c])
             for file_name, column in VARIABLES.items()]
    files.append(("temperature.dat", "temp_mean", mean_temperature))
    for file_name, column, value in files:
        with open(os.path.join(HERE, file_name), "w") as out:
            out.write("YY MM DD HH " + " ".join(n.replace(" ", "_") for n, *_ in stations)
                      + f"   {column}, daily records placed in the example basin\n")
            out.write("YY MM DD HH " + " ".join(s[1] for s in stations) + "\n")
            out.write("YY MM DD HH " + " ".join(f"{s[2]:.1f}" for s in stations) + "\n")
            out.write("YY MM DD HH " + " ".join(f"{s[3]:.1f}" for s in stations) + "\n")
            for date in dates:
                year, month, day = (int(p) for p in date.split("-"))
                values = " ".join(value(series[name][date]) for name, _, _ in PLACES)
                out.write(f"{year} {month} {day} 24 {values}\n")
            out.write("0 0 0 0\n")


if __name__ == "__main__":
    main()
