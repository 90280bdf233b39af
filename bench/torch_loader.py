"""korvale_data.torch.RigidityDataset against PyTorch Geometric's usual
route: the time to build the in-memory dataset from a korvale-dataset
directory, and graphs per second through shuffled epochs of
DataLoader(batch_size=128), the first epoch apart from the later ones.

Baselines: the per-graph route (a Data built for every graph from
korvale_data.load, then InMemoryDataset.collate), read through
InMemoryDataset's own get, which keeps every graph it separates; and a
plain Python list of those Data objects, which costs the loader nothing but
PyTorch Geometric's batching. RigidityDataset is read through korvale's
DataLoader (whole batches gathered from the storage), in this process and by
two spawn or forkserver workers, and through PyTorch Geometric's; with
--before DIR also as the korvale_data found in DIR (another checkout's
python/ directory) has it.

Every contender runs in a fresh interpreter, as a user's training script
would (a process holding another contender's hundred thousand Data objects
makes every garbage collection slower), and the contenders alternate round
by round, so that a slow spell of the machine touches each.

    python bench/torch_loader.py [--graphs 100000] [--nodes 40:60] [--rounds 3] [--epochs 3] [--before DIR]
"""

import argparse
import json
import os
import pickle
import statistics
import subprocess
import sys
import tempfile
import time


def per_graph(path):
    import numpy as np
    import torch
    from torch_geometric.data import Data

    from korvale_data import load

    graphs = []
    for g in load(path):
        edges = torch.from_numpy(g["edges"].astype(np.int64)).T
        degree = np.bincount(g["edges"].ravel(), minlength=len(g["coords"]))
        graphs.append(Data(
            x=torch.from_numpy(degree.astype(np.float32)).unsqueeze(1), pos=torch.from_numpy(g["coords"]).float(),
            edge_index=torch.stack([edges, edges.flip(0)], dim=2).reshape(2, -1),
            **{k: torch.from_numpy(g[k].astype(np.int64)).repeat_interleave(2)
               for k in ("independent", "overconstrained", "component")},
            graph_id=g["index"], rigid=int(g["rigid"]), globally_rigid=int(g["globally_rigid"]), rank=g["rank"],
            max_rank=g["max_rank"], largest_component=g["largest_component"], parameter=g["parameter"]))
    return graphs


# name: (what is read, which DataLoader, worker start method, title)
CONTENDERS = {
    "ours": ("ours", "korvale", None, "RigidityDataset, korvale_data.torch.DataLoader"),
    "ours-pyg": ("ours", "pyg", None, "RigidityDataset, PyTorch Geometric's DataLoader"),
    "ours-spawn": ("ours", "korvale", "spawn", "RigidityDataset, korvale's DataLoader, 2 spawn workers"),
    "ours-forkserver": ("ours", "korvale", "forkserver", "RigidityDataset, korvale's DataLoader, 2 forkserver workers"),
    "stock": ("stock", "pyg", None, "per-graph route, InMemoryDataset.get"),
    "list": ("list", "pyg", None, "per-graph route, a plain list of Data"),
    "before": ("ours", "pyg", None, "RigidityDataset of --before, PyTorch Geometric's DataLoader"),
}


def build(read, path):
    """The dataset and a graph of 50 nodes taken from it."""
    from torch_geometric.data import InMemoryDataset

    if read in ("stock", "list"):
        graphs = per_graph(path)
        if read == "list":
            return graphs, next(g for g in graphs if g.num_nodes == 50)
        stock = InMemoryDataset()
        stock._data, stock.slices = InMemoryDataset.collate(graphs)
        return stock, stock[next(i for i, g in enumerate(graphs) if g.num_nodes == 50)]
    from korvale_data.torch import RigidityDataset

    ours = RigidityDataset(path)
    return ours, next(ours[i] for i in range(len(ours)) if ours[i].num_nodes == 50)


def child(name, path, epochs):
    """One contender in this interpreter: build time, the pickled size of a
    graph of 50 nodes, graphs per second of each epoch."""
    import torch
    from torch_geometric.loader import DataLoader

    read, loader_kind, context, _ = CONTENDERS[name]
    if loader_kind == "korvale":
        from korvale_data.torch import DataLoader
    torch.manual_seed(0)
    start = time.perf_counter()
    dataset, graph = build(read, path)
    seconds = time.perf_counter() - start
    workers = {"num_workers": 2, "multiprocessing_context": context, "persistent_workers": True} if context else {}
    loader = DataLoader(dataset, batch_size=128, shuffle=True, **workers)
    rates = []
    for _ in range(epochs):
        start, count = time.perf_counter(), 0
        for batch in loader:
            count += batch.num_graphs
        rates.append(count / (time.perf_counter() - start))
    print(json.dumps({"build": seconds, "pickled": len(pickle.dumps(graph)), "epochs": rates}))


def run_child(contender, path, epochs, pythonpath):
    env = dict(os.environ, PYTHONPATH=pythonpath)
    out = subprocess.run([sys.executable, __file__, "--child", contender, "--data", path, "--epochs", str(epochs)],
                         env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graphs", type=int, default=100_000)
    parser.add_argument("--nodes", default="40:60")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--epochs", type=int, default=3)
    parser.add_argument("--before", help="another checkout's python/ directory, run as a contender")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    parser.add_argument("--data", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args.child, args.data, args.epochs)
    here = os.environ.get("PYTHONPATH", "")
    paths = {name: here for name in CONTENDERS if name != "before"}
    if args.before:
        paths["before"] = os.pathsep.join([os.path.abspath(args.before)] + here.split(os.pathsep))
    from korvale_data import generate

    with tempfile.TemporaryDirectory() as out:
        start = time.perf_counter()
        generate(out, args.graphs, args.nodes, 2, seed=0, shard_size=5000, workers=2)
        print(f"dataset: {args.graphs:,} Erdős–Rényi graphs of {args.nodes} nodes written in "
              f"{time.perf_counter() - start:.1f} s")
        runs = {name: [] for name in paths}
        for _ in range(args.rounds):
            for name, pythonpath in paths.items():
                runs[name].append(run_child(name, out, args.epochs, pythonpath))

    def median(name, pick):
        return statistics.median(pick(r) for r in runs[name])

    print("\n| contender | build (s) | pickled 50-node graph (KB) | first epoch (graphs/s) | later epochs (graphs/s) |")
    print("|---|---|---|---|---|")
    for name in runs:
        print(f"| {CONTENDERS[name][3]} | {median(name, lambda r: r['build']):.2f} | "
              f"{median(name, lambda r: r['pickled']) / 1000:,.1f} | {median(name, lambda r: r['epochs'][0]):,.0f} | "
              f"{median(name, lambda r: statistics.median(r['epochs'][1:])):,.0f} |")
    print(f"\nmedians of {args.rounds} fresh interpreters, alternated; every epoch in graphs/s:")
    for name in runs:
        print(f"  {name}: {[[round(e) for e in r['epochs']] for r in runs[name]]}")


if __name__ == "__main__":
    main()
