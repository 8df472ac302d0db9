"""Reading the output of an example's run for scripts/example-figures: its statistics tables,
lake tables, control-point tables and grids, balance.py's table of it, and storing the files of
a run that the figures need."""
import functools
import gzip
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.normpath(os.path.join(HERE, "..", "examples"))


class FigureError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Reading a run


def unpacked(folder, scratch):
    """A folder holding the run's files as they are: folder itself, or a copy in scratch with
    every "<name>.gz" unpacked."""
    names = os.listdir(folder)
    if not any(n.endswith(".gz") for n in names):
        return folder
    for name in names:
        source = os.path.join(folder, name)
        if name.endswith(".gz"):
            with gzip.open(source) as f, open(os.path.join(scratch, name[:-3]), "wb") as g:
                shutil.copyfileobj(f, g)
        elif os.path.isfile(source):
            shutil.copyfile(source, os.path.join(scratch, name))
    return scratch


def table(folder, name):
    """The days of a statistics table: (year, month, day, [subbasin values], basin value)."""
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        raise FigureError("%s: no such table" % path)
    rows = []
    with open(path) as f:
        for line in f.read().splitlines()[3:]:
            fields = line.split("\t")
            if not fields[0].strip().isdigit():
                break  # goodness-of-fit blocks follow the days
            values = [float(v) for v in fields[4:] if v.strip()]
            rows.append((int(fields[0]), int(fields[1]), int(fields[2]), values[:-1], values[-1]))
    return rows


def subbasins(folder, name):
    with open(os.path.join(folder, name)) as f:
        return [w.strip('"') for w in f.readline().split("\t")[4:-1]]


def point_rows(folder, name):
    """(year, month, day, values) of every sub-step of a control-point table."""
    rows = []
    with open(os.path.join(folder, name)) as f:
        for line in f.read().splitlines()[1:]:
            fields = line.split()
            rows.append((int(fields[0]), int(fields[1]), int(fields[2]),
                         [float(v) for v in fields[4:]]))
    return rows


def lake_rows(folder, name):
    """The days of a lake's table, each a dict of its columns (YY, MM, DD, W[m], V[m3], ...)."""
    rows, head = [], None
    with open(os.path.join(folder, name)) as f:
        for line in f.read().splitlines():
            fields = line.split("\t")
            if fields[0] == "YY":
                head = fields
            elif head and fields[0].strip().isdigit():
                rows.append(dict(zip(head, (float(v) for v in fields))))
    return rows


def named_columns(folder, name):
    """{column title: [its daily values]} of a statistics table, every column (discharge.tab,
    whose last column is a subbasin, not the basin), and the share of each (its third line)."""
    with open(os.path.join(folder, name)) as f:
        lines = f.read().splitlines()
    titles = [w.strip().strip('"') for w in lines[0].split("\t")[4:]]
    shares = dict(zip(titles, (float(v) for v in lines[2].split("\t")[4:])))
    columns = {t: [] for t in titles}
    for line in lines[3:]:
        fields = line.split("\t")
        if not fields[0].strip().isdigit():
            break
        for t, v in zip(titles, fields[4:]):
            columns[t].append(float(v))
    return columns, shares


def grid_header(folder, name):
    """The twelve header values of a binary grid (ncols, nrows, corners, cellsize, nodata,
    count, minimum, maximum, sum, mean, standard deviation)."""
    with open(os.path.join(folder, name), "rb") as f:
        return struct.unpack("<12d", f.read(96))


def glacier_area():
    """examples/alpine/glacier_area.py, whose reader takes a grid in either written form."""
    import importlib.util
    spec = importlib.util.spec_from_file_location(
        "glacier_area", os.path.join(EXAMPLES, "alpine", "glacier_area.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def grid_cells(path):
    """The cells of an ASCII or binary grid, row by row (nodata -9999)."""
    return glacier_area().read_grid(path)[1]


def column_of(folder, name, title):
    """The index, among a control-point table's values, of the column titled title."""
    with open(os.path.join(folder, name)) as f:
        titles = f.readline().rstrip("\n").split("\t")
    if title not in titles:
        raise FigureError("%s: no column %s" % (name, title))
    return titles.index(title) - 4


def yearly(rows, column=None):
    """{year: sum} of a table's basin column, or of the subbasin column given."""
    sums = {}
    for y, _, _, values, basin in rows:
        sums[y] = sums.get(y, 0.0) + (basin if column is None else values[column])
    return sums


@functools.lru_cache(maxsize=None)
def basin_area():
    """The basin's area [m2]: the cells of its subbasin grid."""
    size, cells = glacier_area().read_grid(os.path.join(EXAMPLES, "basin", "zones.asc"))
    return size * size * sum(1 for v in cells if v != -9999.0)


def mm(m3):
    """A volume [m3] as a depth over the basin [mm]."""
    return 1000.0 * m3 / basin_area()


def balance_rows(folder, control):
    """balance.py's table of the run, and its rows by period."""
    done = subprocess.run([sys.executable, os.path.join(EXAMPLES, "basin", "balance.py"), folder,
                           control],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if done.returncode != 0:
        raise FigureError("balance.py failed on %s: %s" % (folder, done.stderr.strip()))
    lines = done.stdout.rstrip("\n").split("\n")
    head = [w.strip() for w in lines[0].strip("|").split("|")]
    rows = {}
    for line in lines[2:]:
        cells = [w.strip() for w in line.strip("|").split("|")]
        rows[cells[0]] = {h: float(c) for h, c in zip(head[1:], cells[1:])}
    return "\n".join(lines), rows


def store(folder, reference, patterns):
    """Stores the files of the run in folder that match patterns (fnmatch), gzipped, as the
    reference folder, whose former ".gz" files go; FigureError if a pattern matches none."""
    import fnmatch
    names = sorted(n for n in os.listdir(folder)
                   if any(fnmatch.fnmatchcase(n, p) for p in patterns))
    missing = [p for p in patterns if not any(fnmatch.fnmatchcase(n, p) for n in names)]
    if missing:
        raise FigureError("%s holds no %s" % (folder, ", ".join(missing)))
    os.makedirs(reference, exist_ok=True)
    for name in os.listdir(reference):
        if name.endswith(".gz"):
            os.remove(os.path.join(reference, name))
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        # No name and no time in the gzip header: the same run stores the same bytes.
        with open(os.path.join(reference, name + ".gz"), "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw,
                               mtime=0) as g:
                g.write(data)
        print("stored " + name)
