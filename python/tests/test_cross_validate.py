"""varo.cross_validate and varo.compare_gridders: residuals and scores that agree, grid-based
folds against varo.grid and varo.sample, leave-one-out kriging against a direct solve, the same
residuals on any thread count, seeded folds, both table types, cancellation, the comparison's
failed rows and the errors of bad arguments."""

import sys
import warnings

import numpy as np
import pytest

import varo


def inside(polygon, x, y):
    """Even-odd ray test; the fixtures keep samples off the polygon's edges."""
    result = np.zeros(len(x), dtype=bool)
    for (x1, y1), (x2, y2) in zip(polygon, np.roll(polygon, -1, axis=0)):
        spans = (y1 > y) != (y2 > y)
        crossing = x1 + (y - y1) * (x2 - x1) / np.where(y2 != y1, y2 - y1, 1.0)
        result ^= spans & (x < crossing)
    return result


def small_set(n=120, seed=5):
    rng = np.random.default_rng(seed)
    x = rng.uniform(0.0, 600.0, n)
    y = rng.uniform(0.0, 400.0, n)
    z = 300.0 + 0.2 * x - 0.1 * y + 25.0 * np.sin(x / 90.0) * np.cos(y / 70.0)
    return x, y, z


@pytest.mark.parametrize("method, extra", [
    ("xpand", dict(step=10.0)),
    ("mincurv", dict(step=10.0, tension=0.5)),
    ("kriging", dict(variogram="auto", neighbours=16)),
], ids=["xpand", "mincurv", "kriging"])
def test_residuals_and_scores_agree(scene, method, extra):
    cv = varo.cross_validate(scene.x, scene.y, scene.z, method=method, border=scene.border,
                             faults=scene.faults, **extra)
    table = cv.residuals
    assert list(table.columns if hasattr(table, "columns") else table.dtype.names) == [
        "x", "y", "z", "predicted", "residual", "fold"]
    np.testing.assert_array_equal(np.asarray(table["x"]), scene.x)
    np.testing.assert_array_equal(np.asarray(table["z"]), scene.z)
    predicted = np.asarray(table["predicted"])
    residual = np.asarray(table["residual"])
    np.testing.assert_array_equal(residual, predicted - scene.z)
    # Samples outside the border have no prediction; the others do.
    outside = ~inside(scene.border, scene.x, scene.y)
    assert outside.any()
    assert np.isnan(predicted[outside]).all()
    defined = ~np.isnan(residual)
    assert cv.n == defined.sum() and cv.undefined == (~defined).sum() > 0
    assert cv.rmse == pytest.approx(np.sqrt(np.mean(residual[defined] ** 2)), rel=1e-12)
    assert cv.mae == pytest.approx(np.mean(np.abs(residual[defined])), rel=1e-12)
    assert cv.me == pytest.approx(np.mean(residual[defined]), rel=1e-12)
    assert cv.scores == {"rmse": cv.rmse, "mae": cv.mae, "me": cv.me, "n": cv.n,
                         "undefined": cv.undefined}
    folds = np.asarray(table["fold"])
    assert cv.folds == 10 and set(folds.tolist()) == set(range(10))
    assert not cv.closed_form
    assert repr(cv) == (f"CrossValidation(rmse={cv.rmse:.6g}, mae={cv.mae:.6g}, "
                        f"me={cv.me:.6g}, n={cv.n}, undefined={cv.undefined})")


@pytest.mark.parametrize("method, options", [
    ("xpand", dict(divisor=4)),
    ("mincurv", dict(tension=0.25, max_iterations=500)),
], ids=["xpand", "mincurv"])
def test_grid_folds_are_the_full_runs_grid_of_the_others_sampled_bilinearly(scene, method,
                                                                           options):
    grid_args = dict(step=(12.5, 10.0), extent=(0.0, 1000.0, 0.0, 800.0), border=scene.border,
                     faults=scene.faults)
    cv = varo.cross_validate(scene.x, scene.y, scene.z, method=method, folds=4, seed=3,
                             **grid_args, **options)
    folds = np.asarray(cv.residuals["fold"])
    predicted = np.asarray(cv.residuals["predicted"])
    for f in range(4):
        held = folds == f
        g = varo.grid(scene.x[~held], scene.y[~held], scene.z[~held], method=method,
                      **grid_args, **options)
        expected = varo.sample(g, scene.x[held], scene.y[held])
        np.testing.assert_array_equal(predicted[held], expected, err_msg=f"fold {f}")


def ordinary_kriging(x, y, z, x0, y0):
    """The ordinary kriging estimate at (x0, y0) with the variogram gamma(h) = h, solved
    directly."""
    n = len(x)
    a = np.ones((n + 1, n + 1))
    a[:n, :n] = np.hypot(x[:, None] - x[None, :], y[:, None] - y[None, :])
    a[n, n] = 0.0
    b = np.ones(n + 1)
    b[:n] = np.hypot(x - x0, y - y0)
    weights = np.linalg.solve(a, b)[:n]
    return weights @ z


def test_leave_one_out_kriging_equals_a_direct_solve_without_the_sample():
    x = np.array([0.0, 100.0, 250.0, 30.0, 180.0, 320.0, 90.0, 400.0])
    y = np.array([0.0, 20.0, 10.0, 150.0, 130.0, 170.0, 260.0, 300.0])
    z = np.array([12.0, 15.5, 11.0, 19.0, 14.0, 9.5, 22.0, 17.0])
    cv = varo.cross_validate(x, y, z, method="kriging", variogram="linear", folds="loo")
    assert cv.closed_form and cv.folds == len(x)
    expected = [ordinary_kriging(np.delete(x, k), np.delete(y, k), np.delete(z, k), x[k], y[k])
                for k in range(len(x))]
    np.testing.assert_allclose(np.asarray(cv.residuals["predicted"]), expected, rtol=0.0,
                               atol=1e-9)
    np.testing.assert_array_equal(np.sort(np.asarray(cv.residuals["fold"])), np.arange(len(x)))


def test_an_auto_variogram_is_the_model_varo_variogram_fits_with_the_faults(scene):
    def residuals(variogram):
        cv = varo.cross_validate(scene.x, scene.y, scene.z, method="kriging",
                                 variogram=variogram, faults=scene.faults, neighbours=16)
        return np.asarray(cv.residuals["residual"])

    auto = residuals("auto")
    assert np.array_equal(auto, residuals(varo.variogram(scene.x, scene.y, scene.z,
                                                         faults=scene.faults).model))
    assert not np.array_equal(auto, residuals(varo.variogram(scene.x, scene.y, scene.z).model))


@pytest.mark.parametrize("method", ["xpand", "mincurv"])
def test_the_same_residuals_on_one_thread_and_on_four(scene, method):
    runs = [varo.cross_validate(scene.x, scene.y, scene.z, method=method, step=10.0,
                                faults=scene.faults, threads=threads) for threads in (1, 4)]
    one, four = (np.asarray(cv.residuals["residual"]) for cv in runs)
    assert np.isfinite(one).sum() > 300
    assert np.array_equal(one, four, equal_nan=True)


@pytest.mark.parametrize("folds", [5, "block"])
def test_the_seed_fixes_the_folds(folds):
    x, y, z = small_set()

    def plan(seed):
        cv = varo.cross_validate(x, y, z, method="kriging", folds=folds, seed=seed)
        return np.asarray(cv.residuals["fold"])

    first = plan(11)
    assert np.array_equal(first, plan(11))
    assert not np.array_equal(first, plan(12))
    assert len(set(first.tolist())) == (5 if folds == 5 else 10)


def test_a_dataframe_with_pandas():
    pandas = pytest.importorskip("pandas")
    x, y, z = small_set()
    cv = varo.cross_validate(x, y, z, method="kriging", folds=5)
    assert isinstance(cv.residuals, pandas.DataFrame) and len(cv.residuals) == len(x)
    assert cv.residuals["fold"].dtype.kind == "i"
    ranked = varo.compare_gridders(x, y, z, step=20.0, folds=5)
    assert isinstance(ranked, pandas.DataFrame)
    assert list(ranked.columns) == ["name", "options", "rmse", "mae", "me", "n", "undefined",
                                    "seconds", "failure"]


def test_a_record_array_and_dicts_without_pandas(monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas now raises ImportError
    x, y, z = small_set()
    cv = varo.cross_validate(x, y, z, method="xpand", step=20.0, folds=5)
    table = cv.residuals
    assert isinstance(table, np.recarray) and table.shape == (len(x),)
    assert table.dtype.names == ("x", "y", "z", "predicted", "residual", "fold")
    assert table.dtype["fold"].kind == "i"
    np.testing.assert_array_equal(table.residual, table.predicted - z)
    ranked = varo.compare_gridders(x, y, z, step=20.0, folds=5)
    assert isinstance(ranked, list) and len(ranked) == 9
    rmse = [row["rmse"] for row in ranked]
    assert rmse == sorted(rmse) and all(row["failure"] is None for row in ranked)


def test_a_false_progress_answer_cancels(scene):
    calls = []

    def progress(caption, position, total):
        calls.append((caption, position, total))
        return len(calls) < 3

    with pytest.raises(varo.CancelledError):
        varo.cross_validate(scene.x, scene.y, scene.z, step=10.0, threads=1, progress=progress)
    assert len(calls) == 3 and calls[0][0] == "Cross-Validation..." and calls[0][2] == 10


def test_more_than_3000_samples_take_32_neighbours_with_a_warning():
    rng = np.random.default_rng(2)
    x, y = rng.uniform(0.0, 1000.0, 3001), rng.uniform(0.0, 1000.0, 3001)
    z = x + 0.01 * (y - 500.0) ** 2
    with pytest.warns(UserWarning, match="each node uses its 32 nearest samples"):
        taken = varo.cross_validate(x, y, z, method="kriging", folds=2)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        asked = varo.cross_validate(x, y, z, method="kriging", folds=2, neighbours=32)
        other = varo.cross_validate(x, y, z, method="kriging", folds=2, neighbours=31)
    residuals = [np.asarray(cv.residuals["residual"]) for cv in (taken, asked, other)]
    assert np.isfinite(residuals[0]).all()
    assert np.array_equal(residuals[0], residuals[1])
    assert not np.array_equal(residuals[0], residuals[2])


def test_kriging_candidates_fail_without_a_variogram_and_the_others_run():
    # Samples on a 5 x 5 lattice: their pairs fill only the lags at 100 and 141.
    gx, gy = np.meshgrid(np.arange(5) * 100.0, np.arange(5) * 100.0)
    x, y = gx.ravel(), gy.ravel()
    z = 50.0 + 0.1 * x + 0.05 * y + 3.0 * np.sin(x / 60.0)
    ranked = varo.compare_gridders(x, y, z, step=25.0, folds=4)
    rows = ranked.to_dict("records") if hasattr(ranked, "to_dict") else ranked
    assert len(rows) == 9
    failed = [row for row in rows if row["failure"] is not None]
    assert [row["name"] for row in failed] == ["kriging, fitted variogram, all samples",
                                               "kriging, fitted variogram, 32 neighbours"]
    assert all("too few sample pairs to fit a variogram" in row["failure"] for row in failed)
    assert [row["name"] for row in rows[-2:]] == [row["name"] for row in failed]
    ran = rows[:7]
    assert all(row["n"] == len(x) for row in ran)
    assert [row["rmse"] for row in ran] == sorted(row["rmse"] for row in ran)


@pytest.mark.parametrize("arguments, error, match", [
    (dict(folds=1), ValueError, "2 or more folds, 1 asked for"),
    (dict(folds="abc"), ValueError, r"folds must be 'loo', 'block', \('block', K\)"),
    (dict(folds=2.5), ValueError, "folds must be"),
    (dict(folds=5, block_size=50.0), ValueError, "block_size applies to block folds"),
    (dict(block_size=0.0), ValueError, "block_size must be a positive length"),
    (dict(folds=200), ValueError, "fewer than the 200 folds"),
    (dict(seed=-1), ValueError, "seed must be an integer from 0"),
    (dict(smooth=2), TypeError, "unexpected keyword argument 'smooth'"),
    (dict(tension=0.5), ValueError, "tension needs method='mincurv', not method='xpand'"),
    (dict(method="kriging", divisor=4), ValueError, "divisor needs method='xpand'"),
    (dict(method="mincurv", tension=1.5), ValueError, r"tension 1.5 is outside \[0, 1\)"),
    (dict(method="gstat"), ValueError, "method must be 'xpand', 'kriging' or 'mincurv'"),
    (dict(step=None), ValueError, "step is required for method='xpand'"),
], ids=lambda case: repr(case) if isinstance(case, dict) else None)
def test_bad_arguments(arguments, error, match):
    x, y, z = small_set()
    given = dict(x=x, y=y, z=z, step=20.0)
    given.update(arguments)
    with pytest.raises(error, match=match):
        varo.cross_validate(**given)
