#!/usr/bin/env python3
"""Reference figures for the soil heat at the default heat sub-steps
(tests/soil/heatdefaults_test.cpp): a saturated soil freezing under a cold spell, a frozen one
thawing under a warm spell, and an annual wave over an unfrozen soil.

Soil composition (every case): dry conductivity LAMBDA_SOLID, dry density RHO_DRY and dry heat
capacity C_DRY, pores THETA_SAT, saturated; water LAMBDA_WATER, ice LAMBDA_ICE, C_WATER, C_ICE,
RHO_WATER, latent heat of fusion LATENT. The water freezes by the van Genuchten-type curve
(liquid share (1 + (FACTOR alpha |T|)^n)^-m below 0 degC, m = 1 - 1/n), sharp here: it freezes
within a few tenths of a degree, which the analytic solution takes as one freezing temperature
TF, where the liquid share is one half. Conductivity by the geometric mean of the constituents
(Johansen 1975, Thermal conductivity of soils, PhD thesis, Trondheim):
  lambda = LAMBDA_SOLID^(1 - theta_s) LAMBDA_WATER^theta_s   (LAMBDA_ICE when frozen);
heat capacity C = theta_s RHO_WATER c + RHO_DRY C_DRY, c of water or ice.

1. Freezing and thawing fronts (Neumann's solution, Carslaw and Jaeger 1959, Conduction of Heat
   in Solids, 2nd ed., section 11.2): a soil at Ti on one side of TF, its surface held at Ts on
   the other from t = 0. The front lies at X = 2 g sqrt(kappa_1 t), phase 1 between the surface
   and the front, g the root of
     lambda_1 |TF - Ts| exp(-g^2) / (erf(g) sqrt(pi kappa_1))
       - lambda_2 |Ti - TF| exp(-g^2 kappa_1 / kappa_2) / (erfc(g sqrt(kappa_1 / kappa_2))
         sqrt(pi kappa_2))
       = L g sqrt(kappa_1),
   L = LATENT RHO_WATER theta_s the latent heat per volume. X is also the depth of the water
   that changed phase: the latent heat taken up or given off over the front's way, over L.
2. Annual wave T(0, t) = Tm + A sin(w t) over an unfrozen half-space (Carslaw and Jaeger,
   section 2.6): its amplitude falls as A exp(-z/d) with the damping depth d = sqrt(2 kappa /
   w), so that between two depths z1 < z2, d = (z2 - z1) / ln(A(z1) / A(z2)).

Usage: python3 frost_defaults.py > frost_defaults.txt   (standard library only)
"""
import math

# Constituents [W/(m K)], [J/(kg K)], [kg/m3], [J/kg].
LAMBDA_WATER = 0.5562
LAMBDA_ICE = 2.33
C_WATER = 4187.0
C_ICE = 2090.0
RHO_WATER = 1000.0
LATENT = 334000.0

# Soil, saturated.
LAMBDA_SOLID = 2.5
RHO_DRY = 1600.0
C_DRY = 800.0
THETA_SAT = 0.4
ALPHA = 10.0  # [1/m] of the freezing curve
N_VG = 4.0
FACTOR = 1.0

# Column: LAYERS layers of DZ [m], the lower boundary held at the initial temperature.
LAYERS, DZ = 30, 0.1
# Spells: (initial, surface) temperatures [degC] over SPELL_DAYS days.
FREEZE = (2.0, -10.0)
THAW = (-2.0, 10.0)
SPELL_DAYS = 14
# Annual wave [degC], [days]; its column of WAVE_LAYERS layers of WAVE_DZ; the depths [m]
# between which the damping is measured (layer centres).
WAVE_MEAN, WAVE_AMPLITUDE, WAVE_PERIOD_DAYS = 10.0, 7.0, 365.0
WAVE_LAYERS, WAVE_DZ = 60, 0.2
WAVE_DEPTHS = (0.5, 2.5)


def conductivity(frozen):
    return LAMBDA_SOLID ** (1 - THETA_SAT) * (LAMBDA_ICE if frozen else LAMBDA_WATER) ** THETA_SAT


def capacity(frozen):
    return THETA_SAT * RHO_WATER * (C_ICE if frozen else C_WATER) + RHO_DRY * C_DRY


def freezing_temperature():
    m = 1 - 1 / N_VG
    h = (0.5 ** (-1 / m) - 1) ** (1 / N_VG)
    return -h / (FACTOR * ALPHA)


def neumann_root(lam1, kap1, lam2, kap2, drive1, drive2, latent):
    """Root g of the front condition, by bisection (the residual falls with g)."""
    def residual(g):
        r = kap1 / kap2
        return (lam1 * drive1 * math.exp(-g * g) / (math.erf(g) * math.sqrt(math.pi * kap1))
                - lam2 * drive2 * math.exp(-g * g * r)
                / (math.erfc(g * math.sqrt(r)) * math.sqrt(math.pi * kap2))
                - latent * g * math.sqrt(kap1))
    lo, hi = 1e-9, 5.0
    for _ in range(200):
        mid = (lo + hi) / 2
        if residual(mid) > 0:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def main():
    out = []

    def put(key, value):
        out.append(f"{key} {value!r}")

    for key, value in [("lambda_solid", LAMBDA_SOLID), ("rho_dry", RHO_DRY), ("c_dry", C_DRY),
                       ("theta_sat", THETA_SAT), ("alpha", ALPHA), ("n", N_VG),
                       ("factor", FACTOR), ("lambda_water", LAMBDA_WATER),
                       ("lambda_ice", LAMBDA_ICE), ("c_water", C_WATER), ("c_ice", C_ICE),
                       ("rho_water", RHO_WATER), ("latent", LATENT), ("layers", LAYERS),
                       ("dz", DZ), ("spell_days", SPELL_DAYS)]:
        put(key, value)

    tf = freezing_temperature()
    latent = LATENT * RHO_WATER * THETA_SAT
    lam_f, lam_u = conductivity(True), conductivity(False)
    kap_f, kap_u = lam_f / capacity(True), lam_u / capacity(False)
    t = SPELL_DAYS * 86400.0
    put("freezing_temperature", tf)
    for name, (initial, surface) in [("freeze", FREEZE), ("thaw", THAW)]:
        if name == "freeze":
            g = neumann_root(lam_f, kap_f, lam_u, kap_u, tf - surface, initial - tf, latent)
            k1 = kap_f
        else:
            g = neumann_root(lam_u, kap_u, lam_f, kap_f, surface - tf, tf - initial, latent)
            k1 = kap_u
        put(f"{name}_initial", initial)
        put(f"{name}_surface", surface)
        put(f"{name}_front", 2 * g * math.sqrt(k1 * t))

    omega = 2 * math.pi / (WAVE_PERIOD_DAYS * 86400.0)
    d = math.sqrt(2 * kap_u / omega)
    put("wave_mean", WAVE_MEAN)
    put("wave_amplitude", WAVE_AMPLITUDE)
    put("wave_period_days", WAVE_PERIOD_DAYS)
    put("wave_layers", WAVE_LAYERS)
    put("wave_dz", WAVE_DZ)
    put("wave_depth_0", WAVE_DEPTHS[0])
    put("wave_depth_1", WAVE_DEPTHS[1])
    put("wave_damping_depth", d)
    print("\n".join(out))


if __name__ == "__main__":
    main()
