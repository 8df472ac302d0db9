#!/usr/bin/env python3
"""Prints the area of every glacier of the alpine example year by year, as a Markdown table.

The glaciers change their area once a year, on the evaluation day of [ice_firn] (30 September).
alpine.ctl writes the grids GlacierizedCells and GlacierCodes at the end of every 31 December
(write code 7: GlacierizedCells_20121231.024, GlacierCodes_20121231.024, ... in the results
folder), and the start is the example's own GlacierizedCells.asc and GlacierCodes.asc. The area
of a glacier is the sum of the glacierized shares of its cells times the cell area.

Grids are read in either form the model writes: ESRI ASCII, or binary doubles (twelve header
values, ncols, nrows, xllcorner, yllcorner, cellsize, nodata and six statistics, then the cells
row by row from the north), as with WriteDoubleGrids = 1.

    python3 examples/alpine/glacier_area.py out/alpine/out
"""
import glob
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NODATA = -9999.0


def read_grid(path):
    """The cell size and the cells (row by row) of an ASCII or binary double grid."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) >= 96 and struct.unpack_from("<d", data, 40)[0] == NODATA:
        header = struct.unpack_from("<12d", data, 0)
        ncols, nrows, size = int(header[0]), int(header[1]), header[4]
        values = struct.unpack_from("<%dd" % (ncols * nrows), data, 96)
    else:
        words = data.decode().split()
        header = {words[2 * i].lower(): float(words[2 * i + 1]) for i in range(6)}
        ncols, size = int(header["ncols"]), header["cellsize"]
        values = [float(v) for v in words[12:]]
        if header["nodata_value"] != NODATA:
            values = [NODATA if v == header["nodata_value"] else v for v in values]
    return size, values


def areas(share_path, code_path):
    """Area [km2] per glacier number."""
    size, share = read_grid(share_path)
    _, codes = read_grid(code_path)
    result = {}
    for f, code in zip(share, codes):
        if code == NODATA or code < 0 or f == NODATA or f <= 0.0:
            continue
        result[int(code)] = result.get(int(code), 0.0) + min(f, 1.0) * size * size / 1e6
    return result


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: glacier_area.py RESULTS_FOLDER")
    folder = sys.argv[1]
    columns = [("start", areas(os.path.join(HERE, "GlacierizedCells.asc"),
                               os.path.join(HERE, "GlacierCodes.asc")))]
    for share in sorted(glob.glob(os.path.join(folder, "GlacierizedCells_????1231.*"))):
        stamp = os.path.basename(share)[len("GlacierizedCells_"):]
        code = os.path.join(folder, "GlacierCodes_" + stamp)
        if not os.path.exists(code):
            sys.exit("%s has no GlacierCodes_%s beside it" % (share, stamp))
        columns.append(("31 Dec " + stamp[:4], areas(share, code)))
    if len(columns) == 1:
        sys.exit("no GlacierizedCells_YYYY1231.* in %s" % folder)
    numbers = sorted(set(n for _, a in columns for n in a))
    print("| glacier [km2] | " + " | ".join(name for name, _ in columns) + " |")
    print("|---" * (len(columns) + 1) + "|")
    for n in numbers:
        print("| %d | " % n + " | ".join("%.3f" % a.get(n, 0.0) for _, a in columns) + " |")
    print("| all | " + " | ".join("%.3f" % sum(a.values()) for _, a in columns) + " |")


if __name__ == "__main__":
    main()
