"""varo.grid against the library's own road in C++, bit for bit, and the grid's geometry."""

import subprocess

import numpy as np
import pytest
from matplotlib.path import Path

import varo
from conftest import parse_dfg, run_reference

UNDEFINED = -999999.0

# Each case runs the same road in the module and in the C++ reference program.
ROAD_CASES = {
    "samples-box": dict(step=(25.0, 25.0)),
    "border": dict(step=(20.0, 20.0), border=True),
    "border-faults-divisor-smooth": dict(step=(30.0, 17.5), border=True, faults=True, divisor=3,
                                         smooth=4),
    "faults-only": dict(step=(12.5, 40.0), faults=True, smooth=1),
}


@pytest.mark.parametrize("name", ROAD_CASES)
def test_grid_matches_the_library_bit_for_bit(name, scene, scene_files, reference, tmp_path):
    case = ROAD_CASES[name]
    dx, dy = case["step"]
    divisor = case.get("divisor", 8)
    smooth = case.get("smooth", 0)
    expected_file = tmp_path / "reference.dfg"
    run_reference(reference, scene_files["samples"], expected_file, dx, dy, divisor, smooth,
                  scene_files["border"] if case.get("border") else None,
                  scene_files["faults"] if case.get("faults") else None)
    expected = parse_dfg(expected_file)

    g = varo.grid(scene.x, scene.y, scene.z, step=(dx, dy),
                  border=scene.border if case.get("border") else None,
                  faults=scene.faults if case.get("faults") else None,
                  divisor=divisor, smooth=smooth)

    assert g.values.shape == expected["values"].shape
    assert (g.xmin, g.ymin) == (expected["xmin"], expected["ymin"])
    undefined = expected["values"] == UNDEFINED
    assert np.array_equal(np.isnan(g.values), undefined)
    assert np.array_equal(g.values[~undefined].view(np.uint64),
                          expected["values"][~undefined].view(np.uint64))
    assert undefined.any() == bool(case.get("border") or case.get("faults"))
    # The module's DFG writer gives the same bytes as the library's road.
    written = tmp_path / "module.dfg"
    g.to_dfg(written)
    assert written.read_bytes() == expected_file.read_bytes()


# The tool's options and the module's arguments for the same run; the mincurv case also checks
# that both take the same defaults.
TOOL_CASES = {
    "xpand": ([], dict()),
    "mincurv": (["--method", "mincurv"], dict(method="mincurv")),
    "mincurv-options": (["--method", "mincurv", "--tension", "0.5,0.1", "--limits", ",2300",
                         "--max-iterations", "40", "--convergence", "0.01"],
                        dict(method="mincurv", tension=(0.5, 0.1), limits=(None, 2300.0),
                             max_iterations=40, convergence=0.01)),
}


@pytest.mark.parametrize("name", TOOL_CASES)
def test_grid_matches_the_varo_tool(name, scene, scene_files, varo_cli, tmp_path):
    options, arguments = TOOL_CASES[name]
    out = tmp_path / "tool.dfg"
    subprocess.run([varo_cli, "grid", str(scene_files["samples"]), "--step", "20,15",
                    "--border", str(scene_files["border"]), "--faults",
                    str(scene_files["faults"]), "--smooth", "2", "-q", "-o", str(out)] + options,
                   check=True)
    g = varo.grid(scene.x, scene.y, scene.z, step=(20, 15), border=scene.border,
                  faults=scene.faults, smooth=2, **arguments)
    written = tmp_path / "module.dfg"
    g.to_dfg(written)
    assert written.read_bytes() == out.read_bytes()


@pytest.mark.parametrize("method", ["xpand", "kriging", "mincurv"])
def test_results_do_not_depend_on_the_thread_count(scene, method):
    runs = [varo.grid(scene.x[:300], scene.y[:300], scene.z[:300], step=15, border=scene.border,
                      faults=scene.faults, method=method, threads=t) for t in (1, 3, 8)]
    for other in runs[1:]:
        assert np.array_equal(runs[0].values, other.values, equal_nan=True)
        assert np.array_equal(runs[0].values.view(np.uint64), other.values.view(np.uint64))


def test_extent_and_node_coordinates_follow_the_surface_rule(scene):
    # 0..100 by 30: 3 whole steps miss 100, so one more node, the last at 120; 0..90 by 30 is
    # exactly 3 steps: 4 nodes, no extra one.
    g = varo.grid(scene.x, scene.y, scene.z, step=30, extent=(0, 100, 0, 90))
    assert g.values.shape == (4, 5)
    assert g.x.tolist() == [0.0, 30.0, 60.0, 90.0, 120.0]
    assert g.y.tolist() == [0.0, 30.0, 60.0, 90.0]
    assert g.extent == (0.0, 120.0, 0.0, 90.0)
    g = varo.grid(scene.x, scene.y, scene.z, step=(25, 10), extent=(100, 200, -50, 0))
    assert g.values.shape == (6, 5)
    assert g.x.tolist() == [100.0, 125.0, 150.0, 175.0, 200.0]
    assert g.y[-1] == 0.0


def test_default_extent_is_the_border_box_else_the_samples_box(scene):
    g = varo.grid(scene.x, scene.y, scene.z, step=50, border=scene.border)
    assert (g.xmin, g.ymin) == (scene.border[:, 0].min(), scene.border[:, 1].min())
    # 20..990 by 50: 19 whole steps miss 970 by 20, so 21 nodes; 10..780: 15 steps miss 770.
    assert g.values.shape == (17, 21)
    g = varo.grid(scene.x, scene.y, scene.z, step=50)
    assert (g.xmin, g.ymin) == (scene.x.min(), scene.y.min())
    assert g.x[-1] >= scene.x.max() and g.x[-2] < scene.x.max()


def test_nodes_outside_the_border_and_along_faults_are_nan(scene):
    g = varo.grid(scene.x, scene.y, scene.z, step=10, border=scene.border, faults=scene.faults)
    xx, yy = np.meshgrid(g.x, g.y)
    nodes = np.column_stack([xx.ravel(), yy.ravel()])
    ring = Path(scene.border)
    # The sign of matplotlib's radius depends on the ring's orientation: one of +r and -r grows
    # the ring, the other shrinks it. Outside both means clear of the border line.
    clearly_outside = ~ring.contains_points(nodes, radius=0.5) & \
        ~ring.contains_points(nodes, radius=-0.5)
    clearly_inside = ring.contains_points(nodes, radius=20.0) & \
        ring.contains_points(nodes, radius=-20.0)
    nan = np.isnan(g.values.ravel())
    assert nan[clearly_outside].all()
    # The node nearest to every fault vertex inside the grid is undefined.
    for fault in scene.faults:
        for vx, vy in fault:
            i = int(round((vx - g.xmin) / g.dx))
            j = int(round((vy - g.ymin) / g.dy))
            if 0 <= i < g.values.shape[1] and 0 <= j < g.values.shape[0]:
                assert np.isnan(g.values[j, i])
    # Most nodes well inside are defined.
    assert clearly_inside.sum() > 1000
    assert np.mean(~nan[clearly_inside]) > 0.9


def test_a_fault_keeps_each_side_to_its_own_samples():
    # Left of x = 50 every sample is 0, right of it 100; the fault runs along x = 50 beyond the
    # grid on both ends. Every defined node must then carry exactly one side's value.
    xs, ys = np.meshgrid(np.arange(3.0, 100.0, 7.0), np.arange(2.0, 100.0, 9.0))
    x, y = xs.ravel(), ys.ravel()
    z = np.where(x < 50.0, 0.0, 100.0)
    fault = [np.array([[50.0, -10.0], [50.0, 110.0]])]
    g = varo.grid(x, y, z, step=4, extent=(0, 100, 0, 100), faults=fault)
    left = g.values[:, g.x < 46.0]
    right = g.values[:, g.x > 54.0]
    assert np.all(np.isnan(left) | np.isclose(left, 0.0, atol=1e-9))
    assert np.all(np.isnan(right) | np.isclose(right, 100.0, atol=1e-9))
    assert np.count_nonzero(~np.isnan(left)) > 100 and np.count_nonzero(~np.isnan(right)) > 100
    # Without the fault the nodes next to x = 50 mix both sides.
    plain = varo.grid(x, y, z, step=4, extent=(0, 100, 0, 100))
    middle = plain.values[:, (plain.x > 44.0) & (plain.x < 56.0)]
    assert np.any((middle > 1.0) & (middle < 99.0))


def test_mincurv_follows_a_smooth_surface_within_its_fault_blocks():
    # A swell on a tilt, offset by 80 across a fault that runs through the whole grid. Minimum
    # curvature keeps each side to its own samples and trend: close to the true surface on both
    # sides, without spikes, and no node near the fault takes a value between the two sides.
    rng = np.random.default_rng(5)
    x, y = rng.uniform(0, 1000, 250), rng.uniform(0, 800, 250)

    def truth(px, py):
        return (2000.0 + 0.1 * px - 0.05 * py + 15.0 * np.sin(px / 200.0) * np.cos(py / 180.0)
                + np.where(px > 500.0, 80.0, 0.0))

    fault = [np.array([[500.0, -50.0], [500.0, 850.0]])]
    g = varo.grid(x, y, truth(x, y), step=20, extent=(0, 1000, 0, 800), faults=fault,
                  method="mincurv")
    assert np.isnan(g.values[:, np.abs(g.x - 500.0) < 1.0]).all()
    clear = np.where((np.abs(g.x - 500.0) > 25.0)[None, :], g.values, np.nan)
    assert np.count_nonzero(np.isnan(clear)) == 3 * g.values.shape[0]
    xx, yy = np.meshgrid(g.x, g.y)
    # Root-mean-square error 0.23 when this was written; the octant search gives 1.6 and
    # kriging 0.50 on the same samples.
    assert np.sqrt(np.nanmean((clear - truth(xx, yy)) ** 2)) < 0.4
    # Second differences: the swell's own are below 0.2, tight clusters of samples make this
    # grid's reach 1.2 (the octant search's 8.4); the 80 m step would show as 40 or more
    # wherever it leaked across the fault.
    bends = [np.abs(np.diff(clear, 2, axis=1)), np.abs(np.diff(clear, 2, axis=0))]
    assert max(np.nanmax(b) for b in bends) < 2.5
    west = g.values[:, (g.x > 440.0) & (g.x < 490.0)]
    east = g.values[:, (g.x > 510.0) & (g.x < 560.0)]
    assert west.max() < east.min()
    # Without the fault the two sides mix.
    plain = varo.grid(x, y, truth(x, y), step=20, extent=(0, 1000, 0, 800), method="mincurv")
    assert (plain.values[:, (plain.x > 440.0) & (plain.x < 490.0)].max()
            > plain.values[:, (plain.x > 510.0) & (plain.x < 560.0)].min())


def test_kriging_honours_samples_on_nodes():
    # Ordinary kriging is an exact interpolator: a node on a sample takes the sample's value.
    rng = np.random.default_rng(3)
    i = rng.permutation(21 * 16)[:60]
    x = (i % 21) * 5.0
    y = (i // 21) * 5.0
    z = 100.0 + 3.0 * x - 2.0 * y + rng.normal(0.0, 5.0, x.size)
    g = varo.grid(x, y, z, step=5, extent=(0, 100, 0, 75), method="kriging")
    assert g.values.shape == (16, 21)
    assert np.allclose(g.values[(y / 5).astype(int), (x / 5).astype(int)], z, rtol=0,
                       atol=1e-6)


@pytest.mark.parametrize("method", ["xpand", "kriging", "mincurv"])
def test_a_constant_field_grids_to_the_constant(method):
    rng = np.random.default_rng(11)
    x, y = rng.uniform(0, 50, 80), rng.uniform(0, 50, 80)
    g = varo.grid(x, y, np.full(80, 7.25), step=2.5, method=method, smooth=2)
    defined = g.values[~np.isnan(g.values)]
    assert defined.size > 0.8 * g.values.size
    assert np.allclose(defined, 7.25, rtol=0, atol=1e-9)


def test_inputs_may_be_lists_and_other_dtypes(scene):
    a = varo.grid(scene.x.tolist(), scene.y.astype(np.float64).tolist(), scene.z.tolist(),
                  step=40)
    b = varo.grid(scene.x, scene.y, scene.z, step=[40.0])
    assert np.array_equal(a.values, b.values, equal_nan=True)
    ints = varo.grid([0, 10, 0, 10], [0, 0, 10, 10], np.array([1, 2, 3, 4], dtype=np.int32),
                     step=2.5)
    assert ints.values.dtype == np.float64 and ints.values.shape == (5, 5)
    assert ints.values[0, 0] == 1.0 and ints.values[4, 4] == 4.0  # nodes on samples


def test_blank_leaves_far_nodes_nan_for_every_method():
    rng = np.random.default_rng(3)
    x, y = rng.uniform(0, 200, 30), rng.uniform(0, 200, 30)
    z = 0.5 * x + 0.2 * y
    masks = []
    for method in ("xpand", "kriging", "mincurv"):
        g = varo.grid(x, y, z, step=50.0, extent=(0, 1000, 0, 1000), method=method, blank=150.0)
        assert np.isfinite(g.values[0, 0]) and np.isnan(g.values[-1, -1]), method
        masks.append(np.isnan(g.values))
    # Brute force: a node is NaN exactly when no sample lies within 150 of it.
    gx, gy = np.meshgrid(np.arange(0, 1001, 50.0), np.arange(0, 1001, 50.0))
    far = np.min(np.hypot(gx[..., None] - x, gy[..., None] - y), axis=-1) > 150.0
    for mask in masks:
        np.testing.assert_array_equal(mask, far)
