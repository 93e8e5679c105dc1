#!/usr/bin/python3
"""Contour lines of a grid with contourpy's serial tracer, as a whole process, as a Python user
would write it: load the grid from a .npy, trace every level, save the lines.

Usage: contour_npy.py GRID.npy XMIN DX YMIN DY LEVELS OUT.npz

GRID.npy holds the values as an (ny, nx) array of doubles, rows from the south (the node of
column i and row j at x = XMIN + i * DX, y = YMIN + j * DY). LEVELS is a text file of
comma-separated levels. OUT.npz receives every line's points end to end ("points", n x 2), where
each line starts ("starts", one per line and the total at the end) and its level ("levels").
Prints the number of lines and of points.
"""
import sys

import numpy as np
import contourpy


def main():
    grid, xmin, dx, ymin, dy, levels_path, out = sys.argv[1:8]
    z = np.load(grid)
    ny, nx = z.shape
    x = float(xmin) + np.arange(nx) * float(dx)
    y = float(ymin) + np.arange(ny) * float(dy)
    levels = [float(v) for v in open(levels_path).read().strip().split(",")]
    generator = contourpy.contour_generator(x, y, z, name="serial",
                                            line_type=contourpy.LineType.Separate)
    lines, line_levels = [], []
    for level in levels:
        for line in generator.lines(level):
            lines.append(line)
            line_levels.append(level)
    starts = np.cumsum([0] + [len(line) for line in lines])
    points = np.concatenate(lines) if lines else np.empty((0, 2))
    np.savez(out, points=points, starts=starts, levels=np.array(line_levels))
    print(f"{len(lines)} lines, {len(points)} points")


if __name__ == "__main__":
    main()
