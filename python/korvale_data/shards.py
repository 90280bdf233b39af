"""Shards of complete graphs: their arrays, and their files."""

import numpy as np

import korvale
from korvale_data.archive import shard_bytes
from korvale_data.coordinates import coordinates_from_seeds
from korvale_data.layout import stacked_complete_graphs
from korvale_data.streams import graph_seeds


def candidate_edges(n_nodes: int) -> np.ndarray:
    """All pairs (i, j), i < j, in lexicographic order, shape (e, 2)."""
    i, j = np.triu_indices(n_nodes, k=1)
    return np.stack([i, j], axis=1).astype(np.int64)


def compute_complete_shard(seed: int, first: int, count: int, n_nodes: int, d: int) -> dict:
    """Complete graphs first .. first+count-1 in the stacked layout: graph k
    is korvale.generate_training_batch(1, n_nodes, d, s_k)[0] with s_k its
    per-graph seed, its candidate bars labelled by the rank tracker at its
    drawn coordinates ("numeric")."""
    seeds = graph_seeds(seed, np.arange(first, first + count, dtype=np.uint64))
    # One call per graph: each graph has its own seed, and a call costs no
    # more than a graph of a batch.
    batch = [korvale.generate_training_batch(1, n_nodes, d, int(s))[0] for s in seeds]
    return stacked_complete_graphs(
        np.arange(first, first + count), coordinates_from_seeds(seeds, n_nodes, d), candidate_edges(n_nodes),
        [g["labels"] for g in batch] if count else np.zeros(0, np.uint8),
        [g["is_rigid"] for g in batch], [g["final_rank"] for g in batch], [g["max_rank"] for g in batch])


def build_complete_shard(seed: int, first: int, count: int, n_nodes: int, d: int) -> bytes:
    """The file contents of one complete-model shard (what a Dask worker
    sends back). Deflated but for the coordinates: every graph repeats the
    same candidate pairs."""
    arrays = compute_complete_shard(seed, first, count, n_nodes, d)
    return shard_bytes(arrays, list(arrays), compress=True)
