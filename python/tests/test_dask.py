"""varo.dask on a local cluster of worker processes against varo.grid, bit for bit: faulted data
with a border, a sparse corner whose searches run far, samples outside the grid, chunk layouts
that do not divide the grid, chunks of one row and of one column, sample files read by
dask.dataframe, dask arrays, a worker killed in the middle of a job; and bad input refused before
any gridding task runs."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
import dask.array as da  # noqa: E402
import dask.dataframe as dd  # noqa: E402
import pandas as pd  # noqa: E402

import varo  # noqa: E402
import varo.dask as vdask  # noqa: E402

EXTENT = (0.0, 1000.0, 0.0, 800.0)
BORDER = np.array([[20.0, 10.0], [980.0, 60.0], [900.0, 790.0], [60.0, 700.0]])
FAULTS = [np.array([[0.0, 100.0], [300.0, 280.0], [700.0, 520.0], [1000.0, 700.0]]),
          np.array([[820.0, 0.0], [760.0, 300.0]]),
          np.array([[200.0, 800.0], [260.0, 600.0]])]


def faulted_samples(n=3000, seed=11):
    """A dipping, faulted horizon over the extent with no sample in its north-east corner, a
    few samples just outside the extent (within the density distance) and pairs of samples on
    the same spot with different z."""
    rng = np.random.default_rng(seed)
    x = rng.uniform(-8.0, 1006.0, n)
    y = rng.uniform(-6.0, 805.0, n)
    keep = ~((x > 620.0) & (y > 470.0))
    x, y = x[keep], y[keep]
    x = np.concatenate([x, [100.0, 100.0, 355.0, 355.0]])
    y = np.concatenate([y, [200.0, 200.0, 405.0, 405.0]])
    z = 2000.0 + 0.5 * x - 0.3 * y - 300.0 * np.exp(-((x - 600) ** 2 + (y - 400) ** 2) / 4e4)
    z[y > 0.6 * x + 100.0] += 80.0
    z[-3] += 5.0
    z[-1] += 5.0
    return x, y, z


def same_bits(a, b):
    a = np.asarray(a)
    b = np.asarray(b)
    return a.shape == b.shape and bool(np.all(a.view(np.int64) == b.view(np.int64)))


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=2, processes=True,
                                       dashboard_address=None, silence_logs=40)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


@pytest.fixture(scope="module")
def samples():
    return faulted_samples()


@pytest.fixture(scope="module")
def expected(samples):
    x, y, z = samples
    return varo.grid(x, y, z, step=4.0, extent=EXTENT, border=BORDER, faults=FAULTS).values


def frame_of(samples, partitions):
    x, y, z = samples
    return dd.from_pandas(pd.DataFrame({"x": x, "y": y, "z": z}), npartitions=partitions)


# Chunk layouts over the 251 x 201 grid: not dividing it, one row, one column, one chunk.
LAYOUTS = {"37x53": (37, 53), "one-row": (1, 251), "one-column": (201, 1),
           "single-chunk": (4096, 4096), "uneven-64x17": (64, 17)}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_distributed_grid_is_varo_grid_bit_for_bit(layout, client, samples, expected):
    result = vdask.grid(frame_of(samples, 5), step=4.0, extent=EXTENT, border=BORDER,
                        faults=FAULTS, chunks=LAYOUTS[layout])
    assert result.shape == expected.shape
    values = result.data.compute()
    assert same_bits(values, expected)
    # Both defined and undefined nodes (border, faults, the empty corner's far side) occur.
    assert 0 < np.isnan(expected).sum() < expected.size // 2


def test_sparse_corner_widens_the_halo(client, samples, expected):
    p = vdask.plan(frame_of(samples, 4), step=4.0, extent=EXTENT, border=BORDER, faults=FAULTS,
                   chunks=(50, 50))
    halos = p.halos
    assert halos.shape == (5, 6)
    # The chunk in the empty corner gets a halo several times that of chunks among samples.
    assert halos[3, 4] > 3 * halos[1, 1]
    assert halos[1, 1] < 4 * p.start_halo
    # Its window run starts narrow and widens for the nodes whose searches reach the edge.
    job = p._job
    x, y, z = samples
    ids = np.arange(len(x), dtype=np.int64)
    window = (195, 205, 145, 155)  # inside the border, in the empty corner (chunk 3, 4)
    widest = int(halos[3, 4])
    values, runs, last = job.run_window(window, x, y, z, ids, p.start_halo, widest)
    assert runs > 1 and p.start_halo < last <= widest
    assert same_bits(values, expected[145:156, 195:206])
    assert not np.isnan(values).all()
    # Capped below what the search needs, the run refuses instead of guessing.
    with pytest.raises(RuntimeError, match="beyond the planned halo"):
        job.run_window(window, x, y, z, ids, 2, 4)


def test_dask_arrays_and_sample_files_give_the_same_grid(client, samples, expected, tmp_path):
    x, y, z = samples
    arrays = (da.from_array(x, chunks=700), da.from_array(y, chunks=900),
              da.from_array(z, chunks=500))
    result = vdask.grid(arrays, step=4.0, extent=EXTENT, border=BORDER, faults=FAULTS,
                        chunks=(90, 70))
    assert same_bits(result.data.compute(), expected)

    # Sample files, every double written exactly, read as one dask DataFrame.
    pieces = np.array_split(np.arange(len(x)), 6)
    for k, piece in enumerate(pieces):
        with open(tmp_path / f"samples-{k}.csv", "w") as out:
            out.write("x,y,z\n")
            out.writelines(f"{x[i]!r},{y[i]!r},{z[i]!r}\n" for i in piece)
    # pandas reads every written double back exactly only with the round-trip parser.
    frame = dd.read_csv(str(tmp_path / "samples-*.csv"), blocksize=20000,
                        float_precision="round_trip")
    assert frame.npartitions >= 6
    result = vdask.grid(frame, step=4.0, extent=EXTENT, border=BORDER, faults=FAULTS,
                        chunks=(60, 80))
    assert same_bits(result.data.compute(), expected)


def test_result_is_an_xarray_with_node_coordinates(client, samples):
    xarray = pytest.importorskip("xarray")
    x, y, z = samples
    plain = varo.grid(x, y, z, step=(5.0, 4.0), faults=FAULTS)
    result = vdask.grid(frame_of(samples, 3), step=(5.0, 4.0), faults=FAULTS, chunks=(70, 70))
    assert isinstance(result, xarray.DataArray)
    assert result.dims == ("y", "x")
    assert isinstance(result.data, da.Array)
    assert result.data.chunks[0][0] == 70 and result.data.chunks[1][0] == 70
    assert same_bits(result["x"].values, plain.x) and same_bits(result["y"].values, plain.y)
    assert same_bits(result.values, plain.values)


def test_one_task_per_chunk(client, samples):
    p = vdask.plan(frame_of(samples, 4), step=4.0, extent=EXTENT, chunks=(64, 100))
    array = p.array()
    layer = array.dask.layers[array.name]
    assert len(layer) == len(array.chunks[0]) * len(array.chunks[1]) == 4 * 3


def test_zarr_writer_stores_the_grid(client, samples, expected, tmp_path):
    pytest.importorskip("zarr")
    result = vdask.grid(frame_of(samples, 5), step=4.0, extent=EXTENT, border=BORDER,
                        faults=FAULTS, chunks=(64, 64))
    store = str(tmp_path / "grid.zarr")
    result.to_dataset().to_zarr(store)
    import xarray
    back = xarray.open_zarr(store)["z"].values
    assert same_bits(back, expected)


def test_a_worker_killed_mid_job_still_gives_the_same_grid(samples):
    x, y, z = samples
    # Sparse samples on a finer grid: searches run far, so the job lasts a few seconds.
    rng = np.random.default_rng(5)
    keep = rng.random(len(x)) < 0.35
    x, y, z = x[keep], y[keep], z[keep]
    expected = varo.grid(x, y, z, step=2.0, extent=EXTENT, border=BORDER, faults=FAULTS).values
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=50)
    try:
        with distributed.Client(cluster) as client:
            frame = dd.from_pandas(pd.DataFrame({"x": x, "y": y, "z": z}), npartitions=6)
            result = vdask.grid(frame, step=2.0, extent=EXTENT, border=BORDER, faults=FAULTS,
                                chunks=(25, 25))
            array = result.data
            blocks = array.to_delayed()
            futures = client.compute(blocks.ravel().tolist())
            total = len(futures)
            deadline = time.time() + 120
            while sum(f.done() for f in futures) < total // 4 and time.time() < deadline:
                time.sleep(0.01)
            done_before = sum(f.done() for f in futures)
            assert done_before < total, "the job ended before a worker could be killed"
            # Kill the worker that holds the most finished chunks: they are lost with it.
            pids = client.run(os.getpid)
            holders = client.who_has(futures)
            counts = {}
            for workers in holders.values():
                for w in workers:
                    counts[w] = counts.get(w, 0) + 1
            victim = max(pids, key=lambda w: counts.get(w, 0))
            os.kill(pids[victim], signal.SIGKILL)
            values = np.block([[client.gather(futures[b * blocks.shape[1] + a])
                                for a in range(blocks.shape[1])] for b in range(blocks.shape[0])])
            assert same_bits(values, expected)
            # The cluster noticed: the killed process is no longer one of its workers.
            assert pids[victim] not in client.run(os.getpid).values()
    finally:
        cluster.close()


def test_bad_input_is_refused_before_any_gridding_task(client, samples):
    x, y, z = samples
    frame = frame_of(samples, 3)

    def no_tasks(*args, **kwargs):
        raise AssertionError("a task ran")

    upfront = [
        (dict(samples=frame, step=0), ValueError, "step"),
        (dict(samples=frame, step=(1.0, -2.0)), ValueError, "step in y"),
        (dict(samples=(da.from_array(x), da.from_array(y[:-1]), da.from_array(z)), step=4.0),
         ValueError, "equally long"),
        (dict(samples=(da.from_array(x[:0]), da.from_array(y[:0]), da.from_array(z[:0])),
              step=4.0), ValueError, "empty"),
        (dict(samples=frame.rename(columns={"z": "depth"}), step=4.0), ValueError, "column"),
        (dict(samples=frame.assign(z="deep"), step=4.0), ValueError, "not numbers"),
        (dict(samples=frame, step=4.0, chunks=(0, 10)), ValueError, "chunks"),
        (dict(samples=frame, step=4.0, divisor=0), ValueError, "divisor"),
        (dict(samples=frame, step=4.0, extent=(10, 0, 0, 5)), ValueError, "extent"),
        (dict(samples=frame, step=4.0, border=[[0, 0], [1, 1]]), ValueError, "border"),
        (dict(samples=frame, step=4.0, faults=[np.array([[0.0, 0.0]])]), ValueError,
         r"faults\[0\]"),
        (dict(samples=[x, y], step=4.0), TypeError, "samples"),
        (dict(samples=frame, step=4.0, method="mincurv"), ValueError,
         r"got method='mincurv'"),
    ]
    with dask.config.set(scheduler=no_tasks):
        for arguments, error, message in upfront:
            with pytest.raises(error, match=message):
                vdask.grid(**arguments)

    # Refusals that need the sample summary: raised by grid() itself, not by a chunk task.
    empty = dd.from_pandas(pd.DataFrame({"x": [], "y": [], "z": []}, dtype=float), npartitions=1)
    with pytest.raises(ValueError, match="empty"):
        vdask.grid(empty, step=4.0)
    nan_z = z.copy()
    nan_z[17] = np.nan
    with pytest.raises(ValueError, match="NaN"):
        vdask.grid(frame_of((x, y, nan_z), 3), step=4.0)
    with pytest.raises(ValueError, match="at least 3"):
        vdask.grid(frame_of((x[:2], y[:2], z[:2]), 1), step=4.0)
    with pytest.raises(ValueError, match="at least 4 x 4"):
        vdask.grid(frame, step=600.0)


def run_python(code):
    env = dict(os.environ)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)


def test_without_xarray_the_result_is_a_dask_array():
    code = ("import sys; sys.modules['xarray'] = None\n"
            "import numpy as np, dask, dask.array as da, varo.dask\n"
            "r = np.random.default_rng(1)\n"
            "x, y = r.uniform(0, 100, 200), r.uniform(0, 100, 200)\n"
            "z = x + y\n"
            "with dask.config.set(scheduler='sync'):\n"
            "    g = varo.dask.grid(tuple(da.from_array(a, chunks=50) for a in (x, y, z)),\n"
            "                       step=5.0, chunks=7)\n"
            "    assert type(g) is da.Array, type(g)\n"
            "    v = g.compute()\n"
            "assert np.array_equal(v, varo.grid(x, y, z, step=5.0).values, equal_nan=True)\n"
            "print('ok')\n")
    run = run_python(code)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "ok"


def test_without_dask_the_import_names_the_package():
    run = run_python("import sys; sys.modules['dask'] = None\nimport varo\nimport varo.dask\n")
    assert run.returncode != 0
    assert "ImportError" in run.stderr and "python3-dask" in run.stderr
    # varo itself does not need it.
    run = run_python("import sys; sys.modules['dask'] = None\nimport varo\nprint(varo.grid)\n")
    assert run.returncode == 0, run.stderr


@pytest.mark.parametrize("chunks", [(37, 53), (200, 300)])
def test_local_kriging_on_dask_is_varo_grid_bit_for_bit(chunks, client, samples):
    x, y, z = samples
    model = "nugget=20,spherical:sill=900,range=250"
    options = dict(step=8.0, extent=EXTENT, border=BORDER, faults=FAULTS, method="kriging",
                   variogram=model, neighbours=16, max_distance=120.0, return_std=True)
    expected, expected_std = varo.grid(x, y, z, **options)
    result, result_std = vdask.grid(frame_of(samples, 5), chunks=chunks, **options)
    values = result.data.compute() if hasattr(result, "data") else result.compute()
    stds = result_std.data.compute() if hasattr(result_std, "data") else result_std.compute()
    assert same_bits(values, expected.values)
    assert same_bits(stds, expected_std.values)
    # The search distance leaves some nodes (the empty corner) without samples, and the
    # border and faults others.
    assert np.isnan(values).any() and np.isfinite(values).sum() > values.size // 2


def test_kriging_on_dask_needs_a_local_neighbourhood_and_a_model(samples):
    frame = frame_of(samples, 2)
    with pytest.raises(ValueError, match="needs neighbours=K and max_distance=D"):
        vdask.grid(frame, step=8.0, method="kriging", neighbours=16)
    with pytest.raises(ValueError, match="not 'auto'"):
        vdask.grid(frame, step=8.0, method="kriging", variogram="auto", neighbours=16,
                   max_distance=100.0)
