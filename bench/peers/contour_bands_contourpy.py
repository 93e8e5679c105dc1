#!/usr/bin/python3
"""contourpy's filled contours of the contouring peer's grid, timed like contour_bench's bands.

Usage: contour_bands_contourpy.py PEERS_DIR [REPS]
The grid and the 50 levels are those of PEERS_DIR/contour_py.py (surface(), levels_of()); the
bands are the 51 between consecutive levels and beyond the first and last (bounded by the grid's
minimum and maximum widened by 1). contourpy splits each quad into four triangles at its centre
(quad_as_tri=True), as Varo does, and returns OuterOffset polygons. Prints one JSON line: what,
median seconds of REPS runs, polygons (outer rings), rings and open points (ring points without
the repeated closing point, as Varo counts them).
"""
import json
import sys
import time


def main():
    peers, reps = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 3
    sys.path.insert(0, peers)
    import contour_py
    import contourpy

    x, y, z = contour_py.surface()
    levels = contour_py.levels_of(z)
    bounds = [float(z.min()) - 1.0] + levels + [float(z.max()) + 1.0]
    generator = contourpy.contour_generator(x, y, z, name="serial", quad_as_tri=True,
                                            fill_type="OuterOffset")
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        bands = [generator.filled(lower, upper) for lower, upper in zip(bounds[:-1], bounds[1:])]
        times.append(time.perf_counter() - start)
    times.sort()
    polygons = sum(len(points) for points, _ in bands)
    rings = sum(len(offsets) - 1 for _, offsets_list in bands for offsets in offsets_list)
    points = sum(len(p) for points, _ in bands for p in points) - rings
    print(json.dumps({"what": "contourpy serial filled", "median_s": times[len(times) // 2],
                      "polygons": polygons, "rings": rings, "points": points}))


if __name__ == "__main__":
    main()
