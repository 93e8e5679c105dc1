#!/usr/bin/env python3
"""Writes the bundled demo data set of varo: a faulted top-reservoir depth horizon.

Usage: make_demo_data.py [OUTDIR]      (default: the folder of this script)

Files written (same bytes on every run and every Python 3):
  samples.csv  x,y,z per line: well tops, depth in metres (positive down)
  samples.xyz  the same wells as whitespace-separated columns, as GMT writes them
  border.csv   x,y per line: the licence outline, 12 vertices, not repeated at the end
  faults.txt   three normal faults in the fault text format (a PLINE line, then x,y lines)

The horizon is a tilted anticline with a saddle, cut by three normal faults. Each fault moves
its hanging wall down and its footwall up, 70 % and 30 % of the displacement; the displacement
is largest in the middle of the trace and tapers to zero at both tips (a parabola along the
trace, so the throw dies out gradually instead of ramping round a tip), and fades linearly away
from the trace, so the surface is continuous beyond the tips and steps across the trace. Coordinates are projected metres (a UTM-like easting and northing).
"""
import math
import os
import sys

X0, Y0 = 431000.0, 6712000.0  # south-west corner of the area
WIDTH, HEIGHT = 12000.0, 9000.0

# Fault traces (local coordinates), largest displacement and the distance over which it fades.
# The hanging wall lies to the left of the trace direction.
FAULTS = [
    ([(2300.0, 8600.0), (3400.0, 6200.0), (4100.0, 3900.0), (4600.0, 1300.0)], 120.0, 2600.0),
    ([(6600.0, 8200.0), (7600.0, 6500.0), (9300.0, 5200.0)], 90.0, 2200.0),
    ([(6900.0, 3000.0), (8600.0, 2500.0), (10900.0, 2700.0)], 70.0, 2000.0),
]

BORDER = [
    (600.0, 900.0), (3800.0, 300.0), (7400.0, 500.0), (10600.0, 300.0), (11600.0, 2600.0),
    (11300.0, 5400.0), (11700.0, 8100.0), (8800.0, 8700.0), (5400.0, 8500.0), (2200.0, 8800.0),
    (400.0, 7000.0), (900.0, 3900.0),
]


class Lcg:
    """64-bit linear congruential generator (Knuth's MMIX constants): fixed output everywhere."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def uniform(self, lo=0.0, hi=1.0):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return lo + (hi - lo) * ((self.state >> 11) / float(1 << 53))

    def normal(self):
        # Box-Muller from two uniforms; the second value is dropped to keep the stream simple.
        u1 = max(self.uniform(), 1e-12)
        u2 = self.uniform()
        return math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)


def structure(x, y):
    """Depth of the unfaulted horizon at local (x, y)."""
    z = 2250.0 - 0.018 * x + 0.022 * y  # regional dip to the north-west
    # Elongated anticline trending north-north-east, with two culminations and a saddle.
    for cx, cy, ax, ay, height in ((4200.0, 5600.0, 1900.0, 2700.0, 330.0),
                                   (8100.0, 3900.0, 1500.0, 1700.0, 240.0)):
        z -= height * math.exp(-(((x - cx) / ax) ** 2 + ((y - cy) / ay) ** 2))
    # A syncline in the south-west corner.
    z += 160.0 * math.exp(-(((x - 1400.0) / 1800.0) ** 2 + ((y - 1500.0) / 1600.0) ** 2))
    # Gentle undulation so that contours are not all ellipses.
    z += 18.0 * math.sin(x / 1300.0 + 0.7) * math.cos(y / 1700.0)
    return z


def displacement(x, y, trace, throw, fade):
    """Depth change at (x, y) caused by one fault."""
    lengths = [math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(trace, trace[1:])]
    total = sum(lengths)
    best = None
    along = 0.0
    for (ax, ay), (bx, by), length in zip(trace, trace[1:], lengths):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (length * length)))
        d = math.hypot(x - (ax + t * dx), y - (ay + t * dy))
        side = dx * (y - ay) - dy * (x - ax)
        if best is None or d < best[0]:
            best = (d, (along + t * length) / total, side)
        along += length
    d, s, side = best
    if d >= fade:
        return 0.0
    profile = max(0.0, 1.0 - (2.0 * s - 1.0) ** 2)
    amount = throw * profile * (1.0 - d / fade)
    return 0.7 * amount if side > 0.0 else -0.3 * amount


def depth(x, y):
    return structure(x, y) + sum(displacement(x, y, t, w, f) for t, w, f in FAULTS)


def wells(rng):
    """320 wells: 200 exploration wells spread over the area, 120 in clusters on the crests."""
    points = []
    while len(points) < 200:
        points.append((rng.uniform(200.0, WIDTH - 200.0), rng.uniform(200.0, HEIGHT - 200.0)))
    clusters = [(4300.0, 5500.0, 450.0), (8000.0, 4000.0, 380.0), (3600.0, 7300.0, 300.0),
                (9800.0, 6600.0, 350.0)]
    k = 0
    while len(points) < 320:
        cx, cy, spread = clusters[k % len(clusters)]
        px, py = cx + spread * rng.normal(), cy + spread * rng.normal()
        if 0.0 <= px <= WIDTH and 0.0 <= py <= HEIGHT:
            points.append((px, py))
            k += 1
    return points


def main(argv):
    outdir = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(outdir, exist_ok=True)
    rng = Lcg(20240917)
    rows = [(X0 + x, Y0 + y, depth(x, y)) for x, y in wells(rng)]

    def write(name, lines):
        with open(os.path.join(outdir, name), "w", newline="\n") as f:
            f.write("".join(line + "\n" for line in lines))

    write("samples.csv", [f"{x:.1f},{y:.1f},{z:.2f}" for x, y, z in rows])
    write("samples.xyz", [f"{x:.1f}\t{y:.1f}\t{z:.2f}" for x, y, z in rows])
    write("border.csv", [f"{X0 + x:.1f},{Y0 + y:.1f}" for x, y in BORDER])
    fault_lines = []
    for trace, _, _ in FAULTS:
        fault_lines.append("PLINE")
        fault_lines.extend(f"{X0 + x:.1f},{Y0 + y:.1f}" for x, y in trace)
    write("faults.txt", fault_lines)
    depths = [z for _, _, z in rows]
    print(f"{len(rows)} wells, depth {min(depths):.1f} to {max(depths):.1f} m, "
          f"{len(BORDER)} border vertices, {len(FAULTS)} faults -> {outdir}")


if __name__ == "__main__":
    main(sys.argv)
