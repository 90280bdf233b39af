"""The rigid-cluster task's questions: pairs of nodes not joined by a bar,
each labelled 1 when both lie in one rigid cluster (the bars fix their
distance in every generic framework) and 0 otherwise.

A graph's candidate pairs are drawn from the SplitMix64 stream started at
the graph's salt (korvale_data.streams.mix of salt + t 0x9E3779B97F4A7C15
for t = 1, 2, ...; two words per pair, each taken modulo n), DRAWS pairs
at most, skipping a node paired with itself, a bar and a pair drawn
before. The graph asks the first pairs of each kind in that order, as many
of one kind as of the other (up to PER_CLASS each): balanced by
construction, and fixed by the graph and its salt."""

import numpy as np
import numpy.typing as npt

import korvale_graphs as kg
from korvale_data.streams import mix

PER_CLASS = 8
DRAWS = 4096
_GOLDEN = np.uint64(0x9E3779B97F4A7C15)


def clusters_of(n: int, edges: npt.NDArray, d: int) -> list[npt.NDArray[np.int64]]:
    """The node sets of the rigid clusters of two nodes or more: in the
    plane the (2, 3) pebble game's components, elsewhere the exact generic
    rank's clusters (seed 0), as the datasets' labels have them."""
    if d == 2:
        component = kg.pebble_game(n, edges)["components"]
        order = np.argsort(component, kind="stable")
        cuts = np.flatnonzero(np.diff(component[order])) + 1
        return [np.unique(edges[part]) for part in np.split(order, cuts)] if len(edges) else []
    result = kg.generic_rank(n, edges, d, 0, clusters=True)
    ptr, nodes = result["cluster_ptr"], result["cluster_nodes"]
    return [nodes[ptr[c]:ptr[c + 1]] for c in range(len(ptr) - 1)]


def linked_pairs(n: int, edges: npt.NDArray, d: int) -> npt.NDArray[np.bool_]:
    """(n, n): whether nodes i and j lie in one rigid cluster."""
    linked = np.zeros((n, n), dtype=bool)
    for members in clusters_of(n, edges, d):
        if len(members) > 2:
            linked[np.ix_(members, members)] = True
    linked[edges[:, 0], edges[:, 1]] = linked[edges[:, 1], edges[:, 0]] = True  # a bar's ends: a cluster
    return linked


def cluster_queries(n: int, edges: npt.NDArray, d: int, salt: int) -> tuple[npt.NDArray[np.int32], npt.NDArray[np.uint8]]:
    """(queries (q, 2) int32 with i < j, same_cluster (q,) uint8) of one graph."""
    linked = linked_pairs(n, edges, d)
    barred = np.zeros((n, n), dtype=bool)
    barred[edges[:, 0], edges[:, 1]] = barred[edges[:, 1], edges[:, 0]] = True
    with np.errstate(over="ignore"):
        words = mix(np.uint64(salt) + np.arange(1, 2 * DRAWS + 1, dtype=np.uint64) * _GOLDEN) % np.uint64(max(n, 1))
    ends = np.sort(words.astype(np.int64).reshape(-1, 2), axis=1)
    ends = ends[(ends[:, 0] != ends[:, 1]) & ~barred[ends[:, 0], ends[:, 1]]]
    _, first = np.unique(ends, axis=0, return_index=True)
    ends = ends[np.sort(first)]
    same = linked[ends[:, 0], ends[:, 1]]
    count = min(PER_CLASS, int(same.sum()), int((~same).sum()))
    picks = np.sort(np.concatenate([np.flatnonzero(same)[:count], np.flatnonzero(~same)[:count]]))
    return ends[picks].astype(np.int32), same[picks].astype(np.uint8)
