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


def gmt_predict(folder, train, tension, extent, step):
    region = "-R%r/%r/%r/%r" % extent
    grid = os.path.join(folder, "surface.nc")
    xyz = os.path.join(folder, "train.xyz")
    with open(xyz, "w") as f:
        for x, y, z in read_xyz(train):
            f.write(f"{x!r} {y!r} {z!r}\n")
    _, seconds = run(["gmt", "surface", xyz, region, f"-I{step!r}", f"-T{tension}",
                      f"-G{grid}"])
    points = os.path.join(folder, "test.xy")
    with open(points, "w") as f:
        for x, y, _ in read_xyz(os.path.join(folder, "test.csv")):
            f.write(f"{x!r} {y!r}\n")
    result, _ = run(["gmt", "grdtrack", points, f"-G{grid}", "-nl"])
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
