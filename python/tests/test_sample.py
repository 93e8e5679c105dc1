"""varo.sample: a plane reproduced by bilinear sampling, node values bit for bit, NaN where the
grid has no value, nearest-node choices, shapes, and the errors of bad arguments."""

import numpy as np
import pytest

import varo

NAN = float("nan")


def plane_grid():
    x = 431400.0 + 25.0 * np.arange(21)
    y = 6712300.0 + 12.5 * np.arange(13)
    values = 1000.0 + 0.05 * (x[None, :] - 431400.0) - 0.03 * (y[:, None] - 6712300.0)
    return varo.Grid(values, xmin=431400.0, ymin=6712300.0, dx=25.0, dy=12.5)


def test_bilinear_reproduces_a_plane():
    g = plane_grid()
    rng = np.random.default_rng(11)
    x = rng.uniform(g.extent[0], g.extent[1], 500)
    y = rng.uniform(g.extent[2], g.extent[3], 500)
    expected = 1000.0 + 0.05 * (x - 431400.0) - 0.03 * (y - 6712300.0)
    # Rounding only: coordinates of 7e6 carry 1e-9 of their own, times slopes of 0.05.
    np.testing.assert_allclose(varo.sample(g, x, y), expected, rtol=0.0, atol=1e-10)


@pytest.mark.parametrize("method", ["bilinear", "nearest"])
def test_points_on_nodes_give_node_values_bit_for_bit(method):
    rng = np.random.default_rng(3)
    values = rng.normal(1000.0, 300.0, (7, 9))
    values[3, 4] = NAN
    g = varo.Grid(values, xmin=431400.1, ymin=6712300.3, dx=0.1, dy=0.7)
    xx, yy = np.meshgrid(g.x, g.y)
    result = varo.sample(g, xx, yy, method=method)
    assert result.shape == values.shape
    assert np.array_equal(np.isnan(result), np.isnan(values))
    defined = ~np.isnan(values)
    assert np.array_equal(result[defined].view(np.uint64), values[defined].view(np.uint64))


def small_grid():
    # Nodes 10 i + j at x = 10 + 2 i, y = 20 + 4 j; node (2, 2) undefined.
    values = 10.0 * np.arange(3)[None, :] + np.arange(3)[:, None]
    values[2, 2] = NAN
    return varo.Grid(values, xmin=10.0, ymin=20.0, dx=2.0, dy=4.0)


@pytest.mark.parametrize("x, y, bilinear, nearest", [
    (10.5, 23.0, 3.25, 1.0),    # inside a defined cell; nearest node (0, 1)
    (12.5, 25.0, NAN, 11.0),    # a cell with the undefined corner; nearest node (1, 1) defined
    (13.5, 27.0, NAN, NAN),     # nearest node is the undefined one: NaN, not a defined neighbour
    (14.0, 22.0, 20.5, 21.0),   # on the last column
    (14.1, 22.0, NAN, NAN),     # outside
    (NAN, 22.0, NAN, NAN),
])
def test_table_of_points(x, y, bilinear, nearest):
    g = small_grid()
    np.testing.assert_array_equal(varo.sample(g, [x], [y]), [bilinear])
    np.testing.assert_array_equal(varo.sample(g, [x], [y], method="nearest"), [nearest])


def test_scalars_broadcast_and_the_result_is_float64():
    g = small_grid()
    result = varo.sample(g, 11.0, [20.0, 24.0, 28.0])
    assert result.dtype == np.float64
    np.testing.assert_array_equal(result, [5.0, 6.0, 7.0])


def test_bad_arguments():
    g = small_grid()
    with pytest.raises(ValueError, match="method must be 'bilinear' or 'nearest', got 'cubic'"):
        varo.sample(g, [11.0], [22.0], method="cubic")
    with pytest.raises(ValueError, match="shape mismatch"):
        varo.sample(g, [11.0, 12.0], [22.0, 23.0, 24.0])
    with pytest.raises(TypeError, match="grid must be a varo.Grid"):
        varo.sample(g.values, [11.0], [22.0])
