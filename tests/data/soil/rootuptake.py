#!/usr/bin/env python3
"""Expected values for the root water uptake and soil evaporation of one vegetation layer
(tests/soil/soilflux_test.cpp), worked through step by step from the rules below.

Roots reach the depth R (at least the first layer's thickness). Each layer k the roots reach
gets the weight (1 - c/R) (1 + RootDist c/R) e/R, with e the part of the layer above the root
bottom (the bottom lies 1e-5 m below R) and c the depth of that part's centre; the weights are
normalised to 1. Water stress after Feddes et al. (1978): below theta_dry (the content at the
suction HReduDry; (2 theta_r + theta_s) / 3 when that is not above theta_r) the uptake falls
linearly to 0 at theta_r; above TReduWet theta_s it falls linearly to LimitReduWet at
saturation. A stressed layer above the groundwater's layer and above the last root layer hands
the share it loses to the layer below, at most twice that layer's share; what is not handed on
is not transpired. Transpiration of layer k: VCF PT weight_k.

Soil evaporation meets the potential soil evaporation PE only (0 under Hamon, which gives no
potential soil evaporation). Walking down from layer 1: s = (theta_s - theta) / theta_s,
e = (1 - s^2) W; a layer gives at most its water above theta_r: when (theta - theta_r) dz is
not more than (T VCF + e) dt, e = (1 - VCF) (theta - theta_r) dz / dt; e is at most W and 0 for
a layer at or below theta_r. The walk ends at the layer where the summed thickness reaches
EvapMaxDepth, or at the last layer; W falls by e from layer to layer.

Usage: python3 rootuptake.py > rootuptake.txt
"""

# Column: thickness, theta_s, theta_r per layer, surface height [m].
COLUMNS = {
    "three": ([0.1, 0.2, 0.3], [0.40, 0.45, 0.40], [0.05, 0.05, 0.05], 1.0),
    # The example's loam over clay loam (Carsel and Parrish 1988 class means).
    "loamclay": ([0.1, 0.1, 0.1, 0.3, 0.3], [0.43, 0.43, 0.43, 0.41, 0.41],
                 [0.078, 0.078, 0.078, 0.095, 0.095], 350.0),
}

# name, column, theta, theta_dry, RootDist, TReduWet, LimitReduWet, PT, PE [m/s], VCF, R [m],
# EvapMaxDepth [m], dt [s], groundwater layer
CASES = [
    ("unstressed", "three", [0.30, 0.30, 0.30], [0.15, 0.15, 0.15],
     1.0, 0.95, 0.0, 1e-7, 2e-8, 0.8, 0.25, 0.1, 3600.0, 3),
    ("first layer at its residual content gives nothing", "three", [0.05, 0.30, 0.30],
     [0.15, 0.15, 0.15], 1.0, 0.95, 0.0, 1e-7, 2e-8, 0.8, 0.25, 0.3, 3600.0, 3),
    ("every layer at its residual content", "loamclay", [0.078, 0.078, 0.078, 0.095, 0.095],
     [0.2, 0.2, 0.2, 0.25, 0.25], 2.0, 0.95, 0.0, 5e-8, 3e-8, 0.6, 0.45, 0.3, 86400.0, 5),
    ("Hamon: stress without potential soil evaporation", "three", [0.10, 0.30, 0.30],
     [0.15, 0.15, 0.15], 1.0, 0.95, 0.0, 1e-7, 0.0, 0.8, 0.25, 0.3, 3600.0, 1),
    ("stressed share at the groundwater is not evaporated", "three", [0.10, 0.30, 0.30],
     [0.15, 0.15, 0.15], 1.0, 0.95, 0.0, 1e-7, 2e-8, 0.8, 0.25, 0.1, 3600.0, 1),
    ("half-dry layer hands its loss down", "three", [0.10, 0.30, 0.30], [0.15, 0.15, 0.15],
     1.0, 0.95, 0.0, 1e-7, 2e-8, 0.8, 0.25, 0.1, 3600.0, 3),
    ("dry layer hands down twice the next share, the rest is lost", "three",
     [0.04, 0.30, 0.30], [0.15, 0.15, 0.15], 1.0, 0.95, 0.0, 1e-7, 2e-8, 0.8, 0.12, 0.1,
     3600.0, 3),
    ("wet last root layer", "three", [0.30, 0.44, 0.30], [0.15, 0.15, 0.15],
     1.0, 0.95, 0.2, 1e-7, 2e-8, 0.8, 0.25, 0.1, 3600.0, 3),
    ("layer just above residual gives its share of what it holds", "three",
     [0.0501, 0.30, 0.30], [0.15, 0.15, 0.15], 1.0, 0.95, 0.0, 1e-7, 1e-5, 0.8, 0.25, 0.1,
     3600.0, 3),
    ("dry suction at residual content", "loamclay", [0.09, 0.12, 0.2, 0.3, 0.3],
     [0.078, 0.05, 0.2, 0.25, 0.25], 0.0, 0.95, 0.0, 6e-8, 2e-8, 0.9, 0.5, 0.25, 86400.0, 5),
    ("evaporation walk past the column ends at its last layer", "three", [0.30, 0.30, 0.30],
     [0.15, 0.15, 0.15], 1.0, 0.95, 0.0, 1e-7, 1e-6, 0.8, 0.25, 5.0, 3600.0, 3),
    ("shallow roots take the first layer's thickness", "loamclay",
     [0.30, 0.25, 0.25, 0.3, 0.3], [0.2, 0.2, 0.2, 0.25, 0.25], 3.0, 0.95, 0.0, 5e-8, 4e-8,
     0.5, 0.03, 0.2, 86400.0, 4),
]


def uptake(column, theta, dry_in, root_dist, t_wet, limit_wet, pt, pe, vcf, r, evap_max, dt, g):
    dz, ts, tr, z0 = column
    n = len(dz)
    z = [z0]
    for d in dz:
        z.append(z[-1] - d)
    r = max(r, dz[0])
    bottom = z0 - r - 1e-5
    weights = []
    for k in range(1, n + 1):
        if z[k] > bottom:
            e = dz[k - 1]
            c = (z0 - z[k]) - e / 2
        else:
            e = z[k - 1] - bottom - 1e-5
            c = r - e / 2
        weights.append((1 - c / r) * (1 + root_dist * c / r) * e / r)
        if not z[k] > bottom:
            break
    m = len(weights)
    total = sum(weights)
    rho = [w / total for w in weights]
    for i in range(m):  # layer i + 1
        dry = dry_in[i] if dry_in[i] > tr[i] else (2 * tr[i] + ts[i]) / 3
        wet = t_wet * ts[i]
        if theta[i] > wet:
            x = min(ts[i], theta[i])
            f = 1.0 + (limit_wet - 1.0) * (x - wet) / (ts[i] - wet)
        elif theta[i] < dry:
            f = (theta[i] - tr[i]) / (dry - tr[i]) if theta[i] > tr[i] else 0.0
        else:
            f = 1.0
        if f < 1.0:
            lost = (1 - f) * rho[i]
            if i + 1 < g and i + 1 < m:
                rho[i + 1] = rho[i + 1] + lost if lost <= 2 * rho[i + 1] else 3 * rho[i + 1]
            rho[i] -= lost
    T = [vcf * pt * w for w in rho]
    E = [0.0] * n
    W = pe
    depth = 0.0
    for i in range(n):
        held = theta[i] - tr[i]
        e = 0.0
        if held > 0:
            s = (ts[i] - theta[i]) / ts[i]
            e = (1 - s * s) * W
            t = T[i] if i < m else 0.0
            if held * dz[i] <= (t * vcf + e) * dt:
                e = (1 - vcf) * held * dz[i] / dt
            e = min(e, W)
        E[i] = e
        depth += dz[i]
        if depth >= evap_max:
            break
        W -= e
    return m, r, rho, T, E


def main():
    print("# column: name n, then dz, theta_s, theta_r per layer, surface height")
    for name, (dz, ts, tr, z0) in COLUMNS.items():
        values = [len(dz)] + dz + ts + tr + [z0]
        print("column", name, " ".join(repr(v) for v in values))
    print("# case: name | column theta[n] dry[n] RootDist TReduWet LimitReduWet PT PE VCF R "
          "EvapMaxDepth dt G | m R rho[m] T[m] E[n]")
    for case in CASES:
        name, col = case[0], case[1]
        column = COLUMNS[col]
        m, r, rho, T, E = uptake(column, *case[2:])
        inputs = case[2] + case[3] + list(case[4:])
        print("case", name.replace(" ", "_"), "|", col, " ".join(repr(v) for v in inputs), "|",
              m, repr(r), " ".join(repr(v) for v in rho + T + E))


if __name__ == "__main__":
    main()
