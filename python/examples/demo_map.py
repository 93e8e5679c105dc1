"""Grids the bundled demo data set with varo and draws it with matplotlib.

    PYTHONPATH=build/default/python /usr/bin/python3 python/examples/demo_map.py [OUT.png]

Writes docs/python_demo_map.png by default.
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import varo  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "data"


def read_faults(path):
    """Fault text: a PLINE (or CURVE) line, then one x,y line per point, per fault."""
    faults = []
    for line in path.read_text().splitlines():
        line = line.strip()
        if line.upper() in ("PLINE", "CURVE"):
            faults.append([])
        elif line and faults:
            faults[-1].append([float(v) for v in line.split(",")[:2]])
    return [np.array(f) for f in faults if len(f) >= 2]


def main(out):
    x, y, z = np.loadtxt(DATA / "samples.csv", delimiter=",", unpack=True)
    border = np.loadtxt(DATA / "border.csv", delimiter=",")
    faults = read_faults(DATA / "faults.txt")

    g = varo.grid(x, y, z, step=25, border=border, faults=faults, smooth=2)
    lines = g.contours(border=border)

    fig, ax = plt.subplots(figsize=(9, 6.5), dpi=100)
    image = ax.imshow(g.values, origin="lower", cmap="viridis_r",
                      extent=(g.x[0] - g.dx / 2, g.x[-1] + g.dx / 2,
                              g.y[0] - g.dy / 2, g.y[-1] + g.dy / 2))
    for level, _, points in lines:
        ax.plot(points[:, 0], points[:, 1], color="black", linewidth=0.5)
    ring = np.vstack([border, border[:1]])
    ax.plot(ring[:, 0], ring[:, 1], color="tab:red", linewidth=1.2, label="border")
    for k, fault in enumerate(faults):
        ax.plot(fault[:, 0], fault[:, 1], color="tab:orange", linewidth=2.0,
                label="faults" if k == 0 else None)
    ax.scatter(x, y, s=4, color="white", edgecolors="black", linewidths=0.3, label="samples")
    ax.set_aspect("equal")
    ax.set_xlabel("x (m)")
    ax.set_ylabel("y (m)")
    ax.ticklabel_format(style="plain", useOffset=False)
    ax.set_title(f"varo.grid: {g.values.shape[1]} x {g.values.shape[0]} nodes, "
                 f"{len(lines)} contour lines")
    ax.legend(loc="upper right", fontsize=8)
    fig.colorbar(image, ax=ax, label="depth (m)", shrink=0.8)
    fig.tight_layout()
    fig.savefig(out, bbox_inches="tight")
    print(out)


if __name__ == "__main__":
    main(Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "docs" / "python_demo_map.png")
