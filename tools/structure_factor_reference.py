#!/usr/bin/python3
"""Full-cell structure factors of a few small structures, as an independent check of the
structure-factor calculation (tests/structure/fixtures/cells_reference.txt).

Every atom of the asymmetric unit is expanded by all operators of the space group (centring
and inversion included, from python3-gemmi), the images on special positions are merged, and
F(h) = sum over the atoms of the cell of f exp(2 pi i h.x) exp(-h beta' h) is summed in double
precision, beta' = R beta R^T being the image of an atom's anisotropic coefficients. The
X-ray form factors, f', f'' and neutron lengths are read from the program's own element
tables (src/tables/*.cpp), so that both sides use the same coefficients.

Output, one line per independent reflection with d >= 1 A (systematic absences left out):
  radiation phase h k l |F|^2 (Friedel average, full cell) sum|f| (over the cell)
with h k l the largest of the equivalent indices (Friedel mates included).

Run with the Debian python: /usr/bin/python3 tools/structure_factor_reference.py > out
"""
import math
import os
import re
import sys

import gemmi

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
TABLES = os.path.join(ROOT, "src", "tables")


def table_rows(name, pattern):
    text = open(os.path.join(TABLES, name)).read()
    return re.findall(pattern, text)


def xray_coefficients():
    rows = table_rows("xray_table.cpp", r'\{"(....)", \{([^}]*)\}, (\d+)\}')
    return {k.strip(): ([float(v.rstrip("f")) for v in c.split(",")], int(r)) for k, c, r in rows}


def dispersion(row, column):
    text = open(os.path.join(TABLES, "dispersion_table.cpp")).read()
    body = text[text.index("kDispersionTable = {{"):]
    rows = re.findall(r"\{([-0-9.f, ]+)\}", body)
    values = [float(v.strip().rstrip("f")) for v in rows[row].split(",")]
    return values[column], values[column + 5]


def neutron_lengths():
    rows = table_rows("neutron_table.cpp", r'\{"(....)", ([-0-9.]+)f\}')
    return {k.strip(): float(b) for k, b in rows}


XRAY = xray_coefficients()
NEUTRON = neutron_lengths()
CU_COLUMN = 3  # Cu K-alpha1


def scattering(radiation, element, s2):
    if radiation == "neutron":
        return complex(NEUTRON[element.upper()], 0.0)
    c, row = XRAY[element.lower()]
    f0 = c[8] + sum(c[2 * i] * math.exp(-c[2 * i + 1] * s2) for i in range(4))
    fp, fpp = dispersion(row, CU_COLUMN)
    return complex(f0 + fp, fpp)


B_PUBLISHED = 8.0 * math.pi ** 2 * 0.010  # Uiso 0.010 of the published PbSO4 coordinates
PBSO4 = [("Pb", 0.18820, 0.25, 0.16700, B_PUBLISHED, None),
         ("S", 0.06300, 0.25, 0.68600, B_PUBLISHED, None),
         ("O", -0.09500, 0.25, 0.60000, B_PUBLISHED, None),
         ("O", 0.18100, 0.25, 0.54300, B_PUBLISHED, None),
         ("O", 0.08500, 0.02600, 0.80600, B_PUBLISHED, None)]
PBSO4_ANISO = [("Pb", 0.18820, 0.25, 0.16700, 0.0, (0.0040, 0.0090, 0.0060, 0.0, 0.0012, 0.0)),
               PBSO4[1], PBSO4[2], PBSO4[3],
               ("O", 0.08500, 0.02600, 0.80600, 0.3,
                (0.0060, 0.0120, 0.0080, 0.0015, -0.0020, 0.0030))]
PHASES = [
    (1, "P n m a", (8.48, 5.398, 6.958), PBSO4),
    (2, "P n m a", (8.48, 5.398, 6.958), PBSO4_ANISO),
    (3, "F m -3 m", (5.411,) * 3, [("Ce", 0, 0, 0, 0.35, None), ("O", 0.25, 0.25, 0.25, 0.65, None)]),
    (4, "F d -3 m:2", (5.4309,) * 3, [("Si", 0.125, 0.125, 0.125, 0.46, None)]),
]


def cell_atoms(sg, atoms):
    """Every atom of the cell: element, position, B, beta matrix."""
    out = []
    for el, x, y, z, b, beta in atoms:
        seen = []
        for op in sg.operations():
            R = [[v / op.DEN for v in row] for row in op.rot]
            t = [v / op.DEN for v in op.tran]
            p = [sum(R[i][j] * (x, y, z)[j] for j in range(3)) + t[i] for i in range(3)]
            p = [v - math.floor(v + 1e-9) for v in p]
            if any(max(min(abs(p[i] - q[i]), 1 - abs(p[i] - q[i])) for i in range(3)) < 1e-5
                   for q in seen):
                continue
            seen.append(p)
            B = None
            if beta:
                b11, b22, b33, b12, b13, b23 = beta
                M = [[b11, b12, b13], [b12, b22, b23], [b13, b23, b33]]
                B = [[sum(R[i][k] * M[k][l] * R[j][l] for k in range(3) for l in range(3))
                      for j in range(3)] for i in range(3)]
            out.append((el, p, b, B))
    return out


def structure_factor(radiation, atoms, h, s2):
    F = 0j
    sum_f = 0.0
    for el, p, b, B in atoms:
        f = scattering(radiation, el, s2)
        T = math.exp(-b * s2)
        if B:
            T *= math.exp(-sum(h[i] * B[i][j] * h[j] for i in range(3) for j in range(3)))
        phase = 2 * math.pi * sum(h[i] * p[i] for i in range(3))
        F += f * T * complex(math.cos(phase), math.sin(phase))
        sum_f += abs(f)
    return F, sum_f


def main():
    for radiation in ("xray", "neutron"):
        for number, symbol, abc, atoms in PHASES:
            sg = gemmi.find_spacegroup_by_name(symbol)
            ops = sg.operations()
            expanded = cell_atoms(sg, atoms)
            rots = [op.rot for op in ops.sym_ops]
            nmax = [int(2 * a) + 1 for a in abc]  # d >= 1 A
            done = set()
            rows = []
            for h in range(-nmax[0], nmax[0] + 1):
                for k in range(-nmax[1], nmax[1] + 1):
                    for l in range(-nmax[2], nmax[2] + 1):
                        if (h, k, l) == (0, 0, 0):
                            continue
                        q = (h / abc[0]) ** 2 + (k / abc[1]) ** 2 + (l / abc[2]) ** 2
                        if q > 1.0 + 1e-9:
                            continue
                        eq = set()
                        for R in rots:
                            v = tuple(sum((h, k, l)[i] * R[i][j] for i in range(3)) // 24
                                      for j in range(3))
                            eq.add(v)
                            eq.add(tuple(-x for x in v))
                        key = max(eq)
                        if key in done:
                            continue
                        done.add(key)
                        if ops.is_systematically_absent(list(key)):
                            continue
                        s2 = q / 4.0
                        Fp, sum_f = structure_factor(radiation, expanded, key, s2)
                        Fm, _ = structure_factor(radiation, expanded, tuple(-x for x in key), s2)
                        fsq = 0.5 * (abs(Fp) ** 2 + abs(Fm) ** 2)
                        rows.append((key, fsq, sum_f))
            for key, fsq, sum_f in sorted(rows):
                print("%-7s %d %4d %4d %4d %16.6f %12.4f" % (radiation, number, *key, fsq, sum_f))


if __name__ == "__main__":
    sys.exit(main())
