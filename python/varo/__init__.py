"""Varo: gridding and contouring of scattered samples for geoscience maps.

Scattered samples (x, y, z) become a regular grid with :func:`grid` (octant-search inverse
squared distance "xpand", ordinary kriging, or minimum curvature with tension), with faults that no sample influences a node
across and a border outside which nodes are undefined (NaN). A :class:`Grid` traces contour
lines and reads and writes DFG and Surfer ASCII grid files. :class:`MeshGenerator` is the
library's one-object road from point arrays to grid, contours and drawing file.

Long runs report progress to ``progress(caption, position, total)``; answering ``False`` stops
the run with :class:`CancelledError`, and Ctrl-C stops it with ``KeyboardInterrupt``. The
library computes with the GIL released, so other Python threads go on meanwhile.
"""

import os

import numpy as np

from . import _varo
from ._varo import CancelledError

__version__ = _varo.__version__

__all__ = [
    "CancelledError",
    "Grid",
    "MeshGenerator",
    "contour_levels",
    "grid",
]


def _steps(step):
    """(dx, dy) from a number or a pair of numbers."""
    if step is None:
        raise ValueError("step is required: a number, or a pair (dx, dy)")
    values = np.atleast_1d(np.asarray(step, dtype=np.float64))
    if values.ndim != 1 or values.size not in (1, 2):
        raise ValueError("step must be a number or a pair (dx, dy)")
    dx = float(values[0])
    dy = float(values[-1])
    for name, value in (("step in x", dx), ("step in y", dy)):
        if not np.isfinite(value) or value <= 0:
            raise ValueError(f"{name} must be a positive finite number, got {value!r}")
    return dx, dy


def _open_for_writing(path):
    """Creates or empties the file, so that an unwritable path raises Python's own OSError."""
    with open(path, "wb"):
        pass


def _check_readable(path):
    with open(path, "rb"):
        pass


def contour_levels(zmin, zmax):
    """About 20 contour levels of one significant digit over [zmin, zmax].

    The rule of the mesh generator: the interval is (zmax - zmin) / 20 cut to one significant
    digit toward zero, the levels are its multiples from zmin up to zmax, both ends included.
    A range narrower than 2e-5 gives no levels.
    """
    return list(_varo.contour_levels(float(zmin), float(zmax)))


class Grid:
    """A regular grid of z values.

    ``values`` is a 2-D float64 array of shape (ny, nx): ``values[j, i]`` is the node at
    ``(x[i], y[j])``, NaN where the node is undefined (outside the border, along a fault, out
    of reach of the samples). Node coordinates are ``xmin + i * dx`` and ``ymin + j * dy``.
    """

    def __init__(self, values, xmin, ymin, dx, dy):
        values = np.array(values, dtype=np.float64, order="C")
        if values.ndim != 2:
            raise ValueError(f"values must be two-dimensional (ny, nx), got shape {values.shape}")
        for name, value in (("xmin", xmin), ("ymin", ymin)):
            if not np.isfinite(value):
                raise ValueError(f"{name} must be finite, got {value!r}")
        self.values = values
        self.xmin = float(xmin)
        self.ymin = float(ymin)
        self.dx, self.dy = _steps((dx, dy))

    @property
    def shape(self):
        """(ny, nx)."""
        return self.values.shape

    @property
    def x(self):
        """Node x coordinates, length nx."""
        return self.xmin + np.arange(self.values.shape[1], dtype=np.float64) * self.dx

    @property
    def y(self):
        """Node y coordinates, length ny."""
        return self.ymin + np.arange(self.values.shape[0], dtype=np.float64) * self.dy

    @property
    def extent(self):
        """(xmin, xmax, ymin, ymax) of the nodes (the first and the last node on each axis)."""
        ny, nx = self.values.shape
        return (self.xmin, self.xmin + (nx - 1) * self.dx,
                self.ymin, self.ymin + (ny - 1) * self.dy)

    def __repr__(self):
        ny, nx = self.values.shape
        defined = int(np.count_nonzero(~np.isnan(self.values)))
        return (f"<varo.Grid {nx} x {ny} nodes, x from {self.xmin:g} by {self.dx:g}, "
                f"y from {self.ymin:g} by {self.dy:g}, {defined} defined>")

    def _parts(self):
        return self.values, self.xmin, self.ymin, self.dx, self.dy

    def to_dfg(self, path):
        """Writes the grid as a DFG file (binary; NaN is stored as -999999)."""
        path = os.fspath(path)
        if min(self.values.shape) < 2:
            raise ValueError("a DFG file needs a grid of at least 2 x 2 nodes, got "
                             f"{self.values.shape[1]} x {self.values.shape[0]}")
        _open_for_writing(path)
        _varo.write_dfg(path, *self._parts())

    def to_dsaa(self, path):
        """Writes the grid as a Surfer ASCII grid ("DSAA"; NaN is written as -999999)."""
        path = os.fspath(path)
        if self.values.size == 0:
            raise ValueError("a Surfer grid needs at least one node")
        _open_for_writing(path)
        _varo.write_dsaa(path, *self._parts())

    @classmethod
    def from_dfg(cls, path):
        """Reads a DFG grid file; undefined nodes become NaN."""
        path = os.fspath(path)
        _check_readable(path)
        return cls(*_varo.read_dfg(path))

    def contours(self, levels=None, *, border=None, marks=None, threads=None, progress=None):
        """Traces contour lines.

        ``levels``: a sequence of z values, or None for :func:`contour_levels` over the range of
        the defined values. ``border``: an (n, 2) polygon to clip the lines to (vertices outside
        are dropped and the line is split there). ``marks``: one string per level, carried by
        its lines. Returns a list of ``(level, mark, points)`` in the tracer's order, ``points``
        an (n, 2) array; a closed line repeats its first point at its end, and lines run with
        the higher values on their right. Lines that clipping leaves with fewer than 2 vertices
        are left out.
        """
        if levels is None:
            defined = self.values[np.isfinite(self.values)]
            levels = contour_levels(defined.min(), defined.max()) if defined.size else []
        return _varo.trace_contours(*self._parts(), levels, marks, border, threads, progress)


def grid(x, y, z, *, step, border=None, faults=None, method="xpand", divisor=8, smooth=0,
         threads=None, extent=None, progress=None, tension=0.25, convergence=None,
         max_iterations=2000, limits=None, blank=0.0, variogram=None, neighbours=None,
         octants=False, max_distance=None, min_neighbours=None, kind="ordinary", mean=None,
         return_std=False):
    """Grids scattered samples and returns a :class:`Grid` (with ``return_std``, a pair of grids:
    the estimate and the kriging standard deviation).

    ``x``, ``y``, ``z``: equally long 1-D arrays of finite numbers, at least 3 samples.
    ``step``: node spacing, a number or (dx, dy). ``border``: an (n, 2) polygon, nodes outside
    it are undefined. ``faults``: a list of (n, 2) polylines; no sample influences a node across
    a fault and the nodes along it are undefined. ``method``: "xpand" (octant search, inverse
    squared distance), "kriging" (kriging with a variogram model, see below) or
    "mincurv" (minimum curvature with tension: the surface that bends least through the
    samples, solved over the whole grid). ``divisor``: the octant search's scan divisor (xpand
    only). ``smooth``: passes of five-point
    smoothing afterwards. ``threads``: worker threads (None: every core; the result is the same).
    ``extent``: (xmin, xmax, ymin, ymax); by default the border's bounding box, else the
    samples'. The first node is at (xmin, ymin); nodes follow at the step up to the last one at
    or beyond the extent's end (within less than one step); at least 4 x 4 nodes.
    ``progress``: None or ``callable(caption, position, total)``, called from a worker thread
    (for the octant search once per grid row); answering ``False`` raises
    :class:`CancelledError`, an exception of the callable is raised in its place.

    Minimum curvature only (the other methods do not read them): ``tension`` in [0, 1), a
    number, or a pair (interior, edges); 0 bends least, towards 1 the surface is tighter and
    overshoots less between and beyond the samples. ``convergence``: a level's iterations stop
    once no node moves by more than this (z units); None (or 0) takes 1e-4 of the samples'
    root-mean-square about their best-fitting plane. ``max_iterations``: most iterations on each
    level of the coarse-to-fine ladder. ``limits``: None, or (lower, upper) bounds on z, either
    of them None. ``blank``: nodes farther than this from every sample they can see are NaN; 0
    keeps them all. A bad value raises ValueError with the library's message, and so do samples
    the gridder cannot work with (fewer than 3 inside the grid, all on one line).

    Kriging only: ``variogram``: None (the linear variogram of slope 1; with ``return_std``,
    "auto"), "linear", "auto" (fits nugget + spherical, exponential, gaussian and matern to the
    experimental variogram and keeps the best), a model's text such as
    ``"nugget=0.05,spherical:sill=0.59,range=897"`` or a :class:`Variogram`. ``neighbours``: the
    K nearest samples each node can see (None: all of them up to 3000 samples, 32 above, with
    a warning). ``octants``: at most K/8 from each octant. ``max_distance``: samples farther
    from the node are left out. ``min_neighbours``: nodes with fewer samples in reach are NaN
    (default 1, 3 for universal kriging). ``kind``: "ordinary" (unknown mean), "universal"
    (unknown linear drift) or "simple" (the known ``mean``). Samples at one position are merged
    to their mean z first, with a warning.
    """
    dx, dy = _steps(step)
    if variogram is not None and not isinstance(variogram, str):
        variogram = getattr(variogram, "spec", variogram)
    result = _varo.grid_surface(x, y, z, dx, dy, border, faults, method, divisor, smooth,
                                threads, extent, progress, tension, convergence, max_iterations,
                                limits, blank, variogram, neighbours, octants, max_distance,
                                min_neighbours, kind, mean, bool(return_std))
    if return_std:
        return Grid(*result[0]), Grid(*result[1])
    return Grid(*result)


MeshGenerator = _varo.MeshGenerator
