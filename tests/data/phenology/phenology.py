#!/usr/bin/env python3
"""Expected daily phenology of five land uses under a synthetic temperature series.

An independent implementation of the dynamic phenology models (forcing and chilling) and of
the leaf-area-index evaluation by date, written from the model description, standard library
only. It writes expected.txt, which the land-use grid test compares with the model run day by
day: run it once after a change of the models or of the land uses below, and commit both files.

Land uses (one cell each, altitude shift 0, one land-use layer), run from 1 January 2000 to
31 December 2001 with one step per day (the step ends the day; evapotranspiration interval
1440 min):
  1 DynamicPhenology_1 (method 3) with a soil dryness factor (MeanThetaInRootZone = 120)
  2 DynamicPhenology_2 (method 4), sequential chilling-forcing model
  3 DynamicPhenology_3 (method 5), sample days moved by forcing thresholds
  4 DynamicPhenology_4 (method 6), chill days, forcing and leaf fall
  5 DynamicPhenology_4 whose run starts without chilling state (a negative chilling sum), so
    that it follows the rule of method 3 until its own dormancy starts
All cells start with a phenological start day of -1 (not started), forcing 0, chilling 0
(land use 5: -1) and forcing requirement 0.
"""

import math
import os

NODATA = -9999.0
DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def leap(year):
    return (year % 4 == 0 and year % 100 != 0) or year % 400 == 0


def month_days(month, year):
    return 29 if month == 2 and leap(year) else DAYS[month - 1]


def dates(first_year, last_year):
    for year in range(first_year, last_year + 1):
        for month in range(1, 13):
            for day in range(1, month_days(month, year) + 1):
                yield year, month, day


def day_of_year(year, month, day):
    return day + sum(month_days(m, year) for m in range(1, month))


def temperature(index, doy):
    """Daily mean air temperature [degC]: a seasonal wave with two faster waves on it."""
    return (8.0 - 10.0 * math.cos(2.0 * math.pi * (doy - 20) / 365.25) + 3.0 * math.sin(0.7 * index)
            + 2.0 * math.sin(2.3 * index + 1.0))


# The land uses: sample days, leaf area index per sample day, phenology parameters.
COMMON = dict(jul=[30, -1, 20, 300, 366], lai=[1.0, 2.0, 4.0, 3.0, 1.0], fstar=150.0, t1=40,
              tbf=0.0, reset=300, maxstart=150, stress=0.0, hredu=3.45)
LANDUSES = {
    1: dict(COMMON, method=3, stress=0.5, hredu=100.0),
    2: dict(COMMON, method=4, dp2_t0=280, dp2_t1=45, dp2_tbf=0.0, dp2_tbc=3.0, dp2_a=300.0,
            dp2_b=-0.01, o1=-3.4, o2=12.0),
    3: dict(COMMON, method=5, jul=[1, 120, 170, 250, 366], lai=[1.0, 3.0, 5.0, 2.0, 1.0],
            tbf=2.0, thresholds=[-1.0, 60.0, 900.0, -1.0, -1.0]),
    4: dict(COMMON, method=6, reset=330, dp4_t0=270, dp4_t1=50, dp4_T0=5.0, dp4_T1=3.0,
            dp4_a=400.0, dp4_b=-50.0, xylstop=10.0, xs1=240, spslf=4),
}
LANDUSES[5] = dict(LANDUSES[4])
THETA = 120.0  # MeanThetaInRootZone of every cell
S = 5  # the largest sample-day count


def tstart_index(lu):
    if lu["method"] not in (3, 4, 6):
        return 0
    for i in range(1, len(lu["jul"])):  # 1 .. n - 1
        if lu["jul"][i - 1] < 0:
            return i
    return -1


class Cell:
    def __init__(self, code, chilling):
        lu = LANDUSES[code]
        self.lu = lu
        self.n = len(lu["jul"])
        self.jul = [lu["jul"][-1] - 366] + lu["jul"]  # [0 .. n]
        self.lai = [lu["lai"][-1]] + lu["lai"]
        self.thr = ([lu["thresholds"][-1]] + lu["thresholds"]) if lu["method"] == 5 else None
        self.tsi = tstart_index(lu)
        # The record-wide fallback: set at the start date for methods 3, 4 and 6 (start on day 1,
        # before maxStartJDforDP1, so the start day stays unknown).
        self.flag = lu["method"] in (3, 4, 6)
        self.sfu, self.ps, self.scu, self.fs = 0.0, -1.0, float(chilling), 0.0
        if lu["method"] in (3, 4, 6):
            if self.scu >= 0.0:
                self.flag = False
            else:
                self.scu = 0.0
        self.leaf_fall = 0.0
        self.cold = 0.0
        self.week = [0.0] * 8
        self.weekly_mean = 0.0
        start_doy = 1
        # Start days of the sample days: level 0, levels 1 .. S, level S + 1 = 0.
        self.s = [0.0] * (S + 2)
        for m in range(1, S + 1):
            if m > self.n:
                self.s[m] = NODATA
                continue
            self.s[m] = float(self.jul[m])
            if self.thr is not None:
                if self.thr[m] >= 0.0 and self.jul[m] > start_doy:
                    self.s[m] = -1.0
                if self.jul[m] <= start_doy and self.thr[m] > 0.0:
                    self.s[0] = self.thr[m]

    # -- the phenology of one day D with the day's mean temperature t
    def slot(self, d):
        m = 1
        while self.s[m] > 0.0 and self.s[m] < d and self.s[m + 1] > NODATA + 1.0:
            m += 1
        return m

    def restore(self, d):
        for m in range(1, self.n + 1):
            self.s[m] = float(self.jul[m])
            if self.thr is not None and self.thr[m] >= 0.0 and self.jul[m] > d:
                self.s[m] = -1.0

    def add(self, rate):
        lu = self.lu
        if lu["stress"] <= 0.0:
            self.sfu += rate
        else:
            w = 0.0 if THETA < lu["hredu"] else (THETA - lu["hredu"]) / (150.0 - lu["hredu"])
            self.sfu += (w * lu["stress"] + 1.0) * rate

    @staticmethod
    def logistic(t, base):
        return 28.4 / (1.0 + math.exp(-0.185 * (t - base - 18.4))) if t > base else 0.0

    def day(self, d, t):
        lu = self.lu
        method = lu["method"]
        n = self.n
        if method == 3 or (method in (4, 6) and self.flag):
            if self.ps < 0.0 and d >= lu["t1"]:
                self.add(self.logistic(t, lu["tbf"]))
                if self.sfu > lu["fstar"]:
                    self.ps = d
                    if method == 6:
                        m = self.slot(d)
                        if m <= n:
                            self.s[m] = d
                        if m + 1 <= n:
                            self.s[m + 1] = d + self.jul[m + 1]
            if d == lu["reset"]:
                self.sfu, self.ps, self.leaf_fall = 0.0, -1.0, 0.0
                self.restore(d)
            return
        if method == 4:
            if self.ps < 0.0 and d >= lu["dp2_t1"]:
                self.add(self.logistic(t, lu["dp2_tbf"]))
                if self.sfu > self.fs:
                    self.ps = d
            if not (lu["dp2_t1"] <= d < lu["dp2_t0"]):
                o1, o2, tc = lu["o1"], lu["o2"], lu["dp2_tbc"]
                if o1 < t <= tc and t < o2:
                    self.scu += (t - o1) / (tc - o1)
                elif tc < t < o2:
                    self.scu += (t - o2) / (tc - o2)
                else:
                    self.scu += 0.0
            if d == lu["reset"]:
                self.sfu, self.ps = 0.0, -1.0
            if d == lu["dp2_t0"] - 1:
                self.scu = 0.0
            if d == lu["dp2_t1"] - 1:
                self.fs = lu["dp2_a"] * math.exp(lu["dp2_b"] * self.scu)
        elif method == 5:
            m = self.slot(d)
            if m <= n and self.jul[m] <= d and self.thr[m] > 0.0:
                self.s[m] = float(self.jul[m])
                self.s[0] = self.thr[m]
            self.add(t - lu["tbf"] if t > lu["tbf"] else 0.0)
            if self.s[m] < 0.0:
                f = self.thr[m] if m <= n else -1.0
                if f <= self.sfu:
                    self.s[m] = d
                    self.s[0] = f
            if d == 1:
                self.sfu = 0.0
                self.s[0] = 0.0
                self.restore(1)
        elif method == 6:
            if self.ps < 0.0 and d >= lu["dp4_t1"]:
                m = self.slot(d)
                self.add(t - lu["dp4_T1"] if t >= lu["dp4_T1"] else 0.0)
                if self.sfu > self.fs:
                    self.ps = d
                    if m <= n:
                        self.s[m] = d
                    if m + 1 <= n:
                        self.s[m + 1] = d + self.jul[m + 1]
            if (d >= lu["dp4_t0"] or self.ps < 0.0) and t <= lu["dp4_T0"]:
                self.scu += 1.0
            if d == lu["reset"]:
                self.sfu, self.ps, self.leaf_fall = 0.0, -1.0, 0.0
                self.restore(d)
            if d == lu["dp4_t0"] - 1:
                self.scu = 0.0
            if d >= lu["dp4_t1"] - 1 and self.ps < 0.0:
                self.fs = (lu["dp4_a"] + lu["dp4_b"] * math.log(self.scu) if self.scu > 0.0
                           else lu["dp4_a"])
            if d >= lu["xs1"] and self.leaf_fall <= 0.0 and self.ps > 0.0:
                self.cold = 0.0 if self.weekly_mean >= lu["xylstop"] else self.cold + 1.0
                i = lu["spslf"]
                last = self.jul[i] if 0 <= i <= n else -1
                if not (self.cold < 5 and d < last):
                    if i + 1 <= n:
                        self.s[i + 1] += d - self.s[i]
                    self.s[i] = float(d)
                    for j in range(1, i):
                        if self.s[j] > d or self.s[j] < 0.0 or self.s[j] < self.s[j - 1]:
                            self.s[j] = float(d - 1)
                    self.leaf_fall = float(d)

    # -- the leaf area index of the day (after the day's phenology)
    @staticmethod
    def line(x1, y1, x2, y2, x):
        if x2 == x1:
            return y1
        return (x2 - x) / (x2 - x1) * y1 + (x - x1) / (x2 - x1) * y2

    def leaf_area_index(self, x):
        n, v, c = self.n, self.lai, self.s
        method = self.lu["method"]
        if method in (5, 6):
            k = 1
            if not (x < c[1] or n <= 1 or c[1] <= 0.0):
                k = 2
                while k < n and not (x < c[k] or c[k] <= 0.0):
                    k += 1
            if method == 5 and self.thr[k] > 0.0:
                f, lower = self.thr[k], c[0]
                if f == lower:
                    return v[k - 1]
                return (f - self.sfu) / (f - lower) * v[k - 1] + (self.sfu - lower) / (f - lower) * v[k]
            if c[k] <= 0.0:
                return v[k - 1]  # a sample day not reached yet
            return self.line(c[k - 1], v[k - 1], c[k], v[k], x)
        t_start = int(self.ps)  # towards zero

        def point(i):
            if i == 0:
                return self.jul[n] - 366
            if i == self.tsi:
                return t_start
            if i == self.tsi + 1:
                return self.jul[i] + t_start
            return self.jul[i]

        k = n + 1
        for i in range(1, n + 1):
            p = point(i)
            assert -1 <= p <= 366
            if k == n + 1 and ((x <= p or p < 0) if i == 1 else (p >= x or p < 0)):
                k = i
        if k > n:
            x -= 366
            k = 1
        if k == self.tsi:
            return v[k - 1]
        return self.line(point(k - 1), v[k - 1], point(k), v[k], x)


def main():
    cells = {code: Cell(code, -1.0 if code == 5 else 0.0) for code in LANDUSES}
    out = ["# Expected daily phenology of tests/data/phenology/phenology.py (do not edit).",
           "# Per day: index year month day T [degC], then per land use 1 to 5: Pheno_start,",
           "# SumOfForcingUnits, SumOfChillingUnits, FStar_ForcingThreshold, MultipleStartTimes",
           "# levels 0 to 5, leaf_area_index, StartDayOfLeaveFall."]
    week_days = 0
    for index, (year, month, day) in enumerate(dates(2000, 2001)):
        d = day_of_year(year, month, day)
        t = temperature(index, d)
        daily = 0.0 + 1440 * t / 1440.0
        week_days = min(week_days + 1, 7)
        for code, cell in cells.items():
            cell.week[2:8] = cell.week[1:7]
            cell.week[1] = daily
            total = 0.0
            for level in range(1, 8):
                total += cell.week[level]
            cell.weekly_mean = total / week_days
        for code, cell in cells.items():
            if (cell.lu["method"] == 6 and d == cell.lu["dp4_t0"]) or (
                    cell.lu["method"] == 4 and d == cell.lu["dp2_t0"]):
                cell.flag = False
        values = ["%d %d %d %d %.17g" % (index, year, month, day, t)]
        for code, cell in cells.items():
            cell.day(d, daily)
            lai = cell.leaf_area_index(d)
            values.append(" ".join("%.17g" % v for v in
                                   [cell.ps, cell.sfu, cell.scu, cell.fs] + cell.s[0:6] +
                                   [lai, cell.leaf_fall]))
        out.append(" ".join(values))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "expected.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
