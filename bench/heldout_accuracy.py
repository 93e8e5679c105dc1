#!/usr/bin/python3
"""Accuracy at held-out samples of public benchmark data sets, side by side with gstat and GMT.

Each data set comes with training samples and separate validation samples (the truth). Every
gridder sees only the training samples; each is scored by the RMSE and MAE of its predictions at
the validation samples:

  varo --method auto   the winner of varo's own block cross-validation of its candidates on the
                       training samples, gridded, then sampled bilinearly at the validation points
  varo CANDIDATE       each of the nine candidates of that choice, gridded the same way
  gstat OK             ordinary kriging at the validation points, all training samples, with the
                       variogram fitted by fit.variogram over spherical, exponential and gaussian
                       models (gstat's automatic choice among them)
  gstat IDW            inverse distance weighting with power 2, all samples
  gmt surface -T0.25   GMT's surface with tension 0.25 (and -T0) on varo's nodes, sampled
                       bilinearly by grdtrack -nl

The data sets are those of R's gstat package:
  walker V    Walker Lake: 470 samples of V, validated on the 78,000 values of the exhaustive
              data set (walker.exh); nodes at step 1
  jura Ni/Zn  the Swiss Jura soil survey: 259 prediction samples (jura.pred), 100 validation
              samples (jura.val); coordinates in km, nodes at step 0.05
  sic97       Spatial Interpolation Comparison 1997: 100 rainfall samples (sic_obs), validated
              on the other 367 of sic_full; nodes at step 2000 m
  sic2004     Spatial Interpolation Comparison 2004, routine data: 200 samples (sic.val, dayx),
              validated on the 808 of sic.test; nodes at step 2000 m

Measured once on this machine kind, 2027-01-02 (15 cores, varo on all of them, gstat and GMT
on one; seconds are whole-process wall times, gstat's its own R timing):

| data set | train / test | gridder | RMSE | MAE | predicted | seconds |
|---|---:|---|---:|---:|---:|---:|
| walker | 470 / 78000 | **varo --method auto** (chose kriging, fitted variogram, all samples (--method kriging --variogram auto) (rmse 243.721)) | 146 | 110.3 | 78000 | 5.00 |
| walker | 470 / 78000 | varo --method xpand --divisor 1 | 149.3 | 109.2 | 78000 | 0.05 |
| walker | 470 / 78000 | varo --method xpand --divisor 4 | 149.3 | 109.2 | 78000 | 0.05 |
| walker | 470 / 78000 | varo --method xpand --divisor 8 | 149.3 | 109.2 | 78000 | 0.05 |
| walker | 470 / 78000 | varo --method mincurv --tension 0 | 161.1 | 114 | 78000 | 0.50 |
| walker | 470 / 78000 | varo --method mincurv --tension 0.25 | 159.4 | 112.7 | 78000 | 0.49 |
| walker | 470 / 78000 | varo --method mincurv --tension 0.5 | 157 | 110.9 | 78000 | 0.48 |
| walker | 470 / 78000 | varo --method mincurv --tension 0.75 | 153.5 | 108.3 | 78000 | 0.43 |
| walker | 470 / 78000 | varo --method kriging --variogram auto | 146 | 110.3 | 78000 | 0.11 |
| walker | 470 / 78000 | varo --method kriging --variogram auto --neighbours 32 | 146.1 | 109.8 | 78000 | 0.07 |
| walker | 470 / 78000 | gstat OK, fitted Exp | 146 | 110.3 | 78000 | 15.14 |
| walker | 470 / 78000 | gstat IDW, power 2 | 203.8 | 170.6 | 78000 | 0.22 |
| walker | 470 / 78000 | gmt surface -T0.25 | 146.2 | 106.6 | 78000 | 0.96 |
| walker | 470 / 78000 | gmt surface -T0 | 158.3 | 111.8 | 78000 | 0.98 |
| jura_ni | 259 / 100 | **varo --method auto** (chose kriging, fitted variogram, all samples (--method kriging --variogram auto) (rmse 6.27241)) | 6.306 | 4.945 | 100 | 1.72 |
| jura_ni | 259 / 100 | varo --method xpand --divisor 1 | 6.356 | 4.983 | 100 | 0.04 |
| jura_ni | 259 / 100 | varo --method xpand --divisor 4 | 6.356 | 4.983 | 100 | 0.04 |
| jura_ni | 259 / 100 | varo --method xpand --divisor 8 | 6.356 | 4.983 | 100 | 0.04 |
| jura_ni | 259 / 100 | varo --method mincurv --tension 0 | 9.726 | 7.27 | 100 | 0.48 |
| jura_ni | 259 / 100 | varo --method mincurv --tension 0.25 | 9.81 | 7.299 | 100 | 0.45 |
| jura_ni | 259 / 100 | varo --method mincurv --tension 0.5 | 9.953 | 7.34 | 100 | 0.43 |
| jura_ni | 259 / 100 | varo --method mincurv --tension 0.75 | 10.24 | 7.348 | 100 | 0.41 |
| jura_ni | 259 / 100 | varo --method kriging --variogram auto | 6.306 | 4.945 | 100 | 0.05 |
| jura_ni | 259 / 100 | varo --method kriging --variogram auto --neighbours 32 | 6.231 | 4.889 | 100 | 0.05 |
| jura_ni | 259 / 100 | gstat OK, fitted Sph | 6.309 | 4.947 | 100 | 0.03 |
| jura_ni | 259 / 100 | gstat IDW, power 2 | 6.372 | 4.967 | 100 | 0.01 |
| jura_ni | 259 / 100 | gmt surface -T0.25 | 6.487 | 5.005 | 100 | 0.16 |
| jura_ni | 259 / 100 | gmt surface -T0 | 7.167 | 5.555 | 100 | 0.16 |
| jura_zn | 259 / 100 | **varo --method auto** (chose kriging, fitted variogram, 32 neighbours (--method kriging --variogram auto --neighbours 32) (rmse 26.2387)) | 33.54 | 21.53 | 100 | 1.75 |
| jura_zn | 259 / 100 | varo --method xpand --divisor 1 | 34 | 21.93 | 100 | 0.04 |
| jura_zn | 259 / 100 | varo --method xpand --divisor 4 | 34 | 21.93 | 100 | 0.05 |
| jura_zn | 259 / 100 | varo --method xpand --divisor 8 | 34 | 21.93 | 100 | 0.04 |
| jura_zn | 259 / 100 | varo --method mincurv --tension 0 | 47.26 | 31.38 | 100 | 0.48 |
| jura_zn | 259 / 100 | varo --method mincurv --tension 0.25 | 48.14 | 31.94 | 100 | 0.46 |
| jura_zn | 259 / 100 | varo --method mincurv --tension 0.5 | 49.93 | 32.81 | 100 | 0.44 |
| jura_zn | 259 / 100 | varo --method mincurv --tension 0.75 | 54.48 | 33.99 | 100 | 0.42 |
| jura_zn | 259 / 100 | varo --method kriging --variogram auto | 33.57 | 21.56 | 100 | 0.05 |
| jura_zn | 259 / 100 | varo --method kriging --variogram auto --neighbours 32 | 33.54 | 21.53 | 100 | 0.05 |
| jura_zn | 259 / 100 | gstat OK, fitted Exp | 33.57 | 21.57 | 100 | 0.03 |
| jura_zn | 259 / 100 | gstat IDW, power 2 | 33.19 | 21.09 | 100 | 0.00 |
| jura_zn | 259 / 100 | gmt surface -T0.25 | 34.32 | 22.58 | 100 | 0.17 |
| jura_zn | 259 / 100 | gmt surface -T0 | 36.04 | 23.95 | 100 | 0.16 |
| sic97 | 100 / 367 | **varo --method auto** (chose mincurv, tension 0.75 (--method mincurv --tension 0.75) (rmse 99.9219)) | 60.81 | 42.4 | 367 | 0.91 |
| sic97 | 100 / 367 | varo --method xpand --divisor 1 | 59.02 | 41.39 | 367 | 0.05 |
| sic97 | 100 / 367 | varo --method xpand --divisor 4 | 59.02 | 41.39 | 367 | 0.05 |
| sic97 | 100 / 367 | varo --method xpand --divisor 8 | 59.02 | 41.39 | 367 | 0.05 |
| sic97 | 100 / 367 | varo --method mincurv --tension 0 | 66.85 | 47.53 | 367 | 0.23 |
| sic97 | 100 / 367 | varo --method mincurv --tension 0.25 | 64.71 | 46.05 | 367 | 0.22 |
| sic97 | 100 / 367 | varo --method mincurv --tension 0.5 | 62.9 | 44.45 | 367 | 0.21 |
| sic97 | 100 / 367 | varo --method mincurv --tension 0.75 | 60.81 | 42.4 | 367 | 0.17 |
| sic97 | 100 / 367 | varo --method kriging --variogram auto | 63.45 | 45.1 | 367 | 0.05 |
| sic97 | 100 / 367 | varo --method kriging --variogram auto --neighbours 32 | 63.14 | 44.8 | 367 | 0.05 |
| sic97 | 100 / 367 | gstat OK, fitted Gau | 64.65 | 45.96 | 367 | 0.03 |
| sic97 | 100 / 367 | gstat IDW, power 2 | 68.73 | 50.83 | 367 | 0.01 |
| sic97 | 100 / 367 | gmt surface -T0.25 | 56.39 | 40.28 | 367 | 0.31 |
| sic97 | 100 / 367 | gmt surface -T0 | 60.99 | 42.79 | 367 | 0.31 |
| sic2004 | 200 / 808 | **varo --method auto** (chose kriging, fitted variogram, all samples (--method kriging --variogram auto) (rmse 11.8799)) | 12.51 | 9.171 | 808 | 3.51 |
| sic2004 | 200 / 808 | varo --method xpand --divisor 1 | 12.76 | 9.259 | 808 | 0.05 |
| sic2004 | 200 / 808 | varo --method xpand --divisor 4 | 12.76 | 9.259 | 808 | 0.05 |
| sic2004 | 200 / 808 | varo --method xpand --divisor 8 | 12.76 | 9.259 | 808 | 0.05 |
| sic2004 | 200 / 808 | varo --method mincurv --tension 0 | 15.09 | 10.77 | 808 | 0.64 |
| sic2004 | 200 / 808 | varo --method mincurv --tension 0.25 | 14.86 | 10.66 | 808 | 0.60 |
| sic2004 | 200 / 808 | varo --method mincurv --tension 0.5 | 14.53 | 10.48 | 808 | 0.55 |
| sic2004 | 200 / 808 | varo --method mincurv --tension 0.75 | 13.98 | 10.14 | 808 | 0.50 |
| sic2004 | 200 / 808 | varo --method kriging --variogram auto | 12.51 | 9.171 | 808 | 0.08 |
| sic2004 | 200 / 808 | varo --method kriging --variogram auto --neighbours 32 | 12.47 | 9.151 | 808 | 0.07 |
| sic2004 | 200 / 808 | gstat OK, fitted Sph | 12.44 | 9.098 | 808 | 0.05 |
| sic2004 | 200 / 808 | gstat IDW, power 2 | 13.32 | 9.936 | 808 | 0.01 |
| sic2004 | 200 / 808 | gmt surface -T0.25 | 12.56 | 9.095 | 808 | 0.82 |
| sic2004 | 200 / 808 | gmt surface -T0 | 14.51 | 10.19 | 808 | 0.89 |

Run: bench/heldout_accuracy.sh [--varo PATH] [--sets walker,jura_ni,...] [--keep DIR]
Needs R with gstat and sp, GMT 6, and the varo tool. Prints a Markdown table.
"""

import argparse
import csv
import math
import os
import subprocess
import sys
import tempfile
import time

CANDIDATES = [
    "--method xpand --divisor 1",
    "--method xpand --divisor 4",
    "--method xpand --divisor 8",
    "--method mincurv --tension 0",
    "--method mincurv --tension 0.25",
    "--method mincurv --tension 0.5",
    "--method mincurv --tension 0.75",
    "--method kriging --variogram auto",
    "--method kriging --variogram auto --neighbours 32",
]

# name: (R expression of the training frame, of the validation frame, step)
SETS = {
    "walker": ("with(as.data.frame(walker), data.frame(x = X, y = Y, z = V))",
               "with(as.data.frame(walker.exh), data.frame(x = X, y = Y, z = V))", 1.0),
    "jura_ni": ("data.frame(x = jura.pred$Xloc, y = jura.pred$Yloc, z = jura.pred$Ni)",
                "data.frame(x = jura.val$Xloc, y = jura.val$Yloc, z = jura.val$Ni)", 0.05),
    "jura_zn": ("data.frame(x = jura.pred$Xloc, y = jura.pred$Yloc, z = jura.pred$Zn)",
                "data.frame(x = jura.val$Xloc, y = jura.val$Yloc, z = jura.val$Zn)", 0.05),
    "sic97": ("with(as.data.frame(sic_obs), data.frame(x = X, y = Y, z = rainfall))",
              "with(subset(as.data.frame(sic_full), !(ID %in% sic_obs$ID)), "
              "data.frame(x = X, y = Y, z = rainfall))", 2000.0),
    "sic2004": ("data.frame(x = sic.val$x, y = sic.val$y, z = sic.val$dayx)",
                "data.frame(x = sic.test$x, y = sic.test$y, z = sic.test$dayx)", 2000.0),
}

R_SCRIPT = r"""
suppressPackageStartupMessages({library(sp); library(gstat)})
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
data(walker); data(jura); data(sic97); data(sic2004)
train <- %(train)s
test <- %(test)s
put <- function(frame, name) write.table(format(frame, digits = 17), file.path(out, name),
                                         sep = ",", quote = FALSE, row.names = FALSE)
put(train, "train.csv")
put(test, "test.csv")
coordinates(train) <- ~x + y
coordinates(test) <- ~x + y
t0 <- proc.time()[["elapsed"]]
v <- variogram(z ~ 1, train)
m <- fit.variogram(v, vgm(c("Sph", "Exp", "Gau")))
ok <- krige(z ~ 1, train, test, model = m, debug.level = 0)
t1 <- proc.time()[["elapsed"]]
idw <- idw(z ~ 1, train, test, idp = 2, debug.level = 0)
t2 <- proc.time()[["elapsed"]]
put(data.frame(ok = ok$var1.pred, idw = idw$var1.pred), "gstat.csv")
cat(sprintf("%%s %%.3f %%.3f\n", as.character(m$model[nrow(m)]), t1 - t0, t2 - t1))
"""


def read_xyz(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return [(float(r["x"]), float(r["y"]), float(r["z"])) for r in rows]


def scores(predicted, truth):
    pairs = [(p, t) for p, t in zip(predicted, truth) if p is not None and math.isfinite(p)]
    if not pairs:
        return float("nan"), float("nan"), 0
    rmse = math.sqrt(sum((p - t) ** 2 for p, t in pairs) / len(pairs))
    mae = sum(abs(p - t) for p, t in pairs) / len(pairs)
    return rmse, mae, len(pairs)


def run(command, **kwargs):
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    return result, time.perf_counter() - start


def extent_of(points, step):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    lo = lambda v: math.floor(min(v) / step) * step
    hi = lambda v: math.ceil(max(v) / step) * step
    return lo(xs), hi(xs), lo(ys), hi(ys)


def varo_predict(varo, folder, train, options, extent, step, threads):
    grid = os.path.join(folder, "varo.dfg")
    sampled = os.path.join(folder, "sampled.csv")
    command = [varo, "grid", train, "--step", repr(step), "--extent",
               ",".join(repr(v) for v in extent), "-o", grid, "-q"] + options.split()
    if threads:
        command += ["--threads", str(threads)]
    result, seconds = run(command)
    run([varo, "sample", grid, os.path.join(folder, "test.csv"), "-o", sampled, "-q"])
    with open(sampled, newline="") as f:
        values = [float(r["value"]) if r["value"] else None for r in csv.DictReader(f)]
    return values, seconds, result.stderr


def write_columns(path, points, columns):
    """The first columns of each (x, y, z) point as a line of GMT's whitespace-separated table."""
    with open(path, "w") as f:
        for point in points:
            f.write(" ".join(repr(v) for v in point[:columns]) + "\n")


def gmt_predict(folder, train, tension, extent, step):
    region = "-R%r/%r/%r/%r" % extent
    grid = os.path.join(folder, "surface.nc")
    xyz = os.path.join(folder, "train.xyz")
    write_columns(xyz, read_xyz(train), 3)
    _, seconds = run(["gmt", "surface", xyz, region, f"-I{step!r}", f"-T{tension}",
                      f"-G{grid}"], cwd=folder)
    points = os.path.join(folder, "test.xy")
    write_columns(points, read_xyz(os.path.join(folder, "test.csv")), 2)
    result, _ = run(["gmt", "grdtrack", points, f"-G{grid}", "-nl"], cwd=folder)
    values = []
    for line in result.stdout.splitlines():
        fields = line.split()
        value = float(fields[2]) if len(fields) > 2 and fields[2] != "NaN" else None
        values.append(value)
    return values, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--varo", default="build/default/cli/varo")
    parser.add_argument("--sets", default=",".join(SETS))
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("--keep", help="keep the working files in this folder")
    args = parser.parse_args()
    print("| data set | train / test | gridder | RMSE | MAE | predicted | seconds |")
    print("|---|---:|---|---:|---:|---:|---:|")
    for name in args.sets.split(","):
        train_r, test_r, step = SETS[name]
        folder = os.path.join(args.keep, name) if args.keep else tempfile.mkdtemp()
        os.makedirs(folder, exist_ok=True)
        script = os.path.join(folder, "export.R")
        with open(script, "w") as f:
            f.write(R_SCRIPT % {"train": train_r, "test": test_r})
        result, _ = run(["Rscript", "--vanilla", script, folder])
        model, ok_seconds, idw_seconds = result.stdout.split()
        train = os.path.join(folder, "train.csv")
        test = read_xyz(os.path.join(folder, "test.csv"))
        truth = [p[2] for p in test]
        n_train = len(read_xyz(train))
        extent = extent_of(read_xyz(train) + test, step)
        rows = []
        values, seconds, stderr = varo_predict(args.varo, folder, train, "--method auto",
                                               extent, step, args.threads)
        chosen = next((line.split("method auto: chose ", 1)[1] for line in stderr.splitlines()
                       if "method auto: chose " in line), "?")
        rows.append((f"**varo --method auto** (chose {chosen})", values, seconds))
        for options in CANDIDATES:
            values, seconds, _ = varo_predict(args.varo, folder, train, options, extent, step,
                                              args.threads)
            rows.append((f"varo {options}", values, seconds))
        with open(os.path.join(folder, "gstat.csv"), newline="") as f:
            gstat = list(csv.DictReader(f))
        rows.append((f"gstat OK, fitted {model}", [float(r["ok"]) for r in gstat],
                     float(ok_seconds)))
        rows.append(("gstat IDW, power 2", [float(r["idw"]) for r in gstat], float(idw_seconds)))
        for tension in ("0.25", "0"):
            values, seconds = gmt_predict(folder, train, tension, extent, step)
            rows.append((f"gmt surface -T{tension}", values, seconds))
        for label, values, seconds in rows:
            rmse, mae, n = scores(values, truth)
            print(f"| {name} | {n_train} / {len(truth)} | {label} | {rmse:.4g} | {mae:.4g} | "
                  f"{n} | {seconds:.2f} |")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
