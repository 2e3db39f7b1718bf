#!/usr/bin/env python3
# Writes stl_slit_hole_between_near_rows.stl (binary STL, 34 facets): a body with one hole, a
# slit between two rows of corners 2.8e-5 apart across x = 0, as two halves of a model that
# were never joined leave it. The rows run from a tip at x = 0 at the top to one at the bottom;
# the first corner of one row lies 1e-6 farther out and three corners of the other row lie 1e-6
# off their twins. Each side of the slit is a fan to one apex, and two faces join the apexes
# at the tips. Seen along x the two rows lie on top of each other, and from any other side the
# tips fold over the slit: no plane shows the hole's rim as a simple outline.
#   python3 stl_slit_hole_between_near_rows.py > stl_slit_hole_between_near_rows.stl
import struct
import sys

# (y, z) of the rows, from the top down.
rows = [(0.418, -0.003), (0.380, -0.183), (0.368, -0.279), (0.343, -0.341), (0.317, -0.422),
        (0.292, -0.518), (0.322, -0.681), (0.340, -0.744), (0.374, -0.823), (0.400, -0.881),
        (0.418, -0.933), (0.434, -0.987), (0.442, -1.051), (0.440, -1.159), (0.434, -1.250)]
top = (0.0, 0.511, -0.002)
bottom = (0.0, 0.555, -1.276)
half = 1.4e-5
right = [(half, y, z) for y, z in rows]
left = [(-half, y, z) for y, z in rows]
left[0] = (-1.5e-5, left[0][1], left[0][2])
right[3] = (half, right[3][1] + 1e-6, right[3][2])
right[6] = (half, right[6][1] + 1e-6, right[6][2])
right[7] = (half, right[7][1], right[7][2] - 1e-6)

rim = [top] + right + [bottom] + left[::-1]
apexRight = (0.5, 0.45, -0.7)
apexLeft = (-0.5, 0.45, -0.7)
facets = []
for i, a in enumerate(rim):
    b = rim[(i + 1) % len(rim)]
    facets.append((b, a, apexRight if a[0] + b[0] > 0 else apexLeft))
facets.append((top, apexLeft, apexRight))
facets.append((bottom, apexRight, apexLeft))

out = sys.stdout.buffer
out.write(bytes(80))
out.write(struct.pack('<I', len(facets)))
for facet in facets:
    out.write(struct.pack('<3f', 0, 0, 0))
    for corner in facet:
        out.write(struct.pack('<3f', *corner))
    out.write(bytes(2))
