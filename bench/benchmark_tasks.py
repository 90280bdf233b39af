"""The benchmark tasks: graph keys against NetworkX's Weisfeiler-Lehman hash
(the baseline a user would reach for), and the time to write every task;
prints tables. CPU seconds, rounds alternated.

    python bench/benchmark_tasks.py [--rounds 3] [--graphs 2000] [--tasks]"""

import argparse
import tempfile
import time

import networkx as nx
import numpy as np

import korvale_graphs as kg
from korvale_data import benchmark


def stacked(graphs):
    """(node_ptr, edge_ptr, edges) of (n, edges) pairs."""
    nodes = np.cumsum([0] + [n for n, _ in graphs])
    edges = np.cumsum([0] + [len(e) for _, e in graphs])
    return nodes, edges, np.vstack([e for _, e in graphs])


def keys(graphs, rounds):
    ptrs = stacked(graphs)
    as_nx = []
    for n, e in graphs:
        g = nx.empty_graph(n)
        g.add_edges_from(e.tolist())
        as_nx.append(g)
    runs = {"graph_keys (canonical form)": [], "networkx WL hash (3 rounds, not exact)": []}
    for _ in range(rounds):
        start = time.process_time()
        exact = kg.graph_keys(*ptrs)["exact"]
        runs["graph_keys (canonical form)"].append(time.process_time() - start)
        start = time.process_time()
        for g in as_nx:
            nx.weisfeiler_lehman_graph_hash(g, iterations=3)
        runs["networkx WL hash (3 rounds, not exact)"].append(time.process_time() - start)
    print(f"{len(graphs)} Erdős–Rényi graphs of 40-60 nodes, mean degree 3-9; {exact.mean():.1%} keyed exactly")
    print(f"{'keys':<40} {'CPU s (best)':>12} {'µs/graph':>9}")
    for name, times in runs.items():
        print(f"{name:<40} {min(times):12.3f} {1e6 * min(times) / len(graphs):9.1f}")
    base = min(runs["networkx WL hash (3 rounds, not exact)"])
    print(f"graph_keys is {base / min(runs['graph_keys (canonical form)']):.0f}x faster")


def tasks():
    print(f"\n{'task':<24} {'wall s':>7} {'CPU s':>7}  (2 workers)")
    with tempfile.TemporaryDirectory() as scratch:
        for name in benchmark.TASKS:
            wall, cpu = time.perf_counter(), time.process_time()
            benchmark.generate(f"{scratch}/{name}", name, workers=2)
            print(f"{name:<24} {time.perf_counter() - wall:7.1f} {time.process_time() - cpu:7.1f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--graphs", type=int, default=2000)
    parser.add_argument("--tasks", action="store_true", help="also time writing every task")
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    graphs = []
    for k in range(args.graphs):
        n = int(rng.integers(40, 61))
        graphs.append((n, kg.erdos_renyi(n, float(rng.uniform(3, 9)), k)))
    keys(graphs, args.rounds)
    if args.tasks:
        tasks()


if __name__ == "__main__":
    main()
