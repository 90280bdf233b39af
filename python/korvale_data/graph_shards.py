"""Shards of random graph models: variable-size graphs stacked (see
korvale_data.layout), with their order-free labels, computed in one native
call per chunk of graphs."""

import numpy as np

import korvale_graphs as kg
from korvale_data.archive import shard_bytes
from korvale_data.layout import in_file_order


def model_parameters(parameters: dict) -> dict:
    """A graph model's own parameters among a dataset's recorded ones
    (which add "nodes" and "numeric", and "dim" when a shard is computed)."""
    return {name: value for name, value in parameters.items() if name not in ("nodes", "numeric", "dim")}


def compute_graph_shard(model: str, parameters: dict, seed: int, first: int, count: int) -> dict:
    # One native call for the whole shard: it runs without the interpreter
    # lock and answers Ctrl-C itself, so nothing is gained by splitting it.
    arrays = {"graph_index": np.arange(first, first + count, dtype=np.int64)}
    arrays |= kg.model_batch(model, parameters["nodes"], parameters["dim"], seed, first, count,
                             model_parameters(parameters), parameters.get("numeric", False))
    return arrays


def build_graph_shard(model: str, parameters: dict, seed: int, first: int, count: int) -> bytes:
    """The file contents of one shard. Stored without compression: random
    coordinates hardly compress, and deflate would cost more than the graphs."""
    arrays = compute_graph_shard(model, parameters, seed, first, count)
    return shard_bytes(arrays, in_file_order(arrays), compress=False)
