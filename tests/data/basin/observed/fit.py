#!/usr/bin/env python3
"""Observed discharge with a known bias for the example basin, and the goodness of fit the
routing must report for it, computed here from the textbook definitions.

    python3 fit.py            (in this folder) writes observed.txt and fit_expected.txt

Input: simulated.txt, the routed discharge [m3/s] of subbasins 66 (the outlet) and 68 of a
previous run of the example, 1 January to 5 March 2012.

observed.txt: the "gauge" records the example is compared with. Column 1 is 66's discharge
times 1.10, column 2 is 68's discharge plus 0.5 m3/s. The file begins on 20 December 2011,
before the run: those records hold 99 m3/s, which would spoil every figure if they were
compared. It ends on 5 March 2012, five days after the compared run (1 January to 29 February
2012), so the late shifts run out of records.

fit_expected.txt: for each block and shift s (-10..10) the figure of 66 and of 68, and how far
the run's printed figure may lie from it (the rounding of simulated.txt and of the print). Step n of
the run (n = 1 on 1 January) is paired at shift s with the record n - 1 + s steps after the
run's first record (1 January); records before that one are taken as that first record, records
after the file's end do not exist. Pairs enter from step OFFSET + 1 on and only when the
observation is above 0 (the logarithmic blocks also need the simulated value above 0):

    R-square (Nash-Sutcliffe efficiency)  1 - sum (x - o)^2 / sum (o - mean o)^2
    coefficient of variation of errors    1 - sum (e - mean e)^2 / sum (o - mean o)^2,  e = x - o

over the pairs of each shift, on the values (lin.) or on their natural logarithms (log.).
"""
import datetime
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OFFSET = 12       # R-square offset of the run [steps]
STEPS = 60        # 1 January to 29 February 2012
FIRST = datetime.date(2011, 12, 20)
START = datetime.date(2012, 1, 1)


def read_simulated():
    rows = []
    with open(os.path.join(HERE, "simulated.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            w = line.split()
            rows.append((datetime.date(int(w[0]), int(w[1]), int(w[2])), float(w[4]), float(w[5])))
    return rows


def write_observed(simulated):
    records = []
    day = FIRST
    while day < START:
        records.append((day, 99.0, 99.0))
        day += datetime.timedelta(days=1)
    for date, q66, q68 in simulated:
        records.append((date, round(q66 * 1.10, 6), round(q68 + 0.5, 6)))
    with open(os.path.join(HERE, "observed.txt"), "w") as f:
        f.write("observed discharge [m3/s] of the example basin: 66 x 1.10, 68 + 0.5 m3/s\n")
        f.write("YY MM DD HH gauge66 gauge68\n")
        for date, a, b in records:
            f.write("%d %d %d 24 %.6f %.6f\n" % (date.year, date.month, date.day, a, b))
    return [r for r in records if r[0] >= START]


def figures(pairs):
    """R-square and the bias-free value of the pairs (x, o); None below three pairs."""
    if len(pairs) < 3:
        return None, None
    obs = [o for _, o in pairs]
    mean_o = sum(obs) / len(obs)
    spread = sum((o - mean_o) ** 2 for o in obs)
    errors = [x - o for x, o in pairs]
    mean_e = sum(errors) / len(errors)
    nse = 1.0 - sum(e * e for e in errors) / spread
    cv = 1.0 - sum((e - mean_e) ** 2 for e in errors) / spread
    return nse, cv


def all_figures(simulated, observed):
    """{(block name, shift): (figure of 66, figure of 68)} for the four blocks."""
    results = {}
    for log, names in ((False, ("lin. R-square", "coeff.var.lin")),
                       (True, ("log. R-square", "coeff.var.log"))):
        for shift in range(-10, 11):
            per_column = []
            for column in (1, 2):
                pairs = []
                for n in range(OFFSET + 1, STEPS + 1):
                    x = simulated[n - 1][column]
                    k = max(0, n - 1 + shift)
                    if k >= len(observed):
                        continue
                    o = observed[k][column]
                    if not o > 0.0 or (log and not x > 0.0):
                        continue
                    pairs.append((math.log(x), math.log(o)) if log else (x, o))
                per_column.append(figures(pairs))
            for which, name in enumerate(names):
                results[(name, shift)] = tuple(f[which] for f in per_column)
    return results


def main():
    simulated = read_simulated()
    observed = write_observed(simulated)
    results = all_figures(simulated, observed)
    # simulated.txt holds the run's values rounded to 5 decimals: each figure may move by the
    # sum of what each value's rounding (half a unit, 5e-6, either way) moves it, the larger of
    # the two ways (the logarithms of flows of a few 1e-5 m3/s bend within half a unit); the
    # run prints the figures with 4 decimals (half a unit, 5e-5).
    bounds = {key: [5e-5, 5e-5] for key in results}
    for i in range(OFFSET, STEPS):
        for column in (1, 2):
            if not simulated[i][column] > 0.0:
                continue
            largest = {key: 0.0 for key in results}
            for half in (5e-6, -5e-6):
                moved = list(simulated)
                row = list(moved[i])
                row[column] = max(row[column] + half, 1e-12)
                moved[i] = tuple(row)
                for key, values in all_figures(moved, observed).items():
                    largest[key] = max(largest[key],
                                       abs(values[column - 1] - results[key][column - 1]))
            for key in results:
                bounds[key][column - 1] += largest[key]
    names = ("lin. R-square", "log. R-square", "coeff.var.lin", "coeff.var.log")
    with open(os.path.join(HERE, "fit_expected.txt"), "w") as f:
        f.write("# block, shift, figure of 66, figure of 68, the tolerance of each (written by "
                "fit.py)\n")
        for name in names:
            for shift in range(-10, 11):
                a, b = results[(name, shift)]
                ta, tb = bounds[(name, shift)]
                f.write("%s\t%d\t%.6f\t%.6f\t%.3e\t%.3e\n" % (name, shift, a, b, ta, tb))


if __name__ == "__main__":
    main()
