#!/usr/bin/env python3
"""Writes energy_balance.txt: the energy-balance snow melt of single cells, computed here
step by step from the published formulas, independently of the model's code.

Each case: method step_minutes T P humidity wind cloudiness radiation elevation albedo
solid liquid share, then the results: melt solid liquid snow_evaporation pack_temperature
surface_temperature. Water in mm, temperatures in K (air in deg C), radiation in Wh/m2 per step.

Formulas: saturation vapour pressure over ice 6.1078 exp(21.874 T / (T + 265.5)), over water
6.1078 exp(17.08085 T / (T + 234.175)) [hPa] (Murray 1967); long-wave from the air by Brunt's
emissivity 0.61 + 0.05 sqrt(e) with the cloud factor 1 + k c^2; bulk sensible heat
18.85 (0.18 + 0.098 u) (Ta - Ts) and latent heat 32.82 (0.18 + 0.098 u) (e - e_s(Ts)) [W/m2];
latent heat of sublimation 2835500 J/kg and of fusion 337500 J/kg, heat capacity of ice 2100
J/(kg K). Vapour exchange: V < 0 leaves the pack (sublimation), V > 0 joins it.

Run: python3 tests/data/snow/energy_balance.py > tests/data/snow/energy_balance.txt
"""
import math

SIGMA = 5.67e-8
K0 = 273.16


def e_ice(t):
    return 6.1078 * math.exp(21.874 * t / (t + 265.5))


def e_sat(t):
    return e_ice(t) if t <= 0 else 6.1078 * math.exp(17.08085 * t / (t + 234.175))


def cloud_k(p, c):
    if p != 0:
        return 0.24
    return 0.08 if c <= 0.2 else (0.17 if c < 0.6 else 0.2)


def wet_bulb(t, e, z):
    pa = 1013.25 * (1 - 0.0065 * z / 288.15) ** 5.255
    x = 0.622 * e / (pa - e)
    l = math.log(x * pa / ((x + 0.622) * 6.112))
    td = 272.62 * l / (22.46 - l)
    tw = (td + 2 * t) / 3
    s = (t + tw) / 2
    for _ in range(15):
        ew = 6.1115 * math.exp(22.46 * tw / (tw + 272.62)) - 0.00066 * pa * (t - tw) * (1 + 0.00115 * tw)
        s = -s if e < ew else abs(s) / 2
        tw += s
        if abs(s) <= 0.025:
            break
    return tw


def warm(dt, t, p_in, hum, u, c, g, z, alb, ss, sl, share):
    # all input as rain above the threshold of these cases
    rain, snow = p_in, 0.0
    ss += share * snow
    sl += share * rain
    tk = t + K0
    tse = K0
    tp = min(tk, K0)
    e = e_sat(t) * hum
    fu = 0.18 + 0.098 * u
    hl = 32.82 * fu * (e - e_ice(0))
    hs = 18.85 * fu * (tk - tse)
    secs = 60 * dt
    q = ((1 - alb) * g * 60 / dt + (0.61 + 0.05 * math.sqrt(e)) * SIGMA * tk ** 4 * (1 + cloud_k(p_in, c) * c * c)
         - SIGMA * tse ** 4 + hs + hl + 4180 * (tk - K0) * rain / secs + 2100 * (tk - K0) * snow / secs + 1.0)
    v = hl * secs * share / 2835500
    if q > 0:
        tp_ = secs * share
        w = ss + sl
        if sl <= 0:
            tp += tp_ * q / (2100 * ss)
        else:
            tp += (sl / w) * q * tp_ / (4180 * sl) + (ss / w) * q * tp_ / (2100 * ss)
    melt = 0.0
    if tp > K0:
        excess = 2100 * (tp - K0) * ss
        if wet_bulb(t, e, z) <= 0:
            v -= excess / 2835500
        else:
            melt = excess / 337500
        tp = K0
    evap = None
    if v < 0:
        ss += v
        if ss < 0:
            sl += ss
            ss = 0
            if sl < 0:
                v -= sl
                sl = 0
        evap = -v
    return melt, ss, sl, evap, tp, tse


def cold(dt, t, p_in, hum, u, c, g, z, alb, ss, sl, share):
    snow, rain = p_in, 0.0
    ss += share * snow
    sl += share * rain
    tk = t + K0
    tp = min(tk, K0)
    e = e_sat(t) * hum
    fu = 0.18 + 0.098 * u
    kc = cloud_k(p_in, c)
    secs = 60 * dt

    def balance(ts):
        hl = 32.82 * fu * (e - e_ice(ts - K0))
        q = ((1 - alb) * g * 60 / dt + (1 + kc * c * c) * (0.61 + 0.05 * math.sqrt(e)) * tk ** 4 * SIGMA
             - SIGMA * ts ** 4 + 18.85 * fu * (tk - ts) + hl + 2100 * (tk - K0) * snow / secs
             + 4180 * (tk - K0) * rain / secs + 1.0)
        return q, hl

    ts = K0
    if sl <= 0 and tk <= K0 + 2:
        ts = tk - 2
    step, qprev, bracket = -10.0, 0.0, False
    evaluation = 1
    while True:
        q, hl = balance(ts)
        if abs(q) <= 0.25 or sl > 0 or evaluation >= 151:
            break
        if (q >= 0 and qprev > 0) or (q < 0 and qprev <= 0):
            f = 0.5 if bracket else 1.0
        elif q >= 0 and evaluation == 1:
            f = -0.5 if bracket else -1.0
        else:
            r = abs(q / (q - qprev))
            f = -r if r < 1 else -0.5
            bracket = True
        step *= f
        ts += step
        qprev = q
        evaluation += 1
    if tk - ts > 13:
        ts = tk - 13
        hl = 32.82 * fu * (e - e_ice(ts - K0))
    if ts > K0:
        hl = 32.82 * fu * (e - e_ice(0))
        ts = K0
    w = ss + sl
    nxt = tp + 0.3 * (ts - tp) * 0.6 * 1000 * share * secs / (2100 * w * w)
    nxt = min(nxt, ts) if tp <= ts else max(nxt, ts)
    tp = min(nxt, K0)
    v = secs * hl / 2835500 * share
    ss += v
    if ss < 0:
        sl += ss
        ss = 0
        if sl < 0:
            v -= sl
            sl = 0
    return 0.0, ss, sl, -v, tp, ts


CASES = [
    # method dt T P hum u c G z alb solid liquid share
    (5, 60, 5.0, 0.0, 0.8, 2.0, 0.5, 300.0, 500.0, 0.6, 50.0, 0.0, 1.0),
    (5, 60, 3.0, 2.0, 0.9, 4.0, 0.7, 100.0, 300.0, 0.5, 20.0, 1.0, 1.0),
    (11, 180, 1.0, 0.0, 0.3, 1.0, 0.1, 900.0, 2500.0, 0.7, 80.0, 0.0, 1.0),
    (5, 60, -8.0, 0.0, 0.5, 3.0, 0.3, 0.0, 800.0, 0.8, 100.0, 0.0, 1.0),
    (11, 60, -2.0, 1.0, 0.95, 1.0, 0.9, 50.0, 400.0, 0.8, 30.0, 0.0, 1.0),
    (5, 1440, -15.0, 0.0, 0.4, 5.0, 0.0, 2000.0, 1500.0, 0.85, 200.0, 0.0, 0.5),
]

for case in CASES:
    method, dt, t, p, hum, u, c, g, z, alb, ss, sl, share = case
    f = warm if t > 0 else cold
    melt, ss2, sl2, evap, tp, ts = f(dt, t, p, hum, u, c, g, z, alb, ss, sl, share)
    evap = "nan" if evap is None else repr(evap)
    print(" ".join(repr(x) for x in case), repr(melt), repr(ss2), repr(sl2), evap, repr(tp), repr(ts))
