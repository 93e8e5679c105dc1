"""Progress callables, cancellation by the callable and by Ctrl-C, exceptions of the callable,
and the GIL released while the library computes."""

import os
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import varo


def grid_args(scene, step):
    return dict(x=scene.x, y=scene.y, z=scene.z, step=step)


def test_gridding_reports_rows_from_a_worker_thread(scene):
    calls = []
    g = varo.grid(**grid_args(scene, 10.0), threads=2,
                  progress=lambda c, p, t: calls.append((c, p, t, threading.get_ident())))
    rows = g.values.shape[0]
    assert calls, "no progress reported"
    assert {c for c, _, _, _ in calls} == {"Generate Grid..."}
    assert {t for _, _, t, _ in calls} == {rows}
    positions = [p for _, p, _, _ in calls]
    assert positions == sorted(positions) and 0 <= positions[0] and positions[-1] < rows
    assert len(positions) > rows // 2
    assert threading.get_ident() not in {ident for _, _, _, ident in calls}


def test_tracing_reports_levels(scene):
    g = varo.grid(**grid_args(scene, 20.0))
    calls = []
    g.contours([2100.0, 2200.0, 2300.0, 2400.0],
               progress=lambda c, p, t: calls.append((c, p, t)) or True)
    assert calls and {c for c, _, _ in calls} == {"Trace Contour..."}
    assert {t for _, _, t in calls} == {4}


@pytest.mark.parametrize("answer", [False, 0, np.False_])
def test_a_false_answer_cancels(scene, answer):
    calls = []

    def progress(caption, position, total):
        calls.append(position)
        return answer if len(calls) == 3 else True

    with pytest.raises(varo.CancelledError, match="cancelled"):
        varo.grid(**grid_args(scene, 5.0), threads=1, progress=progress)
    assert len(calls) == 3  # never asked again after the answer


def test_none_answers_go_on(scene):
    g = varo.grid(**grid_args(scene, 25.0), progress=lambda c, p, t: None)
    assert np.count_nonzero(~np.isnan(g.values)) > 0


def test_an_exception_of_the_callable_cancels_and_propagates(scene):
    calls = []

    def progress(caption, position, total):
        calls.append(position)
        if len(calls) == 2:
            raise ZeroDivisionError("from the callable")
        return True

    with pytest.raises(ZeroDivisionError, match="from the callable"):
        varo.grid(**grid_args(scene, 5.0), threads=1, progress=progress)
    assert len(calls) == 2
    with pytest.raises(ZeroDivisionError):
        varo.Grid(np.arange(30.0).reshape(5, 6), 0, 0, 1, 1).contours(
            [3.5, 7.5], progress=lambda c, p, t: 1 / 0)


def test_an_answer_without_truth_value_propagates(scene):
    with pytest.raises(ValueError, match="truth value"):
        varo.grid(**grid_args(scene, 25.0), progress=lambda c, p, t: np.array([True, False]))


def test_a_progress_that_is_not_callable_is_refused(scene):
    with pytest.raises(TypeError, match="callable"):
        varo.grid(**grid_args(scene, 25.0), progress="yes")


def test_the_mesh_generator_reports_both_jobs_and_cancels(scene):
    m = varo.MeshGenerator()
    m.set_border(scene.border)
    m.set_samples(scene.x, scene.y, scene.z)
    m.set_step(20.0)
    captions = []
    m.create_contour(progress=lambda c, p, t: captions.append(c))
    assert captions[0] == "Generate Grid..." and captions[-1] == "Trace Contour..."
    calls = []
    with pytest.raises(varo.CancelledError):
        m.generate(progress=lambda c, p, t: calls.append(p) or len(calls) < 2)
    assert len(calls) == 2
    # The generator's default observer is restored: a later run without a callable is silent.
    m.generate()


def test_other_threads_run_while_the_library_computes(scene):
    # A run that held the GIL would keep the main thread asleep until it ends: one long gap
    # between its wake-ups as long as the run.
    done = threading.Event()
    elapsed = []

    def run():
        start = time.perf_counter()
        varo.grid(**grid_args(scene, 1.0), threads=1)
        elapsed.append(time.perf_counter() - start)
        done.set()

    worker = threading.Thread(target=run)
    wakeups = [time.perf_counter()]
    worker.start()
    while not done.is_set():
        time.sleep(0.005)
        wakeups.append(time.perf_counter())
    worker.join()
    assert elapsed[0] > 0.2, "the run is too short to tell"
    assert len(wakeups) > 5
    assert np.max(np.diff(wakeups)) < 0.5 * elapsed[0]


CTRL_C_SCRIPT = textwrap.dedent("""
    import os, signal, sys, time
    sys.path.insert(0, sys.argv[1])
    import varo
    from conftest import Scene
    scene = Scene()
    calls = []
    def progress(caption, position, total):
        calls.append(total)
        if len(calls) == 1:
            os.kill(os.getpid(), signal.SIGINT)  # Ctrl-C
        return True
    start = time.perf_counter()
    try:
        varo.grid(scene.x, scene.y, scene.z, step=0.5, threads=1, progress=progress)
        print("finished", len(calls), calls[0])
    except KeyboardInterrupt:
        print("interrupted", len(calls), calls[0], time.perf_counter() - start)
""")


def test_ctrl_c_cancels_a_run_with_keyboard_interrupt():
    here = os.path.dirname(os.path.abspath(__file__))
    result = subprocess.run([sys.executable, "-c", CTRL_C_SCRIPT, here], capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    words = result.stdout.split()
    assert words[0] == "interrupted", result.stdout
    calls, rows = int(words[1]), int(words[2])
    assert calls < rows // 4
