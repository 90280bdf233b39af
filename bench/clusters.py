"""Rigid clusters in space against the rank alone: generic_rank with and
without clusters=True on random geometric graphs (mean degree about 11) and
on fcc lattices below, at and above the rigidity transition, each call in a
fresh interpreter, CPU seconds. With --before PYTHON (an interpreter whose
korvale is the baseline, e.g. a virtual environment of an older wheel) both
sides run, alternated round by round, and the table gives the medians and
their ratios.

    python bench/clusters.py [--before PYTHON] [--rounds 3] [--large]"""

import argparse
import json
import os
import statistics
import subprocess
import sys

CODE = """
import json, sys, time
import numpy as np
import korvale_graphs as kg
kind, size, p, clusters = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4] == "1"
if kind == "geometric":
    r = (11.0 / (size * 4 / 3 * np.pi)) ** (1 / 3)
    coords, edges = kg.random_geometric(size, r * (1 + 0.5 * r), 3, 1)
    edges = edges[np.random.default_rng(0).permutation(len(edges))]
else:
    coords, edges = kg.fcc_lattice(size, p, 5)
t = time.process_time()
result = kg.generic_rank(len(coords), edges, 3, clusters=clusters)
print(json.dumps(dict(seconds=time.process_time() - t, n=len(coords), m=len(edges),
                      largest=int(result.get("largest_cluster", -1)), clusters=int(result.get("n_clusters", -1)))))
"""


def measure(python, kind, size, p, clusters, env):
    out = subprocess.run([python, "-c", CODE, kind, str(size), str(p), "1" if clusters else "0"],
                         capture_output=True, text=True, check=True, env=env).stdout
    return json.loads(out.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", help="the baseline's interpreter")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--large", action="store_true", help="also geometric n = 10^5 (minutes, GBs)")
    args = parser.parse_args()
    cases = [("geometric", 10**4, 0.0), ("fcc", 16, 0.45), ("fcc", 16, 0.5), ("fcc", 16, 0.7)]
    if args.large:
        cases.append(("geometric", 10**5, 0.0))
    # The baseline runs from its own installation: PYTHONPATH (which may
    # point this side at a development build) is not passed to it.
    baseline_env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    sides = [("after", sys.executable, None)] + ([("before", args.before, baseline_env)] if args.before else [])
    print(f"{'case':<24} {'side':<7} {'rank s':>8} {'clusters s':>11} {'ratio':>6}  clusters, largest")
    medians = {}
    for kind, size, p in cases:
        name = f"geometric n={size}" if kind == "geometric" else f"fcc_lattice({size}) p={p}"
        times = {(side, c): [] for side, _, _ in sides for c in (False, True)}
        found = {}
        for _ in range(args.rounds):
            for side, python, env in (sides if _ % 2 == 0 else sides[::-1]):
                for clusters in (False, True):
                    r = measure(python, kind, size, p, clusters, env)
                    times[side, clusters].append(r["seconds"])
                    if clusters:
                        found[side] = (r["clusters"], r["largest"])
        for side, _, _ in sides:
            rank, with_clusters = (statistics.median(times[side, c]) for c in (False, True))
            medians[name, side] = (rank, with_clusters)
            print(f"{name:<24} {side:<7} {rank:8.2f} {with_clusters:11.2f} {with_clusters / rank:6.2f}  "
                  f"{found[side][0]}, {found[side][1]}", flush=True)
        if args.before:
            (ra, ca), (rb, cb) = medians[name, "after"], medians[name, "before"]
            print(f"{'':<24} {'after/before':<12} rank {ra / rb:5.2f}, clusters {ca / cb:5.2f}", flush=True)


if __name__ == "__main__":
    main()
