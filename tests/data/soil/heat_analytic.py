#!/usr/bin/env python3
"""Analytic soil temperatures for tests/soil/heattransfer_test.cpp: conduction in a
semi-infinite homogeneous soil and the two-phase freezing and thawing fronts, for soils whose
conductivity and heat capacity follow from their composition.

Soil composition (every case): dry conductivity LAMBDA_SOLID, dry density RHO_DRY and dry heat
capacity C_DRY, pores THETA_SAT; water LAMBDA_WATER, ice LAMBDA_ICE, C_WATER, C_ICE, RHO_WATER,
latent heat of fusion LATENT. Conductivity by the geometric mean of the constituents (Johansen
1975, Thermal conductivity of soils, PhD thesis, Trondheim):
  saturated: lambda = LAMBDA_SOLID^(1 - theta_s) LAMBDA_WATER^theta_s (ice in place of water
    when frozen);
  unsaturated (air-filled pores a = theta_s - theta): with v = theta + 1 - theta_s,
    lambda = LAMBDA_SOLID^((1 - theta_s) / v) v LAMBDA_WATER^(theta / v) + 0.0262 a.
Heat capacity C = theta RHO_WATER c + RHO_DRY C_DRY, c of water or ice.

1. Sinusoidal surface temperature T(0, t) = Tm + A sin(w t) over a half-space (Carslaw and
   Jaeger 1959, Conduction of Heat in Solids, 2nd ed., section 2.6): at depth z the amplitude
   is A exp(-z/d) and the wave lags by (z/d)/w, with the damping depth d = sqrt(2 kappa / w),
   kappa = lambda / C.
2. Step change of the surface from Ti to Ts at t = 0 (Carslaw and Jaeger, section 2.4):
   T(z, t) = Ts + (Ti - Ts) erf(z / (2 sqrt(kappa t))).
3. Freezing front (Neumann's solution, Carslaw and Jaeger, section 11.2): a saturated soil at
   Ti above its freezing temperature Tf, the surface held at Ts below it from t = 0. The front
   lies at X = 2 g sqrt(kappa_f t), g the root of
     lambda_f (Tf - Ts) exp(-g^2) / (erf(g) sqrt(pi kappa_f))
       - lambda_u (Ti - Tf) exp(-g^2 kappa_f / kappa_u) / (erfc(g sqrt(kappa_f / kappa_u))
         sqrt(pi kappa_u))
       = L g sqrt(kappa_f),
   L = LATENT RHO_WATER theta the latent heat per volume; f frozen, u unfrozen. Thawing is the
   same with the phases exchanged. The soil freezes by the van Genuchten-type curve of its
   water (liquid share (1 + (FACTOR alpha |T|)^n)^-m below 0 degC, m = 1 - 1/n); Tf is where
   the share is one half, the temperature the model takes as the freezing temperature.

Usage: python3 heat_analytic.py > heat_analytic.txt   (standard library only)
"""
import math

# Constituents [W/(m K)], [J/(kg K)], [kg/m3], [J/kg].
LAMBDA_WATER = 0.5562
LAMBDA_ICE = 2.33
C_WATER = 4187.0
C_ICE = 2090.0
RHO_WATER = 1000.0
LATENT = 334000.0
AIR = 0.0262

# Soil.
LAMBDA_SOLID = 2.5
RHO_DRY = 1600.0
C_DRY = 800.0
THETA_SAT = 0.4
ALPHA = 10.0  # [1/m] of the freezing curve
N_VG = 4.0
FACTOR = 1.0  # temperature factor of the freezing curve

# Sinusoid: saturated unfrozen soil.
SIN_MEAN, SIN_AMPLITUDE, SIN_PERIOD = 10.0, 5.0, 86400.0
SIN_DEPTHS = [0.05, 0.11, 0.21]
# Step change: unsaturated unfrozen soil.
STEP_THETA, STEP_INITIAL, STEP_SURFACE, STEP_TIME = 0.2, 5.0, 20.0, 86400.0
STEP_DEPTHS = [0.025, 0.055, 0.105, 0.205]
# Fronts: saturated soil, (initial, surface) temperatures, times [s].
FREEZE = (2.0, -5.0)
THAW = (-2.0, 5.0)
FRONT_TIMES = [5 * 86400.0, 10 * 86400.0]


def saturated_conductivity(frozen):
    return LAMBDA_SOLID ** (1 - THETA_SAT) * (LAMBDA_ICE if frozen else LAMBDA_WATER) ** THETA_SAT


def unsaturated_conductivity(theta):
    v = theta + 1 - THETA_SAT
    return (LAMBDA_SOLID ** ((1 - THETA_SAT) / v) * v * LAMBDA_WATER ** (theta / v)
            + AIR * (THETA_SAT - theta))


def capacity(theta, frozen):
    return theta * RHO_WATER * (C_ICE if frozen else C_WATER) + RHO_DRY * C_DRY


def freezing_temperature():
    m = 1 - 1 / N_VG
    h = (0.5 ** (-1 / m) - 1) ** (1 / N_VG)
    return -h / (FACTOR * ALPHA)


def neumann_root(lam1, kap1, lam2, kap2, drive1, drive2, latent):
    """Root g of the front condition; phase 1 behind the front (next to the surface)."""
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
                       ("rho_water", RHO_WATER), ("latent", LATENT)]:
        put(key, value)

    lam = saturated_conductivity(False)
    kappa = lam / capacity(THETA_SAT, False)
    omega = 2 * math.pi / SIN_PERIOD
    d = math.sqrt(2 * kappa / omega)
    put("sin_mean", SIN_MEAN)
    put("sin_amplitude", SIN_AMPLITUDE)
    put("sin_period", SIN_PERIOD)
    put("sin_damping_depth", d)
    for i, z in enumerate(SIN_DEPTHS):
        put(f"sin_depth_{i}", z)
        put(f"sin_amplitude_{i}", SIN_AMPLITUDE * math.exp(-z / d))
        put(f"sin_lag_{i}", (z / d) / omega)

    lam = unsaturated_conductivity(STEP_THETA)
    kappa = lam / capacity(STEP_THETA, False)
    put("step_theta", STEP_THETA)
    put("step_initial", STEP_INITIAL)
    put("step_surface", STEP_SURFACE)
    put("step_time", STEP_TIME)
    for i, z in enumerate(STEP_DEPTHS):
        put(f"step_depth_{i}", z)
        put(f"step_temperature_{i}", STEP_SURFACE + (STEP_INITIAL - STEP_SURFACE)
            * math.erf(z / (2 * math.sqrt(kappa * STEP_TIME))))

    tf = freezing_temperature()
    latent = LATENT * RHO_WATER * THETA_SAT
    lam_f, lam_u = saturated_conductivity(True), saturated_conductivity(False)
    kap_f = lam_f / capacity(THETA_SAT, True)
    kap_u = lam_u / capacity(THETA_SAT, False)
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
        for i, t in enumerate(FRONT_TIMES):
            put(f"{name}_time_{i}", t)
            put(f"{name}_front_{i}", 2 * g * math.sqrt(k1 * t))
    print("\n".join(out))


if __name__ == "__main__":
    main()
