"""varo.dask on a local cluster against varo.grid in the same process, on the same job.

The job: N samples of a faulted synthetic horizon (three faults with throw, a border) onto a
W x H grid of step 1. The samples are made inside the tasks, partition by partition from fixed
seeds, so that no sample file or client-side array stands between the two runs; the in-process
run makes the same arrays. For every worker count the script runs

  * varo.grid(..., threads=n) in this process (the whole grid in one surface), and
  * varo.dask.grid on a LocalCluster of n worker processes of one thread each: the plan (two
    passes over the samples) and the grid (shuffle and one window run per chunk, each chunk
    reduced to a checksum on its worker, so no grid moves),

checks that every chunk's bits equal the same nodes of the in-process grid, and prints the times,
their ratio and the peak resident memory of each worker process. With --zarr the largest cluster
also writes the grid with to_zarr.

  python3 bench/dask_grid_bench.py --samples 1e7 --columns 20000 --rows 16000 --workers 1 2 4 8
"""

import argparse
import hashlib
import math
import os
import shutil
import sys
import tempfile
import time

import numpy as np


def horizon(seed, n, columns, rows):
    """n samples of the faulted horizon, the same for the same seed."""
    rng = np.random.default_rng(seed)
    x = rng.uniform(-2.0, columns + 1.0, n)
    y = rng.uniform(-2.0, rows + 1.0, n)
    z = (2000.0 + 0.05 * x - 0.03 * y
         - 300.0 * np.exp(-((x - 0.6 * columns) ** 2 + (y - 0.5 * rows) ** 2) / (0.04 * columns ** 2)))
    z[y > 0.6 * x + 0.1 * rows] += 80.0
    z[x > 0.8 * columns] -= 40.0
    return x, y, z


def faults_and_border(columns, rows):
    s, t = columns / 1000.0, rows / 800.0
    faults = [np.array([[0, 100], [300, 280], [700, 520], [1000, 700]]) * (s, t),
              np.array([[800, -10], [800, 810]]) * (s, t),
              np.array([[200, 800], [260, 600]]) * (s, t)]
    border = np.array([[20, 10], [980, 60], [900, 790], [60, 700], [10, 400]]) * (s, t)
    return faults, border


def partitions(n, count):
    sizes = [n // count + (1 if k < n % count else 0) for k in range(count)]
    return [(1000 + k, size) for k, size in enumerate(sizes)]


def chunk_digest(block):
    return np.array([[hashlib.blake2b(np.ascontiguousarray(block).tobytes(),
                                      digest_size=8).hexdigest()]], dtype=object)


def peak_rss_mb():
    """Peak resident memory of this process since it started (VmHWM; getrusage's figure would
    include the parent's peak, which survives the exec of a spawned worker)."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=float, default=1e7)
    parser.add_argument("--columns", type=int, default=20000)
    parser.add_argument("--rows", type=int, default=16000)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4, 8])
    parser.add_argument("--chunks", type=int, default=2048, help="nodes per chunk side")
    parser.add_argument("--partitions", type=int, default=0,
                        help="sample partitions (default: 4 per worker of the largest cluster)")
    parser.add_argument("--zarr", action="store_true",
                        help="also time to_zarr on the largest cluster")
    args = parser.parse_args()

    import dask
    import dask.array as da
    import dask.dataframe as dd
    import distributed
    import pandas as pd

    import varo
    import varo.dask as vdask

    n = int(args.samples)
    columns, rows = args.columns, args.rows
    faults, border = faults_and_border(columns, rows)
    extent = (0.0, columns - 1.0, 0.0, rows - 1.0)
    count = args.partitions or 4 * max(args.workers)
    parts = partitions(n, count)
    print(f"job: {n} samples, {columns} x {rows} nodes ({columns * rows * 8 / 1e9:.2f} GB of "
          f"float64), chunks {args.chunks} x {args.chunks}, {count} sample partitions, "
          f"{len(faults)} faults, a border; {os.cpu_count()} cores", flush=True)

    def sample_frame():
        meta = pd.DataFrame({"x": np.array([], float), "y": np.array([], float),
                             "z": np.array([], float)})
        make = lambda seed, size: pd.DataFrame(dict(zip("xyz", horizon(seed, size, columns, rows))))
        return dd.from_delayed([dask.delayed(make)(seed, size) for seed, size in parts],
                               meta=meta, verify_meta=False)

    pieces = [horizon(seed, size, columns, rows) for seed, size in parts]
    x = np.concatenate([p[0] for p in pieces])
    y = np.concatenate([p[1] for p in pieces])
    z = np.concatenate([p[2] for p in pieces])
    del pieces

    rows_out = []
    expected_digests = None
    for workers in args.workers:
        t0 = time.perf_counter()
        reference = varo.grid(x, y, z, step=1.0, extent=extent, faults=faults, border=border,
                              threads=workers).values
        in_process = time.perf_counter() - t0
        ch = args.chunks
        expected_digests = [[chunk_digest(reference[r:r + ch, c:c + ch])[0, 0]
                             for c in range(0, columns, ch)] for r in range(0, rows, ch)]
        defined = float(np.mean(~np.isnan(reference)))
        del reference
        print(f"  in-process, {workers} threads: {in_process:.1f} s "
              f"(defined nodes {defined:.3f})", flush=True)

        cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                           processes=True, dashboard_address=None,
                                           silence_logs=40, memory_limit=0)
        with distributed.Client(cluster) as client:
            t0 = time.perf_counter()
            plan = vdask.plan(sample_frame(), step=1.0, extent=extent, faults=faults,
                              border=border, chunks=(ch, ch))
            t1 = time.perf_counter()
            digests = plan.array().map_blocks(chunk_digest, dtype=object,
                                              chunks=(1, 1)).compute()
            t2 = time.perf_counter()
            same = digests.tolist() == expected_digests
            peaks = sorted(client.run(peak_rss_mb).values())
            zarr_time = None
            if args.zarr and workers == max(args.workers):
                folder = tempfile.mkdtemp(prefix="varo-dask-bench-")
                try:
                    t3 = time.perf_counter()
                    da.to_zarr(vdask.plan(sample_frame(), step=1.0, extent=extent, faults=faults,
                                          border=border, chunks=(ch, ch)).array(),
                               os.path.join(folder, "grid.zarr"), compressor=None)
                    zarr_time = time.perf_counter() - t3
                finally:
                    shutil.rmtree(folder, ignore_errors=True)
        cluster.close()
        distributed_time = t2 - t0
        halos = plan.halos
        print(f"  dask, {workers} workers: plan {t1 - t0:.1f} s, grid {t2 - t1:.1f} s, total "
              f"{distributed_time:.1f} s, ratio {distributed_time / in_process:.2f}, "
              f"bit-identical {same}, halos {int(halos.min())}..{int(halos.max())} "
              f"(start {plan.start_halo}), worker peak RSS "
              f"{', '.join(f'{p:.0f}' for p in peaks)} MB"
              + (f", to_zarr {zarr_time:.1f} s" if zarr_time else ""), flush=True)
        if not same:
            print("FAILED: the distributed grid differs from varo.grid", file=sys.stderr)
            sys.exit(1)
        rows_out.append((workers, in_process, t1 - t0, t2 - t1, distributed_time,
                         distributed_time / in_process, max(peaks)))

    print()
    print("| workers | in-process threaded (s) | dask plan (s) | dask grid (s) | dask total (s) "
          "| ratio | worker peak RSS (MB) |")
    print("|---|---|---|---|---|---|---|")
    for w, ip, p, g, t, r, m in rows_out:
        print(f"| {w} | {ip:.1f} | {p:.1f} | {g:.1f} | {t:.1f} | {r:.2f} | {m:.0f} |")


if __name__ == "__main__":
    main()
