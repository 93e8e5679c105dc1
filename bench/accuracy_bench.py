#!/usr/bin/python3
"""Side-by-side accuracy of the gridders against the true surface of the synthetic data sets.

Measured once on this machine kind, 2027-01-01 (--varo-threads 15, otherwise default options):

Nodes: 500 x 400, step 20, cell-centred (x 10..9990, y 10..7990); errors in depth units over nodes inside the border; 'near' = within 500 of a fault trace; Varo on 15 thread(s).

| N | gridder | defined / inside | RMSE | MAE | RMSE common | RMSE near | seconds |
|---:|---|---:|---:|---:|---:|---:|---:|
| 100 | varo mincurv, faults | 176461 / 177163 | 51.0 | 26.5 | 51.0 | 40.4 | 0.22 |
| 100 | varo mincurv --tension 0.1, faults | 176461 / 177163 | 50.5 | 26.2 | 50.5 | 38.4 | 0.20 |
| 100 | varo xpand, faults | 176326 / 177163 | 91.7 | 57.8 | 91.7 | 107.7 | 0.09 |
| 100 | varo kriging, faults | 176461 / 177163 | 60.1 | 36.5 | 60.1 | 75.8 | 0.28 |
| 100 | varo mincurv, no faults | 177163 / 177163 | 60.2 | 36.8 | 59.9 | 63.1 | 0.14 |
| 100 | varo xpand, no faults | 177163 / 177163 | 99.0 | 62.5 | 98.7 | 123.4 | 0.09 |
| 100 | gmt surface -T0.25 | 177163 / 177163 | 110.5 | 62.3 | 110.4 | 106.7 | 2.32 |
| 100 | gmt nearneighbor -N8+m1 -S4472 | 177163 / 177163 | 107.2 | 74.6 | 107.1 | 127.7 | 0.67 |
| 100 | *common nodes* | 176326 / 177163 | | | | 40352 near | |
| 300 | varo mincurv, faults | 175143 / 175840 | 9.8 | 5.2 | 9.5 | 13.7 | 0.33 |
| 300 | varo mincurv --tension 0.1, faults | 175143 / 175840 | 8.8 | 4.9 | 8.6 | 11.4 | 0.30 |
| 300 | varo xpand, faults | 174947 / 175840 | 47.4 | 28.3 | 47.4 | 73.6 | 0.09 |
| 300 | varo kriging, faults | 175143 / 175840 | 18.2 | 10.1 | 17.9 | 26.0 | 0.72 |
| 300 | varo mincurv, no faults | 175840 / 175840 | 27.0 | 12.6 | 25.9 | 48.2 | 0.17 |
| 300 | varo xpand, no faults | 175840 / 175840 | 42.4 | 28.0 | 41.8 | 59.6 | 0.09 |
| 300 | gmt surface -T0.25 | 175840 / 175840 | 37.3 | 23.0 | 36.6 | 53.1 | 2.55 |
| 300 | gmt nearneighbor -N8+m1 -S2582 | 175840 / 175840 | 53.8 | 37.1 | 53.4 | 72.2 | 0.79 |
| 300 | *common nodes* | 174947 / 175840 | | | | 39851 near | |
| 1000 | varo mincurv, faults | 175985 / 176681 | 6.5 | 2.2 | 6.5 | 9.2 | 0.34 |
| 1000 | varo mincurv --tension 0.1, faults | 175985 / 176681 | 5.7 | 2.0 | 5.7 | 8.2 | 0.33 |
| 1000 | varo xpand, faults | 175971 / 176681 | 25.4 | 14.9 | 25.4 | 34.9 | 0.09 |
| 1000 | varo kriging, faults | 175985 / 176681 | 10.0 | 3.8 | 10.0 | 13.8 | 5.16 |
| 1000 | varo mincurv, no faults | 176681 / 176681 | 24.3 | 8.1 | 23.4 | 43.3 | 0.33 |
| 1000 | varo xpand, no faults | 176681 / 176681 | 30.2 | 16.9 | 29.3 | 47.0 | 0.09 |
| 1000 | gmt surface -T0.25 | 176681 / 176681 | 24.5 | 11.3 | 23.6 | 40.0 | 1.88 |
| 1000 | gmt nearneighbor -N8+m1 -S1414 | 176681 / 176681 | 32.5 | 19.6 | 32.0 | 51.6 | 0.91 |
| 1000 | *common nodes* | 175971 / 176681 | | | | 40458 near | |
| 10000 | varo mincurv, faults | 176372 / 177066 | 1.0 | 0.3 | 1.0 | 1.5 | 0.46 |
| 10000 | varo mincurv --tension 0.1, faults | 176372 / 177066 | 1.0 | 0.2 | 1.0 | 1.4 | 0.43 |
| 10000 | varo xpand, faults | 176372 / 177066 | 6.6 | 3.9 | 6.6 | 8.5 | 0.10 |
| 10000 | varo mincurv, no faults | 177066 / 177066 | 11.6 | 2.1 | 9.8 | 20.4 | 0.34 |
| 10000 | varo xpand, no faults | 177066 / 177066 | 13.0 | 5.1 | 11.3 | 21.1 | 0.10 |
| 10000 | gmt surface -T0.25 | 177066 / 177066 | 11.2 | 2.2 | 9.4 | 19.4 | 1.26 |
| 10000 | gmt nearneighbor -N8+m1 -S447 | 177066 / 177066 | 13.7 | 4.8 | 12.4 | 25.1 | 1.09 |
| 10000 | *common nodes* | 176372 / 177066 | | | | 40295 near | |

(Varo on 15 threads, GMT on one, 15-core machine shared with other jobs; the border polygon is
drawn anew for each N, hence the different 'inside' counts. Seconds are whole-process wall times.)

Each data set comes from peers/gen_dataset.py (N wells over x 0..10000, y 0..8000, three normal
faults); its depth(x, y) is the true surface. Every gridder grids the same cell-centred nodes
(default 500 x 400 of step 20: x = 10, 30, ..., 9990; y = 10, ..., 7990), and each grid is compared
with depth() evaluated at those nodes. All figures count only the nodes inside the border polygon
(the map area; Varo leaves the nodes outside it undefined, the GMT gridders do not):

  defined     nodes inside the border the gridder defined (of 'inside' in the header line)
  RMSE, MAE   root-mean-square and mean absolute error over the nodes the gridder defined
  RMSE common RMSE over the nodes inside the border that every gridder of that N defined, so
              that gridders leaving different nodes undefined are compared on the same nodes
  RMSE near   RMSE over the common nodes within NEAR metres of a fault trace (default 500),
              where the faults matter most
  seconds     wall time of the whole process (start to exit, reading and writing included)

Gridders: Varo minimum curvature (mincurv, tension 0.25, the tool's default, and 0.1) with border
and faults, and (tension 0.25) with the border but without faults; Varo octant search (xpand) with border and faults; Varo ordinary kriging with border
and faults (the linear variogram over all samples, N <= 3000 only, the gridder's limit) and with
the fitted variogram (--variogram auto) over the 32 nearest samples each node sees; Varo octant search with the border but without
faults; GMT surface (-T0.25, no faults) and GMT nearneighbor (-N8+m1, search radius
5 * sqrt(area / N), no faults) where `gmt` is installed. Varo runs on --varo-threads threads
(default 1, as the GMT modules run).

Usage: /usr/bin/python3 bench/accuracy_bench.py [--sizes 100,300,1000,10000] [--step 20]
         [--varo build/default/cli/varo] [--generator /work/shared/peers/gen_dataset.py]
         [--data DIR] [--seed S] [--near 500] [--varo-threads 1] [--keep]

Exits non-zero when a gridder fails, when its output cannot be read, or when its grid does not
line up with the truth nodes.
"""
import argparse
import datetime
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import types

import numpy as np

XMIN, XMAX, YMIN, YMAX = 0.0, 10000.0, 0.0, 8000.0
NODATA = -999999.0


def die(msg):
    sys.stderr.write(f"accuracy_bench: {msg}\n")
    sys.exit(1)


def load_generator(path):
    # the generator is a script, not an installed module: run its source into a fresh module
    mod = types.ModuleType("varo_gen_dataset")
    mod.__file__ = path
    try:
        with open(path) as f:
            exec(compile(f.read(), path, "exec"), mod.__dict__)
    except (OSError, SyntaxError) as e:
        die(f"cannot load the generator {path}: {e}")
    if not hasattr(mod, "depth"):
        die(f"{path} has no depth(x, y)")
    return mod


class Nodes:
    """The cell-centred truth nodes: column i at x0 + i * step, row j at y0 + j * step."""

    def __init__(self, step):
        self.step = step
        self.nx = int(round((XMAX - XMIN) / step))
        self.ny = int(round((YMAX - YMIN) / step))
        if abs(self.nx * step - (XMAX - XMIN)) > 1e-9 or abs(self.ny * step - (YMAX - YMIN)) > 1e-9:
            die(f"step {step} does not divide the area {XMAX - XMIN} x {YMAX - YMIN}")
        self.x0 = XMIN + step / 2
        self.y0 = YMIN + step / 2
        self.xs = self.x0 + step * np.arange(self.nx)
        self.ys = self.y0 + step * np.arange(self.ny)
        self.X, self.Y = np.meshgrid(self.xs, self.ys)  # [row j (y up), column i]


def truth_grid(gen, nodes):
    # depth() takes scalars (math.*, loops over the fault polylines): evaluate it node by node so
    # that the truth is the generator's own function, not a copy of it (about 2 s per 200,000 nodes)
    depth = gen.depth
    z = np.empty((nodes.ny, nodes.nx))
    for j, y in enumerate(nodes.ys.tolist()):
        row = z[j]
        for i, x in enumerate(nodes.xs.tolist()):
            row[i] = depth(x, y)
    return z


def read_xy(path):
    pts = []
    with open(path) as f:
        for line in f:
            p = line.replace(",", " ").split()
            if len(p) >= 2:
                try:
                    pts.append((float(p[0]), float(p[1])))
                except ValueError:
                    pass
    return pts


def read_polylines(path):
    lines, cur = [], None
    with open(path) as f:
        for line in f:
            s = line.strip()
            if s.upper().startswith("PLINE"):
                cur = []
                lines.append(cur)
            elif s and cur is not None:
                a, b = s.replace(",", " ").split()[:2]
                cur.append((float(a), float(b)))
    return lines


def inside_polygon(X, Y, poly):
    """Even-odd rule, vectorised over the nodes."""
    inside = np.zeros(X.shape, dtype=bool)
    n = len(poly)
    for k in range(n - 1 if poly[0] == poly[-1] else n):
        (ax, ay), (bx, by) = poly[k], poly[(k + 1) % n]
        if ay == by:
            continue
        crosses = (ay > Y) != (by > Y)
        xint = ax + (Y - ay) * (bx - ax) / (by - ay)
        inside ^= crosses & (X < xint)
    return inside


def distance_to_polylines(X, Y, lines):
    d = np.full(X.shape, np.inf)
    for pts in lines:
        for (ax, ay), (bx, by) in zip(pts[:-1], pts[1:]):
            dx, dy = bx - ax, by - ay
            t = np.clip(((X - ax) * dx + (Y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0)
            d = np.minimum(d, np.hypot(X - (ax + t * dx), Y - (ay + t * dy)))
    return d


def run(cmd, cwd, label):
    start = time.perf_counter()
    res = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if res.returncode != 0:
        die(f"{label} failed (exit {res.returncode}): {' '.join(cmd)}\n{res.stderr[-2000:]}")
    return seconds, res.stdout


def read_esri_asc(path, nodes, label):
    """An ESRI ASCII grid onto the truth nodes; NaN where undefined. Fails unless it lines up."""
    try:
        with open(path) as f:
            header = {}
            for _ in range(6):
                k, v = f.readline().split()
                header[k.lower()] = float(v)
            data = np.loadtxt(f, dtype=float, ndmin=2)
    except (OSError, ValueError) as e:
        die(f"{label}: cannot read {path}: {e}")
    step = nodes.step
    if "xllcenter" in header:
        x0, y0 = header["xllcenter"], header["yllcenter"]
    elif "xllcorner" in header:
        x0, y0 = header["xllcorner"] + step / 2, header["yllcorner"] + step / 2
    else:
        die(f"{label}: {path} has neither xllcenter nor xllcorner")
    want = (nodes.nx, nodes.ny, nodes.x0, nodes.y0, step)
    got = (header.get("ncols"), header.get("nrows"), x0, y0, header.get("cellsize"))
    if (int(got[0]) != want[0] or int(got[1]) != want[1]
            or any(abs(g - w) > 1e-6 * step for g, w in zip(got[2:], want[2:]))):
        die(f"{label}: grid {got} (ncols, nrows, x0, y0, cellsize) does not line up "
            f"with the truth nodes {want}")
    if data.shape != (nodes.ny, nodes.nx):
        die(f"{label}: {path} holds {data.shape} values, the header says {(nodes.ny, nodes.nx)}")
    nodata = header.get("nodata_value", NODATA)
    z = data[::-1].copy()  # the file's first row is the northernmost
    z[(z == nodata) | ~np.isfinite(z)] = np.nan
    return z


def read_gmt_xyz(text, nodes, label):
    """grd2xyz output (x y z lines) onto the truth nodes; every node exactly once."""
    try:
        a = np.loadtxt(text.splitlines(), dtype=float, ndmin=2)
    except ValueError as e:
        die(f"{label}: cannot read grd2xyz output: {e}")
    if a.shape != (nodes.nx * nodes.ny, 3):
        die(f"{label}: grd2xyz gave {a.shape[0]} nodes, the truth has {nodes.nx * nodes.ny}")
    fi = (a[:, 0] - nodes.x0) / nodes.step
    fj = (a[:, 1] - nodes.y0) / nodes.step
    i, j = np.rint(fi).astype(int), np.rint(fj).astype(int)
    if (np.abs(fi - i).max() > 1e-6 or np.abs(fj - j).max() > 1e-6 or i.min() < 0
            or j.min() < 0 or i.max() >= nodes.nx or j.max() >= nodes.ny):
        die(f"{label}: grd2xyz nodes do not line up with the truth nodes")
    z = np.full((nodes.ny, nodes.nx), np.nan)
    seen = np.zeros((nodes.ny, nodes.nx), dtype=bool)
    seen[j, i] = True
    if not seen.all():
        die(f"{label}: grd2xyz output misses or repeats nodes")
    z[j, i] = a[:, 2]
    z[~np.isfinite(z) | (z == NODATA)] = np.nan
    return z


def gridders(args, n, d, out, nodes, have_gmt):
    """(label, function returning (seconds, grid)) for every gridder that applies to N."""
    step = nodes.step
    extent = f"{nodes.x0:g},{nodes.xs[-1]:g},{nodes.y0:g},{nodes.ys[-1]:g}"
    samples = os.path.join(d, "samples.csv")
    border = os.path.join(d, "border.csv")
    faults = os.path.join(d, "faults.txt")

    def varo(name, method, with_faults, extra=()):
        def go():
            path = os.path.join(out, f"{name}.asc")
            cmd = [args.varo, "grid", samples, "--step", f"{step:g}", "--extent", extent,
                   "--border", border, "--method", method, "--threads", str(args.varo_threads),
                   "-q", "-o", path, *extra]
            if with_faults:
                cmd += ["--faults", faults]
            secs, _ = run(cmd, out, name)
            return secs, read_esri_asc(path, nodes, name)
        return go

    def gmt(name, module_args):
        def go():
            nc = os.path.join(out, f"{name}.nc")
            xyz = os.path.join(d, "samples.xyz")
            region = f"-R{XMIN:g}/{XMAX:g}/{YMIN:g}/{YMAX:g}"
            secs, _ = run(["gmt", module_args[0], xyz, region, f"-I{step:g}", "-r"]
                          + module_args[1:] + [f"-G{nc}"], out, name)
            _, text = run(["gmt", "grd2xyz", nc], out, name + " grd2xyz")
            return secs, read_gmt_xyz(text, nodes, name)
        return go

    rows = [("varo mincurv, faults", varo("mincurv_faults", "mincurv", True)),
            ("varo mincurv --tension 0.1, faults",
             varo("mincurv01_faults", "mincurv", True, ("--tension", "0.1"))),
            ("varo xpand, faults", varo("xpand_faults", "xpand", True))]
    if n <= 3000:
        rows.append(("varo kriging, faults", varo("kriging_faults", "kriging", True)))
    rows.append(("varo kriging --variogram auto --neighbours 32, faults",
                 varo("kriging_auto32_faults", "kriging", True,
                      ("--variogram", "auto", "--neighbours", "32"))))
    rows.append(("varo mincurv, no faults", varo("mincurv_nofaults", "mincurv", False)))
    rows.append(("varo xpand, no faults", varo("xpand_nofaults", "xpand", False)))
    if have_gmt:
        radius = 5.0 * math.sqrt((XMAX - XMIN) * (YMAX - YMIN) / n)
        rows.append(("gmt surface -T0.25", gmt("surface", ["surface", "-T0.25"])))
        rows.append((f"gmt nearneighbor -N8+m1 -S{radius:.0f}",
                     gmt("nearneighbor", ["nearneighbor", f"-S{radius:.0f}", "-N8+m1"])))
    return rows


def rmse(e):
    return float(np.sqrt(np.mean(e * e))) if e.size else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sizes", default="100,300,1000,10000")
    ap.add_argument("--step", type=float, default=20.0)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--varo", default="build/default/cli/varo")
    ap.add_argument("--varo-threads", type=int, default=1)
    ap.add_argument("--generator", default="/work/shared/peers/gen_dataset.py")
    ap.add_argument("--data", default=None, help="data folder (default a temporary one)")
    ap.add_argument("--near", type=float, default=500.0)
    ap.add_argument("--keep", action="store_true", help="keep the temporary folders")
    args = ap.parse_args()

    args.varo = os.path.abspath(args.varo)
    args.generator = os.path.abspath(args.generator)
    if not os.access(args.varo, os.X_OK):
        die(f"no varo tool at {args.varo} (cmake --build --preset default --target varo_cli)")
    gen = load_generator(args.generator)
    have_gmt = shutil.which("gmt") is not None
    if not have_gmt:
        sys.stderr.write("accuracy_bench: gmt is not installed; the GMT rows are skipped "
                         "(apt-get install -y gmt gmt-dcw gmt-gshhg)\n")
    sizes = [int(s) for s in args.sizes.split(",") if s]
    tmp = tempfile.mkdtemp(prefix="varo_accuracy.")
    data_root = os.path.abspath(args.data) if args.data else os.path.join(tmp, "data")

    nodes = Nodes(args.step)
    t0 = time.perf_counter()
    truth = truth_grid(gen, nodes)
    sys.stderr.write(f"truth: {nodes.nx} x {nodes.ny} nodes in {time.perf_counter() - t0:.1f} s\n")

    lines = [f"Nodes: {nodes.nx} x {nodes.ny}, step {nodes.step:g}, cell-centred "
             f"(x {nodes.x0:g}..{nodes.xs[-1]:g}, y {nodes.y0:g}..{nodes.ys[-1]:g}); "
             f"errors in depth units over nodes inside the border; "
             f"'near' = within {args.near:g} of a fault trace; Varo on {args.varo_threads} thread(s).",
             "",
             "| N | gridder | defined / inside | RMSE | MAE | RMSE common | RMSE near | seconds |",
             "|---:|---|---:|---:|---:|---:|---:|---:|"]
    for n in sizes:
        d = os.path.join(data_root, f"n{n}")
        cmd = ["/usr/bin/python3", args.generator, str(n), d]
        if args.seed is not None:
            cmd += ["--seed", str(args.seed)]
        run(cmd, tmp, "gen_dataset.py")
        border = read_xy(os.path.join(d, "border.csv"))
        inside = inside_polygon(nodes.X, nodes.Y, border)
        near = distance_to_polylines(nodes.X, nodes.Y,
                                     read_polylines(os.path.join(d, "faults.txt"))) <= args.near
        out = os.path.join(tmp, f"out{n}")
        os.makedirs(out, exist_ok=True)
        results = []
        for label, go in gridders(args, n, d, out, nodes, have_gmt):
            sys.stderr.write(f"N = {n}: {label} ...\n")
            secs, z = go()
            results.append((label, secs, z))
        common = inside.copy()
        for _, _, z in results:
            common &= np.isfinite(z)
        n_inside = int(inside.sum())
        for label, secs, z in results:
            ok = inside & np.isfinite(z)
            e = (z - truth)[ok]
            ec = (z - truth)[common]
            en = (z - truth)[common & near]
            lines.append(f"| {n} | {label} | {int(ok.sum())} / {n_inside} | {rmse(e):.1f} | "
                         f"{float(np.mean(np.abs(e))) if e.size else float('nan'):.1f} | "
                         f"{rmse(ec):.1f} | {rmse(en):.1f} | {secs:.2f} |")
        lines.append(f"| {n} | *common nodes* | {int(common.sum())} / {n_inside} | | | | "
                     f"{int((common & near).sum())} near | |")
    print("\n".join(lines))
    if args.keep:
        sys.stderr.write(f"kept {tmp}\n")
    else:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
