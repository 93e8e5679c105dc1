"""varo.Variogram and varo.variogram: models by hand, the three ways to make one, the lags
against every pair counted with NumPy, the fit's reported error, the tool's JSON for the same
samples, and refusals that name what is wrong."""

import json
import math
import subprocess

import numpy as np
import pytest

import varo

E1 = math.exp(-1.0)

VALUE_CASES = {
    # model text, h, gamma worked out by hand
    "spherical at 0": ("nugget=0.1,sph:sill=2,range=100", 0.0, 0.0),
    "spherical at half its range": ("nugget=0.1,sph:sill=2,range=100", 50.0, 0.1 + 1.375),
    "spherical at its range": ("nugget=0.1,sph:sill=2,range=100", 100.0, 2.1),
    "spherical beyond": ("nugget=0.1,sph:sill=2,range=100", 400.0, 2.1),
    "exponential at a": ("exponential:sill=2,range=100", 100.0, 2 * (1 - E1)),
    "gaussian at a": ("gaussian:sill=2,range=100", 100.0, 2 * (1 - E1)),
    "matern 1.5 at a": ("matern:sill=1,range=100,smoothness=1.5", 100.0, 1 - 2 * E1),
    "power": ("power:sill=2,range=1.5", 4.0, 16.0),
    "linear without range": ("linear:sill=0.5,range=0", 30.0, 15.0),
    "nested": ("nugget=0.1,sph:sill=1,range=100+exp:sill=0.5,range=300", 150.0,
               0.1 + 1.0 + 0.5 * (1 - math.exp(-0.5))),
}


@pytest.mark.parametrize("name", VALUE_CASES)
def test_model_values_by_hand(name):
    text, h, expected = VALUE_CASES[name]
    model = varo.Variogram(text)
    assert model(h) == pytest.approx(expected, rel=1e-14, abs=1e-15)
    assert isinstance(model(h), float)
    # Arrays keep their shape.
    grid = np.full((2, 3), h)
    assert model(grid).shape == (2, 3)
    np.testing.assert_allclose(model(grid), expected, rtol=1e-14, atol=1e-15)


def test_three_ways_give_one_model():
    text = varo.Variogram("nugget=0.1,sph:sill=1,range=500+mat:sill=0.5,range=300,"
                          "smoothness=1.5,anisotropy=30/0.5")
    structures = varo.Variogram(nugget=0.1, structures=[
        {"type": "spherical", "sill": 1, "range": 500},
        {"type": "Mat", "sill": 0.5, "range": 300, "smoothness": 1.5, "anisotropy": (30, 0.5)}])
    assert text == structures
    assert text.spec == ("nugget=0.1,spherical:sill=1,range=500+matern:sill=0.5,range=300,"
                         "smoothness=1.5,anisotropy=30/0.5")
    assert text.nugget == 0.1
    assert text.structures == [
        {"type": "spherical", "sill": 1.0, "range": 500.0},
        {"type": "matern", "sill": 0.5, "range": 300.0, "smoothness": 1.5,
         "anisotropy": (30.0, 0.5)}]
    keywords = varo.Variogram("exponential", sill=2, range=300, nugget=0.2)
    assert keywords == varo.Variogram("nugget=0.2,exponential:sill=2,range=300")
    # A bare type takes sill 1 and range 1 either way; repr gives the model back.
    assert varo.Variogram("gau") == varo.Variogram("gaussian", sill=1)
    assert eval(repr(text), {"Variogram": varo.Variogram}) == text
    assert repr(keywords) == "Variogram('nugget=0.2,exponential:sill=2,range=300')"


def test_anisotropic_offsets():
    model = varo.Variogram("exponential", sill=1, range=100, anisotropy=(30, 0.5))
    a = math.radians(30)
    d = np.array([10.0, 60.0, 150.0])
    isotropic = 1 - np.exp(-d / 100)
    # Along the major axis gamma(d), along the minor axis gamma(d / ratio).
    np.testing.assert_allclose(model(d * math.sin(a), d * math.cos(a)), isotropic, rtol=1e-12)
    np.testing.assert_allclose(model(d * math.cos(a), -d * math.sin(a)),
                               1 - np.exp(-2 * d / 100), rtol=1e-12)
    np.testing.assert_allclose(model(d), isotropic, rtol=1e-15)


BAD_MODELS = {
    "unknown type": (("bessel:sill=1",), {}, "unknown type 'bessel'"),
    "range 0": (("sph:sill=1,range=0",), {}, "the range must be a finite number above 0"),
    "no model at all": ((), {}, "needs its text form"),
    "keyword without type": ((), {"sill": 1}, "sill belongs to a structure"),
    "keywords beside a whole model": (("sph:sill=1",), {"range": 3}, "go with a bare type name"),
    "keyword type unknown": (("bessel",), {"sill": 1}, "unknown type 'bessel'"),
    "negative nugget": (("spherical",), {"nugget": -1}, "nugget must be a finite number of 0"),
    "smoothness of a spherical": (("spherical",), {"smoothness": 2},
                                  "smoothness applies to matern structures only"),
    "ratio above 1": (("exp",), {"anisotropy": (10, 2)}, r"ratio .* must lie in \(0, 1\]"),
    "anisotropy not a pair": (("exp",), {"anisotropy": 30}, r"must be a pair \(azimuth, ratio\)"),
    "structures not dicts": ((), {"structures": ["sph"]}, r"structures\[0\] must be a dict"),
    "structure key unknown": ((), {"structures": [{"type": "sph", "rnage": 3}]},
                              "unknown key 'rnage'"),
    "structure without type": ((), {"structures": [{"sill": 1}]}, r"structures\[0\] needs a type"),
    "sill text": (("sph",), {"sill": "one"}, "sill must be a number"),
    "model text not a string": ((5,), {}, "the model text must be a string"),
}


@pytest.mark.parametrize("name", BAD_MODELS)
def test_bad_models_name_what_is_wrong(name):
    args, kwargs, message = BAD_MODELS[name]
    with pytest.raises(ValueError, match=message):
        varo.Variogram(*args, **kwargs)


def plain_lags(x, y, z, max_lag, width, azimuth=None, tolerance=90.0):
    """Every pair i < j counted with NumPy: within max_lag, in the lag (k w, (k + 1) w]."""
    i, j = np.triu_indices(len(x), 1)
    dx, dy = x[j] - x[i], y[j] - y[i]
    d = np.sqrt(dx * dx + dy * dy)
    keep = d <= max_lag
    if azimuth is not None:
        angle = np.abs(np.degrees(np.arctan2(dx, dy)) - azimuth) % 180.0
        keep &= (np.minimum(angle, 180.0 - angle) <= tolerance) | (d == 0)
    d, squares = d[keep], (z[j] - z[i])[keep] ** 2
    lag = np.maximum(np.ceil(d / width).astype(int) - 1, 0)
    pairs = np.bincount(lag)
    used = pairs > 0
    return (np.bincount(lag, d)[used] / pairs[used],
            np.bincount(lag, squares)[used] / (2 * pairs[used]), pairs[used])


LAG_CASES = {
    "defaults": {},
    "ten lags to 300": dict(lags=10, max_lag=300.0),
    "lags 45 wide": dict(lag_width=45.0),
    "north-east": dict(azimuth=45.0, tolerance=22.5),
}


@pytest.mark.parametrize("name", LAG_CASES)
def test_lags_agree_with_every_pair_counted(name, scene):
    options = LAG_CASES[name]
    result = varo.variogram(scene.x, scene.y, scene.z, model=None, **options)
    if not options:
        diagonal = math.hypot(np.ptp(scene.x), np.ptp(scene.y))
        assert result.max_lag == diagonal / 3
        assert result.lag_width == result.max_lag / 15
    distance, gamma, pairs = plain_lags(scene.x, scene.y, scene.z, result.max_lag,
                                        result.lag_width, options.get("azimuth"),
                                        options.get("tolerance", 90.0))
    np.testing.assert_array_equal(result.pairs, pairs)
    np.testing.assert_allclose(result.distance, distance, rtol=1e-12)
    np.testing.assert_allclose(result.gamma, gamma, rtol=1e-11)
    assert result.samples_used == len(scene.x)
    assert result.azimuth == options.get("azimuth")
    assert result.model is None and result.weighted_sse is None


def test_fit_reports_the_error_its_model_gives(scene):
    result = varo.variogram(scene.x, scene.y, scene.z, max_lag=400.0)
    assert isinstance(result.model, varo.Variogram)
    assert result.converged
    residual = result.gamma - result.model(result.distance)
    assert result.weighted_sse == pytest.approx(
        np.sum(result.pairs / result.distance ** 2 * residual ** 2), rel=1e-12)
    # The automatic choice is the best of its four candidates.
    for start in ("spherical", "exponential", "gaussian", "matern:smoothness=1.5"):
        other = varo.variogram(scene.x, scene.y, scene.z, max_lag=400.0, model=start)
        assert other.weighted_sse >= result.weighted_sse
    # A given model keeps its fixed parts; the thread count does not change anything.
    fixed = varo.variogram(scene.x, scene.y, scene.z, max_lag=400.0, threads=1,
                           model=varo.Variogram("matern", smoothness=2.5, range=100))
    assert fixed.model.structures[0]["smoothness"] == 2.5
    again = varo.variogram(scene.x, scene.y, scene.z, max_lag=400.0,
                           model="matern:smoothness=2.5,range=100")
    np.testing.assert_array_equal(fixed.gamma, again.gamma)
    assert fixed.model == again.model


def test_the_tool_writes_the_same_lags_and_model(scene, scene_files, varo_cli, tmp_path):
    out = tmp_path / "fit.json"
    subprocess.run([varo_cli, "variogram", str(scene_files["samples"]), "-o", str(out)],
                   check=True, capture_output=True)
    written = json.loads(out.read_text())
    result = varo.variogram(scene.x, scene.y, scene.z)
    assert [lag["pairs"] for lag in written["lags"]] == result.pairs.tolist()
    assert [lag["distance"] for lag in written["lags"]] == result.distance.tolist()
    assert [lag["gamma"] for lag in written["lags"]] == result.gamma.tolist()
    assert varo.Variogram(written["model"]) == result.model
    assert written["weighted_sse"] == result.weighted_sse


NAN = float("nan")
X, Y, Z = [0.0, 10.0, 0.0, 10.0], [0.0, 0.0, 10.0, 10.0], [1.0, 2.0, 3.0, 5.0]

BAD_CALLS = {
    "lengths differ": (dict(z=Z[:3]), "same length, got 4, 4 and 3"),
    "nan in y": (dict(y=[0.0, NAN, 10.0, 10.0]), "y holds NaN at index 1"),
    "two samples": (dict(x=X[:2], y=Y[:2], z=Z[:2]), "at least 3 samples"),
    "lags 0": (dict(lags=0), "lags must be an integer from 1 to 10000, got 0"),
    "lags float": (dict(lags=2.5), "lags must be an integer"),
    "lag width negative": (dict(lag_width=-1.0), "lag_width must be positive"),
    "max lag text": (dict(max_lag="far"), "max_lag must be a number"),
    "tolerance without azimuth": (dict(tolerance=30.0), "tolerance below 90 needs azimuth"),
    "azimuth without tolerance": (dict(azimuth=45.0), "azimuth needs a tolerance below 90"),
    "tolerance beyond 90": (dict(azimuth=45.0, tolerance=120.0), "tolerance must lie in 0 to 90"),
    "too many lags": (dict(lag_width=1e-4), "makes more than 10000 lags"),
    "no pair within max lag": (dict(max_lag=1.0), "no pair of samples lies within the largest"),
    "model of another kind": (dict(model=3), "model must be 'auto', None or a variogram model"),
    "bad model text": (dict(model="sph:range=-1"), "the range must be a finite number above 0"),
    "too few lags for the model": (dict(lags=1, max_lag=20.0, model="sph"),
                                   "1 lag for 3 free parameters"),
    "threads 0": (dict(threads=0), "threads must be an integer from 1 to 4096"),
}


@pytest.mark.parametrize("name", BAD_CALLS)
def test_bad_calls_name_what_is_wrong(name):
    change, message = BAD_CALLS[name]
    arguments = dict(x=X, y=Y, z=Z)
    arguments.update(change)
    with pytest.raises(ValueError, match=message):
        varo.variogram(arguments.pop("x"), arguments.pop("y"), arguments.pop("z"), **arguments)
