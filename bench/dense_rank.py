"""CPU seconds of exact generic rigidity in space where the elimination is
dense (Erdős–Rényi graphs have no small separators): generic_rank at mean
degree 6, global_rigidity at 8, and the small graphs the dataset tool labels
(graphs per CPU-second). Each case runs in a fresh interpreter; with
--before DIR (a directory holding another build's modules, put first on
PYTHONPATH) the two alternate case by case, round by round.

    python bench/dense_rank.py [--rounds 2] [--large] [--before DIR]
"""

import argparse

from alternate import alternate, print_table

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--large", action="store_true", help="also n = 5000 and global_rigidity (a minute each)")
    parser.add_argument("--before", help="a directory with another build's modules")
    args = parser.parse_args()
    cases = {name: setup for name, setup in CASES.items() if args.large or name not in LARGE}
    print_table(alternate(cases, args.rounds, args.before), args.rounds)


if __name__ == "__main__":
    main()
