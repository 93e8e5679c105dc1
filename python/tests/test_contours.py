"""Grid.contours: vertices on their level, the tracer's order and direction, marks, NaN nodes
breaking lines, clipping to a border, default levels and thread-count independence."""

import numpy as np
import pytest
from matplotlib.path import Path

import varo


def planar_grid(a=1.0, b=0.5, c=0.0, nx=9, ny=7, dx=1.0, dy=2.0, xmin=10.0, ymin=-4.0):
    x = xmin + np.arange(nx) * dx
    y = ymin + np.arange(ny) * dy
    values = a * x[np.newaxis, :] + b * y[:, np.newaxis] + c
    return varo.Grid(values, xmin, ymin, dx, dy)


def test_vertices_lie_on_their_level_of_a_plane():
    # The four-triangle tracer interpolates a plane exactly, on the cell edges and diagonals.
    g = planar_grid(a=0.75, b=-1.25, c=3.0)
    levels = [1.0, 5.5, 12.25, 20.0]  # the plane spans 0.5 ... 21.5
    lines = g.contours(levels)
    assert sorted({level for level, _, _ in lines}) == sorted(levels)
    for level, mark, points in lines:
        assert mark == ""
        assert points.ndim == 2 and points.shape[1] == 2 and len(points) >= 2
        z = 0.75 * points[:, 0] - 1.25 * points[:, 1] + 3.0
        assert np.allclose(z, level, rtol=0, atol=1e-9)
        assert np.all((points[:, 0] >= g.x[0]) & (points[:, 0] <= g.x[-1]))
        assert np.all((points[:, 1] >= g.y[0]) & (points[:, 1] <= g.y[-1]))


def test_lines_come_in_the_order_of_the_levels_given():
    lines = planar_grid().contours([14.0, 11.5, 16.0])
    assert [level for level, _, _ in lines] == [14.0, 11.5, 16.0]


def test_lines_run_with_the_higher_values_on_their_right():
    # z = x: the higher side is +x, so a line heads towards +y (its right-hand normal is +x).
    # A transposed grid would give lines along x instead.
    g = planar_grid(a=1.0, b=0.0)
    (level, _, points), = g.contours([13.5])
    assert np.all(points[:, 0] == 13.5)
    assert np.all(np.diff(points[:, 1]) >= 0) and points[-1, 1] > points[0, 1]
    assert points[0, 1] == g.y[0] and points[-1, 1] == g.y[-1]


def test_closed_lines_repeat_their_first_point():
    x = np.arange(-4.0, 4.5, 0.5)
    values = np.hypot(x[np.newaxis, :], x[:, np.newaxis])
    g = varo.Grid(values, -4.0, -4.0, 0.5, 0.5)
    (level, _, ring), = g.contours([2.0])
    assert np.array_equal(ring[0], ring[-1])
    assert np.allclose(np.hypot(ring[:, 0], ring[:, 1]), 2.0, atol=0.05)


def test_marks_go_with_their_levels():
    lines = planar_grid().contours([12.0, 15.0], marks=["low", "high"])
    assert {(level, mark) for level, mark, _ in lines} == {(12.0, "low"), (15.0, "high")}
    with pytest.raises(ValueError, match="one entry per level"):
        planar_grid().contours([12.0, 15.0], marks=["only one"])
    with pytest.raises(ValueError, match="list of strings"):
        planar_grid().contours([12.0], marks="low")


def test_nan_nodes_break_the_lines_next_to_them():
    g = planar_grid(a=1.0, b=0.0)  # z = x, columns at x = 10 ... 18
    g.values[:, 4] = np.nan  # the column at x = 14
    assert [level for level, _, _ in g.contours([13.5])] == []
    assert [level for level, _, _ in g.contours([14.5])] == []
    kept = g.contours([12.5, 16.5])
    assert [level for level, _, _ in kept] == [12.5, 16.5]
    for level, _, points in kept:
        assert np.all(points[:, 0] == level)


def test_values_below_the_tracers_floor_count_as_undefined_too():
    g = planar_grid(a=1.0, b=0.0)
    g.values[:, 4] = -999999.0
    assert g.contours([13.5]) == []


def test_clipping_keeps_only_vertices_inside_the_border():
    x = np.arange(-4.0, 4.25, 0.25)
    values = np.hypot(x[np.newaxis, :], x[:, np.newaxis])
    g = varo.Grid(values, -4.0, -4.0, 0.25, 0.25)
    border = np.array([[-3.0, -3.0], [0.5, -3.0], [0.5, 3.0], [-3.0, 3.0]])
    full = g.contours([1.0, 2.0, 3.5])
    clipped = g.contours([1.0, 2.0, 3.5], border=border)
    assert len(clipped) >= 3
    ring = Path(border)
    for level, _, points in clipped:
        inside = ring.contains_points(points, radius=1e-9) | \
            ring.contains_points(points, radius=-1e-9)
        assert inside.all()
    assert sum(len(p) for _, _, p in clipped) < sum(len(p) for _, _, p in full)
    # A circle of radius 3.5 leaves the square border on the left and comes back after it on
    # the right: clipping splits it into pieces that all carry its level.
    assert [level for level, _, _ in clipped].count(3.5) >= 1


def test_default_levels_are_the_mesh_generators_choice():
    assert varo.contour_levels(0.0, 30.0) == [float(k) for k in range(31)]
    levels = varo.contour_levels(37.2, 812.9)
    assert levels == [60.0 + 30.0 * k for k in range(26)]
    assert varo.contour_levels(100.0, 100.00001) == []
    # z = x from 0 to 30: levels 0 ... 30. A node equal to the level is low, so level 0 runs
    # along the first column and level 30 has no high node and no line.
    g = planar_grid(a=1.0, b=0.0, nx=31, dx=1.0, xmin=0.0)
    assert [level for level, _, _ in g.contours()] == [float(k) for k in range(30)]


def test_nice_levels_are_round_multiples_of_the_tools_interval():
    # Worked by hand: interval 25 gives 18 levels over the demo's range (20 gives 24, 50 gives 9).
    assert varo.nice_levels(1955.9, 2422.7) == [1975.0 + 25.0 * k for k in range(18)]
    # Interval 0.1, 18 levels, each printing as its decimal.
    levels = varo.nice_levels(-1.234, 0.5)
    assert [repr(v) for v in levels] == [f"{k / 10:.1f}" for k in range(-12, 6)]
    assert varo.nice_levels(7.0, 7.0) == []
    assert varo.nice_levels(5.0, 1.0) == []


def test_lines_do_not_depend_on_the_thread_count():
    rng = np.random.default_rng(2)
    values = np.cumsum(np.cumsum(rng.normal(size=(60, 80)), axis=0), axis=1)
    values[rng.random(values.shape) < 0.02] = np.nan
    g = varo.Grid(values, 0.0, 0.0, 1.0, 1.0)
    levels = np.linspace(np.nanmin(values), np.nanmax(values), 25)[1:-1]
    runs = [g.contours(levels, threads=t) for t in (1, 4, 16)]
    for other in runs[1:]:
        assert len(other) == len(runs[0])
        for (l1, m1, p1), (l2, m2, p2) in zip(runs[0], other):
            assert l1 == l2 and m1 == m2 and np.array_equal(p1, p2)
