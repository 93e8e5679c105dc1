"""Grid.bands: areas against the defined cells and the border, values inside each band (the
bilinear value of varo.sample), NaN nodes in no band, the default round levels, thread count and
refusals."""

import numpy as np
import pytest
from matplotlib.path import Path

import varo


def ring_area(ring):
    x, y = ring[:, 0], ring[:, 1]
    return 0.5 * float(np.sum(x * np.roll(y, -1) - np.roll(x, -1) * y))


def band_area(polygons):
    return sum(ring_area(ring) for rings in polygons for ring in rings)


def same_bands(a, b):
    def same_polygons(p, q):
        return len(p) == len(q) and all(
            len(r) == len(s) and all(np.array_equal(u, v) for u, v in zip(r, s))
            for r, s in zip(p, q))
    return len(a) == len(b) and all(
        x[:2] == y[:2] and same_polygons(x[2], y[2]) for x, y in zip(a, b))


def separable_grid():
    # z = f(x) + g(y): the bilinear value equals the four-triangle surface the bands follow.
    x = np.arange(41.0)
    y = np.arange(31.0)
    values = 3.0 * np.sin(0.4 * x)[np.newaxis, :] + (2.0 * np.cos(0.3 * y) + 0.1 * y)[:, np.newaxis]
    values[10:13, 17:21] = np.nan  # nodes x 17..20, y 10..12
    return varo.Grid(values, 0.0, 0.0, 1.0, 1.0)


def test_areas_add_up_and_points_lie_between_their_levels():
    g = separable_grid()
    levels = [-3.0, -2.0, -1.0, 0.0, 1.0, 2.0, 3.0, 4.0]
    bands = g.bands(levels)
    assert [(lower, upper) for lower, upper, _ in bands] == list(
        zip([-np.inf] + levels, levels + [np.inf]))
    defined = np.isfinite(g.values)
    cells = defined[:-1, :-1] & defined[1:, :-1] & defined[:-1, 1:] & defined[1:, 1:]
    assert sum(band_area(p) for _, _, p in bands) == pytest.approx(cells.sum(), rel=1e-12)
    for _, _, polygons in bands:
        for rings in polygons:
            assert ring_area(rings[0]) > 0 and all(ring_area(h) < 0 for h in rings[1:])
    rng = np.random.default_rng(3)
    px, py = rng.uniform(0, 40, 2000), rng.uniform(0, 30, 2000)
    z = varo.sample(g, px, py)
    points = np.column_stack([px, py])
    found = np.zeros(len(px), dtype=int)
    for lower, upper, polygons in bands:
        inside = np.zeros(len(px), dtype=bool)
        for rings in polygons:
            inside |= Path(rings[0]).contains_points(points) & ~np.any(
                [Path(h).contains_points(points) for h in rings[1:]] or [np.zeros(len(px), bool)],
                axis=0)
        assert np.all(z[inside] > lower - 1e-12) and np.all(z[inside] <= upper + 1e-12)
        found += inside
    clear = np.isfinite(z) & (np.min(np.abs(z[:, np.newaxis] - levels), axis=1) > 1e-9)
    assert np.all(found[clear] == 1)
    assert np.all(found[np.isnan(z)] == 0)


def test_border_clip_default_levels_and_refusals():
    g = separable_grid()
    g.values[:] = np.nan_to_num(g.values, nan=0.0)
    border = np.array([[3.3, 2.2], [35.7, 4.1], [30.2, 26.9], [18.0, 12.5], [5.1, 25.3]])
    bands = g.bands(border=border, threads=2)
    assert [lower for lower, _, _ in bands][1:] == varo.nice_levels(g.values.min(), g.values.max())
    assert sum(band_area(p) for _, _, p in bands) == pytest.approx(ring_area(border), rel=1e-12)
    assert same_bands(bands, g.bands(border=border, threads=1))
    with pytest.raises(ValueError, match="at least 3"):
        g.bands([0.0], border=[[0, 0], [1, 1]])
    with pytest.raises(ValueError, match="encloses no area"):
        g.bands([0.0], border=[[0, 0], [1, 1], [2, 2]])
    with pytest.raises(ValueError, match="NaN"):
        g.bands([0.0, np.nan])
