"""Coordinate reference systems of grids: what ``varo.grid(..., crs=...)`` takes, read and
checked by the first CRS library that imports (pyproj, else GDAL's Python bindings osgeo.osr,
else GDAL through the varo GDAL plug-in), or kept as text when none does."""

import numbers

from . import _varo

_FORMS = "; give an EPSG code (32631 or 'EPSG:32631'), WKT or a PROJ string"

# The libraries in the order they are tried; "text" keeps the system as given, unchecked.
LIBRARIES = ("pyproj", "osgeo", "plugin")


class Crs:
    """A coordinate reference system: ``given`` as the user wrote it (as text), ``wkt`` (WKT2)
    when a library read it (else None), ``name``, ``authority`` ("EPSG:32631", "" when none is
    identified) and ``library``, the one that read it ("text" when none did)."""

    __slots__ = ("given", "wkt", "name", "authority", "library")

    def __init__(self, given, wkt=None, name="", authority="", library="text"):
        self.given = given
        self.wkt = wkt
        self.name = name
        self.authority = authority
        self.library = library

    @property
    def text(self):
        """The WKT when it was read, else the system as given: what the writers store."""
        return self.wkt if self.wkt is not None else self.given

    def __repr__(self):
        label = self.authority or self.name or self.given
        return f"<varo CRS {label} ({self.library})>"


def as_text(crs):
    """The user's CRS as the text the libraries read: an integer is an EPSG code, a string of
    digits too; WKT and PROJ strings as they are; an object with to_wkt() (pyproj.CRS,
    rasterio's CRS) by its WKT."""
    if isinstance(crs, bool) or crs is None:
        raise TypeError(f"crs must be an EPSG code, WKT or a PROJ string, got {crs!r}")
    if isinstance(crs, numbers.Integral):
        if crs <= 0:
            raise ValueError(f"crs={crs!r}: an EPSG code is a positive integer, such as 32631")
        return f"EPSG:{int(crs)}"
    if isinstance(crs, str):
        text = crs.strip()
        if not text:
            raise ValueError("crs is empty: give an EPSG code ('EPSG:32631' or 32631), WKT or a "
                             "PROJ string")
        return f"EPSG:{text}" if text.isdigit() else text
    to_wkt = getattr(crs, "to_wkt", None)
    if callable(to_wkt):
        return as_text(to_wkt())
    raise TypeError(f"crs must be an EPSG code (int or 'EPSG:n'), WKT or a PROJ string, "
                    f"got {type(crs).__name__}")


def _with_pyproj(text):
    import pyproj

    try:
        crs = pyproj.CRS.from_user_input(text)
    except pyproj.exceptions.CRSError as error:
        raise ValueError(f"crs {_shown(text)}: pyproj does not read it as a coordinate "
                         f"reference system ({error}){_FORMS}") from None
    authority = crs.to_authority()
    return Crs(text, crs.to_wkt(), crs.name, ":".join(authority) if authority else "", "pyproj")


def _with_osgeo(text):
    from osgeo import gdal, osr

    srs = osr.SpatialReference()
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        gdal.ErrorReset()
        try:
            failed = srs.SetFromUserInput(text) != 0
        except RuntimeError:  # where the caller turned on gdal.UseExceptions()
            failed = True
        reason = gdal.GetLastErrorMsg()
        wkt = None if failed else srs.ExportToWkt(["FORMAT=WKT2_2019"])
    finally:
        gdal.PopErrorHandler()
    if failed or not wkt:
        said = f" ({reason})" if reason else ""
        raise ValueError(f"crs {_shown(text)}: GDAL (osgeo.osr) does not read it as a coordinate "
                         f"reference system{said}{_FORMS}")
    kind = "PROJCS" if srs.IsProjected() else ("GEOGCS" if srs.IsGeographic() else None)
    name, code = srs.GetAuthorityName(kind), srs.GetAuthorityCode(kind)
    if (name is None or code is None) and srs.AutoIdentifyEPSG() == 0:
        name, code = srs.GetAuthorityName(kind), srs.GetAuthorityCode(kind)
    authority = f"{name}:{code}" if name and code else ""
    return Crs(text, wkt, srs.GetName() or "", authority, "osgeo")


def _with_plugin(text):
    try:
        parts = _varo.resolve_crs(text)
    except ValueError as error:
        raise ValueError(f"crs {_shown(text)}: {error} (through the varo GDAL plug-in)"
                         f"{_FORMS}") from None
    if parts is None:
        raise ImportError("the varo GDAL plug-in does not load")
    return Crs(text, parts["wkt"], parts["name"], parts["authority"], "plugin")


_READERS = {"pyproj": _with_pyproj, "osgeo": _with_osgeo, "plugin": _with_plugin}


def resolve(crs, library=None):
    """A :class:`Crs` read by ``library`` ("pyproj", "osgeo", "plugin" or "text"), by default by
    the first of :data:`LIBRARIES` that is available. ValueError when the library does not read
    it; ImportError when the library asked for is not available."""
    text = as_text(crs)
    if library == "text":
        return Crs(text)
    if library is not None:
        if library not in _READERS:
            raise ValueError(f"library must be one of {', '.join(LIBRARIES)} or 'text', "
                             f"got {library!r}")
        return _READERS[library](text)
    for name in LIBRARIES:
        try:
            return _READERS[name](text)
        except ImportError:
            continue
    return Crs(text)


def _shown(text):
    """The user's text in a message: WKT cut to its start."""
    return repr(text if len(text) <= 60 else text[:57] + "...")
