"""Bad input to varo.grid and Grid.contours raises ValueError naming what is wrong."""

import numpy as np
import pytest

import varo

NAN = float("nan")
X = [0.0, 10.0, 0.0, 10.0, 5.0]
Y = [0.0, 0.0, 10.0, 10.0, 5.0]
Z = [1.0, 2.0, 3.0, 4.0, 5.0]
SQUARE = [[0, 0], [10, 0], [10, 10], [0, 10]]

BAD_GRID_CALLS = {
    "lengths differ": (dict(z=Z[:4]), "same length, got 5, 5 and 4"),
    "nan in x": (dict(x=[0.0, 10.0, NAN, 10.0, 5.0]), "x holds NaN at index 2"),
    "infinity in z": (dict(z=[1.0, 2.0, 3.0, np.inf, 5.0]), "z holds an infinity at index 3"),
    "2-d x": (dict(x=np.zeros((5, 1))), r"x must be one-dimensional, got shape \(5, 1\)"),
    "text in y": (dict(y=["a", "b", "c", "d", "e"]), "y must be an array of numbers"),
    "x is None": (dict(x=None), "x is None"),
    "two samples": (dict(x=X[:2], y=Y[:2], z=Z[:2]), "at least 3 samples"),
    "step zero": (dict(step=0.0), "step in x must be a positive"),
    "step negative": (dict(step=-1.0), "step in x must be a positive"),
    "step nan": (dict(step=NAN), "step in x must be a positive"),
    "step y zero": (dict(step=(1.0, 0.0)), "step in y must be a positive"),
    "step triple": (dict(step=(1.0, 2.0, 3.0)), "pair"),
    "border columns": (dict(border=np.zeros((4, 3))), r"border must have shape \(n, 2\)"),
    "border two points": (dict(border=SQUARE[:2]), "border needs at least 3 points, got 2"),
    "border nan": (dict(border=[[0, 0], [10, 0], [NAN, 10]]), "border holds NaN at row 2"),
    "border flat": (dict(border=[[0, 0], [5, 0], [10, 0]]), "border spans no area"),
    "faults not a list": (dict(faults=np.zeros((3, 2))), "list of"),
    "fault of one point": (dict(faults=[np.zeros((2, 2)), [[1.0, 1.0]]]),
                           r"faults\[1\] needs at least 2 points"),
    "fault nan": (dict(faults=[[[0, 0], [NAN, 1]]]), r"faults\[0\] holds NaN at row 1"),
    "method": (dict(method="idw"), "method must be 'xpand', 'kriging' or 'mincurv', got 'idw'"),
    "divisor zero": (dict(divisor=0), "divisor must be an integer from 1"),
    "divisor float": (dict(divisor=2.5), "divisor must be an integer"),
    "smooth negative": (dict(smooth=-1), "smooth must be an integer from 0"),
    "threads zero": (dict(threads=0), "threads must be an integer from 1"),
    "extent reversed": (dict(extent=(10, 0, 0, 10)), "xmax > xmin"),
    "extent short": (dict(extent=(0, 10, 0)), r"extent must be \(xmin, xmax, ymin, ymax\)"),
    "extent nan": (dict(extent=(0, 10, NAN, 10)), "extent holds NaN"),
    "grid too large": (dict(step=1e-6), "more than the library addresses"),
    "grid of 3 x 3 nodes": (dict(step=5.0), "only 3 x 3 nodes, at least 4 x 4"),
    "grid of 4 x 3 nodes": (dict(step=(10 / 3, 5.0)), "only 4 x 3 nodes"),
    "samples on a line": (dict(y=[1.0] * 5), "span no area"),
    # Minimum curvature: types and shapes are checked by the module, values by the library.
    "tension 1": (dict(method="mincurv", tension=1.0), r"^tension 1 is outside \[0, 1\)"),
    "edge tension negative": (dict(method="mincurv", tension=(0.25, -0.5)),
                              r"^edge tension -0.5 is outside \[0, 1\)"),
    "tension triple": (dict(method="mincurv", tension=(0.1, 0.2, 0.3)),
                       r"a number or a pair \(interior, edges\), got 3 values"),
    "tension text": (dict(method="mincurv", tension="stiff"), "tension must be a number"),
    "tension nan": (dict(method="mincurv", tension=NAN), "tension must be a finite number"),
    "convergence negative": (dict(method="mincurv", convergence=-1e-3),
                             "^convergence limit -0.001 must be a positive number"),
    "max_iterations zero": (dict(method="mincurv", max_iterations=0),
                            "^iteration limit 0 must be at least 1"),
    "max_iterations float": (dict(method="mincurv", max_iterations=2.5),
                             "max_iterations must be an integer, got 2.5"),
    "limits reversed": (dict(method="mincurv", limits=(2.0, 1.0)),
                        "^lower z limit 2 is above the upper limit 1"),
    "limits of one number": (dict(method="mincurv", limits=5.0), r"limits must be a pair"),
    "blank negative": (dict(method="mincurv", blank=-1.0),
                       r"^blanking radius -1 must be 0 \(off\) or a positive distance"),
    "mincurv samples on a line": (dict(method="mincurv", y=[1.0] * 5, extent=(0, 10, 0, 10)),
                                  "the mincurv gridder refused the run: all samples lie on one "
                                  "line"),
}


@pytest.mark.parametrize("name", BAD_GRID_CALLS)
def test_bad_grid_input_raises_value_error(name):
    change, message = BAD_GRID_CALLS[name]
    args = dict(x=X, y=Y, z=Z, step=1.0)
    args.update(change)
    with pytest.raises(ValueError, match=message):
        varo.grid(args.pop("x"), args.pop("y"), args.pop("z"), **args)


@pytest.mark.parametrize("name, values, words", [
    ("text of digits", ["0", "10", "0", "10", "5"], "text"),
    ("booleans", [True, False, True, False, True], "booleans"),
    ("complex", [0j, 10, 0, 10, 5], "complex numbers"),
    ("objects", [0.0, None, 0.0, 10.0, 5.0], "Python objects"),
])
def test_arrays_of_other_things_than_numbers_are_a_type_error(name, values, words):
    message = f"x must be an array of numbers, got an array of {words}"
    with pytest.raises(TypeError, match=message):
        varo.grid(values, Y, Z, step=1.0)
    with pytest.raises(TypeError, match=message):
        varo.sample(varo.grid(X, Y, Z, step=1.0), values, Y)


def test_good_input_of_the_same_kinds_is_accepted():
    g = varo.grid(X, Y, Z, step=1.0, border=SQUARE, faults=[[[2, 2], [3, 8]]], extent=None)
    assert g.values.shape == (11, 11)


def test_samples_on_a_line_grid_with_an_extent():
    g = varo.grid(X, [1.0, 1.0, 1.0, 1.0, 1.5], Z, step=1.0, extent=(0, 10, 0, 10))
    assert g.values.shape == (11, 11)


def test_bad_contour_input():
    g = varo.Grid(np.arange(12.0).reshape(3, 4), 0, 0, 1, 1)
    with pytest.raises(ValueError, match="levels holds NaN"):
        g.contours([1.0, NAN])
    with pytest.raises(ValueError, match="levels must be one-dimensional"):
        g.contours([[1.0]])
    with pytest.raises(ValueError, match="border needs at least 3 points"):
        g.contours([1.0], border=[[0, 0], [1, 1]])
    with pytest.raises(ValueError, match="threads must be an integer"):
        g.contours([1.0], threads=0)
    assert g.contours([]) == []
