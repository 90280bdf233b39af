"""The arrays a dataset shard holds, and how they are stacked.

Stacked layout (every model since format version 3): "node_ptr" and
"edge_ptr" (int64, graphs + 1) delimit graph g's nodes node_ptr[g]:node_ptr[g+1]
of "coords" (float64, all nodes x dim) and its edges edge_ptr[g]:edge_ptr[g+1]
of "edges" (int32, all edges x 2, node ids local to the graph). Per edge
(uint8 unless noted): "independent" (in the stored edge order),
"overconstrained", "component" (int32, the rigid cluster within the graph;
in space the lowest-numbered cluster holding the edge), "numeric" (the
labels of the rank tracker at the stored coordinates). Per graph:
"graph_index", "rigid" and "globally_rigid" (uint8), "rank", "max_rank",
"largest_component" (int64, nodes), and "parameter" (float64, the drawn mean
degree, radius or bond probability). A benchmark set adds per graph "part"
and "graph_key", and for pair questions "query_ptr" (graphs + 1) delimiting
graph g's "queries" (node pairs) and their "same_cluster" labels.

Complete graphs of format version 1 keep their own arrays (COMPLETE_FIELDS):
coords (graphs, n, d), the candidate pairs every graph shares, and labels
(graphs, pairs)."""

from typing import Any

import numpy as np

# Per-graph and per-edge arrays of the stacked layout, beside graph_index,
# node_ptr, edge_ptr, coords (per node) and edges.
GRAPH_FIELDS = ("rigid", "globally_rigid", "rank", "max_rank", "largest_component", "parameter")
EDGE_FIELDS = ("independent", "overconstrained", "component", "numeric")
QUERY_FIELDS = ("query_ptr", "queries", "same_cluster")

# Offsets delimiting each graph's part of the per-node, per-edge and
# per-query arrays (graphs + 1 entries, from 0); the other arrays are per graph.
POINTERS = {"node_ptr": ("coords",), "edge_ptr": ("edges", *EDGE_FIELDS), "query_ptr": QUERY_FIELDS[1:]}

# What every shard of each layout holds: the stacked one (every model since
# format version 3, the graph models in version 2) has at least one of the
# per-edge labels too; the complete graphs of version 1 their own arrays.
STACKED_FIELDS = ("graph_index", "node_ptr", "edge_ptr", "coords", "edges", "rigid", "rank", "max_rank")
COMPLETE_FIELDS = ("graph_index", "coords", "edges", "labels", "final_rank", "max_rank", "is_rigid")

# The order of the arrays in a stacked shard's file.
FILE_ORDER = (
    "graph_index", "node_ptr", "edge_ptr", "coords", "edges", "independent", "overconstrained", "component",
    "numeric", "rigid", "globally_rigid", "rank", "max_rank", "largest_component", "parameter",
    "part", "graph_key", *QUERY_FIELDS,
)


def in_file_order(arrays: dict[str, Any]) -> list[str]:
    """The names of a stacked shard's arrays in file order."""
    return [name for name in FILE_ORDER if name in arrays]


def stacked_complete_graphs(graph_index, coords, pairs, numeric, rigid, rank, max_rank) -> dict[str, Any]:
    """Complete graphs in the stacked layout: coords (graphs, n, d), the
    candidate pairs shared by every graph (e, 2), numeric (graphs x e
    labels), and the per-graph rigid, rank and max_rank. A complete graph is
    globally rigid in every dimension."""
    count, n, _ = coords.shape
    pairs = np.asarray(pairs, dtype=np.int32)
    return {
        "graph_index": np.asarray(graph_index, dtype=np.int64),
        "node_ptr": np.arange(count + 1, dtype=np.int64) * n,
        "edge_ptr": np.arange(count + 1, dtype=np.int64) * len(pairs),
        "coords": coords.reshape(count * n, -1),
        "edges": np.tile(pairs, (count, 1)),
        "numeric": np.asarray(numeric, dtype=np.uint8).reshape(-1),
        "rigid": np.asarray(rigid, dtype=np.uint8),
        "globally_rigid": np.ones(count, dtype=np.uint8),
        "rank": np.asarray(rank, dtype=np.int64),
        "max_rank": np.asarray(max_rank, dtype=np.int64),
    }
