"""varo.MeshGenerator: the facade's grid against varo.grid's road, its mesh order, contour
creation, export, and the checks of its settings."""

import numpy as np
import pytest
from matplotlib.path import Path

import varo


def box(border):
    return (border[:, 0].min(), border[:, 0].max(), border[:, 1].min(), border[:, 1].max())


def generator_for(scene, step=20.0, faults=True):
    m = varo.MeshGenerator()
    m.set_border(scene.border)
    m.set_samples(np.column_stack([scene.x, scene.y, scene.z]))
    if faults:
        m.set_fault_lines(scene.faults)
    m.set_step(step)
    return m


@pytest.mark.parametrize("divisor", [8, 3, 0])
def test_generate_is_varo_grid_smoothed_ten_times_then_cut_to_the_border(scene, divisor):
    m = generator_for(scene)
    if divisor < 1:
        with pytest.raises(ValueError, match="divisor"):
            m.generate(divisor)
        return
    m.generate(divisor)
    facade = m.to_grid()
    # The facade grids over the border's box without giving the gridder the border, smooths,
    # then marks the outside nodes.
    plain = varo.grid(scene.x, scene.y, scene.z, step=20.0, faults=scene.faults,
                      extent=box(scene.border), divisor=divisor, smooth=10)
    assert facade.values.shape == plain.values.shape
    assert (facade.xmin, facade.ymin) == (plain.xmin, plain.ymin)
    defined = ~np.isnan(facade.values)
    assert np.array_equal(facade.values[defined].view(np.uint64),
                          plain.values[defined].view(np.uint64))
    cut = np.isnan(facade.values) & ~np.isnan(plain.values)
    xx, yy = np.meshgrid(facade.x, facade.y)
    ring = Path(scene.border)
    nodes = np.column_stack([xx[cut], yy[cut]])
    clearly_inside = ring.contains_points(nodes, radius=1e-6) & \
        ring.contains_points(nodes, radius=-1e-6)
    assert cut.any() and not clearly_inside.any()
    zmin, zmax = m.z_range
    assert (zmin, zmax) == (np.nanmin(facade.values), np.nanmax(facade.values))


def test_mesh_order_is_x_outer(scene):
    m = generator_for(scene, step=50.0)
    m.generate()
    nx, ny = m.grid_count
    mesh = m.mesh
    g = m.to_grid()
    assert mesh.shape == (nx * ny, 3) and g.values.shape == (ny, nx)
    for i, j in [(0, 0), (1, 0), (0, 1), (nx - 1, ny - 1), (nx // 2, ny // 3)]:
        x, y, z = mesh[i * ny + j]
        assert (x, y) == (g.x[i], g.y[j])
        assert (np.isnan(g.values[j, i]) and z == -999999.0) or z == g.values[j, i]
    assert np.array_equal(m.values, g.values, equal_nan=True)


def test_fault_lines_and_fault_file_give_the_same_mesh(scene, scene_files):
    by_lines = generator_for(scene)
    by_lines.generate()
    by_file = generator_for(scene, faults=False)
    by_file.set_fault_file(scene_files["faults"])
    by_file.generate()
    assert np.array_equal(by_lines.mesh, by_file.mesh)
    without = generator_for(scene, faults=False)
    without.generate()
    assert not np.array_equal(without.mesh, by_lines.mesh)


def test_samples_as_three_arrays(scene):
    a = generator_for(scene, step=40.0)
    b = generator_for(scene, step=40.0)
    b.set_samples(scene.x, scene.y, scene.z)
    a.generate()
    b.generate()
    assert np.array_equal(a.mesh, b.mesh)


def test_create_contour_traces_clipped_lines_at_levels_of_one_digit(scene):
    m = generator_for(scene, step=25.0)
    m.create_contour()
    lines = m.contours()
    zmin, zmax = m.z_range
    levels = varo.contour_levels(zmin, zmax)
    assert 10 <= len(levels) <= 40
    assert len(lines) > 10
    ring = Path(scene.border)
    for level, mark, points in lines:
        assert level in levels and mark == ""
        inside = ring.contains_points(points, radius=1e-6) | \
            ring.contains_points(points, radius=-1e-6)
        assert inside.all()
    # A second call appends its lines after the first call's.
    m.create_contour()
    again = m.contours()
    assert len(again) == 2 * len(lines)
    for (l1, _, p1), (l2, _, p2) in zip(lines, again[len(lines):]):
        assert l1 == l2 and np.array_equal(p1, p2)


def test_export_writes_the_drawing_file(scene, tmp_path):
    m = generator_for(scene, step=100.0)
    m.create_contour()
    nx, ny = m.grid_count
    path = tmp_path / "map.txt"
    m.export(path)
    text = path.read_bytes().decode()
    lines = text.split("\r\n")
    assert lines[0] == f"3dmesh   {ny}  {nx}"
    # Rows over y outer: the second node line is column 1 of row 0.
    x, y, z = m.mesh[1 * ny + 0]
    assert lines[2].startswith(f"{x:.2f} ,{y:.2f},")
    assert "Pline." in text and "3dPoint  " in text
    with pytest.raises(FileNotFoundError):
        m.export(tmp_path / "missing" / "map.txt")


def test_runs_refuse_settings_that_give_no_grid(scene, tmp_path):
    m = varo.MeshGenerator()
    with pytest.raises(ValueError, match="set_step"):
        m.generate()
    m.set_step(20.0)
    with pytest.raises(ValueError, match="set_border"):
        m.create_contour()
    m.set_border(scene.border[:2])
    with pytest.raises(ValueError, match="at least 3 points"):
        m.generate()
    m.set_border([[0, 0], [10, 0], [20, 0]])
    with pytest.raises(ValueError, match="no area"):
        m.generate()
    m.set_border(scene.border)
    with pytest.raises(ValueError, match="3 samples"):
        m.generate()
    m.set_step(400.0)
    with pytest.raises(ValueError, match="at least 4 x 4"):
        m.generate()
    m.set_step(20.0)
    with pytest.raises(ValueError, match="NaN at row 2"):
        m.set_samples([[1, 2, 3], [4, 5, 6], [7, 8, float("nan")]])
    with pytest.raises(ValueError, match="3 samples"):  # the refused samples were not taken
        m.generate()


def test_settings_are_checked(tmp_path):
    m = varo.MeshGenerator()
    with pytest.raises(ValueError, match="NaN at row 2"):
        m.set_samples([[1, 2, 3], [4, 5, 6], [7, 8, float("nan")]])
    with pytest.raises(ValueError, match=r"shape \(n, 3\)"):
        m.set_samples(np.zeros((4, 2)))
    with pytest.raises(ValueError, match="step in y"):
        m.set_step(1.0, -1.0)
    with pytest.raises(FileNotFoundError):
        m.set_fault_file(tmp_path / "missing.txt")
    with pytest.raises(ValueError, match=r"fault_lines\[1\]"):
        m.set_fault_lines([np.zeros((2, 2)), np.zeros((1, 2))])
    with pytest.raises(ValueError, match="no mesh"):
        m.to_grid()
    assert m.grid_count == (0, 0) and m.step == (0.0, 0.0)
    m.set_step(2.0)
    assert m.step == (2.0, 2.0)


def test_a_running_generator_refuses_other_calls(scene):
    # The run releases the GIL; the progress callable runs meanwhile on a worker thread and
    # stands for any other Python thread touching the generator.
    m = generator_for(scene, step=25.0)
    refused = []

    def progress(caption, position, total):
        if not refused:
            for touch in (lambda: m.set_step(5.0), lambda: m.mesh, lambda: m.generate()):
                try:
                    touch()
                except RuntimeError as error:
                    refused.append(str(error))
        return True

    m.generate(progress=progress)
    assert len(refused) == 3 and all("running in another thread" in r for r in refused)
    assert m.step == (25.0, 25.0)
    m.set_step(50.0)  # idle again after the run
