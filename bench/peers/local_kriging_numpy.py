#!/usr/bin/python3
"""Ordinary kriging over the K nearest samples, written as a NumPy/SciPy user would.

Usage: local_kriging_numpy.py SAMPLES OUT.npy [--nx 1000] [--ny 800] [--step 10]
           [--nugget 25] [--sill 150000] [--range 3000] [--neighbours 32] [--workers 0]

SAMPLES holds x,y,z lines. The nodes are the nx x ny cell centres of the given step from
(0, 0). For each chunk of nodes: the K nearest samples from a scipy.spatial.cKDTree, the
bordered systems [Gamma 1; 1' 0] [w; mu] = [gamma0; 1] of the spherical model plus nugget
built for all nodes of the chunk at once and solved by one batched numpy.linalg.solve; the
estimate is w' z and the variance w' gamma0 + mu. Chunks go to a multiprocessing pool of
--workers processes (0: every core). Writes an array of shape (2, ny, nx): estimates, variances.
Prints one JSON line with the time of the kriging (after reading the samples).
"""
import argparse
import json
import os
import sys
import time

# One BLAS thread per process: the pool provides the parallelism.
for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(name, "1")

import numpy as np  # noqa: E402
from scipy.spatial import cKDTree  # noqa: E402

CHUNK = 4096
STATE = {}


def spherical(h, nugget, sill, a):
    t = np.minimum(h / a, 1.0)
    return np.where(h > 0.0, nugget + sill * (1.5 * t - 0.5 * t ** 3), 0.0)


def krige_chunk(bounds):
    s = STATE
    first, last = bounds
    nodes = s["nodes"][first:last]
    k = s["k"]
    dist, idx = s["tree"].query(nodes, k=k)
    sx, sy = s["x"][idx], s["y"][idx]
    h = np.hypot(sx[:, :, None] - sx[:, None, :], sy[:, :, None] - sy[:, None, :])
    m = len(nodes)
    a = np.ones((m, k + 1, k + 1))
    a[:, :k, :k] = spherical(h, *s["model"])
    a[:, k, k] = 0.0
    b = np.ones((m, k + 1))
    b[:, :k] = spherical(dist, *s["model"])
    w = np.linalg.solve(a, b[:, :, None])[:, :, 0]
    pred = np.einsum("ij,ij->i", w[:, :k], s["z"][idx])
    var = np.einsum("ij,ij->i", w, b)
    return first, pred, var


def main():
    p = argparse.ArgumentParser()
    p.add_argument("samples")
    p.add_argument("out")
    p.add_argument("--nx", type=int, default=1000)
    p.add_argument("--ny", type=int, default=800)
    p.add_argument("--step", type=float, default=10.0)
    p.add_argument("--nugget", type=float, default=25.0)
    p.add_argument("--sill", type=float, default=150000.0)
    p.add_argument("--range", type=float, default=3000.0)
    p.add_argument("--neighbours", type=int, default=32)
    p.add_argument("--workers", type=int, default=0)
    args = p.parse_args()

    data = np.loadtxt(args.samples, delimiter=",", ndmin=2)
    start = time.perf_counter()
    gx = (np.arange(args.nx) + 0.5) * args.step
    gy = (np.arange(args.ny) + 0.5) * args.step
    X, Y = np.meshgrid(gx, gy)  # row j = y index, x fastest
    STATE.update(x=np.ascontiguousarray(data[:, 0]), y=np.ascontiguousarray(data[:, 1]),
                 z=np.ascontiguousarray(data[:, 2]), k=args.neighbours,
                 model=(args.nugget, args.sill, args.range),
                 nodes=np.column_stack([X.ravel(), Y.ravel()]))
    STATE["tree"] = cKDTree(data[:, :2])
    total = args.nx * args.ny
    chunks = [(f, min(f + CHUNK, total)) for f in range(0, total, CHUNK)]
    pred = np.empty(total)
    var = np.empty(total)
    workers = args.workers if args.workers > 0 else os.cpu_count()
    if workers == 1:
        results = map(krige_chunk, chunks)
    else:
        import multiprocessing as mp
        pool = mp.get_context("fork").Pool(workers)
        results = pool.imap_unordered(krige_chunk, chunks)
    for first, p_chunk, v_chunk in results:
        pred[first:first + len(p_chunk)] = p_chunk
        var[first:first + len(v_chunk)] = v_chunk
    if workers != 1:
        pool.close()
        pool.join()
    elapsed = time.perf_counter() - start
    np.save(args.out, np.stack([pred.reshape(args.ny, args.nx), var.reshape(args.ny, args.nx)]))
    print(json.dumps({"tool": "numpy", "samples": len(data), "nodes": total, "workers": workers,
                      "krige_s": round(elapsed, 4)}))


if __name__ == "__main__":
    sys.exit(main())
