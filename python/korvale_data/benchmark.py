"""A rigidity benchmark for graph learning: named tasks (korvale_data.tasks)
written as fixed sets, their labels, and one function that scores
predictions on them.

    from korvale_data import benchmark
    benchmark.generate("data/rigid-plane", "rigid-plane")
    truth = benchmark.labels("data/rigid-plane", "test")
    scores = benchmark.evaluate("data/rigid-plane", {"test": predictions, ...})

A task's directory holds benchmark.json and one dataset directory per set
("train", "val", "test", then the task's out-of-distribution sets), each
readable as any korvale-dataset directory (korvale_data.load,
korvale_data.torch.RigidityDataset(path + "/test", target=...)).

No graph has an isomorphic twin in another split, for any seed of a task:
every graph gets korvale_graphs.graph_key (a hash of its canonical form,
or of a strong invariant where the canonical search is too large), and the
top 53 bits of the key, as a fraction u of 2^53, decide its split: train
when u < 0.8, val when u < 0.9, test otherwise. Copies of a graph share
the key, so they share the split; the splits are filled in the order the
graphs are drawn. The out-of-distribution sets keep a graph whose node
count lies in the training range only when its key falls in the test
region, so they share no graph with train or val either; larger graphs
cannot."""

import hashlib
import json
import os
import shutil
from collections.abc import Iterator, Mapping
from concurrent.futures import ThreadPoolExecutor
from typing import Any

import numpy as np
import numpy.typing as npt

import korvale_graphs as kg
from korvale_data.errors import DatasetError
from korvale_data.glued import glued_batch
from korvale_data.archive import shard_bytes
from korvale_data.layout import in_file_order
from korvale_data.loader import read_stacked, shard_files
from korvale_data.pair_queries import cluster_queries
from korvale_data.stacked import join, take
from korvale_data.manifest import FORMAT, FORMAT_VERSION, MANIFEST, SHARD_NAME, package_version, read_json
from korvale_data.storage import TEMPORARY_NAME, exclusive, make_directory, write_atomically
from korvale_data.streams import graph_seeds
from korvale_data.tasks import SPLIT_SIZES, TASKS, Part, Task, task_named

__all__ = ["TASKS", "evaluate", "generate", "labels", "read_benchmark", "set_names", "write_task"]

BENCHMARK = "benchmark.json"
BENCHMARK_FORMAT = "korvale-benchmark"
# Graphs drawn from each part of a mixture per round at most (computed
# together); fewer when a set needs fewer.
ROUND = 50
SHARD_SIZE = 1000
# The key's 53-bit fraction bounds of train and val; test above.
SPLIT_BOUNDS = (round(0.8 * 2**53), round(0.9 * 2**53))


def regions(keys: npt.NDArray[np.uint64]) -> npt.NDArray[np.int64]:
    """0 (train), 1 (val) or 2 (test) for each key (graph_keys' (count, 2))."""
    u = keys[:, 0] >> np.uint64(11)
    return (u >= np.uint64(SPLIT_BOUNDS[0])).astype(np.int64) + (u >= np.uint64(SPLIT_BOUNDS[1]))


def part_seed(seed: int, set_index: int, part: int) -> int:
    """The seed of a mixture's part: set_index 0 is the in-distribution
    mixture, 1, 2, ... the out-of-distribution sets in the task's order;
    graph k of the part is korvale-dataset's graph k of that model with
    this seed."""
    return int(graph_seeds(seed, np.uint64(((set_index + 1) << 32) | part)))


def part_parameters(part: Part) -> dict[str, Any]:
    """The parameters of a part's model as the part fixes them."""
    fixed = {"extra": part.extra, "periodic": part.periodic}
    return {name: part.parameter if p["kind"] == "range" else fixed[name]
            for name, p in kg.DATASET_MODELS[part.model]["parameters"].items()}


def draw_round(task: Task, set_index: int, set_name: str, seed: int, first: int, count: int) -> dict[str, Any]:
    """Graphs first .. first + count - 1 of each part of a set's mixture,
    the parts taking turns graph by graph, stacked, with their keys and the
    part each came from. A set's draws are this sequence whatever the
    rounds it is computed in: position j is graph j // P of part j % P."""
    shards = []
    for p, part in enumerate(task.parts(set_name)):
        if part.model == "glued":
            arrays = glued_batch(part.nodes, part.parameter, part.joins, task.dim, part_seed(seed, set_index, p),
                                 first, count)
            shards.append(keyed(arrays, p))
            continue
        arrays = kg.model_batch(part.model, part.nodes, task.dim, part_seed(seed, set_index, p), first, count,
                                part_parameters(part))
        shards.append(keyed({name: arrays[name] for name in in_file_order(arrays)}, p))
    turns = np.arange(count * len(shards)).reshape(len(shards), count).T.reshape(-1)
    return take(join(shards), turns)


def keyed(arrays: dict[str, Any], part: int) -> dict[str, Any]:
    """A round's graphs of one part with their keys and the part's number."""
    count = len(arrays["node_ptr"]) - 1
    keys = kg.graph_keys(arrays["node_ptr"], arrays["edge_ptr"], arrays["edges"])["keys"]
    return arrays | {"part": np.full(count, part, dtype=np.uint8), "graph_key": keys}


def rounds(task: Task, set_index: int, set_name: str, seed: int, workers: int,
           needed: int | None) -> Iterator[dict[str, Any]]:
    """The set's draws in rounds, computed `workers` rounds ahead; when the
    set keeps every graph drawn, only the `needed` ones are drawn."""
    parts = len(task.parts(set_name))
    count = ROUND if needed is None else max(1, min(ROUND, -(-needed // parts)))
    last = None if needed is None else -(-needed // (parts * count))

    def submit(pool, r):
        return pool.submit(draw_round, task, set_index, set_name, seed, r * count, count)

    with ThreadPoolExecutor(max_workers=workers) as pool:
        pending = [submit(pool, r) for r in range(workers if last is None else min(workers, last))]
        r = len(pending)
        try:
            while pending:
                done = pending.pop(0)
                if last is None or r < last:
                    pending.append(submit(pool, r))
                    r += 1
                yield done.result()
        finally:
            for future in pending:
                future.cancel()


def draw_sets(task: Task, seed: int, workers: int) -> dict[str, dict[str, Any]]:
    """Every set's graphs, stacked, before any query is asked."""
    sizes = task.sizes()
    sets: dict[str, list[dict[str, Any]]] = {name: [] for name in sizes}
    splits = list(SPLIT_SIZES)
    low, high = min(p.nodes[0] for p in task.train), max(p.nodes[1] for p in task.train)
    for set_index, set_name in enumerate([None, *task.ood]):
        wanted = splits if set_name is None else [set_name]
        filled = dict.fromkeys(wanted, 0)
        # A set of other sizes than training keeps every graph: exactly as
        # many are drawn as it holds.
        keeps_all = set_name is not None and all(p.nodes[0] > high or p.nodes[1] < low for p in task.parts(set_name))
        needed = sizes[set_name] if set_name is not None and keeps_all else None
        drawn = 0
        for arrays in rounds(task, set_index, set_name or "train", seed, workers, needed):
            region = regions(arrays["graph_key"])
            if set_name is None:
                homes = [splits[k] for k in region]
            else:
                nodes = np.diff(arrays["node_ptr"])
                homes = [set_name if k == 2 or not low <= n <= high else None for k, n in zip(region, nodes)]
            picks: dict[str, list[int]] = {name: [] for name in wanted}
            for g, home in enumerate(homes):
                if home is not None and filled[home] < sizes[home]:
                    picks[home].append(g)
                    filled[home] += 1
            for name, chosen in picks.items():
                sets[name].append(take(arrays, chosen))
            if all(filled[name] == sizes[name] for name in wanted):
                break
            drawn += len(homes)
            if drawn > 100 * sum(sizes[name] for name in wanted):
                # Copies share a split: a recipe of few distinct graphs
                # cannot fill them all.
                raise DatasetError(f"{task.name}: {drawn} graphs drawn are too few distinct ones to fill "
                                   f"{', '.join(wanted)}")
    return {name: join(graphs) for name, graphs in sets.items()}


def with_queries(task: Task, arrays: dict[str, Any]) -> dict[str, Any]:
    """The rigid-cluster task's pairs asked of every graph."""
    queries, same, counts = [], [], []
    for g in range(len(arrays["node_ptr"]) - 1):
        a, b = arrays["node_ptr"][g:g + 2]
        e0, e1 = arrays["edge_ptr"][g:g + 2]
        pairs, labels = cluster_queries(int(b - a), arrays["edges"][e0:e1].astype(np.int64), task.dim,
                                        int(arrays["graph_key"][g, 1]))
        queries.append(pairs)
        same.append(labels)
        counts.append(len(labels))
    ptr = np.zeros(len(counts) + 1, dtype=np.int64)
    np.cumsum(counts, out=ptr[1:])
    return arrays | {"query_ptr": ptr, "queries": np.concatenate(queries).reshape(-1, 2),
                     "same_cluster": np.concatenate(same)}


def set_manifest(task: Task, seed: int, set_name: str, shards: list[dict[str, Any]]) -> dict[str, Any]:
    graphs = sum(entry["count"] for entry in shards)
    return {
        "format": FORMAT, "format_version": FORMAT_VERSION, "korvale_version": package_version(),
        "arguments": {"graphs": graphs, "shard_size": SHARD_SIZE, "dim": task.dim, "task": task.name,
                      "task_version": task.version, "set": set_name, "seed": seed},
        "shards": shards,
    }


def write_set(out: str, task: Task, seed: int, set_name: str, arrays: dict[str, Any]) -> None:
    """One set as a dataset directory: shards of SHARD_SIZE graphs, their
    graph_index the graph's position in the set."""
    directory = os.path.join(out, set_name)
    if os.path.exists(directory):
        shutil.rmtree(directory)  # an interrupted run's: check_directory found only its files
    os.makedirs(directory)
    count = len(arrays["node_ptr"]) - 1
    entries = []
    for k, first in enumerate(range(0, count, SHARD_SIZE)):
        shard = take(arrays, np.arange(first, min(first + SHARD_SIZE, count)))
        shard["graph_index"] = np.arange(first, first + len(shard["node_ptr"]) - 1, dtype=np.int64)
        data = shard_bytes(shard, in_file_order(shard), compress=False)
        name = f"shard-{k:06d}.npz"
        write_atomically(os.path.join(directory, name), data)
        entries.append({"file": name, "first_graph": first, "count": len(shard["graph_index"]),
                        "sha256": hashlib.sha256(data).hexdigest()})
    text = json.dumps(set_manifest(task, seed, set_name, entries), indent=1, sort_keys=True) + "\n"
    write_atomically(os.path.join(directory, MANIFEST), text.encode())


def task_record(task: Task, seed: int) -> dict[str, Any]:
    """What benchmark.json records besides the sets' figures."""
    return {"format": BENCHMARK_FORMAT, "format_version": 1, "korvale_version": package_version(), "task": task.name,
            "task_version": task.version, "seed": seed, "scale": task.scale, "dim": task.dim, "level": task.level,
            "target": task.target}


def read_benchmark(path: str) -> dict[str, Any] | None:
    """The task directory's benchmark.json, None when there is none."""
    file = os.path.join(path, BENCHMARK)
    record = read_json(file, "benchmark record")
    if record is not None and (not isinstance(record, dict) or record.get("format") != BENCHMARK_FORMAT
                               or not isinstance(record.get("sets"), list)):
        raise DatasetError(f"{file} is not a korvale benchmark record")
    return record


def written_record(path: str) -> dict[str, Any]:
    """The record of the task written in path; a DatasetError without one."""
    record = read_benchmark(path)
    if record is None:
        raise DatasetError(f"{path} holds no korvale benchmark")
    return record


def check_directory(out: str, task: Task, seed: int) -> dict[str, Any] | None:
    """The record of this task already written in out, or None when out may
    be written: empty, or holding only the sets of an interrupted run."""
    record = read_benchmark(out)
    if record is not None:
        same = {key: record.get(key) for key in ("task", "task_version", "seed", "scale")}
        if same != {"task": task.name, "task_version": task.version, "seed": seed, "scale": task.scale}:
            raise DatasetError(f"{out} holds another benchmark ({record.get('task')} version "
                               f"{record.get('task_version')}, seed {record.get('seed')}, scale {record.get('scale')}); "
                               "choose another directory")
        return record
    foreign = sorted(name for name in os.listdir(out) if name not in task.sizes())
    for name in sorted(set(os.listdir(out)) & set(task.sizes())):
        # A set left by an interrupted run is written again: it may hold
        # nothing but what this tool writes.
        path = os.path.join(out, name)
        if not os.path.isdir(path) or any(not ours(entry) for entry in os.listdir(path)):
            foreign.append(name)
    if foreign:
        raise DatasetError(f"{out} is not empty and holds no korvale benchmark ({', '.join(foreign[:3])})")
    return None


def ours(name: str) -> bool:
    """Whether a file name is one a set's directory gets from this tool."""
    return name == MANIFEST or bool(SHARD_NAME.fullmatch(name) or TEMPORARY_NAME.fullmatch(name))


def positive_rate(task: Task, arrays: dict[str, Any]) -> tuple[int, float]:
    truth = arrays[task.target]
    return len(truth), float(np.mean(truth)) if len(truth) else 0.0


def generate(out: str, task: str, seed: int = 0, workers: int = 1) -> dict[str, Any]:
    """Writes the task's sets in directory out (or finds them written) and
    returns its record: the task, its version, seed and scale, and "sets",
    in order, each with its "name", "graphs", "nodes" (least and most), the
    "items" asked (bars, pairs or graphs) and the fraction "positive". The
    same task, version and seed give the same bytes on every machine,
    whatever the workers (threads drawing graphs)."""
    return write_task(out, task_named(task), seed, workers)


def write_task(out: str, recipe: Task, seed: int = 0, workers: int = 1) -> dict[str, Any]:
    """generate for a Task itself, such as a smaller copy of one."""
    if isinstance(seed, bool) or not isinstance(seed, int) or not 0 <= seed < 2**64:
        raise DatasetError(f"seed must be an integer in [0, 2**64), got {seed!r}")
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise DatasetError(f"workers must be a positive integer, got {workers!r}")
    make_directory(out)
    with exclusive(out):
        record = check_directory(out, recipe, seed)
        if record is not None:
            return record
        record = task_record(recipe, seed) | {"sets": []}
        for set_name, arrays in draw_sets(recipe, seed, workers).items():
            if recipe.level == "pair":
                arrays = with_queries(recipe, arrays)
            write_set(out, recipe, seed, set_name, arrays)
            items, positive = positive_rate(recipe, arrays)
            nodes = np.diff(arrays["node_ptr"])
            record["sets"].append({"name": set_name, "graphs": len(nodes), "items": items,
                                   "nodes": [int(nodes.min()), int(nodes.max())], "positive": round(positive, 4)})
        text = json.dumps(record, indent=1, sort_keys=True) + "\n"
        write_atomically(os.path.join(out, BENCHMARK), text.encode())
        return record


def set_names(record: dict[str, Any]) -> list[str]:
    """The sets of a task's record, in order: train, val, test, then the
    out-of-distribution ones."""
    return [entry["name"] for entry in record["sets"]]


def set_arrays(path: str, set_name: str) -> tuple[dict[str, Any], dict[str, Any]]:
    """(record, the set's graphs stacked) of a task directory."""
    record = written_record(path)
    if set_name not in set_names(record):
        raise ValueError(f"set must be one of {', '.join(set_names(record))}, got {set_name!r}")
    directory = os.path.join(path, set_name)
    return record, join([read_stacked(directory, entry) for entry in shard_files(directory)])


def labels(path: str, set_name: str) -> npt.NDArray[np.uint8]:
    """The task's true labels on one set, one per item in the set's order:
    per bar in the stored order (edge tasks; in a PyTorch Geometric Data,
    every other column of edge_index: y[0::2]), per query (pair tasks), or
    per graph."""
    record, arrays = set_arrays(path, set_name)
    return np.asarray(arrays[record["target"]], dtype=np.uint8)


def scores(truth: npt.NDArray, predicted: npt.NDArray) -> dict[str, float]:
    """Accuracy, balanced accuracy and F1 of the positive class."""
    truth, predicted = truth.astype(bool), predicted.astype(bool)
    tp, tn = int(np.sum(truth & predicted)), int(np.sum(~truth & ~predicted))
    positives, negatives = int(truth.sum()), int((~truth).sum())
    recall = [tp / positives if positives else 1.0, tn / negatives if negatives else 1.0]
    claimed = int(predicted.sum())
    f1 = 2 * tp / (positives + claimed) if positives + claimed else 1.0
    return {"items": len(truth), "positive": positives / max(len(truth), 1),
            "accuracy": (tp + tn) / max(len(truth), 1), "balanced_accuracy": (recall[0] + recall[1]) / 2, "f1": f1}


def evaluate(path: str, predictions: Mapping[str, npt.ArrayLike]) -> dict[str, Any]:
    """Scores predictions on the sets of the task in `path`: predictions maps
    a set's name to one value per item of that set, in the order of
    labels(path, set): a class (0 or 1, or a bool) or the probability of
    the positive class (positive from 0.5). Returns per set (under "sets")
    "items", "positive" (the true rate), "accuracy", "balanced_accuracy" and
    "f1", and "in_distribution" (the test set's accuracy) and
    "out_of_distribution" (the mean accuracy over the out-of-distribution
    sets scored), each None when its sets were not given."""
    record = written_record(path)
    unknown = [name for name in predictions if name not in set_names(record)]
    if unknown:
        raise ValueError(f"predictions name sets the task lacks: {', '.join(map(repr, unknown))} "
                         f"(it has {', '.join(set_names(record))})")
    out: dict[str, Any] = {"task": record["task"], "task_version": record["task_version"], "sets": {}}
    for name, values in predictions.items():
        truth = labels(path, name)
        predicted = np.asarray(values, dtype=np.float64).reshape(-1)
        if len(predicted) != len(truth):
            raise ValueError(f"{len(predicted)} predictions for the {len(truth)} items of set {name!r}")
        if not np.all(np.isfinite(predicted)) or predicted.min(initial=0) < 0 or predicted.max(initial=0) > 1:
            raise ValueError(f"predictions for set {name!r} must be classes or probabilities in [0, 1]")
        out["sets"][name] = scores(truth, predicted >= 0.5)
    ood = [s["accuracy"] for name, s in out["sets"].items() if name not in SPLIT_SIZES]
    out["in_distribution"] = out["sets"]["test"]["accuracy"] if "test" in out["sets"] else None
    out["out_of_distribution"] = float(np.mean(ood)) if ood else None
    return out
