"""Gridding on Dask: the octant-search gridder of :func:`varo.grid` over sample sets and grids
too large for one machine, with the same values bit for bit.

:func:`grid` takes a dask DataFrame with columns ``x``, ``y``, ``z`` (for instance from
``dask.dataframe.read_csv`` over many sample files) or three dask arrays, and returns the grid as a
lazy ``dask.array`` of shape (ny, nx), NaN where undefined, wrapped in an ``xarray.DataArray``
with ``x`` and ``y`` coordinates when xarray is installed. Dask's own writers store it
(``to_zarr``, ``to_hdf5``) chunk by chunk, so no process ever holds the whole grid.

How the run is split: two passes over the samples, computed when :func:`grid` is called, make the
plan. The first sums up the sample set (count, ranges), which fixes the grid and the search
limits of the whole run. The second marks which blocks of nodes receive a sample, which bounds
how far any node's ring search can reach, so each chunk gets a halo of nodes around it that
holds every sample its searches can meet. The returned array's graph then copies each sample to
the chunks whose window plus halo it reaches (one shuffle) and runs one task per chunk: the
library's window run, which starts with a narrow halo and widens it for the nodes whose search
reaches its edge, up to the planned halo.
"""

import math

try:
    import dask
    import dask.array as da
    import dask.dataframe as dd
    from dask.highlevelgraph import HighLevelGraph
except ImportError as error:  # pragma: no cover - exercised in a subprocess by the tests
    raise ImportError(
        "varo.dask needs Dask with dask.array and dask.dataframe: install the Debian package "
        "python3-dask (apt-get install python3-dask), or 'dask[array,dataframe]' with pip"
    ) from error

import numpy as np
import pandas as pd

from . import _steps
from . import _varo

__all__ = ["GridPlan", "grid", "plan"]

# The fewest nodes per axis, as varo.grid requires them.
_MIN_NODES = 4
_TREE_WIDTH = 8


def _count(value, name, minimum, maximum):
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise ValueError(f"{name} must be an integer, got {value!r}")
    value = int(value)
    if value < minimum or value > maximum:
        raise ValueError(f"{name} must be an integer from {minimum} to {maximum}, got {value}")
    return value


def _chunk_shape(chunks):
    """(rows, columns) per chunk from an int or a pair."""
    if isinstance(chunks, (int, np.integer)) and not isinstance(chunks, bool):
        chunks = (chunks, chunks)
    try:
        rows, columns = chunks
    except (TypeError, ValueError):
        raise ValueError(f"chunks must be an integer or a pair (rows, columns), got {chunks!r}") \
            from None
    return (_count(rows, "chunks (rows)", 1, 2**31 - 1),
            _count(columns, "chunks (columns)", 1, 2**31 - 1))


def _polygon(points, name, minimum):
    array = np.asarray(points, dtype=np.float64)
    if array.ndim != 2 or array.shape[1] != 2 or array.shape[0] < minimum:
        raise ValueError(f"{name} must be an (n, 2) array of at least {minimum} points, got shape "
                         f"{array.shape}")
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{name} holds NaN or an infinity")
    return array


def _sample_frame(samples):
    """The samples as a dask DataFrame of float64 columns x, y, z."""
    if isinstance(samples, dd.DataFrame):
        missing = [c for c in ("x", "y", "z") if c not in samples.columns]
        if missing:
            raise ValueError(f"samples: the DataFrame lacks the column(s) {', '.join(missing)}; "
                             f"it has {', '.join(map(str, samples.columns))}")
        frame = samples[["x", "y", "z"]]
        for column in ("x", "y", "z"):
            kind = frame.dtypes[column].kind
            if kind not in "fiu":
                raise ValueError(f"samples: column {column} holds {frame.dtypes[column]}, not "
                                 "numbers")
        return frame.astype(np.float64)
    if isinstance(samples, (tuple, list)) and len(samples) == 3:
        arrays = []
        for name, array in zip("xyz", samples):
            if not isinstance(array, da.Array):
                array = da.from_array(np.asarray(array, dtype=np.float64))
            if array.ndim != 1:
                raise ValueError(f"samples: {name} must be one-dimensional, got shape "
                                 f"{array.shape}")
            if array.dtype.kind not in "fiu":
                raise ValueError(f"samples: {name} holds {array.dtype}, not numbers")
            arrays.append(array.astype(np.float64))
        lengths = [a.shape[0] for a in arrays]
        if not any(math.isnan(n) for n in lengths) and len(set(lengths)) != 1:
            raise ValueError(f"samples: x, y and z must be equally long, got {lengths[0]}, "
                             f"{lengths[1]} and {lengths[2]}")
        if lengths[0] == 0:
            raise ValueError("samples: the sample set is empty")
        x, y, z = arrays
        y = y.rechunk(x.chunks)
        z = z.rechunk(x.chunks)
        return dd.from_dask_array(da.stack([x, y, z], axis=1), columns=["x", "y", "z"])
    raise TypeError("samples must be a dask DataFrame with columns x, y, z or a tuple of three "
                    f"dask arrays (x, y, z), got {type(samples).__name__}")


def _columns(part):
    return (part["x"].to_numpy(dtype=np.float64), part["y"].to_numpy(dtype=np.float64),
            part["z"].to_numpy(dtype=np.float64))


def _summarize(part):
    summary = _varo.XpandSummary()
    x, y, z = _columns(part)
    summary.add(x, y, z, 0)
    return summary


def _positions(offset, n):
    return np.arange(offset, offset + n, dtype=np.int64)


def _occupancy(part, job, offset, block_size):
    x, y, z = _columns(part)
    return job.occupancy(x, y, z, _positions(offset, len(x)), block_size)


def _occupied_either(*parts):
    out = parts[0].copy()
    for part in parts[1:]:
        np.maximum(out, part, out=out)
    return out


def _copies(part, job, offset, chunk_height, chunk_width, halos):
    """The copies of a partition's samples for the chunks whose window plus halo they reach."""
    x, y, z = _columns(part)
    ids = _positions(offset, len(x))
    sample, chunk = job.assign_chunks(x, y, z, ids, chunk_width, chunk_height, halos)
    return pd.DataFrame({"x": x[sample], "y": y[sample], "z": z[sample], "id": ids[sample],
                         "chunk": chunk})


def _chunk_values(job, part, window, halo, widest):
    values, _, _ = job.run_window(window, part["x"].to_numpy(), part["y"].to_numpy(),
                                  part["z"].to_numpy(), part["id"].to_numpy(), halo, widest)
    return values


def _tree(function, items):
    """A reduction tree of delayed calls, _TREE_WIDTH items per call."""
    items = list(items)
    while len(items) > 1:
        items = [dask.delayed(function)(*items[k:k + _TREE_WIDTH])
                 for k in range(0, len(items), _TREE_WIDTH)]
    return items[0]


class GridPlan:
    """The plan of a gridding job on Dask: grid, search limits and per-chunk halos.

    ``shape`` (ny, nx); ``chunks`` the chunk sizes per axis as dask writes them; ``x`` and ``y``
    the node coordinates; ``halos`` the planned halo of every chunk, an (chunk rows, chunk
    columns) array; ``start_halo`` the halo each chunk's run starts with (the run widens it for
    the nodes whose search reaches its edge, up to the planned halo); ``samples`` the sample
    count; ``density_limit`` and ``scan_limit`` the squared distances of the set-up.
    :meth:`array` builds the lazy grid.
    """

    def __init__(self, frame, offsets, summary, job, extent, dx, dy, chunk_shape, block_size,
                 occupancy, halos, start_halo):
        self._frame = frame
        self._offsets = offsets
        self._job = job
        self._occupancy = occupancy
        self.samples = summary.count
        self.extent = extent
        self.dx, self.dy = dx, dy
        self.shape = job.shape
        self.chunk_shape = chunk_shape
        self.block_size = block_size
        self.halos = halos
        self.start_halo = start_halo
        self.density_limit = job.density_limit
        self.scan_limit = job.scan_limit
        ny, nx = self.shape
        self.chunks = (tuple(min(chunk_shape[0], ny - r) for r in range(0, ny, chunk_shape[0])),
                       tuple(min(chunk_shape[1], nx - c) for c in range(0, nx, chunk_shape[1])))

    @property
    def x(self):
        return self.extent[0] + np.arange(self.shape[1], dtype=np.float64) * self.dx

    @property
    def y(self):
        return self.extent[2] + np.arange(self.shape[0], dtype=np.float64) * self.dy

    def _windows(self):
        rows, columns = self.chunk_shape
        ny, nx = self.shape
        return [(c0, min(c0 + columns, nx) - 1, r0, min(r0 + rows, ny) - 1)
                for r0 in range(0, ny, rows) for c0 in range(0, nx, columns)]

    def array(self):
        """The grid as a lazy dask array, one task per chunk."""
        rows, columns = self.chunk_shape
        chunk_rows, chunk_columns = self.halos.shape
        count = chunk_rows * chunk_columns
        job = dask.delayed(self._job, pure=True)
        parts = self._frame.to_delayed()
        meta = pd.DataFrame({"x": np.array([], np.float64), "y": np.array([], np.float64),
                             "z": np.array([], np.float64), "id": np.array([], np.int64),
                             "chunk": np.array([], np.int64)})
        copies = dd.from_delayed(
            [dask.delayed(_copies)(part, job, int(offset), rows, columns, self.halos)
             for part, offset in zip(parts, self._offsets)], meta=meta, verify_meta=False)
        # Partition k of the shuffled copies holds exactly the samples of chunk k.
        by_chunk = copies.set_index("chunk", divisions=list(range(count + 1)), sorted=False)
        keys = by_chunk.__dask_keys__()
        name = "varo-xpand-window-" + dask.base.tokenize(self._job, self._frame, self.halos,
                                                         self.chunk_shape)
        layer = {}
        for k, window in enumerate(self._windows()):
            b, a = divmod(k, chunk_columns)
            widest = int(self.halos[b, a])
            layer[(name, b, a)] = (_chunk_values, job.key, keys[k], window,
                                   min(self.start_halo, widest), widest)
        graph = HighLevelGraph.from_collections(name, layer, dependencies=[by_chunk, job])
        return da.Array(graph, name, chunks=self.chunks, dtype=np.float64)


def _prepare(samples, step, extent, border, faults, chunks, divisor):
    """Checks the arguments, sums up the sample set (pass 1) and makes the job of the whole run."""
    dx, dy = _steps(step)
    chunk_shape = _chunk_shape(chunks)
    divisor = _count(divisor, "divisor", 1, 1000000)
    border_points = None if border is None else _polygon(border, "border", 3)
    if faults is not None:
        if isinstance(faults, np.ndarray) or not isinstance(faults, (list, tuple)):
            raise ValueError("faults must be a list of (n, 2) arrays, one per line")
        faults = [_polygon(line, f"faults[{k}]", 2) for k, line in enumerate(faults)]
    if extent is not None:
        values = np.asarray(extent, dtype=np.float64).ravel()
        if values.size != 4 or not np.all(np.isfinite(values)):
            raise ValueError("extent must be four finite numbers (xmin, xmax, ymin, ymax)")
        if not (values[1] > values[0] and values[3] > values[2]):
            raise ValueError("extent (xmin, xmax, ymin, ymax) must have xmax > xmin and "
                             "ymax > ymin")
        extent = tuple(float(v) for v in values)
    frame = _sample_frame(samples)

    # Pass 1: the summary of the whole set, and each partition's offset in it.
    parts = frame.to_delayed()
    summaries = dask.compute(*[dask.delayed(_summarize)(part) for part in parts])
    summary = _varo.XpandSummary()
    offsets = []
    for part in summaries:
        offsets.append(summary.count)
        summary.merge(part)
    if summary.count == 0:
        raise ValueError("samples: the sample set is empty")
    if summary.finite_count != summary.count:
        raise ValueError(f"samples: {summary.count - summary.finite_count} of {summary.count} "
                         "samples hold NaN or an infinity")
    if summary.count < 3:
        raise ValueError(f"at least 3 samples are needed, got {summary.count}")

    if extent is None:
        if border_points is not None:
            extent = (float(border_points[:, 0].min()), float(border_points[:, 0].max()),
                      float(border_points[:, 1].min()), float(border_points[:, 1].max()))
            if not (extent[1] > extent[0] and extent[3] > extent[2]):
                raise ValueError("the border spans no area; give extent")
        else:
            extent = summary.xrange + summary.yrange
            if not (extent[1] > extent[0] and extent[3] > extent[2]):
                raise ValueError("the samples span no area (all on one line); give extent")
    columns, rows = _varo.grid_geometry(extent[0], extent[1], extent[2], extent[3], dx, dy)
    if columns == 0 or rows == 0:
        raise ValueError("the step makes more nodes along an axis than a grid addresses "
                         f"(2147483645); use a larger step than {dx:g} x {dy:g}")
    if columns < _MIN_NODES or rows < _MIN_NODES:
        raise ValueError(f"the step makes a grid of only {columns} x {rows} nodes, at least "
                         f"{_MIN_NODES} x {_MIN_NODES} are needed; use a smaller step")
    job = _varo.XpandJob(columns, rows, extent[0], extent[2], dx, dy, summary, divisor,
                         border_points, faults)

    return frame, parts, offsets, summary, job, extent, dx, dy, chunk_shape, columns, rows


def plan(samples, *, step, extent=None, border=None, faults=None, chunks=(4096, 4096), divisor=8):
    """Plans a gridding job on Dask; :func:`grid` is ``plan(...).array()`` with coordinates.

    Runs the two passes over the samples that the plan needs (the sample summary, then the
    block occupancy) on the current Dask scheduler, and refuses bad input with ``ValueError`` or
    ``TypeError`` before any gridding task runs.
    """
    frame, parts, offsets, summary, job, extent, dx, dy, chunk_shape, columns, rows = _prepare(
        samples, step, extent, border, faults, chunks, divisor)

    # Pass 2: which blocks of nodes receive a sample, for the halo of every chunk.
    block_size = _varo.default_block_size(columns, rows)
    job_delayed = dask.delayed(job, pure=True)
    occupancy = dask.compute(_tree(_occupied_either, [
        dask.delayed(_occupancy)(part, job_delayed, offset, block_size)
        for part, offset in zip(parts, offsets)]))[0]
    chunk_rows = (rows - 1) // chunk_shape[0] + 1
    chunk_columns = (columns - 1) // chunk_shape[1] + 1
    windows = np.array([(c0, min(c0 + chunk_shape[1], columns) - 1,
                         r0, min(r0 + chunk_shape[0], rows) - 1)
                        for r0 in range(0, rows, chunk_shape[0])
                        for c0 in range(0, columns, chunk_shape[1])], dtype=np.int64)
    halos = job.halos(occupancy, block_size, windows).reshape(chunk_rows, chunk_columns)
    # Evenly spread samples: searches end about the density distance away.
    start_halo = int(math.ceil(math.sqrt(job.density_limit) / min(dx, dy))) + 2
    return GridPlan(frame, offsets, summary, job, extent, dx, dy, chunk_shape, block_size,
                    occupancy, halos, start_halo)


def _kriging_copies(part, offset, xmin, ymin, dx, dy, shape, chunk_shape, reach):
    """The copies of a partition's samples for the chunks that hold a node within reach of them.

    Node ranges are widened by one node on each side against rounding: a chunk may get a sample
    a little beyond the reach, which its searches then leave out by the exact distance."""
    x, y, z = _columns(part)
    ids = _positions(offset, len(x))
    ny, nx = shape
    rows, columns = chunk_shape
    i0 = np.clip(np.floor((x - reach - xmin) / dx) - 1, 0, nx - 1).astype(np.int64)
    i1 = np.clip(np.ceil((x + reach - xmin) / dx) + 1, -1, nx - 1).astype(np.int64)
    j0 = np.clip(np.floor((y - reach - ymin) / dy) - 1, 0, ny - 1).astype(np.int64)
    j1 = np.clip(np.ceil((y + reach - ymin) / dy) + 1, -1, ny - 1).astype(np.int64)
    inside = (i1 >= i0) & (j1 >= j0) & (x + reach >= xmin - dx) & (y + reach >= ymin - dy)
    a0, a1 = i0 // columns, i1 // columns
    b0, b1 = j0 // rows, j1 // rows
    chunk_columns = (nx - 1) // columns + 1
    samples, chunks = [], []
    for k in np.flatnonzero(inside):
        for b in range(b0[k], b1[k] + 1):
            for a in range(a0[k], a1[k] + 1):
                samples.append(k)
                chunks.append(b * chunk_columns + a)
    sample = np.asarray(samples, dtype=np.int64)
    return pd.DataFrame({"x": x[sample], "y": y[sample], "z": z[sample], "id": ids[sample],
                         "chunk": np.asarray(chunks, dtype=np.int64)})


def _kriging_chunk(job, part, window, arguments):
    values, stddev = job.run_kriging_window(window, part["x"].to_numpy(), part["y"].to_numpy(),
                                            part["z"].to_numpy(), part["id"].to_numpy(),
                                            **arguments)
    if stddev is None:
        return values[np.newaxis]
    return np.stack([values, stddev])


def _kriging_grid(samples, step, extent, border, faults, chunks, arguments):
    """The kriging grid (and standard deviation) as lazy dask arrays."""
    frame, parts, offsets, summary, job, extent, dx, dy, chunk_shape, columns, rows = _prepare(
        samples, step, extent, border, faults, chunks, 8)
    reach = float(arguments["max_distance"])
    rows_per, columns_per = chunk_shape
    count = ((rows - 1) // rows_per + 1) * ((columns - 1) // columns_per + 1)
    meta = pd.DataFrame({"x": np.array([], np.float64), "y": np.array([], np.float64),
                         "z": np.array([], np.float64), "id": np.array([], np.int64),
                         "chunk": np.array([], np.int64)})
    copies = dd.from_delayed(
        [dask.delayed(_kriging_copies)(part, int(offset), extent[0], extent[2], dx, dy,
                                       (rows, columns), chunk_shape, reach)
         for part, offset in zip(parts, offsets)], meta=meta, verify_meta=False)
    by_chunk = copies.set_index("chunk", divisions=list(range(count + 1)), sorted=False)
    keys = by_chunk.__dask_keys__()
    job_delayed = dask.delayed(job, pure=True)
    layers = 2 if arguments["return_std"] else 1
    name = "varo-kriging-window-" + dask.base.tokenize(job, frame, chunk_shape,
                                                       sorted(arguments.items()))
    chunk_columns = (columns - 1) // columns_per + 1
    layer = {}
    k = 0
    for r0 in range(0, rows, rows_per):
        for c0 in range(0, columns, columns_per):
            window = (c0, min(c0 + columns_per, columns) - 1, r0, min(r0 + rows_per, rows) - 1)
            b, a = divmod(k, chunk_columns)
            layer[(name, 0, b, a)] = (_kriging_chunk, job_delayed.key, keys[k], window,
                                      arguments)
            k += 1
    graph = HighLevelGraph.from_collections(name, layer, dependencies=[by_chunk, job_delayed])
    y_chunks = tuple(min(rows_per, rows - r) for r in range(0, rows, rows_per))
    x_chunks = tuple(min(columns_per, columns - c) for c in range(0, columns, columns_per))
    stacked = da.Array(graph, name, chunks=((layers,), y_chunks, x_chunks), dtype=np.float64)
    x = extent[0] + np.arange(columns, dtype=np.float64) * dx
    y = extent[2] + np.arange(rows, dtype=np.float64) * dy
    return [stacked[k] for k in range(layers)], x, y, dx, dy


def grid(samples, *, step, extent=None, border=None, faults=None, chunks=(4096, 4096), divisor=8,
         method="xpand", variogram=None, neighbours=None, max_distance=None, octants=False,
         min_neighbours=None, kind="ordinary", mean=None, return_std=False):
    """Grids samples on Dask; the values are those of :func:`varo.grid` with the same arguments,
    bit for bit.

    ``samples``: a dask DataFrame with numeric columns ``x``, ``y``, ``z``, or a tuple of three
    one-dimensional dask arrays; all finite, at least 3. ``step``: node spacing, a number or
    (dx, dy). ``extent``: (xmin, xmax, ymin, ymax); by default the border's bounding box, else the
    samples'. ``border``: an (n, 2) polygon; ``faults``: a list of (n, 2) polylines.
    ``chunks``: nodes per chunk, (rows, columns) or one number for both. ``divisor``: the scan
    divisor.

    Returns the (ny, nx) float64 grid, NaN where undefined, as a lazy dask array of one task per
    chunk; as an ``xarray.DataArray`` with coordinates ``y`` and ``x`` (the node coordinates) when
    xarray is installed. The samples are read three times: twice for the plan (see :func:`plan`),
    when this function is called, and once when the grid is computed.

    ``method``: "xpand" (the octant search) or "kriging" with a local neighbourhood: the
    ``neighbours`` nearest samples within ``max_distance`` (both required: the search distance is
    each chunk's halo), a ``variogram`` model given as text or a :class:`varo.Variogram` (None:
    the linear variogram; fit one with :func:`varo.variogram`), ``octants``, ``min_neighbours``,
    ``kind`` and ``mean`` as for :func:`varo.grid`. With ``return_std`` the result is a pair:
    the estimate and the kriging standard deviation. Minimum curvature and kriging with a global
    neighbourhood solve the whole grid at once; run them with :func:`varo.grid`.
    """
    if method == "kriging":
        if neighbours is None or max_distance is None:
            raise ValueError("varo.dask.grid(method='kriging') needs neighbours=K and "
                             "max_distance=D: the search distance bounds the samples each chunk "
                             "needs; a global neighbourhood runs in varo.grid")
        if variogram is not None and not isinstance(variogram, str):
            variogram = getattr(variogram, "spec", variogram)
        arguments = {"variogram": variogram, "neighbours": neighbours,
                     "octants": bool(octants), "max_distance": max_distance,
                     "min_neighbours": min_neighbours, "kind": kind, "mean": mean,
                     "return_std": bool(return_std)}
        # The arguments are checked once here, before any task is built.
        if variogram == "auto":
            raise ValueError("varo.dask.grid needs the variogram model itself, not 'auto': fit "
                             "it with varo.variogram on the samples (or a part of them) first")
        arrays, x, y, dx, dy = _kriging_grid(samples, step, extent, border, faults, chunks,
                                             arguments)
        try:
            import xarray
        except ImportError:
            return tuple(arrays) if return_std else arrays[0]
        wrapped = [xarray.DataArray(a, dims=("y", "x"), coords={"y": y, "x": x}, name=n,
                                    attrs={"dx": dx, "dy": dy})
                   for a, n in zip(arrays, ("z", "z_std"))]
        return tuple(wrapped) if return_std else wrapped[0]
    if method != "xpand":
        raise ValueError(f"varo.dask.grid runs the octant search (method='xpand') and local "
                         f"kriging (method='kriging'), got method={method!r}: minimum curvature "
                         "solves the whole grid at once, which chunks with halos cannot "
                         "reproduce; use varo.grid(..., method=...) in one process")
    if return_std:
        raise ValueError("return_std needs method='kriging'")
    p = plan(samples, step=step, extent=extent, border=border, faults=faults, chunks=chunks,
             divisor=divisor)
    values = p.array()
    try:
        import xarray
    except ImportError:
        return values
    return xarray.DataArray(values, dims=("y", "x"), coords={"y": p.y, "x": p.x}, name="z",
                            attrs={"dx": p.dx, "dy": p.dy})
