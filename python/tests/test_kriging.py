"""varo.grid(method="kriging") with variogram models: the standard deviation beside the
estimate, the local neighbourhood taken above 3000 samples, samples at one position merged, and
bad kriging arguments refused."""

import warnings

import numpy as np
import pytest

import varo


def noisy_dome(n, seed):
    rng = np.random.default_rng(seed)
    x = rng.uniform(0.0, 1000.0, n)
    y = rng.uniform(0.0, 1000.0, n)
    z = 1500.0 + 0.02 * x + 40.0 * np.sin(x / 400.0) * np.cos(y / 300.0) + rng.normal(0, 2, n)
    return x, y, z


def test_standard_deviation_is_zero_at_samples_and_grows_away_from_them():
    # Samples on nodes of the grid: without nugget the estimate there is the sample and the
    # standard deviation 0; between them it is positive.
    gx, gy = np.meshgrid(np.arange(0.0, 1001.0, 100.0), np.arange(0.0, 1001.0, 100.0))
    x, y = gx.ravel(), gy.ravel()
    z = 1500.0 + 0.02 * x + 40.0 * np.sin(x / 400.0) * np.cos(y / 300.0)
    estimate, std = varo.grid(x, y, z, step=50.0, method="kriging",
                              variogram="spherical:sill=800,range=600", neighbours=12,
                              return_std=True)
    on = std.values[::2, ::2]
    between = std.values[1::2, 1::2]
    np.testing.assert_allclose(estimate.values[::2, ::2], z.reshape(11, 11), rtol=1e-9)
    assert np.all(np.abs(on) < 1e-6)
    assert np.all(between > 1.0)


def test_a_variogram_object_or_its_text_and_auto():
    x, y, z = noisy_dome(400, 3)
    a = varo.grid(x, y, z, step=50.0, method="kriging",
                  variogram="nugget=4,exponential:sill=700,range=300", neighbours=24)
    assert np.isfinite(a.values).all()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        fitted, std = varo.grid(x, y, z, step=50.0, method="kriging", variogram="auto",
                                neighbours=24, return_std=True)
    assert np.isfinite(fitted.values).all() and (std.values >= 0).all()
    # The fitted map is close to the surface the noise was added to.
    gx, gy = np.meshgrid(fitted.x, fitted.y)
    truth = 1500.0 + 0.02 * gx + 40.0 * np.sin(gx / 400.0) * np.cos(gy / 300.0)
    assert np.sqrt(np.mean((fitted.values - truth) ** 2)) < 4.0


def test_more_than_3000_samples_take_32_neighbours_with_a_warning():
    x, y, z = noisy_dome(3001, 4)
    with pytest.warns(UserWarning, match="each node uses its 32 nearest samples"):
        g = varo.grid(x, y, z, step=100.0, method="kriging")
    assert np.isfinite(g.values).all()


def test_samples_at_one_position_are_merged_with_a_warning():
    x, y, z = noisy_dome(200, 5)
    x2 = np.concatenate([x, x[:10], x[:10]])
    y2 = np.concatenate([y, y[:10], y[:10]])
    z2 = np.concatenate([z, z[:10] - 5.0, z[:10] + 5.0])
    for options in (dict(), dict(variogram="nugget=1,spherical:sill=700,range=400",
                                 neighbours=16)):
        plain = varo.grid(x, y, z, step=50.0, method="kriging", **options)
        with pytest.warns(UserWarning, match="30 samples share 10 positions"):
            merged = varo.grid(x2, y2, z2, step=50.0, method="kriging", **options)
        np.testing.assert_allclose(merged.values, plain.values, rtol=1e-12)


@pytest.mark.parametrize("arguments, message", [
    (dict(variogram="spherical:sill=-1,range=5"), "variogram"),
    (dict(variogram=3), "variogram must be"),
    (dict(neighbours=0), "neighbours must be an integer from 1"),
    (dict(octants=True), "octants need a neighbourhood size"),
    (dict(max_distance=-1.0), "max_distance must be positive"),
    (dict(kind="simple"), "needs the known mean"),
    (dict(kind="median"), "kind must be"),
    (dict(kind="universal", min_neighbours=2), "universal kriging"),
    (dict(kind="simple", mean=1.0, variogram="power:sill=1,range=1.5"), "needs a variogram "
     "with a sill"),
])
def test_bad_kriging_arguments(arguments, message):
    x, y, z = noisy_dome(50, 6)
    with pytest.raises(ValueError, match=message):
        varo.grid(x, y, z, step=100.0, method="kriging", **arguments)


def test_return_std_needs_kriging():
    x, y, z = noisy_dome(50, 6)
    with pytest.raises(ValueError, match="return_std needs method='kriging'"):
        varo.grid(x, y, z, step=100.0, return_std=True)


def test_variogram_leaves_out_pairs_across_faults_and_merges_positions():
    rng = np.random.default_rng(8)
    x = rng.uniform(0.0, 1000.0, 400)
    y = rng.uniform(0.0, 600.0, 400)
    z = 0.01 * x + np.where(x > 500.0, 100.0, 0.0)
    fault = np.array([[500.0, -10.0], [500.0, 610.0]])
    across = varo.variogram(x, y, z, max_lag=400.0, model=None)
    apart = varo.variogram(x, y, z, max_lag=400.0, model=None, faults=[fault])
    assert np.all(apart.gamma < across.gamma)
    assert np.all(apart.gamma <= 0.5 * (0.01 * (apart.distance + 30.0)) ** 2)
    with pytest.warns(UserWarning, match="2 samples share 1 position;"):
        varo.variogram(np.append(x, x[0]), np.append(y, y[0]), np.append(z, z[0] + 1.0),
                       model=None)
