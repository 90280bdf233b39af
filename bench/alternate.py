"""Cases timed in fresh interpreters (CPU seconds), this build against
another alternating case by case, round by round, so that a slow spell of
the machine falls on both; prints a table of medians and every run.

    python bench/alternate.py [--rounds 3] [--before PATH] [--pebble | --reconstruct]

PATH is a PYTHONPATH (directories joined by ':') holding another build's
modules, put first. The cases cover the code a restructuring of the house
touched: the pebble game, both exact eliminations (front by front on
geometric graphs, incremental on Erdős–Rényi graphs), the stress and the
clusters' pair tests, the geometric model, the dataset batch, and the
eigendecomposition of reconstruct. --pebble runs the pebble game's scaling
cases instead: Erdős–Rényi graphs at 10⁵ and 10⁶ nodes near the rigidity
transition, and the full 1024² triangular lattice, bonds in random order,
by percolation and by pebble_game. --reconstruct runs reconstruct on noisy
distances (points in [0, 5]^2, symmetric noise of deviation 0.05: every
off-diagonal entry must be rotated away, about 2n^2 rotations) and on exact
ones, beside the usual route through numpy.linalg.eigh (OpenBLAS on one
thread; the same on both sides). bench/dense_rank.py runs its own cases
through the same loop."""

import argparse
import json
import os
import statistics
import subprocess
import sys

CASES = {
    "pebble_game ER n=2e5 c=3.6": (
        "edges = kg.erdos_renyi(200_000, 3.6, 1)\nrun = lambda: kg.pebble_game(200_000, edges)"),
    "generic_rank geometric space n=1e4, one thread": (
        "_, edges = kg.random_geometric(10_000, 0.064, 3, 1)\n"
        "run = lambda: kg.generic_rank(10_000, edges, 3, threads=1)"),
    "generic_rank geometric space n=1e4, two threads": (
        "_, edges = kg.random_geometric(10_000, 0.064, 3, 1)\n"
        "run = lambda: kg.generic_rank(10_000, edges, 3, threads=2)"),
    "generic_rank ER space n=3000 c=6": (
        "edges = kg.erdos_renyi(3000, 6.0, 1)\nrun = lambda: kg.generic_rank(3000, edges, 3)"),
    "global_rigidity ER space n=1000 c=8": (
        "edges = kg.erdos_renyi(1000, 8.0, 1)\nrun = lambda: kg.global_rigidity(1000, edges, 3)"),
    "clusters fcc_lattice(8) p=0.5": (
        "_, edges = kg.fcc_lattice(8, 0.5, 1)\nrun = lambda: kg.generic_rank(2048, edges, 3, clusters=True)"),
    "random_geometric plane n=1e6 r=0.002": "run = lambda: kg.random_geometric(1_000_000, 0.002, 2, 1)",
    "dataset batch 10,000 ER 40-60 plane": (
        "import _korvale_graphs as native\n"
        "request = native.BatchRequest(model='erdos-renyi', nodes_low=40, nodes_high=60, parameter_low=3.0,\n"
        "    parameter_high=4.5, degree=0, extra=0, dim=2, periodic=False, numeric=False)\n"
        "run = lambda: native.sample_batch(request, seed=1, first=0, count=10_000)"),
    "dataset batch 1,000 ER 40-60 space": (
        "import _korvale_graphs as native\n"
        "request = native.BatchRequest(model='erdos-renyi', nodes_low=40, nodes_high=60, parameter_low=5.0,\n"
        "    parameter_high=6.5, degree=0, extra=0, dim=3, periodic=False, numeric=False)\n"
        "run = lambda: native.sample_batch(request, seed=1, first=0, count=1000)"),
    "reconstruct noisy n=300": (
        "import numpy as np, korvale\nrng = np.random.default_rng(1)\nx = rng.random((300, 3))\n"
        "d = np.sqrt(((x[:, None] - x[None]) ** 2).sum(-1))\nd = d + rng.normal(0, 1e-3, d.shape)\n"
        "d = (d + d.T) / 2\nnp.fill_diagonal(d, 0)\nd = np.abs(d)\nrun = lambda: korvale.reconstruct(d, 3)"),
}

LATTICE = ("import numpy as np\ncoords, edges = kg.triangular_lattice(1024, 1.0, 1)\n"
           "order = edges[np.random.default_rng(1).permutation(len(edges))]\n")
PEBBLE_CASES = {
    "pebble_game ER n=1e5 c=3.6": (
        "edges = kg.erdos_renyi(100_000, 3.6, 1)\nrun = lambda: kg.pebble_game(100_000, edges)"),
    "pebble_game ER n=1e6 c=3.6": (
        "edges = kg.erdos_renyi(1_000_000, 3.6, 1)\nrun = lambda: kg.pebble_game(1_000_000, edges)"),
    "percolation triangular 1024^2, random order": LATTICE + "run = lambda: kg.percolation(len(coords), order)",
    "pebble_game triangular 1024^2, random order": LATTICE + "run = lambda: kg.pebble_game(len(coords), order)",
}


def distances(n, noise):
    return ("import numpy as np, korvale\nimport baselines\nrng = np.random.default_rng(1)\n"
            f"x = rng.uniform(0, 5, size=({n}, 2))\nd = np.sqrt(((x[:, None] - x[None]) ** 2).sum(-1))\n"
            + (f"e = rng.normal(0, {noise}, size=d.shape)\nd = np.abs(d + (e + e.T) / 2)\nnp.fill_diagonal(d, 0)\n"
               if noise else ""))


RECONSTRUCT_CASES = {
    "reconstruct noisy n=100": distances(100, 0.05) + "run = lambda: korvale.reconstruct(d, 2)",
    "reconstruct noisy n=300": distances(300, 0.05) + "run = lambda: korvale.reconstruct(d, 2)",
    "reconstruct exact n=1000": distances(1000, 0) + "run = lambda: korvale.reconstruct(d, 2)",
    "eigh route exact n=1000": distances(1000, 0) + "run = lambda: baselines.eigh_mds(d, 2)",
}


def measure(setup, pythonpath):
    code = ("import json, time\nimport korvale_graphs as kg\n" + setup +
            "\nt = time.process_time()\nrun()\nprint(json.dumps(time.process_time() - t))\n")
    bench = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([pythonpath, bench]), OPENBLAS_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True).stdout
    return json.loads(out.splitlines()[-1])


def alternate(cases, rounds, before=None):
    """{(case, side): [CPU seconds per round]}, sides "this build" and, with
    before, "before" (PYTHONPATH entries put first)."""
    here = os.environ.get("PYTHONPATH", "")
    sides = {"this build": here}
    if before:
        paths = [os.path.abspath(p) for p in before.split(os.pathsep)]
        sides["before"] = os.pathsep.join(paths + here.split(os.pathsep))
    seconds = {(name, side): [] for name in cases for side in sides}
    for _ in range(rounds):
        for name in cases:
            for side, path in sides.items():
                seconds[name, side].append(measure(cases[name], path))
    return seconds


def print_table(seconds, rounds):
    names = list(dict.fromkeys(name for name, _ in seconds))
    sides = list(dict.fromkeys(side for _, side in seconds))
    print("| case | " + " | ".join(f"{side} (CPU s)" for side in sides) + (" | speed-up |" if len(sides) > 1 else " |"))
    print("|---" * (len(sides) + 1 + (len(sides) > 1)) + "|")
    for name in names:
        medians = [statistics.median(seconds[name, side]) for side in sides]
        line = f"| {name} | " + " | ".join(f"{m:.3f}" for m in medians)
        print(line + (f" | {medians[1] / medians[0]:.2f}x |" if len(sides) > 1 else " |"))
    print(f"\nmedians of {rounds} rounds; every run: "
          + "; ".join(f"{name}, {side}: {[round(s, 3) for s in seconds[name, side]]}" for name, side in seconds))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--before", help="a PYTHONPATH with another build's modules")
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--pebble", action="store_true", help="the pebble game's scaling cases instead")
    which.add_argument("--reconstruct", action="store_true", help="reconstruct's cases instead")
    args = parser.parse_args()
    cases = PEBBLE_CASES if args.pebble else RECONSTRUCT_CASES if args.reconstruct else CASES
    print_table(alternate(cases, args.rounds, args.before), args.rounds)


if __name__ == "__main__":
    main()
