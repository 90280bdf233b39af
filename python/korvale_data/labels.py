"""Rigidity labels for the graphs users already have: an edge list in any
layout (one direction, both, repeats) reduced to its bars, labelled by
korvale_graphs, and the labels mapped back to every entry of the list. The
PyTorch Geometric transform (korvale_data.torch.RigidityLabels) and the
NetworkX helper (korvale_data.networkx) stand on it."""

from typing import Any

import numpy as np
import numpy.typing as npt

import korvale_graphs as kg

# Labels per entry of the edge list, and per graph.
EDGE_LABELS = ("overconstrained", "component", "independent", "numeric")
GRAPH_LABELS = ("rigid", "rank", "max_rank")
DEFAULT_FIELDS = ("overconstrained", "component", "rigid")


def bars_of(n: int, pairs: npt.ArrayLike) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64]]:
    """(bars, bar_of): every distinct node pair of the list once, in the
    order of its first entry, as (smaller, larger) ids, and for each entry
    the bar it is. An entry and its reverse are one bar, so both directions
    of an edge, or an edge listed twice, never count twice."""
    pairs = np.asarray(pairs, dtype=np.int64).reshape(-1, 2)
    if len(pairs) and (pairs.min() < 0 or pairs.max() >= n):
        raise ValueError(f"edges must hold node ids in 0..{n - 1}")
    loops = np.flatnonzero(pairs[:, 0] == pairs[:, 1])
    if len(loops):
        raise ValueError(f"edge {loops[0]} = ({pairs[loops[0], 0]}, {pairs[loops[0], 1]}) is a loop, which is no bar")
    ends = np.sort(pairs, axis=1)
    _, first, inverse = np.unique(ends, axis=0, return_index=True, return_inverse=True)
    order = np.argsort(first, kind="stable")  # bars in the order the list first gives them
    rank = np.empty_like(order)
    rank[order] = np.arange(len(order))
    return ends[first[order]], rank[inverse.reshape(-1)]


def check_fields(fields: Any) -> tuple[str, ...]:
    chosen = (fields,) if isinstance(fields, str) else tuple(fields)
    unknown = [f for f in chosen if f not in EDGE_LABELS + GRAPH_LABELS]
    if unknown or not chosen:
        raise ValueError(f"fields must name labels among {', '.join(EDGE_LABELS + GRAPH_LABELS)}, got {fields!r}")
    return chosen


def rigidity_labels(n: int, pairs: npt.ArrayLike, d: int = 2, fields: Any = DEFAULT_FIELDS, pos: Any = None,
                    seed: int = 0) -> dict[str, Any]:
    """The chosen labels of the graph of n nodes whose edges are `pairs`
    ((m, 2), any layout; see bars_of): per entry of the list
    "overconstrained" (1 when its bar lies in a circuit), "component" (the
    rigid cluster holding its bar, numbered by first bar, as the pebble
    game's components and generic_rank's edge_cluster are), "independent" (its bar
    independent of the bars listed before it: depends on the order), and
    "numeric" (the same at the coordinates pos, tolerance 1e-9); per graph
    "rigid", "rank", "max_rank". In the plane the (2, 3) pebble game, in
    other dimensions the exact generic rank with clusters (seed as there):
    the same labels as the dataset tool's."""
    chosen = check_fields(fields)
    bars, bar_of = bars_of(n, pairs)
    game: dict[str, Any]
    if d == 2:
        game = dict(kg.pebble_game(n, bars))
        game["edge_cluster"] = game["components"]
    else:  # clusters only when asked for: they cost a motion and a search
        clusters = "component" in chosen or "overconstrained" in chosen
        game = dict(kg.generic_rank(n, bars, d, seed, clusters=clusters))
    result = {"independent": game["labels"], "rigid": game["is_rigid"], "rank": int(game["rank"]),
              "max_rank": int(game["max_rank"])}
    if "edge_cluster" in game:
        result |= {"overconstrained": game["overconstrained"], "component": game["edge_cluster"]}
    if "numeric" in chosen:
        if pos is None:
            raise ValueError("the numeric labels need the coordinates (pos)")
        coords = np.asarray(pos, dtype=np.float64)
        if coords.shape != (n, d):
            raise ValueError(f"pos must have shape ({n}, {d}), got {coords.shape}")
        result["numeric"] = kg.label_edges(coords, bars)["labels"]
    out: dict[str, Any] = {}
    for name in chosen:
        value = result[name]
        out[name] = np.asarray(value, dtype=np.int64)[bar_of] if name in EDGE_LABELS else value
    return out
