# Water contents of a silt loam (Carsel and Parrish 1988: theta_r 0.067, theta_s 0.45,
# alpha 2.0 1/m, n 1.41) at suctions of 0.2, 0.4 and 0.6 m, from the van Genuchten (1980)
# retention curve theta(h) = theta_r + (theta_s - theta_r) (1 + (alpha h)^n)^-(1 - 1/n).
# Hydrostatic equilibrium above a water table: the suction of a point is its height above the
# table. tests/soil/initialstate_test.cpp holds the printed values.
theta_r, theta_s, alpha, n = 0.067, 0.45, 2.0, 1.41
m = 1.0 - 1.0 / n
for h in (0.2, 0.4, 0.6):
    print("%.3f %.17g" % (h, theta_r + (theta_s - theta_r) * (1.0 + (alpha * h) ** n) ** (-m)))
