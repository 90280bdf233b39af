"""Shards of random graph models: variable-size graphs stacked (see
korvale_data.layout), with their order-free labels, computed in one native
call per chunk of graphs."""

import numpy as np

import _korvale_graphs
from korvale_data.archive import shard_bytes
from korvale_data.layout import in_file_order

MODELS = ("erdos-renyi", "regular", "geometric", "lattice", "henneberg")


def native_request(model: str, parameters: dict) -> dict:
    """The arguments of the native batch call for a model and its parameters."""
    low, high = parameters.get("mean_degree") or parameters.get("radius") or parameters.get("bond_probability") or (0.0, 0.0)
    nodes = parameters["nodes"]
    return {
        "model": model,
        "nodes_low": nodes[0],
        "nodes_high": nodes[1],
        "parameter_low": float(low),
        "parameter_high": float(high),
        "degree": parameters.get("degree", 0),
        "extra": parameters.get("extra", 0),
        "dim": parameters["dim"],
        "periodic": parameters.get("periodic", False),
        "numeric": parameters.get("numeric", False),
    }


def compute_graph_shard(model: str, parameters: dict, seed: int, first: int, count: int) -> dict:
    # One native call for the whole shard: it runs without the interpreter
    # lock and answers Ctrl-C itself, so nothing is gained by splitting it.
    arrays = {"graph_index": np.arange(first, first + count, dtype=np.int64)}
    request = _korvale_graphs.BatchRequest(**native_request(model, parameters))
    arrays |= _korvale_graphs.sample_batch(request, seed=seed, first=first, count=count)
    return arrays


def build_graph_shard(model: str, parameters: dict, seed: int, first: int, count: int) -> bytes:
    """The file contents of one shard. Stored without compression: random
    coordinates hardly compress, and deflate would cost more than the graphs."""
    arrays = compute_graph_shard(model, parameters, seed, first, count)
    return shard_bytes(arrays, in_file_order(arrays), compress=False)
