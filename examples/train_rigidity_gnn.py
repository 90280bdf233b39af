"""Train a small graph neural network on a rigidity label of random graphs,
in the plane or in space, and compare it on held-out graphs with two
baselines a model must beat.

    pip install "korvale[torch]"
    python examples/train_rigidity_gnn.py [--dim 2] [--target overconstrained] [--epochs 30]
                                          [--graphs 6000] [--data DIR]
    python examples/train_rigidity_gnn.py --task rigid-plane [--data DIR] [--epochs 30]

--task runs a benchmark task by name (korvale_data.benchmark, docs/benchmark.md):
the task written in DIR (or reused), the model trained on its train set and
kept at its best epoch on val, and the model and both baselines scored on
every set, out-of-distribution ones included, by benchmark.evaluate.

The data: korvale-dataset's default model, Erdős–Rényi graphs of 40-60
nodes with mean degree drawn around the rigidity-percolation threshold of
the dimension (3.0-4.5 in the plane, 5.0-6.5 in space), read back with
korvale_data.torch.RigidityDataset in its train, val and test splits (fixed
by each graph's index, so they never overlap) through korvale's DataLoader
(PyTorch Geometric's, batches gathered whole). --data DIR uses the dataset
in DIR as it is (its own dimension, model and size), or writes one there
when DIR holds none. The default target, "overconstrained" (the bar lies in
a circuit of the rigidity matroid), does not depend on the order of the
bars, so the model has to reason about the graph's structure, not about
positions in a list; --target picks another of RigidityDataset's targets,
per bar or per graph.

The model: node features are the degrees (the datasets' default
pre_transform); five GIN layers with residual connections and layer norm;
a bar is classified from its two end nodes' embeddings (sum and product, so
that the two directions agree), a graph from the sum and the mean of its
nodes' embeddings. The learning rate decays over the epochs asked for; the
epoch with the best validation accuracy is the one tested. Baselines: the
majority class, and the best degree rule (a bar or a pair: deg(i) + deg(j)
or min(deg(i), deg(j)) >= t, a graph: its mean or its least degree >= t,
or their opposites; the feature and t chosen on the training graphs). Runs
are reproducible by --seed and --epochs."""

import argparse
import copy
import json
import os
import tempfile
import time

import numpy as np
import torch
from torch import nn
from torch_geometric.nn import GINConv, global_add_pool, global_mean_pool
from torch_geometric.utils import scatter

import korvale_data
from korvale_data import benchmark
from korvale_data.torch import TARGETS, DataLoader, RigidityDataset

GRAPH_TARGETS = ("rigid", "globally_rigid")


class RigidityClassifier(nn.Module):
    """A logit per directed bar, per graph with graph_level, or per node
    pair of edge_label_index with pairs."""

    def __init__(self, graph_level=False, width=64, layers=5, pairs=False):
        super().__init__()
        self.graph_level, self.pairs = graph_level, pairs
        self.embed = nn.Linear(1, width)
        self.convs = nn.ModuleList(
            GINConv(nn.Sequential(nn.Linear(width, width), nn.ReLU(), nn.Linear(width, width)), train_eps=True)
            for _ in range(layers)
        )
        self.norms = nn.ModuleList(nn.LayerNorm(width) for _ in range(layers))
        self.head = nn.Sequential(nn.Linear(2 * width, width), nn.ReLU(), nn.Linear(width, 1))

    def forward(self, data):
        h = self.embed(torch.log1p(data.x))
        for conv, norm in zip(self.convs, self.norms):
            h = h + torch.relu(norm(conv(h, data.edge_index)))
        if self.graph_level:
            pooled = [global_add_pool(h, data.batch) / 50, global_mean_pool(h, data.batch)]
            return self.head(torch.cat(pooled, dim=1)).squeeze(1)
        ends = data.edge_label_index if self.pairs else data.edge_index
        a, b = h[ends[0]], h[ends[1]]
        return self.head(torch.cat([a + b, a * b], dim=1)).squeeze(1)


def accuracy(model, loader):
    model.eval()
    right = total = 0
    with torch.no_grad():
        for batch in loader:
            right += int(((model(batch) > 0) == batch.y.bool()).sum())
            total += batch.y.numel()
    return right / total


# The degree features a rule may threshold: a graph's mean and least
# degree; a bar's (or a pair's) two end degrees summed, and the smaller.
DEGREE_FEATURES = {"graph": ("mean degree", "min degree"), "edge": ("deg(i) + deg(j)", "min(deg(i), deg(j))"),
                   "pair": ("deg(i) + deg(j)", "min(deg(i), deg(j))")}


def item_values(outputs, level):
    """One value per item from a batch's outputs or labels: a bar counts
    once (its first direction, column 2e), a pair or a graph as it is."""
    return outputs[0::2] if level == "edge" else outputs


def degree_items(batch, level):
    """Each item's degree features, a column per DEGREE_FEATURES[level]."""
    degree = batch.x[:, 0]
    if level == "graph":
        mean = global_mean_pool(degree.unsqueeze(1), batch.batch).squeeze(1)
        return torch.stack([mean, scatter(degree, batch.batch, dim=0, reduce="min")], dim=1)
    ends = batch.edge_label_index if level == "pair" else batch.edge_index[:, 0::2]
    a, b = degree[ends[0]], degree[ends[1]]
    return torch.stack([a + b, torch.minimum(a, b)], dim=1)


def items(dataset, level):
    """(degree features, labels) of every item of the dataset, in order."""
    features, labels = [], []
    for batch in DataLoader(dataset, batch_size=256):
        features.append(degree_items(batch, level))
        labels.append(item_values(batch.y, level).bool())
    return torch.cat(features), torch.cat(labels)


def best_degree_rule(features, labels):
    """(column, t, above): the rule "positive when feature >= t" (or, with
    above False, "< t") most accurate on these items, over every column."""
    rules = []
    for column in range(features.shape[1]):
        values = features[:, column]
        candidates = torch.unique(values)
        if len(candidates) > 400:
            candidates = torch.quantile(values, torch.linspace(0, 1, 401))
        rules += [(column, float(t), above) for t in candidates for above in (True, False)]
    return max(rules, key=lambda rule: float((apply_rule(rule, features) == labels).float().mean()))


def apply_rule(rule, features):
    column, t, above = rule
    return (features[:, column] >= t) == above


def describe_rule(rule, level):
    column, t, above = rule
    return f"{DEGREE_FEATURES[level][column]} {'>=' if above else '<'} {t:.3g}"


def train(data: str, epochs: int, target: str = "overconstrained", seed: int = 0, log=print) -> dict:
    """Trains on the train split of the dataset in `data` for `epochs`
    epochs and returns the held-out figures."""
    torch.manual_seed(seed)
    graph_level = target in GRAPH_TARGETS
    level = "graph" if graph_level else "edge"
    splits = {name: RigidityDataset(data, split=name, target=target) for name in ("train", "val", "test")}
    rule = best_degree_rule(*items(splits["train"], level))
    features, labels = items(splits["test"], level)
    positive = float(labels.float().mean())
    results = {
        "graphs": {name: len(split) for name, split in splits.items()},
        "positive": positive,
        "majority": max(positive, 1 - positive),
        "degree_rule": float((apply_rule(rule, features) == labels).float().mean()),
        "rule": describe_rule(rule, level),
    }
    model = RigidityClassifier(graph_level)
    best_epoch, val, seconds = fit(model, splits["train"], splits["val"], epochs, log)
    results |= {"epochs": epochs, "best_epoch": best_epoch, "val": val, "seconds": seconds,
                "gnn": accuracy(model, DataLoader(splits["test"], batch_size=256))}
    return results


def fit(model, train_set, val_set, epochs, log):
    """Trains the model on train_set for `epochs` epochs and leaves it at
    the epoch most accurate on val_set: (that epoch, its accuracy, seconds)."""
    optimiser = torch.optim.Adam(model.parameters(), lr=2e-3)
    train_loader = DataLoader(train_set, batch_size=64, shuffle=True)
    val_loader = DataLoader(val_set, batch_size=256)
    # Cosine decay of the learning rate over every step of the run: the last
    # epochs settle instead of jumping around.
    steps = max(1, epochs * len(train_loader))
    schedule = torch.optim.lr_scheduler.LambdaLR(optimiser, lambda step: 0.5 * (1 + torch.cos(
        torch.tensor(torch.pi * min(step, steps) / steps)).item()))
    best, start = (-1.0, copy.deepcopy(model.state_dict()), 0), time.perf_counter()
    for epoch in range(1, epochs + 1):
        model.train()
        for batch in train_loader:
            optimiser.zero_grad()
            loss = nn.functional.binary_cross_entropy_with_logits(model(batch), batch.y.float())
            loss.backward()
            optimiser.step()
            schedule.step()
        val = accuracy(model, val_loader)
        if val > best[0]:
            best = (val, copy.deepcopy(model.state_dict()), epoch)
        log(f"epoch {epoch:3d}  loss {loss.item():.4f}  val accuracy {val:.4f}  ({time.perf_counter() - start:.0f} s)")
    model.load_state_dict(best[1])
    return best[2], best[0], time.perf_counter() - start


def run_task(task: str, path: str, epochs: int, seed: int = 0, workers: int = 1, log=print) -> dict:
    """Writes the benchmark task in path (or uses the one written there, of
    any seed or scale), trains the GIN on its train set (the epoch best on
    val kept), and scores it and the two baselines on every set with
    korvale_data.benchmark.evaluate."""
    record = benchmark.read_benchmark(path) if os.path.isdir(path) else None
    if record is None:
        record = benchmark.generate(path, task, workers=workers)
    elif record["task"] != task:
        raise ValueError(f"{path} holds the task {record['task']}, not {task}")
    level, target, sets = record["level"], record["target"], benchmark.set_names(record)
    data = {name: RigidityDataset(os.path.join(path, name), target=target) for name in sets}
    features, truth = items(data["train"], level)
    rule, majority = best_degree_rule(features, truth), float(truth.float().mean()) >= 0.5
    predictions = {"majority": {}, "degree rule": {}, "GIN": {}}
    for name in sets:
        features, _ = items(data[name], level)
        predictions["majority"][name] = np.full(len(features), majority, dtype=np.uint8)
        predictions["degree rule"][name] = apply_rule(rule, features).numpy().astype(np.uint8)
    torch.manual_seed(seed)
    model = RigidityClassifier(level == "graph", pairs=level == "pair")
    best_epoch, _, seconds = fit(model, data["train"], data["val"], epochs, log)
    model.eval()
    with torch.no_grad():
        for name in sets:
            outputs = [item_values(model(batch), level) > 0 for batch in DataLoader(data[name], batch_size=256)]
            predictions["GIN"][name] = torch.cat(outputs).numpy().astype(np.uint8)
    scores = {method: benchmark.evaluate(path, chosen) for method, chosen in predictions.items()}
    return {"task": task, "sets": sets, "scores": scores, "rule": describe_rule(rule, level), "best_epoch": best_epoch,
            "epochs": epochs, "seconds": seconds}


def print_task(r: dict) -> None:
    """The accuracies of a task run as a Markdown table, one row per method."""
    print(f"\n{r['task']}: GIN epoch {r['best_epoch']} of {r['epochs']} (best on val), {r['seconds']:.0f} s of "
          f"training on CPU; degree rule {r['rule']}")
    print("| method | " + " | ".join(r["sets"]) + " |")
    print("|---|" + "---|" * len(r["sets"]))
    for method, result in r["scores"].items():
        print(f"| {method} | " + " | ".join(f"{result['sets'][name]['accuracy']:.3f}" for name in r["sets"]) + " |")


def dataset_dim(path: str) -> int | None:
    """The dimension of the dataset in path, None when it holds none."""
    manifest = os.path.join(path, "manifest.json")
    if not os.path.exists(manifest):
        return None
    with open(manifest) as f:
        return int(json.load(f)["arguments"]["dim"])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dim", type=int, help="2 (the default) or 3; an existing --data has its own")
    parser.add_argument("--target", default="overconstrained", choices=TARGETS)
    parser.add_argument("--epochs", type=int, default=30)
    parser.add_argument("--graphs", type=int, default=6000, help="graphs written when --data holds no dataset")
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--data", help="a dataset directory: used as it is, or written first if it holds none")
    parser.add_argument("--task", choices=benchmark.TASKS,
                        help="a benchmark task instead: written in --data (or a scratch directory), then every "
                             "set scored with korvale_data.benchmark.evaluate")
    args = parser.parse_args(argv)
    if args.task:
        with tempfile.TemporaryDirectory() as scratch:
            r = run_task(args.task, args.data or os.path.join(scratch, args.task), args.epochs, args.seed,
                         workers=os.cpu_count() or 1, log=lambda line: print(line, flush=True))
        print_task(r)
        return r
    with tempfile.TemporaryDirectory() as scratch:
        data = args.data or os.path.join(scratch, "er")
        dim = dataset_dim(data)
        if dim is None:
            dim = args.dim or 2
            start = time.perf_counter()
            korvale_data.generate(data, args.graphs, "40:60", dim, seed=args.seed, workers=os.cpu_count() or 1)
            print(f"dataset: {args.graphs} graphs in {data} ({time.perf_counter() - start:.2f} s)")
        elif args.dim is not None and args.dim != dim:
            parser.error(f"--dim {args.dim}: the dataset in {data} is of dimension {dim}")
        r = train(data, args.epochs, args.target, args.seed, log=lambda line: print(line, flush=True))
    level = "graphs" if args.target in GRAPH_TARGETS else "bars"
    print(f"\n{'plane' if dim == 2 else f'dimension {dim}'}, target {args.target}; splits (graphs): {r['graphs']}; "
          f"test {level} positive {r['positive']:.1%}")
    print(f"majority class                 {r['majority']:.4f}")
    print(f"degree rule ({r['rule']})  {r['degree_rule']:.4f}")
    print(f"GIN, epoch {r['best_epoch']} of {r['epochs']} (best on val)  {r['gnn']:.4f}  "
          f"({r['seconds']:.0f} s of training on CPU)")
    return r


if __name__ == "__main__":
    main()
