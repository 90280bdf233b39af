"""CPU seconds of exact generic rigidity in space where the elimination is
dense (Erdős–Rényi graphs have no small separators): generic_rank at mean
degree 6, global_rigidity at 8, and the small graphs the dataset tool labels
(graphs per CPU-second). Each case runs in a fresh interpreter; with
--before DIR (a directory holding another build's modules, put first on
PYTHONPATH) the two alternate case by case, round by round.

    python bench/dense_rank.py [--rounds 2] [--large] [--before DIR]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

CASES = {
    "generic_rank n=3000": "edges = kg.erdos_renyi(3000, 6.0, 1)\nrun = lambda: kg.generic_rank(3000, edges, 3)",
    "generic_rank n=5000": "edges = kg.erdos_renyi(5000, 6.0, 1)\nrun = lambda: kg.generic_rank(5000, edges, 3)",
    "global_rigidity n=3000 (c = 8)": "edges = kg.erdos_renyi(3000, 8.0, 1)\nrun = lambda: kg.global_rigidity(3000, edges, 3)",
    "1,000 graphs of 40-60 nodes, rank and clusters": (
        "graphs = [(40 + s % 21, kg.erdos_renyi(40 + s % 21, 5.75, s)) for s in range(1000)]\n"
        "run = lambda: [kg.generic_rank(n, e, 3, clusters=True) for n, e in graphs]"),
    "1,000 graphs of 40-60 nodes in the plane, generic_rank": (
        "graphs = [(40 + s % 21, kg.erdos_renyi(40 + s % 21, 3.75, s)) for s in range(1000)]\n"
        "run = lambda: [kg.generic_rank(n, e, 2, clusters=True) for n, e in graphs]"),
}
LARGE = {"generic_rank n=5000", "global_rigidity n=3000 (c = 8)"}


def measure(setup, pythonpath):
    code = ("import json, time\nimport korvale_graphs as kg\n" + setup +
            "\nt = time.process_time()\nrun()\nprint(json.dumps(time.process_time() - t))\n")
    env = dict(os.environ, PYTHONPATH=pythonpath)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True).stdout
    return json.loads(out.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--large", action="store_true", help="also n = 5000 and global_rigidity (a minute each)")
    parser.add_argument("--before", help="a directory with another build's modules")
    args = parser.parse_args()
    here = os.environ.get("PYTHONPATH", "")
    sides = {"this build": here}
    if args.before:
        sides["before"] = os.pathsep.join([os.path.abspath(args.before)] + here.split(os.pathsep))
    cases = [name for name in CASES if args.large or name not in LARGE]
    seconds = {(name, side): [] for name in cases for side in sides}
    for _ in range(args.rounds):
        for name in cases:
            for side, path in sides.items():
                seconds[name, side].append(measure(CASES[name], path))
    print("| case | " + " | ".join(f"{side} (CPU s)" for side in sides) + (" | speed-up |" if args.before else " |"))
    print("|---" * (len(sides) + 1 + bool(args.before)) + "|")
    for name in cases:
        medians = [statistics.median(seconds[name, side]) for side in sides]
        line = f"| {name} | " + " | ".join(f"{m:.2f}" for m in medians)
        print(line + (f" | {medians[1] / medians[0]:.2f}x |" if args.before else " |"))
    print(f"\nmedians of {args.rounds} rounds; every run: "
          + "; ".join(f"{name}, {side}: {[round(s, 2) for s in seconds[name, side]]}" for name, side in seconds))


if __name__ == "__main__":
    main()
