#!/usr/bin/env python3
"""Ponded infiltration into Chow's silt loam: the Green-Ampt solution of the published example
and the van Genuchten-Mualem curve that infiltrates like it.

Example 4.3.1 of Chow, Maidment and Mays (1988), Applied Hydrology, section 4.3, with the silt
loam of their table 4.3.1 (from Rawls, Brakensiek and Miller 1983): porosity 0.501, effective
porosity 0.486, wetting-front suction head 16.68 cm, K 0.65 cm/h; initial effective saturation
0.3; water ponded to a negligible depth. Published result: F = 3.17 cm after 1 h.

Green and Ampt (1911): F - psi*dtheta*ln(1 + F/(psi*dtheta)) = K*t, dtheta = (1 - Se)*theta_e.

The van Genuchten-Mualem curve (tau 0.5, m = 1 - 1/n) takes n of the silt loam of Carsel and
Parrish (1988), Water Resour. Res. 24(5), table 3 (n = 1.41), theta_s = porosity, theta_r =
porosity - effective porosity, Ks = K, and the alpha for which the wetting-front suction of
Neuman (1976), the integral of K_rel over the suction from the initial content to 0, equals
16.68 cm. Writes greenampt.txt (key value lines) for tests/soil/richards_test.cpp.
Standard library only.
"""
import math
import os

POROSITY = 0.501
EFFECTIVE_POROSITY = 0.486
PSI_CM = 16.68
K_CM_H = 0.65
SE_INITIAL = 0.3
N_VG = 1.41
TAU_MUALEM = 0.5
T_H = 1.0


def green_ampt(k, psi_dtheta, t):
    """Cumulative infiltration F (units of psi) after time t by Newton's method."""
    f = k * t if k * t > 0 else 1.0
    for _ in range(100):
        g = f - psi_dtheta * math.log(1.0 + f / psi_dtheta) - k * t
        dg = 1.0 - psi_dtheta / (psi_dtheta + f)
        f_new = f - g / dg
        if abs(f_new - f) < 1e-14:
            return f_new
        f = f_new
    return f


def kr_of_x(x, n, m):
    """Mualem relative conductivity at scaled suction x = alpha*h."""
    if x <= 0.0:
        return 1.0
    se = (1.0 + x ** n) ** (-m)
    return se ** TAU_MUALEM * (1.0 - (1.0 - se ** (1.0 / m)) ** m) ** 2


def integral(f, a, b, steps=400000):
    """Simpson's rule over [a, b] (the integrand is smooth away from 0; fine steps)."""
    h = (b - a) / steps
    s = f(a) + f(b)
    for i in range(1, steps):
        s += (4 if i % 2 else 2) * f(a + i * h)
    return s * h / 3.0


def main():
    dtheta = (1.0 - SE_INITIAL) * EFFECTIVE_POROSITY
    f_cm = green_ampt(K_CM_H, PSI_CM * dtheta, T_H)
    m = 1.0 - 1.0 / N_VG
    x_initial = (SE_INITIAL ** (-1.0 / m) - 1.0) ** (1.0 / N_VG)
    # The drive in scaled suction; in metres it is this over alpha.
    drive_scaled = integral(lambda x: kr_of_x(x, N_VG, m), 0.0, x_initial)
    alpha = drive_scaled / (PSI_CM / 100.0)
    theta_r = POROSITY - EFFECTIVE_POROSITY
    values = [
        ("F_cm", f_cm),
        ("theta_sat", POROSITY),
        ("theta_res", theta_r),
        ("theta_initial", theta_r + SE_INITIAL * EFFECTIVE_POROSITY),
        ("alpha", alpha),
        ("n", N_VG),
        ("ksat", K_CM_H / 100.0 / 3600.0),
    ]
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "greenampt.txt")
    with open(out, "w") as f:
        for key, value in values:
            f.write("%s %.17g\n" % (key, value))
    print("F after 1 h: %.4f cm (published 3.17 cm)" % f_cm)


if __name__ == "__main__":
    main()
