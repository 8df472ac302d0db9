#!/usr/bin/env python3
"""Expected tracer values after one cell sub-step of a soil column (tests/soil/soiltracers_test.cpp),
worked out in exact rational arithmetic from the rules below, with the whole system of nodes
solved at once by Gaussian elimination.

Nodes: 0 the water on the surface, 1..n the layers. Every water flux [mm] of the sub-step joins
two nodes or a node and the outside. A flux carries the concentration its donor node has at the
end of the sub-step (implicit upwind); a flux from outside carries its given concentration.
A tracer stored as an amount (not evaporating) solves, per node k,
    c_k (W1_k + out_k) - sum over fluxes j -> k of flux c_j = A_k + known inflows,
its evapotranspiration r_k = W0_k + in_k - out_k - W1_k carries nothing, and the new amount is
what came in less what went out. An evaporating tracer is stored as a concentration: A_k = c W0_k
and the diagonal is W0_k + in_k, so r_k leaves at c_k. A node whose diagonal is at most 1e-12
passes nothing on (concentration 0) and keeps its amount and its inflows (an evaporating one
keeps its concentration).

Maximum concentration (amount tracers, max_conc > 0): when the surface node's concentration is
above it, the surface's outflows carry max_conc, the layers are solved again with that donor, and
the surface keeps the rest.

Before the transport, with the groundwater model, the layers below the groundwater layer at the
start take c_gw (as c_gw W0 for an amount tracer). After it the layers g..n mix with a pool of
thickness h = max(0, poolThickness) at theta_sat: W = sum amounts + c_gw theta_sat h 1000,
U = sum theta dz + theta_sat h, amount_k = theta_k dz_k W / U, c_gw = W / U / 1000 (evaporating:
W = sum c theta dz + c_gw theta_sat h, every layer and c_gw W / U); nothing changes when U <= 0,
and c_gw only with the groundwater model. Then every node is multiplied by the decay factor.

Usage: python3 column3.py < column3_cases.txt > column3.txt
"""
import sys
from fractions import Fraction as Fr

STILL = Fr(1, 10 ** 12)


def read_cases(lines):
    cases, case = [], None
    for line in lines:
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "case":
            case = {"name": words[1]}
        elif words[0] == "end":
            cases.append(case)
        else:
            case[words[0]] = [Fr(w) for w in words[1:]]
    return cases


def solve(matrix, rhs):
    """Gaussian elimination with the largest pivot of each column, exact."""
    m = len(rhs)
    a = [row[:] + [rhs[i]] for i, row in enumerate(matrix)]
    for col in range(m):
        pivot = max(range(col, m), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(m):
            if r != col and a[r][col] != 0:
                f = a[r][col] / a[col][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [a[i][m] / a[i][i] for i in range(m)]


def step(c):
    n = 3
    dz = [None, Fr("0.1"), Fr("0.2"), Fr("0.3")]
    W0, W1, F = c["W0"], c["W1"], c["F"]
    cin, csilt, criver, cgw = c["conc"]
    evaporating = c["tracer"][0] != 0
    maxconc, decay = c["tracer"][1], c["tracer"][2]
    g, start, gwmodel, thetasat, pool = c["zone"]
    g, start, gwmodel = int(g), int(start), gwmodel != 0
    theta = [None] + c["theta"]
    values = c["values"][:]
    cgw = c["cgw"][0]
    inp, silt, ret, direct, siltrunoff = c["surface"]

    if gwmodel:
        for k in range(start + 1, n + 1):
            values[k] = cgw if evaporating else cgw * W0[k]

    # Fluxes: internal (donor, receiver, water), external in (receiver, water, conc), out.
    internal = []
    for k in range(n):
        if F[k] > 0:
            internal.append((k + 1, k, F[k]))
        elif F[k] < 0:
            internal.append((k, k + 1, -F[k]))
    for k in range(1, n + 1):
        if c["macropore"][k - 1] != 0:
            internal.append((0, k, c["macropore"][k - 1]))
    external_in = [(0, inp, cin), (0, silt, csilt), (0, ret, cgw)]
    for k in range(1, n + 1):
        external_in.append((k, c["riverIn"][k - 1], criver))
        external_in.append((k, c["groundwaterIn"][k - 1], cgw))
    external_out = {0: [("direct", direct)]}
    for k in range(1, n + 1):
        external_out[k] = [(key, c[key][k - 1]) for key in ("interflow", "exfiltration", "baseOut")]

    water_in = [sum(w for (_, r, w) in internal if r == k) +
                sum(w for (r, w, _) in external_in if r == k) for k in range(n + 1)]
    water_out = [sum(w for (d, _, w) in internal if d == k) +
                 sum(w for (_, w) in external_out[k]) for k in range(n + 1)]
    amount = [values[k] * W0[k] if evaporating else values[k] for k in range(n + 1)]
    known = [amount[k] + sum(w * x for (r, w, x) in external_in if r == k) for k in range(n + 1)]
    diag = [W0[k] + water_in[k] if evaporating else W1[k] + water_out[k] for k in range(n + 1)]
    still = [d <= STILL for d in diag]

    def concentrations(fixed_surface):
        """Solve the nodes that pass water on; the surface's donor fixed when given."""
        nodes = [k for k in range(n + 1) if not still[k] and not (k == 0 and fixed_surface is not None)]
        index = {k: i for i, k in enumerate(nodes)}
        a = [[Fr(0)] * len(nodes) for _ in nodes]
        b = [known[k] for k in nodes]
        for k in nodes:
            a[index[k]][index[k]] += diag[k]
        for (d, r, w) in internal:
            if r not in index or still[d]:
                continue
            if d == 0 and fixed_surface is not None:
                b[index[r]] += w * fixed_surface
            else:
                a[index[r]][index[d]] -= w
        x = solve(a, b) if nodes else []
        conc = [Fr(0)] * (n + 1)
        for k in nodes:
            conc[k] = x[index[k]]
        if fixed_surface is not None:
            conc[0] = fixed_surface
        return conc

    conc = concentrations(None)
    c0 = conc[0]
    capped = not evaporating and maxconc > 0 and c0 > maxconc
    if capped:
        conc = concentrations(maxconc)

    def inflow_amount(k):
        return sum(w * conc[d] for (d, r, w) in internal if r == k and not still[d])

    new = values[:]
    for k in range(n + 1):
        if evaporating:
            if not still[k]:
                new[k] = conc[k]
        else:
            leaving = 0 if still[k] else conc[k]
            new[k] = known[k] + inflow_amount(k) - leaving * water_out[k]
    out = {
        "direct": conc[0] * direct + csilt * siltrunoff,
        "interflow": sum(conc[k] * c["interflow"][k - 1] for k in range(1, n + 1)),
        "baseOut": sum(conc[k] * c["baseOut"][k - 1] for k in range(1, n + 1)),
        "exfiltration": sum(conc[k] * c["exfiltration"][k - 1] for k in range(1, n + 1)),
        "groundwaterIn": cgw * (ret + sum(c["groundwaterIn"])),
        "evaporated": Fr(0),
    }
    if evaporating:
        out["evaporated"] = sum(conc[k] * (W0[k] + water_in[k] - water_out[k] - W1[k])
                                for k in range(n + 1) if not still[k])

    # Saturated zone.
    h = max(Fr(0), pool) if gwmodel else Fr(0)
    if evaporating:
        W = sum(new[k] * theta[k] * dz[k] for k in range(g, n + 1)) + cgw * thetasat * h
    else:
        W = sum(new[k] for k in range(g, n + 1)) + cgw * thetasat * h * 1000
    U = sum(theta[k] * dz[k] for k in range(g, n + 1)) + thetasat * h
    if U > 0:
        for k in range(g, n + 1):
            new[k] = W / U if evaporating else theta[k] * dz[k] * W / U
        if gwmodel:
            cgw = W / U if evaporating else W / U / 1000
    new = [x * decay for x in new]
    return new, cgw, out


def main():
    print("# case name | values 0..3 after the sub-step | c_gw | direct interflow baseOut "
          "exfiltration groundwaterIn evaporated [conc x mm]")
    for c in read_cases(sys.stdin):
        new, cgw, out = step(c)
        fields = [repr(float(x)) for x in new]
        outs = [repr(float(out[key])) for key in
                ("direct", "interflow", "baseOut", "exfiltration", "groundwaterIn", "evaporated")]
        print("case %s | %s | %s | %s" % (c["name"], " ".join(fields), repr(float(cgw)),
                                         " ".join(outs)))


if __name__ == "__main__":
    main()
