#!/usr/bin/env python3
"""Expected values for tests/soil/vangenuchtendarcy_test.cpp, computed from the closed forms.

Water retention after van Genuchten (1980, Soil Sci. Soc. Am. J. 44, 892-898) and relative
conductivity after Mualem (1976, Water Resour. Res. 12, 513-522) with m = 1 - 1/n and tau 0.5;
soil parameters are the class means of Carsel and Parrish (1988, Water Resour. Res. 24,
755-769), ksat converted from cm/d to m/s. The Darcy flux between two stacked layers uses the
arithmetic mean of their conductivities over the distance of their centres, positive upwards;
hydraulic head = height of the layer centre - suction.

Usage: python3 vangenuchten_darcy.py > vangenuchten_darcy.txt
"""

SOILS = {
    # name: theta_r, theta_s, alpha [1/m], n, ksat [cm/d]
    "sand": (0.045, 0.43, 14.5, 2.68, 712.8),
    "loam": (0.078, 0.43, 3.6, 1.56, 24.96),
    "siltloam": (0.067, 0.45, 2.0, 1.41, 10.8),
    "clayloam": (0.095, 0.41, 1.9, 1.31, 6.24),
}

# upper soil, lower soil, thickness up, thickness low [m], centre height up, low [m],
# suction up, low [m] (points of the soil table's suction column, where its look-ups are exact)
CASES = [
    ("loam", "loam", 0.2, 0.2, 0.9, 0.7, 0.3, 0.3),
    ("loam", "loam", 0.2, 0.3, 0.9, 0.65, 0.6, 0.2),
    ("sand", "loam", 0.1, 0.2, 0.95, 0.8, 0.05, 1.2),
    ("siltloam", "clayloam", 0.3, 0.5, 1.35, 0.95, 3.45, 0.8),
    ("clayloam", "sand", 0.25, 0.25, 2.0, 1.75, 20.0, 0.1),
    ("sand", "siltloam", 0.05, 0.1, 0.5, 0.425, 0.01, 6.9),
]


def properties(soil, suction):
    tr, ts, alpha, n, ksat_cm_d = SOILS[soil]
    m = 1.0 - 1.0 / n
    se = (1.0 + (alpha * suction) ** n) ** (-m)
    theta = tr + (ts - tr) * se
    ksat = ksat_cm_d / 100.0 / 86400.0
    k = ksat * se ** 0.5 * (1.0 - (1.0 - se ** (1.0 / m)) ** m) ** 2
    return theta, k


def main():
    print("# soil: name theta_r theta_s alpha n ksat[m/s]")
    for name, (tr, ts, alpha, n, ksat) in SOILS.items():
        print("soil %s %r %r %r %r %r" % (name, tr, ts, alpha, n, ksat / 100.0 / 86400.0))
    print("# case: soilUp soilLow dzUp dzLow zUp zLow psiUp psiLow | thetaUp thetaLow kUp kLow q")
    for up, low, dz_up, dz_low, z_up, z_low, psi_up, psi_low in CASES:
        theta_up, k_up = properties(up, psi_up)
        theta_low, k_low = properties(low, psi_low)
        head_up = z_up - psi_up
        head_low = z_low - psi_low
        k_mean = (k_up + k_low) / 2.0
        q = k_mean * (head_low - head_up) / ((dz_up + dz_low) / 2.0)
        print("case %s %s %r %r %r %r %r %r %r %r %r %r %r" % (
            up, low, dz_up, dz_low, z_up, z_low, psi_up, psi_low,
            theta_up, theta_low, k_up, k_low, q))


if __name__ == "__main__":
    main()
