"""Two-body graphs: two dense Erdős–Rényi bodies joined by a few bars.

Whether such a graph is rigid (or globally rigid) turns on how many bars
join the bodies and where, which no node's degree shows: in Erdős–Rényi
graphs alone rigidity follows the least degree (a node of degree d or less
in dimension d leaves them flexible), so the graph-level benchmark tasks
mix these in.

Graph k of a part seeded with s is drawn from the SplitMix64 stream started
at s_k = mix(mix(s) ^ k) (korvale_data.streams): n uniform in the node
range, the first body of n // 2 nodes, the second of the rest; the bodies'
mean degree c uniform in the parameter range; each body
korvale_graphs.erdos_renyi(size, min(c, size - 1), next word) (the
second's ids after the first's); `joins` distinct bars from a uniform node of the first body to a
uniform node of the second; every bar then shuffled (Fisher-Yates). A word
reduced modulo a bound is uniform up to bound / 2^64. Coordinates: each
body's nodes uniform in a unit square or cube, the second shifted by 1.5
along x. The labels are those korvale-dataset gives any graph: in the plane
the (2, 3) pebble game, in space the exact generic rank with clusters; global
rigidity by korvale_graphs.global_rigidity (seed 0)."""

from typing import Any

import numpy as np
import numpy.typing as npt

import korvale_graphs as kg
from korvale_data.streams import graph_seeds, mix

_GOLDEN = 0x9E3779B97F4A7C15
_MASK = 2**64 - 1


class Stream:
    """The SplitMix64 stream started at a state."""

    def __init__(self, state: int):
        self.state = state

    def next(self) -> int:
        self.state = (self.state + _GOLDEN) & _MASK
        return int(mix(np.uint64(self.state)))

    def below(self, bound: int) -> int:
        return self.next() % bound

    def uniform(self) -> float:
        return (self.next() >> 11) * 2.0**-53


def glued_graph(stream: Stream, nodes: tuple[int, int], degrees: tuple[float, float], joins: int,
                dim: int) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64], float]:
    """(coords, edges, the bodies' mean degree) of one graph."""
    n = nodes[0] + stream.below(nodes[1] - nodes[0] + 1)
    first = n // 2
    c = degrees[0] + (degrees[1] - degrees[0]) * stream.uniform()
    sizes = (first, n - first)
    bodies = [kg.erdos_renyi(size, min(c, size - 1.0), stream.next()) for size in sizes]
    bodies[1] = bodies[1] + first
    bridges: list[tuple[int, int]] = []
    while len(bridges) < joins:
        bar = (stream.below(first), first + stream.below(n - first))
        if bar not in bridges:
            bridges.append(bar)
    edges = np.vstack([*bodies, np.array(bridges, dtype=np.int64).reshape(-1, 2)])
    for i in range(len(edges) - 1, 0, -1):
        j = stream.below(i + 1)
        edges[[i, j]] = edges[[j, i]]
    coords = np.array([[stream.uniform() for _ in range(dim)] for _ in range(n)])
    coords[first:, 0] += 1.5
    return coords, edges, c


def labelled(n: int, edges: npt.NDArray[np.int64], dim: int) -> dict[str, Any]:
    """The labels of a shard's graph, as the native batch gives them."""
    if dim == 2:
        game = kg.pebble_game(n, edges)
        labels = {"independent": game["labels"], "overconstrained": game["overconstrained"],
                  "component": game["components"], "rank": game["rank"], "max_rank": game["max_rank"],
                  "rigid": game["is_rigid"], "largest_component": game["largest_component"]}
    else:
        rank = kg.generic_rank(n, edges, dim, 0, clusters=True)
        labels = {"independent": rank["labels"], "overconstrained": rank["overconstrained"],
                  "component": rank["edge_cluster"], "rank": rank["rank"], "max_rank": rank["max_rank"],
                  "rigid": rank["is_rigid"], "largest_component": rank["largest_cluster"]}
    return labels | {"globally_rigid": kg.global_rigidity(n, edges, dim, 0)["is_globally_rigid"]}


# The arrays of a stacked shard, with the native batch's dtypes.
PER_EDGE = {"independent": np.uint8, "overconstrained": np.uint8, "component": np.int32}
PER_GRAPH = {"rigid": np.uint8, "globally_rigid": np.uint8, "rank": np.int64, "max_rank": np.int64,
             "largest_component": np.int64}


def glued_batch(nodes: tuple[int, int], degrees: tuple[float, float], joins: int, dim: int, seed: int, first: int,
                count: int) -> dict[str, Any]:
    """Graphs first .. first + count - 1 of a part, stacked and labelled."""
    graphs = []
    for state in graph_seeds(seed, np.arange(first, first + count, dtype=np.uint64)):
        coords, edges, c = glued_graph(Stream(int(state)), nodes, degrees, joins, dim)
        graphs.append((coords, edges, c, labelled(len(coords), edges, dim)))
    sizes = [len(g[0]) for g in graphs]
    bars = [len(g[1]) for g in graphs]
    out = {
        "node_ptr": np.concatenate([[0], np.cumsum(sizes)]).astype(np.int64),
        "edge_ptr": np.concatenate([[0], np.cumsum(bars)]).astype(np.int64),
        "coords": np.vstack([g[0] for g in graphs]),
        "edges": np.vstack([g[1] for g in graphs]).astype(np.int32),
        "parameter": np.array([g[2] for g in graphs], dtype=np.float64),
    }
    out |= {name: np.concatenate([np.asarray(g[3][name], dtype=kind) for g in graphs]) for name, kind in PER_EDGE.items()}
    out |= {name: np.array([g[3][name] for g in graphs], dtype=kind) for name, kind in PER_GRAPH.items()}
    return out
