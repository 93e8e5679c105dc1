"""Varo: gridding and contouring of scattered samples for geoscience maps.

Scattered samples (x, y, z) become a regular grid with :func:`grid` (octant-search inverse
squared distance "xpand", ordinary kriging, or minimum curvature with tension), with faults that no sample influences a node
across and a border outside which nodes are undefined (NaN). A :class:`Grid` traces contour
lines and filled contours (:meth:`Grid.bands`), reads and writes DFG and Surfer ASCII grid
files, writes GeoTIFF and becomes an xarray DataArray, with its coordinate reference system
(``crs=``) and how it was made (``metadata``); :func:`sample` gives its values at points;
:func:`nice_levels` chooses round levels. :class:`MeshGenerator` is the library's one-object road from point arrays to grid,
contours and drawing file. :func:`variogram`
counts the experimental variogram of samples and fits a :class:`Variogram` model to it.
:func:`cross_validate` scores a gridder at samples it was not given (a
:class:`CrossValidation`), :func:`compare_gridders` ranks the standard gridders that way.

Long runs report progress to ``progress(caption, position, total)``; answering ``False`` stops
the run with :class:`CancelledError`, and Ctrl-C stops it with ``KeyboardInterrupt``. The
library computes with the GIL released, so other Python threads go on meanwhile.
"""

import inspect
import operator
import os

import numpy as np

from . import _crs, _raster, _varo
from ._varo import CancelledError

__version__ = _varo.__version__

__all__ = [
    "CancelledError",
    "CrossValidation",
    "ExperimentalVariogram",
    "Grid",
    "MeshGenerator",
    "Variogram",
    "compare_gridders",
    "contour_levels",
    "cross_validate",
    "grid",
    "nice_levels",
    "sample",
    "variogram",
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


def _check_readable(path):
    with open(path, "rb"):
        pass


def contour_levels(zmin, zmax):
    """The mesh generator's contour levels for [zmin, zmax] (``CMeshGenerator::ContourLevels``).

    The interval e is (zmax - zmin) / 20 cut toward zero to one significant digit (24.3 becomes
    20, 0.087 becomes 0.08). The levels are s + k * e for k = 0, 1, 2, ..., those from zmin up to
    zmax, both ends included, where s is zmin cut toward zero to the interval's power of ten
    (1955.9 with e = 20 gives s = 1950, so the levels are 1970, 1990, ..., not multiples of e).
    None when e is below 1e-6 (a range narrower than 2e-5), the range is not finite or runs
    downwards. Levels are computed as k * e + s in floating point and may print with rounding
    digits (0.30000000000000004). :func:`nice_levels` gives round levels instead.
    """
    return list(_varo.contour_levels(float(zmin), float(zmax)))


def nice_levels(zmin, zmax):
    """Round contour levels for [zmin, zmax], as the varo tool chooses them.

    The levels are the multiples of an interval M x 10^k (M = 1, 2, 2.5 or 5) within [zmin,
    zmax], both ends included: of the intervals giving 10 to 20 levels, the one whose count is
    nearest 15 (on a tie the larger interval). Each level is the float nearest to its decimal
    value, so it prints cleanly (0.3, not 0.30000000000000004); every level that is a multiple
    of five intervals is an index level. A flat range (zmax - zmin zero or not above 2**-40 of
    the values' magnitude, or below 1e-290) and a range that is not finite or runs downwards
    give no levels (an empty list).
    """
    return list(_varo.nice_levels(float(zmin), float(zmax)))


class Grid:
    """A regular grid of z values.

    ``values`` is a 2-D float64 array of shape (ny, nx): ``values[j, i]`` is the node at
    ``(x[i], y[j])``, NaN where the node is undefined (outside the border, along a fault, out
    of reach of the samples). Node coordinates are ``xmin + i * dx`` and ``ymin + j * dy``.

    ``crs``: the coordinate reference system, as :func:`grid` takes it (None: none).
    ``metadata``: a dict of how the grid was made; :func:`grid` records the method and its
    parameters there, and :meth:`to_xarray` carries them as attributes.
    """

    def __init__(self, values, xmin, ymin, dx, dy, *, crs=None, metadata=None):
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
        self._crs = crs if crs is None or isinstance(crs, _crs.Crs) else _crs.resolve(crs)
        self.metadata = dict(metadata) if metadata is not None else {}

    @property
    def crs(self):
        """The coordinate reference system: its WKT (WKT2) when a CRS library read it, else the
        text as given; None when the grid has none."""
        return None if self._crs is None else self._crs.text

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
        """Writes the grid as a DFG file (binary; NaN is stored as -999999).

        The file appears whole or not at all: a failed write raises OSError naming the path
        and the reason, and leaves an existing file as it was.
        """
        path = os.fspath(path)
        if min(self.values.shape) < 2:
            raise ValueError("a DFG file needs a grid of at least 2 x 2 nodes, got "
                             f"{self.values.shape[1]} x {self.values.shape[0]}")
        _varo.write_dfg(path, *self._parts())

    def to_dsaa(self, path):
        """Writes the grid as a Surfer ASCII grid ("DSAA"; NaN is written as -999999).

        The file appears whole or not at all, as with :meth:`to_dfg`.
        """
        path = os.fspath(path)
        if self.values.size == 0:
            raise ValueError("a Surfer grid needs at least one node")
        _varo.write_dsaa(path, *self._parts())

    def to_xarray(self, name="z"):
        """The grid as an ``xarray.DataArray`` named ``name`` with dimensions ``("y", "x")``.

        The coordinates are the nodes, ``y`` descending (north to south, as GDAL's rasters and
        rioxarray's ``open_rasterio`` have them: ``values[::-1]``, so that the array lines up
        with the one rioxarray reads from :meth:`to_geotiff`'s file), NaN where undefined. The
        attributes are :attr:`metadata` (the method and its parameters; None left out,
        booleans as 0 or 1) and ``dx``, ``dy``. With a CRS, the scalar coordinate
        ``spatial_ref`` carries it as ``crs_wkt`` and ``spatial_ref`` (WKT) with GDAL's
        ``GeoTransform``, which is where rioxarray reads it (``array.rio.crs``). Needs xarray
        (Debian python3-xarray): ImportError without it.
        """
        return _raster.to_xarray(self, name)

    def to_geotiff(self, path):
        """Writes the grid as a GeoTIFF file, as the varo tool writes a .tif: the nodes at the
        cells' centres (the raster's edge half a step beyond the outer nodes), the first row the
        northernmost, Float64 with Deflate compression, NaN stored as the no-data value
        -999999, and the CRS when the grid has one.

        GDAL writes it, through varo's GDAL plug-in ``libvaro_gdal.so`` (built with varo where
        GDAL's development files are; looked for beside the module ``varo._varo``, then by the
        system's library search, or only where the environment variable ``VARO_GDAL_PLUGIN``
        names it), else through GDAL's Python bindings (``osgeo.gdal``, Debian python3-gdal).
        ImportError when neither is there. The file appears whole or not at all, as with
        :meth:`to_dfg`.
        """
        if self.values.size == 0:
            raise ValueError("a GeoTIFF needs at least one node")
        _raster.to_geotiff(self, path)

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

    def bands(self, levels=None, border=None, *, threads=None):
        """Filled contours: the polygons between consecutive levels.

        ``levels``: a sequence of z values (taken sorted, repeats once), or None for
        :func:`nice_levels` over the range of the defined values. Returns one entry per band,
        ``len(levels) + 1`` of them from the lowest up: ``(lower, upper, polygons)``, the band
        holding the points with lower < z <= upper (``-inf`` below the first level, ``inf``
        above the last; a node equal to a level lies in the band below it, as the lines treat
        it). ``polygons`` is a list of polygons, each a list of rings as (n, 2) arrays: the
        outer ring counter-clockwise first, then its holes clockwise; rings are open (the first
        point is not repeated) and do not cross; polygons of one band may touch at points.

        The surface between the nodes is the one :meth:`contours` traces (each cell split into
        four triangles at its centre, whose value is the mean of the corners), so the bands'
        edges run along the contour lines. A cell with an undefined (NaN) corner belongs to no
        band: undefined areas and the nodes along faults are holes. ``border``: an (n, 2)
        polygon to cut the bands to, exactly along its edges. ``threads``: worker threads (None:
        every core; the result is the same). Non-finite levels and a border of fewer than 3
        distinct vertices or no area raise ValueError.
        """
        if levels is None:
            defined = self.values[np.isfinite(self.values)]
            levels = nice_levels(defined.min(), defined.max()) if defined.size else []
        return _varo.trace_bands(*self._parts(), levels, border, threads)


def sample(grid, x, y, method="bilinear"):
    """Values of a :class:`Grid` at the points (x, y), as a float64 array of their broadcast shape.

    ``method="bilinear"`` interpolates in the cell holding a point: a point on a node takes that
    node's value exactly, a point on a cell edge (the last row and column included) needs the
    edge's two nodes, any other point the cell's four corners. ``method="nearest"`` takes the
    nearest node's value. NaN where the nodes needed are undefined and outside the grid (beyond
    1e-9 of a step past the first or last node); NaN coordinates give NaN.
    """
    if not isinstance(grid, Grid):
        raise TypeError(f"grid must be a varo.Grid, got {type(grid).__name__}")
    x, y = np.broadcast_arrays(np.asarray(x), np.asarray(y))
    values = _varo.sample_grid(*grid._parts(), np.ravel(x), np.ravel(y), str(method))
    return values.reshape(x.shape)

def grid(x, y, z, *, step, border=None, faults=None, method="xpand", divisor=8, smooth=0,
         threads=None, extent=None, progress=None, tension=0.25, convergence=None,
         max_iterations=2000, limits=None, blank=0.0, variogram=None, neighbours=None,
         octants=False, max_distance=None, min_neighbours=None, kind="ordinary", mean=None,
         return_std=False, crs=None):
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
    of them None. A bad value raises ValueError with the library's message, and so do samples
    the gridder cannot work with (fewer than 3 inside the grid, all on one line).

    Every method: ``blank``: nodes farther than this from every sample they can see are NaN
    (before smoothing); 0 keeps them all.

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

    ``crs``: the coordinate reference system of x and y, kept on the grid (:attr:`Grid.crs`)
    for :meth:`Grid.to_xarray` and :meth:`Grid.to_geotiff`: an EPSG code (32631, "32631" or
    "EPSG:32631"), WKT, a PROJ string ("+proj=utm +zone=31 +datum=WGS84") or an object with
    ``to_wkt()`` such as ``pyproj.CRS``. The first CRS library that imports reads it: pyproj,
    else GDAL's Python bindings (osgeo.osr), else GDAL through varo's GDAL plug-in; one that does
    not read it raises ValueError before any gridding, and :attr:`Grid.crs` is then its WKT.
    Where none of them is installed the text is kept as given, unchecked.

    The grid's :attr:`Grid.metadata` records ``method``, that method's options as used (given
    or default), ``smooth`` and ``blank``; the standard deviation grid of ``return_std`` has
    ``quantity`` "kriging standard deviation" besides.
    """
    dx, dy = _steps(step)
    if variogram is not None and not isinstance(variogram, str):
        variogram = getattr(variogram, "spec", variogram)
    system = None if crs is None else _crs.resolve(crs)
    given = {"divisor": divisor, "tension": tension, "convergence": convergence,
             "max_iterations": max_iterations, "limits": limits, "variogram": variogram,
             "neighbours": neighbours, "octants": octants, "max_distance": max_distance,
             "min_neighbours": min_neighbours, "kind": kind, "mean": mean}
    metadata = {"method": method}
    metadata.update({name: given[name] for name in _METHOD_OPTIONS.get(method, ())})
    metadata.update(smooth=smooth, blank=blank)
    result = _varo.grid_surface(x, y, z, dx, dy, border, faults, method, divisor, smooth,
                                threads, extent, progress, tension, convergence, max_iterations,
                                limits, blank, variogram, neighbours, octants, max_distance,
                                min_neighbours, kind, mean, bool(return_std))
    if return_std:
        return (Grid(*result[0], crs=system, metadata=metadata),
                Grid(*result[1], crs=system,
                     metadata=dict(metadata, quantity="kriging standard deviation")))
    return Grid(*result, crs=system, metadata=metadata)


MeshGenerator = _varo.MeshGenerator


_STRUCTURE_KEYS = ("type", "sill", "range", "smoothness", "anisotropy")


def _structure_tuple(structure, where):
    """(type, sill, range, smoothness, azimuth, ratio) of a structure dict, None for defaults."""
    if not isinstance(structure, dict):
        raise ValueError(f"{where} must be a dict with keys type, sill, range, smoothness, "
                         f"anisotropy, got {structure!r}")
    unknown = sorted(set(structure) - set(_STRUCTURE_KEYS))
    if unknown:
        raise ValueError(f"{where}: unknown key {unknown[0]!r} (keys: type, sill, range, "
                         f"smoothness, anisotropy)")
    if not isinstance(structure.get("type"), str):
        raise ValueError(f"{where} needs a type, as in {{'type': 'spherical', 'sill': 1, "
                         f"'range': 500}}")
    azimuth, ratio = None, None
    anisotropy = structure.get("anisotropy")
    if anisotropy is not None:
        if isinstance(anisotropy, (str, bytes)) or np.ndim(anisotropy) != 1 or len(anisotropy) != 2:
            raise ValueError(f"{where}: anisotropy must be a pair (azimuth, ratio), got "
                             f"{anisotropy!r}")
        azimuth, ratio = anisotropy
    return (structure["type"], structure.get("sill"), structure.get("range"),
            structure.get("smoothness"), azimuth, ratio)


class Variogram:
    """A variogram model: a nugget plus nested structures, each a type with its partial sill, its
    range parameter and an optional geometric anisotropy.

    Three ways to make one::

        Variogram("nugget=0.1,spherical:sill=1,range=500+gaussian:sill=0.5,range=2000")
        Variogram("spherical", sill=1, range=500, nugget=0.1)
        Variogram(nugget=0.1, structures=[{"type": "spherical", "sill": 1, "range": 500},
                                          {"type": "matern", "sill": 0.5, "range": 300,
                                           "smoothness": 1.5, "anisotropy": (30, 0.5)}])

    Types: spherical, exponential, gaussian, matern, power, linear (or gstat's Sph, Exp, Gau,
    Mat, Pow, Lin). The range follows gstat: the range itself for spherical and linear (0 for an
    unbounded line, whose sill is then its slope), a third of the practical range for exponential,
    1/sqrt(3) of it for gaussian, h/range inside the Bessel function for matern, the exponent for
    power. ``anisotropy`` is (azimuth of the major range in degrees clockwise from north, ratio of
    the minor to the major range in (0, 1]). A missing sill or range is 1 (a linear range 0). A
    model that cannot be used raises ValueError naming what is wrong.

    ``spec`` is the text form (the one the varo tool takes), ``nugget`` and ``structures`` (a list
    of dicts) the parts. Calling the model gives gamma: ``v(h)`` at distances h along the major
    axes, ``v(dx, dy)`` at offsets; both take numbers or arrays and keep their shape.
    """

    __slots__ = ("_model",)

    def __init__(self, text=None, *, sill=None, range=None, smoothness=None, anisotropy=None,
                 nugget=None, structures=None):
        if isinstance(text, _varo.VariogramModel):
            self._model = text
            return
        structure_keywords = {"sill": sill, "range": range, "smoothness": smoothness,
                              "anisotropy": anisotropy}
        given = [name for name, value in structure_keywords.items() if value is not None]
        if structures is not None:
            if text is not None or given:
                raise ValueError("give structures=[...] alone (with nugget), not beside a model "
                                 "text or the keywords of one structure")
            if isinstance(structures, (str, bytes, dict)) or not hasattr(structures, "__iter__"):
                raise ValueError("structures must be a list of dicts, one per structure")
            parts = [_structure_tuple(s, f"structures[{k}]") for k, s in enumerate(structures)]
            self._model = _varo.VariogramModel(self._nugget(nugget), parts)
            return
        if text is None:
            if given:
                raise ValueError(f"{given[0]} belongs to a structure: give its type first, as in "
                                 f"Variogram('spherical', sill=1, range=500)")
            if nugget is None:
                raise ValueError("a variogram needs its text form ('spherical:sill=1,range=500'), "
                                 "a type with its keywords, or structures=[...]")
            self._model = _varo.VariogramModel(self._nugget(nugget), [])
            return
        if not isinstance(text, str):
            raise ValueError(f"the model text must be a string such as "
                             f"'spherical:sill=1,range=500', got {text!r}")
        if given or nugget is not None:
            if any(c in text for c in ":=+,"):
                raise ValueError(f"the keywords go with a bare type name, as in "
                                 f"Variogram('spherical', sill=1, range=500); {text!r} is a "
                                 f"whole model already")
            part = _structure_tuple(dict(type=text, **{k: v for k, v in structure_keywords.items()
                                                       if v is not None}), "the structure")
            self._model = _varo.VariogramModel(self._nugget(nugget), [part])
            return
        self._model = _varo.VariogramModel.parse(text)

    @staticmethod
    def _nugget(nugget):
        if nugget is None:
            return 0.0
        if isinstance(nugget, (bool, str, bytes)):
            raise ValueError(f"nugget must be a number, got {nugget!r}")
        return float(nugget)

    @property
    def spec(self):
        """The text form: "nugget=N," then structures joined by "+"; numbers read back exactly."""
        return self._model.spec

    @property
    def nugget(self):
        return self._model.nugget

    @property
    def structures(self):
        """The structures as dicts: type, sill, range, smoothness (matern), anisotropy."""
        return self._model.structures

    def __call__(self, h, dy=None):
        values = self._model.evaluate(h, dy)
        return values if values.ndim else float(values)

    def __repr__(self):
        return f"Variogram({self.spec!r})"

    def __eq__(self, other):
        return isinstance(other, Variogram) and self.spec == other.spec

    def __hash__(self):
        return hash(self.spec)


class ExperimentalVariogram:
    """The lags of :func:`variogram` and the model fitted to them.

    ``distance``, ``gamma`` and ``pairs`` are arrays, one entry per lag with pairs: the mean
    distance of the lag's pairs, half the mean squared difference of z over them, and their
    count. ``max_lag`` and ``lag_width`` are the lags' extent, ``samples_used`` how many samples
    were paired, ``azimuth`` and ``tolerance`` the direction (azimuth None: every direction).
    ``model`` is the fitted :class:`Variogram` (None when no fit was asked for),
    ``weighted_sse`` its sum of N_j / h_j^2 (gamma_j - model(h_j))^2, ``converged`` False when a
    range ran to the limit of its search.
    """

    __slots__ = ("distance", "gamma", "pairs", "max_lag", "lag_width", "samples_used", "azimuth",
                 "tolerance", "model", "weighted_sse", "converged")

    def __init__(self, parts):
        for name in self.__slots__:
            setattr(self, name, parts[name])
        if self.model is not None:
            self.model = Variogram(self.model)

    def __repr__(self):
        fitted = f", model={self.model!r}" if self.model is not None else ""
        return (f"ExperimentalVariogram({len(self.distance)} lags of {self.lag_width:g} up to "
                f"{self.max_lag:g}{fitted})")


def variogram(x, y, z, *, lags=15, lag_width=None, max_lag=None, azimuth=None, tolerance=90.0,
              model="auto", threads=None, faults=None):
    """The experimental variogram of samples and the model fitted to it, as an
    :class:`ExperimentalVariogram`.

    ``x``, ``y``, ``z``: equally long 1-D arrays of finite numbers, at least 3 samples. Pairs
    farther apart than ``max_lag`` (default: a third of the samples' bounding-box diagonal) are
    left out; the rest fall into lags of ``lag_width`` (default ``max_lag / lags``), lag k
    holding the distances in (k w, (k + 1) w] and the first one pairs at one position as well.
    Samples at one position are merged into one with their mean z first (with a warning), as
    the kriging gridders take them; ``faults`` (a list of (n, 2) polylines) leaves out the pairs
    of samples on either side of a fault, whose differences measure its throw. ``azimuth`` (degrees
    clockwise from north) with ``tolerance`` below 90 takes only the pairs whose line lies
    within ``tolerance`` degrees of it. Above 20000 samples a fixed stride through them is
    paired.

    ``model``: "auto" fits nugget plus one structure of each of spherical, exponential, gaussian
    and matern (smoothness 1.5) and keeps the best; a :class:`Variogram` or its text form gives
    the types, the fixed parts (smoothness, anisotropy, a power exponent; a linear range of 0
    stays unbounded) and the starting ranges; None skips the fit. The fit is weighted least
    squares with weights N_j / h_j^2 (gstat's fit.method 7). ``threads``: worker threads
    counting the pairs (None: every core; the result is the same).
    """
    if isinstance(model, str) and model != "auto":
        model = Variogram(model)
    if isinstance(model, Variogram):
        model = model._model
    return ExperimentalVariogram(_varo.experimental_variogram(
        x, y, z, lags, lag_width, max_lag, azimuth, tolerance, model, threads, faults))


# The options of each method, by the names and with the defaults varo.grid gives them.
_METHOD_OPTIONS = {
    "xpand": ("divisor",),
    "mincurv": ("tension", "convergence", "max_iterations", "limits"),
    "kriging": ("variogram", "neighbours", "octants", "max_distance", "min_neighbours", "kind",
                "mean"),
}
_GRID_DEFAULTS = {name: parameter.default
                  for name, parameter in inspect.signature(grid).parameters.items()}
_OPTION_METHOD = {name: method for method, names in _METHOD_OPTIONS.items() for name in names}
_OPTION_METHOD["blank"] = None  # every method blanks
_DEFAULT_FOLDS = 10


def _method_options(method, options):
    """Every method option for the binding: the given ones, varo.grid's defaults for the rest."""
    if method not in _METHOD_OPTIONS:
        raise ValueError(f"method must be 'xpand', 'kriging' or 'mincurv', got {method!r}")
    for name in options:
        if name not in _OPTION_METHOD:
            raise TypeError(f"cross_validate() got an unexpected keyword argument {name!r}")
        owner = _OPTION_METHOD[name]
        if owner is not None and owner != method:
            raise ValueError(f"{name} needs method={owner!r}, not method={method!r}")
    values = {name: options.get(name, _GRID_DEFAULTS[name]) for name in _OPTION_METHOD}
    variogram = values["variogram"]
    if variogram is not None and not isinstance(variogram, str):
        values["variogram"] = getattr(variogram, "spec", variogram)
    return values


def _fold_scheme(folds):
    """(scheme, count) from the folds argument."""
    if isinstance(folds, str):
        if folds == "loo":
            return "loo", 0
        if folds == "block":
            return "block", _DEFAULT_FOLDS
    elif isinstance(folds, tuple) and len(folds) == 2 and folds[0] == "block":
        return "block", _fold_count(folds[1], folds)
    elif not isinstance(folds, (bool, np.bool_)):
        try:
            operator.index(folds)
        except TypeError:
            pass
        else:
            return "random", _fold_count(folds, folds)
    raise ValueError(f"folds must be 'loo', 'block', ('block', K) or a number of random folds K, "
                     f"got {folds!r}")


def _fold_count(count, folds):
    if isinstance(count, (bool, np.bool_)):
        raise ValueError(f"the number of folds must be an integer, got {folds!r}")
    try:
        count = operator.index(count)
    except TypeError:
        raise ValueError(f"the number of folds must be an integer, got {folds!r}") from None
    if count < 2:
        raise ValueError(f"cross-validation needs 2 or more folds, {count} asked for")
    # Beyond an int is beyond any sample set; the library judges the rest against the samples.
    if count >= 2**31:
        raise ValueError(f"folds={folds!r}: more folds than samples; use fewer folds")
    return count


def _table(columns):
    """A pandas DataFrame of the columns when pandas imports, else a NumPy record array."""
    try:
        import pandas
    except ImportError:
        return np.rec.fromarrays(list(columns.values()), names=list(columns))
    return pandas.DataFrame(columns)


class CrossValidation:
    """The outcome of :func:`cross_validate`.

    ``residuals``: one row per sample in input order, with the columns ``x``, ``y``, ``z``,
    ``predicted`` (the gridder's value at the sample from the folds it is not in), ``residual``
    (``predicted - z``) and ``fold`` (the fold it was held out in); ``predicted`` and
    ``residual`` are NaN where the gridder gives no value. A pandas DataFrame when pandas
    imports, else a NumPy record array.

    ``rmse``, ``mae``, ``me``: root-mean-square, mean absolute and mean of the residuals over
    the ``n`` samples with a prediction (NaN when there is none); ``undefined``: the samples
    without one. ``scores`` holds these five in a dict. ``folds``: the number of folds,
    ``block_size`` the blocks' side for block folds (None for the others), ``closed_form`` True
    when leave-one-out kriging was read off one factored system instead of refitted per sample.
    """

    __slots__ = ("residuals", "rmse", "mae", "me", "n", "undefined", "folds", "block_size",
                 "closed_form")

    def __init__(self, residuals, parts):
        self.residuals = residuals
        self.rmse = float(parts["rmse"])
        self.mae = float(parts["mae"])
        self.me = float(parts["me"])
        self.n = int(parts["n"])
        self.undefined = int(parts["undefined"])
        self.folds = int(parts["folds"])
        self.block_size = parts["block_size"]
        self.closed_form = bool(parts["closed_form"])

    @property
    def scores(self):
        """{"rmse", "mae", "me", "n", "undefined"}."""
        return {"rmse": self.rmse, "mae": self.mae, "me": self.me, "n": self.n,
                "undefined": self.undefined}

    def __repr__(self):
        return (f"CrossValidation(rmse={self.rmse:.6g}, mae={self.mae:.6g}, me={self.me:.6g}, "
                f"n={self.n}, undefined={self.undefined})")


def cross_validate(x, y, z, *, method="xpand", folds="block", block_size=None, seed=0, step=None,
                   extent=None, border=None, faults=None, threads=None, progress=None,
                   **options):
    """Predicts every sample with one gridder from the samples it is not grouped with, and scores
    the errors: a :class:`CrossValidation`.

    ``x``, ``y``, ``z``: equally long 1-D arrays of finite numbers, at least 3 samples.
    ``folds``: "block" (the default: 10 folds of square blocks of the map, so that a sample is
    not predicted from its close neighbours), ``("block", K)`` (K block folds), an integer K
    (the samples dealt at random into K folds) or "loo" (leave one out: every position its own
    fold). Samples at one position always share a fold. ``block_size``: the blocks' side in map
    units (block folds only; None: an eighth of the samples' longer side, halved up to four
    times until twice as many blocks as folds hold samples). ``seed``: the shuffle of samples or
    blocks, an integer from 0 to 2**64 - 1; the same seed gives the same folds.

    ``method`` and its ``options`` are those of :func:`grid`, with its defaults: "xpand"
    (``divisor``), "mincurv" (``tension``, ``convergence``, ``max_iterations``, ``limits``) and
    "kriging" (``variogram``, ``neighbours``, ``octants``, ``max_distance``, ``min_neighbours``,
    ``kind``, ``mean``); ``blank`` serves every method (a held-out sample farther than it from
    every training sample it sees is not predicted). An option of another method raises ValueError, an
    unknown keyword TypeError. xpand and mincurv grid each fold's training samples onto the
    nodes of the full run, so ``step`` is required for them (with ``extent`` and ``border`` as
    :func:`grid` takes them), and a held-out sample takes the bilinear value of its cell; kriging
    predicts at the held-out positions themselves and needs no step. Samples outside the
    ``border`` have no prediction. ``faults``: (n, 2) polylines, as for :func:`grid`. Kriging
    merges the samples at one position to their mean z (with a warning) and predicts once per
    position; ``variogram="auto"`` is fitted once to all the samples, as :func:`grid` fits it
    (pairs across a fault left out); above 3000 samples without ``neighbours`` each prediction
    uses the 32 nearest samples, with a warning. Leave-one-out kriging without ``neighbours``
    takes the closed form (``closed_form`` True): one factored system per set of samples the
    positions see, instead of one refit per sample.

    ``threads``: worker threads (None: every core; the result is the same whatever the count).
    ``progress``: None or ``callable(caption, position, total)`` told the folds done; answering
    ``False`` raises :class:`CancelledError`. A run that cannot be made as asked (too few
    samples or positions for the folds, a fold with fewer than 3 training positions for
    kriging, a gridder that refuses a fold) raises ValueError saying what to change.
    """
    values = _method_options(method, options)
    scheme, count = _fold_scheme(folds)
    if step is None:
        if method != "kriging":
            raise ValueError(f"step is required for method={method!r} (a number, or a pair "
                             f"(dx, dy)): each fold is gridded onto the nodes of the full run")
        steps = None
    else:
        steps = _steps(step)
    parts = _varo.cross_validate(
        x, y, z, method, scheme, count, block_size, seed, steps, extent, border, faults, threads,
        progress, values["divisor"], values["tension"], values["convergence"],
        values["max_iterations"], values["limits"], values["blank"], values["variogram"],
        values["neighbours"], values["octants"], values["max_distance"],
        values["min_neighbours"], values["kind"], values["mean"])
    x, y, z = (np.array(v, dtype=np.float64) for v in (x, y, z))
    predicted = parts["predicted"]
    residuals = _table({"x": x, "y": y, "z": z, "predicted": predicted,
                        "residual": predicted - z, "fold": parts["fold"]})
    return CrossValidation(residuals, parts)


def compare_gridders(x, y, z, *, step, extent=None, border=None, faults=None, folds="block",
                     block_size=None, seed=0, threads=None, progress=None):
    """Cross-validates the standard gridders on the same folds and ranks them by RMSE.

    The gridders: xpand with divisors 1, 4 and 8; mincurv with tensions 0, 0.25, 0.5 and 0.75;
    ordinary kriging with the variogram fitted to the samples (as ``variogram="auto"``), over
    all the samples and over the 32 nearest. The arguments are those of :func:`cross_validate`
    (``step`` required: the grid of the full run).

    Returns one row per gridder with ``name``, ``options`` (the varo tool's options that make
    it), ``rmse``, ``mae``, ``me``, ``n``, ``undefined``, ``seconds`` (the wall time of its
    cross-validation) and ``failure`` (None, or why it could not run: no variogram could be
    fitted, a global kriging system of more than 3000 samples, a gridder refusing a fold).
    Ranked: those that ran by RMSE, then those without any prediction, then those that failed;
    ties in the order above. A pandas DataFrame when pandas imports, else a list of dicts.
    ``progress`` is told each gridder's folds; answering ``False`` raises
    :class:`CancelledError`. Bad arguments and folds that cannot be made raise ValueError.
    """
    scheme, count = _fold_scheme(folds)
    rows = _varo.compare_gridders(x, y, z, _steps(step), extent, border, faults, scheme, count,
                                  block_size, seed, threads, progress)
    try:
        import pandas
    except ImportError:
        return rows
    return pandas.DataFrame(rows, columns=["name", "options", "rmse", "mae", "me", "n",
                                           "undefined", "seconds", "failure"])
