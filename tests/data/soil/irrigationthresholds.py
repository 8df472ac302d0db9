# Irrigation thresholds: water contents at a rule's suctions on the retention curve of the
# soil table. The soil table evaluates the van Genuchten (1980) curve
#   theta(h) = theta_r + (theta_s - theta_r) (1 + (alpha h)^n)^-(1 - 1/n)
# at 30 fixed suctions (theta_s at 0, theta_r at 150 m), and reads between them by linear
# interpolation in the suction. Parameters of Carsel and Parrish (1988); the soils of the
# example basin (examples/basin) are silt loam, sandy loam over loam and silt loam over clay
# loam. The groundwater a cell may pump is the water between saturation and 3.45 m suction of
# its saturated layers but the last: of the example's three 0.3 m layers of the lower horizon,
# 0.9 m x (theta_s - theta(3.45)) [m]. The printed lines
# (soil, suction [m], theta [-]) are the values of tests/soil/irrigationthresholds_test.cpp.
POINTS = [0.0, 0.0, 0.0005, 0.001, 0.002, 0.005, 0.007, 0.01, 0.02, 0.03, 0.05, 0.07, 0.1,
          0.15, 0.2, 0.3, 0.4, 0.6, 0.8, 1.2, 1.6, 2.6, 3.45, 6.9, 20.0, 35.0, 50.0, 75.0,
          100.0, 125.0, 150.0]
SOILS = {
    "silt_loam": (0.45, 0.067, 2.0, 1.41),
    "sandy_loam": (0.41, 0.065, 7.5, 1.89),
    "clay_loam": (0.41, 0.095, 1.9, 1.31),
    "loam": (0.43, 0.078, 3.6, 1.56),
}


def van_genuchten(soil, h):
    ts, tr, alpha, n = SOILS[soil]
    return tr + (ts - tr) * (1.0 + (alpha * h) ** n) ** (-(1.0 - 1.0 / n))


def table(soil):
    ts, tr, _, _ = SOILS[soil]
    return [ts] + [van_genuchten(soil, h) for h in POINTS[1:30]] + [tr]


def theta(soil, h):
    th = table(soil)
    if h >= POINTS[30]:
        return th[30]
    if h <= 0.0:
        return th[0]
    k = max(j for j in range(30) if POINTS[j] <= h)
    d = POINTS[k + 1] - POINTS[k]
    if d < 0.001:
        return th[k]
    w = (h - POINTS[k]) / d
    return w * th[k + 1] + (1.0 - w) * th[k]


for soil in SOILS:
    for h in (0.0, 0.01, 0.6, 1.0, 2.0, 3.45, 10.0, 200.0):
        print("%s %g %.17g" % (soil, h, theta(soil, h)))
for soil in ("loam", "clay_loam"):
    ts = SOILS[soil][0]
    print("pumping %s %.17g" % (soil, 1000.0 * 0.9 * (ts - theta(soil, 3.45))))
