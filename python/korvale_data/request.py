"""What a dataset run is asked for: the arguments checked and parsed into a
Spec, which also names the function computing each shard."""

import math
from dataclasses import dataclass, field
from typing import Any

from korvale_graphs import DATASET_MODELS
from korvale_graphs._arguments import _flag
from korvale_graphs.datasets import model_problem

from korvale_data.errors import DatasetError
from korvale_data.graph_shards import build_graph_shard
from korvale_data.shards import build_complete_shard


@dataclass(frozen=True)
class Spec:
    graphs: int
    nodes: int
    dim: int
    seed: int
    shard_size: int
    model: str
    # Graph models only: "nodes" [low, high], the model's own parameters
    # ([low, high] for drawn ones), "numeric".
    parameters: dict = field(default_factory=dict)

    def check(self):
        for name in ("graphs", "nodes", "dim", "seed", "shard_size"):
            value = getattr(self, name)
            if isinstance(value, bool) or not isinstance(value, int):
                raise DatasetError(f"{name} must be an integer, not {value!r}")
        if self.graphs < 0:
            raise DatasetError(f"graphs must not be negative, got {self.graphs}")
        if self.nodes < 1:
            raise DatasetError(f"nodes must be at least 1, got {self.nodes}")
        if self.dim not in (2, 3):
            raise DatasetError(f"dim must be 2 or 3, got {self.dim}")
        if self.graphs >= 2**63:
            raise DatasetError(f"graphs must be below 2**63, got {self.graphs}")
        if not 0 <= self.seed < 2**64:
            raise DatasetError(f"seed must be in [0, 2**64), got {self.seed}")
        if self.shard_size < 1:
            raise DatasetError(f"shard size must be at least 1, got {self.shard_size}")
        if self.model != "complete":
            check_model(self.model, self.dim, self.parameters)

    def arguments(self) -> dict:
        """What the manifest records (and a resumed run must match)."""
        plain = {name: getattr(self, name) for name in ("graphs", "nodes", "dim", "seed", "shard_size")}
        return plain | {"model": self.model, "parameters": self.parameters}

    def task(self, first: int, count: int):
        """(function, arguments) computing one shard's bytes, for threads and Dask alike."""
        if self.model == "complete":
            return build_complete_shard, (self.seed, first, count, self.nodes, self.dim)
        parameters = self.parameters | {"dim": self.dim}
        return build_graph_shard, (self.model, parameters, self.seed, first, count)

    def shards(self):
        """(file name, first graph, graph count) of every shard, in order."""
        for index, first in enumerate(range(0, self.graphs, self.shard_size)):
            yield f"shard-{index:06d}.npz", first, min(self.shard_size, self.graphs - first)


def check_model(model: str, dim: int, p: dict):
    """The model's own limits, checked up front for the smallest graph drawn."""
    if model not in DATASET_MODELS:
        raise DatasetError(f"model must be complete or one of {', '.join(DATASET_MODELS)}, got {model!r}")
    problem = model_problem(model, p["nodes"], dim, p)
    if problem:
        raise DatasetError(problem)


def parse_range(value, name, kind):
    """A number or a range: (low, high), [low, high] or "low:high"."""
    if isinstance(value, str):
        parts = value.split(":")
        if len(parts) not in (1, 2):
            raise DatasetError(f"{name} must be a number or a range low:high, got {value!r}")
        try:
            bounds = [kind(part) for part in parts]
        except ValueError:
            raise DatasetError(f"{name} must be a number or a range low:high, got {value!r}") from None
    elif isinstance(value, (tuple, list)) and len(value) == 2:
        bounds = list(value)
    else:
        bounds = [value]
    for bound in bounds:
        if isinstance(bound, bool) or not isinstance(bound, (int, float) if kind is float else int):
            raise DatasetError(f"{name} must be a number or a range low:high, got {value!r}")
        if kind is float and not math.isfinite(bound):
            raise DatasetError(f"{name} must be finite, got {value!r}")
    low, high = bounds[0], bounds[-1]
    return [kind(low), kind(high)]


def parse_flag(value, name) -> bool:
    """korvale_graphs' rule for flags (booleans, NumPy's too, and 0 and 1; a
    string such as "False" is refused rather than read as true), refusing
    as the dataset tool does."""
    try:
        return _flag(value, name)
    except TypeError as e:
        raise DatasetError(str(e)) from None


def make_spec(graphs, nodes, dim, seed, shard_size, model, numeric, given: dict) -> Spec:
    """The run's Spec: for a graph model, each of its parameters
    (korvale_graphs.DATASET_MODELS) parsed from what is given, its default
    where nothing is (or None, but for a flag); parameters of other models
    are not read."""
    if model == "complete":
        if parse_flag(numeric, "numeric"):
            raise DatasetError("numeric labels are those of the complete model already; use them with a graph model")
        if isinstance(nodes, bool) or not isinstance(nodes, int):
            raise DatasetError(f"nodes must be a number for the complete model, got {nodes!r}")
        return Spec(graphs, nodes, dim, seed, shard_size, model)
    node_range = parse_range(nodes, "nodes", int)
    parameters: dict[str, Any] = {"nodes": node_range}
    taken = DATASET_MODELS[model]["parameters"].values() if model in DATASET_MODELS else ()
    for p in taken:
        name = p["name"]
        value = given.get(name)
        if name not in given or (value is None and p["kind"] != "flag"):  # a flag takes True or False only
            value = p["default"][3 if dim == 3 else 2]
        if p["kind"] == "range":
            parameters[name] = parse_range(value, name.replace("_", "-"), float)
        elif p["kind"] == "flag":
            parameters[name] = parse_flag(value, name)
        else:
            parameters[name] = value
    for p in taken:
        value = parameters[p["name"]]
        if p["kind"] == "count" and (isinstance(value, bool) or not isinstance(value, int)):
            raise DatasetError(f"{p['name']} must be an integer, not {value!r}")
    parameters["numeric"] = parse_flag(numeric, "numeric")
    return Spec(graphs, node_range[0], dim, seed, shard_size, model, parameters)
