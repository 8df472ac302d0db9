#!/usr/bin/env python3
"""An independent solution of the Richards equation for the infiltration tests of the soil
model's Richards iteration: the mixed-form, mass-conservative modified Picard scheme of Celia,
Bouloutas and Zarba (1990), Water Resour. Res. 26(7), 1483-1496, on a fine node grid with
Dirichlet heads at the top and bottom.

1. Celia et al.'s own test problem (their section "Numerical examples"): Haverkamp et al.
   (1977) sand, 40 cm column, initial head -61.5 cm, top -20.7 cm, bottom -61.5 cm, 360 s:
   prints the stored water gain and the head at 15 cm depth (their figure: the front near
   20 cm, about -38 cm at 15 cm), which checks this script.
2. Ponded infiltration (surface head 0) for one hour into the van Genuchten-Mualem soil of
   greenampt.txt (greenampt.py), the soil of the Green-Ampt test: prints F [cm] at nodes of
   2 and 1 mm and writes the latter to richards_reference.txt.
Standard library only; runs for a minute or two.
"""
import math
import os


def solve(theta, capacity, conductivity, depth, dx, h_init, h_top, h_bottom, t_end):
    """Heads h (units of depth) at nodes 0..N (0 the surface, x downward) after t_end, and the
    stored water gain (trapezoid weights)."""
    n = int(round(depth / dx))
    h = [h_init] * (n + 1)
    h[0] = h_top
    h[n] = h_bottom
    theta0 = [theta(v) for v in h]
    t = 0.0
    dt = 1e-3 * t_end / 360.0
    while t < t_end - 1e-12:
        step = min(dt, t_end - t)
        old = h[:]
        told = [theta(v) for v in old]
        hm = old[:]
        converged = False
        for it in range(60):
            k = [conductivity(v) for v in hm]
            kh = [(k[i] + k[i + 1]) / 2.0 for i in range(n)]  # K at i + 1/2
            tm = [theta(v) for v in hm]
            c = [capacity(v) for v in hm]
            # Tridiagonal system of the interior nodes 1..n-1.
            a = [0.0] * (n + 1)
            b = [0.0] * (n + 1)
            cc = [0.0] * (n + 1)
            r = [0.0] * (n + 1)
            for i in range(1, n):
                a[i] = -kh[i - 1] / dx ** 2
                cc[i] = -kh[i] / dx ** 2
                b[i] = c[i] / step + (kh[i - 1] + kh[i]) / dx ** 2
                r[i] = c[i] * hm[i] / step - (tm[i] - told[i]) / step - (kh[i] - kh[i - 1]) / dx
            r[1] -= a[1] * h_top
            r[n - 1] -= cc[n - 1] * h_bottom
            # Thomas algorithm.
            for i in range(2, n):
                w = a[i] / b[i - 1]
                b[i] -= w * cc[i - 1]
                r[i] -= w * r[i - 1]
            new = hm[:]
            new[n - 1] = r[n - 1] / b[n - 1]
            for i in range(n - 2, 0, -1):
                new[i] = (r[i] - cc[i] * new[i + 1]) / b[i]
            change = max(abs(new[i] - hm[i]) for i in range(1, n))
            hm = new
            if change < 1e-6 * max(1.0, abs(h_init)):
                converged = True
                break
        if not converged:
            dt /= 3.0
            continue
        h = hm
        t += step
        if it < 4:
            dt *= 1.3
        elif it > 10:
            dt /= 1.3
    gain = 0.0
    for i in range(n + 1):
        w = 0.5 if i in (0, n) else 1.0
        gain += w * (theta(h[i]) - theta0[i]) * dx
    return h, gain


def haverkamp_sand():
    """Haverkamp et al. (1977) sand as Celia et al. (1990) give it; h in cm, K in cm/s."""
    alpha, ts, tr, beta = 1.611e6, 0.287, 0.075, 3.96
    ks, a, gamma = 0.00944, 1.175e6, 4.74

    def theta(h):
        return ts if h >= 0 else alpha * (ts - tr) / (alpha + abs(h) ** beta) + tr

    def capacity(h):
        if h >= 0:
            return 0.0
        x = abs(h)
        return alpha * (ts - tr) * beta * x ** (beta - 1) / (alpha + x ** beta) ** 2

    def conductivity(h):
        return ks if h >= 0 else ks * a / (a + abs(h) ** gamma)

    return theta, capacity, conductivity


def van_genuchten(tr, ts, alpha, n, ks, tau=0.5):
    m = 1.0 - 1.0 / n

    def se(h):
        return 1.0 if h >= 0 else (1.0 + (alpha * abs(h)) ** n) ** (-m)

    def theta(h):
        return tr + (ts - tr) * se(h)

    def capacity(h):
        if h >= 0:
            return 0.0
        x = alpha * abs(h)
        return (ts - tr) * m * n * alpha * x ** (n - 1) * (1.0 + x ** n) ** (-m - 1)

    def conductivity(h):
        s = se(h)
        if s >= 1.0:
            return ks
        return ks * s ** tau * (1.0 - (1.0 - s ** (1.0 / m)) ** m) ** 2

    return theta, capacity, conductivity


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    th, cap, k = haverkamp_sand()
    h, gain = solve(th, cap, k, 40.0, 0.25, -61.5, -20.7, -61.5, 360.0)
    print("Celia et al. (1990) sand at 360 s: water gain %.4f cm, head at 15 cm %.3f cm"
          % (gain, h[int(round(15.0 / 0.25))]))

    v = {}
    with open(os.path.join(here, "greenampt.txt")) as f:
        for line in f:
            key, value = line.split()
            v[key] = float(value)
    th, cap, k = van_genuchten(v["theta_res"], v["theta_sat"], v["alpha"], v["n"], v["ksat"])
    m = 1.0 - 1.0 / v["n"]
    se0 = (v["theta_initial"] - v["theta_res"]) / (v["theta_sat"] - v["theta_res"])
    h0 = -((se0 ** (-1.0 / m) - 1.0) ** (1.0 / v["n"])) / v["alpha"]
    for dx in (0.002, 0.001):
        h, gain = solve(th, cap, k, 0.3, dx, h0, 0.0, h0, 3600.0)
        print("ponded infiltration, 1 h, nodes %.4f m: F %.4f cm" % (dx, gain * 100.0))
    with open(os.path.join(here, "richards_reference.txt"), "w") as f:
        f.write("F_richards_cm %.17g\n" % (gain * 100.0))


if __name__ == "__main__":
    main()
