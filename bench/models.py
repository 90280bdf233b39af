"""Seconds of korvale_graphs' random models and dataset batches (CPU time,
median of --repeat runs); prints a table.

    python bench/models.py [--repeat 3]"""

import argparse
import statistics
import time

import korvale_graphs as kg

CASES = [
    ("erdos_renyi(10^6, 4)", lambda: kg.erdos_renyi(10**6, 4.0, 1)),
    ("erdos_renyi(10^7, 4)", lambda: kg.erdos_renyi(10**7, 4.0, 1)),
    ("random_regular(10^6, 4)", lambda: kg.random_regular(10**6, 4, 1)),
    ("random_geometric(10^6, 0.002, d=2)", lambda: kg.random_geometric(10**6, 0.002, 2, 1)),
    ("random_geometric(10^6, 0.013, d=3)", lambda: kg.random_geometric(10**6, 0.013, 3, 1)),
    ("triangular_lattice(1024, p=0.7)", lambda: kg.triangular_lattice(1024, 0.7, 1)),
    ("fcc_lattice(64, p=0.5)", lambda: kg.fcc_lattice(64, 0.5, 1)),
    ("bcc_lattice(64, p=0.5)", lambda: kg.bcc_lattice(64, 0.5, 1)),
    ("henneberg(10^5, d=2)", lambda: kg.henneberg(10**5, 2, 1)),
    ("henneberg(10^5, d=3)", lambda: kg.henneberg(10**5, 3, 1)),
    ("model_batch: 10^4 erdos-renyi graphs of 40-60 nodes, plane",
     lambda: kg.model_batch("erdos-renyi", (40, 60), 2, 1, 0, 10**4)),
    ("model_batch: 10^3 erdos-renyi graphs of 40-60 nodes, space",
     lambda: kg.model_batch("erdos-renyi", (40, 60), 3, 1, 0, 10**3)),
    ("model_batch: 10^3 geometric graphs of 40-60 nodes, space",
     lambda: kg.model_batch("geometric", (40, 60), 3, 1, 0, 10**3, {"radius": (0.35, 0.45)})),
]


def cpu_seconds(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.process_time()
        fn()
        times.append(time.process_time() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    print("| call | CPU s |\n|---|---|")
    for name, fn in CASES:
        print(f"| {name} | {cpu_seconds(fn, args.repeat):.3f} |", flush=True)


if __name__ == "__main__":
    main()
