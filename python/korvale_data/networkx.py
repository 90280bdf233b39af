"""Rigidity labels on NetworkX graphs: any hashable node ids, Graph or
MultiGraph, directed or not (an edge and its reverse are one bar)."""

from typing import Any

import numpy as np

from korvale_data.labels import DEFAULT_FIELDS, EDGE_LABELS, check_fields, rigidity_labels


def label_graph(graph: Any, d: int = 2, fields: Any = DEFAULT_FIELDS, pos: str | None = None, seed: int = 0) -> Any:
    """Sets the chosen labels (korvale_data.labels.rigidity_labels) on
    graph in place and returns it: per-edge ones as edge attributes, per-graph
    ones in graph.graph. pos names the node attribute holding coordinates
    (d numbers), needed for "numeric"."""
    chosen = check_fields(fields)
    nodes = list(graph.nodes)
    number = {node: k for k, node in enumerate(nodes)}
    keyed = graph.is_multigraph()
    edges = list(graph.edges(keys=True) if keyed else graph.edges)
    pairs = np.array([(number[e[0]], number[e[1]]) for e in edges], dtype=np.int64).reshape(-1, 2)
    coords = None
    if pos is not None:
        coords = np.array([graph.nodes[node][pos] for node in nodes], dtype=np.float64).reshape(len(nodes), -1)
    labels = rigidity_labels(len(nodes), pairs, d, chosen, coords, seed)
    for name, value in labels.items():
        if name in EDGE_LABELS:
            for edge, label in zip(edges, value.tolist()):
                graph.edges[edge][name] = label
        else:
            graph.graph[name] = value
    return graph
