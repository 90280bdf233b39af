"""Rigidity of the graphs you give: the (k, l) pebble game with rigid
clusters and overconstrained edges, percolation curves in one pass, exact
generic rank, rigid clusters and percolation in any dimension, global
rigidity, numeric labels of a given framework, and seeded random graph
models and lattices whose bits are the same on every platform.

Edges are an integer array-like of shape (m, 2) (any integer dtype, m may be
0, read-only arrays welcome) of node ids in 0..n-1; loops are not allowed.
Every row is a bar: parallel rows are parallel bars, and so are a row and
its reverse, so a list of every edge in both directions (PyTorch
Geometric's edge_index.T) doubles every bar; a UserWarning says so
(korvale_data.torch.RigidityLabels and korvale_data.networkx.label_graph
label such graphs per entry). Edges are copied before the interpreter lock is
released; every computation then runs without it and stops on Ctrl-C. A call
that cannot fit in the memory available raises MemoryError at once, saying
what it needed.

Flags (clusters, periodic) take True or False: NumPy booleans and the
integers 0 and 1 count as those; anything else (a string such as "False",
an array) is refused with a TypeError naming the flag."""

import warnings
from importlib import metadata as _metadata
from typing import Any, Literal, NotRequired, TypedDict, TypeVar, overload

import numpy as np
import numpy.typing as npt

import _korvale_graphs as _native
from korvale_graphs._arguments import _array, _count, _edges, _flag, _real, _threads
from korvale_graphs.datasets import DATASET_MODELS, model_batch, model_batch_bytes

InternalError = _native.InternalError

try:
    __version__ = _metadata.version("korvale")
except _metadata.PackageNotFoundError:  # running from a source tree
    __version__ = "unknown"

__all__ = [
    "InternalError",
    "pebble_game",
    "percolation",
    "generic_rank",
    "generic_percolation",
    "global_rigidity",
    "label_edges",
    "erdos_renyi",
    "random_regular",
    "random_geometric",
    "triangular_lattice",
    "fcc_lattice",
    "bcc_lattice",
    "henneberg",
    "graph_key",
    "graph_keys",
    "DATASET_MODELS",
    "model_batch",
    "model_batch_bytes",
    "available_memory",
    "available_cores",
]



class PebbleResult(TypedDict):
    labels: npt.NDArray[np.uint8]
    rank: int
    max_rank: int
    is_rigid: bool
    components: npt.NDArray[np.int64]
    n_components: int
    largest_component: int
    overconstrained: npt.NDArray[np.uint8]


class PercolationResult(TypedDict):
    labels: npt.NDArray[np.uint8]
    rank: npt.NDArray[np.int64]
    largest_component: npt.NDArray[np.int64]


class GenericRankResult(TypedDict):
    labels: npt.NDArray[np.uint8]
    rank: int
    max_rank: int
    is_rigid: bool
    error_bound: float


class GenericClustersResult(GenericRankResult):
    overconstrained: npt.NDArray[np.uint8]
    cluster_ptr: npt.NDArray[np.int64]
    cluster_nodes: npt.NDArray[np.int64]
    edge_cluster: npt.NDArray[np.int64]
    n_clusters: int
    largest_cluster: int


class GenericPercolationResult(TypedDict):
    labels: npt.NDArray[np.uint8]
    rank: npt.NDArray[np.int64]
    largest_cluster: npt.NDArray[np.int64]
    error_bound: float
    jump: NotRequired[npt.NDArray[np.int64] | None]


class GlobalRigidityResult(TypedDict):
    is_globally_rigid: bool
    is_rigid: bool
    is_redundantly_rigid: bool
    stress_dimension: int
    stress_rank: int | None
    error_bound: float


class GraphKeyResult(TypedDict):
    key: str
    exact: bool
    order: npt.NDArray[np.int64] | None


class GraphKeysResult(TypedDict):
    keys: npt.NDArray[np.uint64]
    exact: npt.NDArray[np.uint8]


class EdgeLabels(TypedDict):
    labels: npt.NDArray[np.uint8]
    rank: int
    max_rank: int
    is_rigid: bool


_Result = TypeVar("_Result")


def _warned(result: _Result, edges: np.ndarray) -> _Result:
    """result, after a warning when edges list every edge in both
    directions. Checked once the call has copied the edges: the check's
    NumPy passes release the interpreter lock, which must not happen between
    a call's arguments and its copy of them."""
    if _both_directions(edges):
        warnings.warn(
            "edges list every edge in both directions (PyTorch Geometric's edge_index layout), and each row counts "
            "as an edge, so every bar is doubled and overconstrained; pass one direction (edge_index[:, "
            "edge_index[0] < edge_index[1]].T), or use korvale_data.torch.RigidityLabels",
            stacklevel=3,
        )
    return result


def _both_directions(edges: np.ndarray) -> bool:
    """Whether the rows are symmetric: (u, v) as often as (v, u) for every
    pair. Checked in O(m) by comparing the sum of a 64-bit hash over the rows
    with the sum over the reversed rows (equal when symmetric; unequal
    otherwise but with probability about 2**-64); only a warning hangs on it."""
    if len(edges) < 2 or len(edges) % 2:
        return False
    if np.count_nonzero(edges[:, 0] < edges[:, 1]) * 2 != len(edges):
        return False
    u, v = edges[:, 0].astype(np.uint64), edges[:, 1].astype(np.uint64)

    def mixed(a: np.ndarray, b: np.ndarray) -> int:
        x = a * np.uint64(0x9E3779B97F4A7C15) + b
        x ^= x >> np.uint64(30)
        x *= np.uint64(0xBF58476D1CE4E5B9)
        x ^= x >> np.uint64(27)
        x *= np.uint64(0x94D049BB133111EB)
        x ^= x >> np.uint64(31)
        return int(x.sum(dtype=np.uint64))

    with np.errstate(over="ignore"):
        return mixed(u, v) == mixed(v, u)


def pebble_game(n: int, edges: Any, k: int = 2, l: int = 3) -> PebbleResult:  # noqa: E741
    """The (k, l) pebble game (1 <= k, 0 <= l < 2k) over the edges in order.

    "labels" (uint8, 1 independent), "rank", "max_rank" = max(0, k n - l),
    "is_rigid", "components" (int64 per edge: the id of the (k, l)-component
    holding it, numbered by first appearance; -1 when no tight subgraph holds
    it), "n_components", "largest_component" (nodes), "overconstrained"
    (uint8: 1 when the edge lies in a circuit). (2, 3) is rigidity in the
    plane and its components are the rigid clusters."""
    n = _count(n, "n", most=2**32 - 1)
    k = _count(k, "k", least=1, most=2**20)
    l = _count(l, "l", most=2**21)  # noqa: E741
    edge_array = _edges(edges)
    return _warned(_native.pebble_game(n, edge_array, k, l), edge_array)  # type: ignore[return-value]


def percolation(n: int, edges: Any, k: int = 2, l: int = 3) -> PercolationResult:  # noqa: E741
    """The same game edge by edge: "labels", and after each edge the "rank"
    and the node count of the "largest_component" (int64 arrays). One pass
    over a random edge order gives the whole percolation curve."""
    n = _count(n, "n", most=2**32 - 1)
    k = _count(k, "k", least=1, most=2**20)
    l = _count(l, "l", most=2**21)  # noqa: E741
    edge_array = _edges(edges)
    return _warned(_native.percolation(n, edge_array, k, l), edge_array)  # type: ignore[return-value]


@overload
def generic_rank(
    n: int, edges: Any, d: int, seed: int = 0, clusters: Literal[False] = False, *, threads: int | None = None
) -> GenericRankResult: ...
@overload
def generic_rank(
    n: int, edges: Any, d: int, seed: int = 0, *, clusters: Literal[True], threads: int | None = None
) -> GenericClustersResult: ...
@overload
def generic_rank(
    n: int, edges: Any, d: int, seed: int, clusters: Literal[True], *, threads: int | None = None
) -> GenericClustersResult: ...
@overload
def generic_rank(
    n: int, edges: Any, d: int, seed: int = 0, clusters: bool = False, *, threads: int | None = None
) -> GenericRankResult: ...
def generic_rank(
    n: int, edges: Any, d: int, seed: int = 0, clusters: bool = False, *, threads: int | None = None
) -> GenericRankResult:
    """Exact generic rigidity in d >= 1 dimensions: the rigidity matrix at
    random integer coordinates modulo the prime 2**61 - 1 (drawn from seed),
    each edge's row tested exactly against the rows accepted before it.

    "labels" (uint8, 1 independent), "rank", "max_rank" (n d - d(d+1)/2 for
    n >= d, n(n-1)/2 otherwise), "is_rigid", and "error_bound": a proven
    bound on the probability that any answer differs from the generic one
    modulo that prime, min(m, max_rank) / (2**61 - 1) for the rank
    (docs/graphs_generic_rank.md relates it to the reals).

    clusters=True adds, from a random stress and a random motion of the same
    elimination: "overconstrained" (uint8: 1 when the edge lies in a
    circuit), the rigid clusters (every maximal node set, of two nodes or
    more, whose pairwise distances the bars fix) as "cluster_ptr" and
    "cluster_nodes" (cluster c holds
    cluster_nodes[cluster_ptr[c]:cluster_ptr[c + 1]], ascending; numbered by
    their first bar, clusters holding no bar last by their nodes),
    "edge_cluster" (int64 per edge: the lowest-numbered
    cluster holding both ends), "n_clusters" and "largest_cluster" (nodes);
    the bound then covers these too.

    threads: how many threads may share the elimination of graphs that go
    front by front (None: the cores this process may use, from its
    affinity and cgroup CPU quota); the answers are the same for any."""
    n = _count(n, "n", most=2**32 - 1)
    d = _count(d, "d", least=1, most=2**32 - 1)
    edge_array = _edges(edges)
    result = _native.generic_rank(
        n, edge_array, d, _count(seed, "seed"), _flag(clusters, "clusters"), _threads(threads)
    )
    return _warned(result, edge_array)  # type: ignore[return-value]


def generic_percolation(
    n: int, edges: Any, d: int, seed: int = 0, checkpoints: Any = None, *, threads: int | None = None,
    jump: bool = False,
) -> GenericPercolationResult:
    """generic_rank edge by edge: "labels", the "rank" after every edge
    (int64), and the node count of the "largest_cluster" after every edge,
    or, given checkpoints (integer array-like of prefix lengths 0..m, any
    order), after the first c edges for each c, in the order given. Each
    cluster count takes one pass over the basis and one cluster search (in
    space, pairs of nodes outside the giant cluster included): give
    checkpoints for large graphs. "error_bound" as generic_rank's. threads
    as generic_rank's; the checkpoints' searches are shared too.

    jump=True adds "jump": the largest step of the largest cluster between
    consecutive checkpoints narrowed to one edge by bisection (a search per
    halving, each prefix's motion drawn after the checkpoints'), as int64
    [b, largest after b - 1 edges, largest after b edges], b the prefix
    whose last edge takes the largest cluster half-way up the step or
    beyond; None when the largest cluster never grows."""
    n = _count(n, "n", most=2**32 - 1)
    d = _count(d, "d", least=1, most=2**32 - 1)
    edge_array = _edges(edges)
    at = None
    if checkpoints is not None:
        # Checked here in O(1); the values are read, and each refused unless
        # within 0..m, after the call's memory check has counted them.
        at = _array(checkpoints, "checkpoints", "(k,)")
        if at.ndim != 1:
            raise ValueError(f"checkpoints must have shape (k,), got {at.shape}")
        if at.size and at.dtype.kind not in "iu":
            raise TypeError(f"checkpoints must hold integers, not {at.dtype}")
        if at.dtype.kind not in "iu" or not at.dtype.isnative:
            at = at.astype(np.int64)  # empty, or of the other byte order
    result = _native.generic_percolation(n, edge_array, d, _count(seed, "seed"), at, _threads(threads), _flag(jump, "jump"))
    return _warned(result, edge_array)  # type: ignore[return-value]


def global_rigidity(
    n: int, edges: Any, d: int, seed: int = 0, *, method: str = "auto", threads: int | None = None
) -> GlobalRigidityResult:
    """Exact generic global rigidity in d >= 1 dimensions: whether the bar
    lengths of a generic framework determine it up to congruence.

    method="stress" (any d): at generic_rank's random point modulo
    2**61 - 1 (same seed, same rank), a random equilibrium stress (a random
    combination of the fundamental circuits of the dependent edges) and the
    exact rank of its stress matrix: for n >= d + 2 nodes the graph is
    globally rigid exactly when that rank is n - d - 1 (Connelly; Gortler,
    Healy and Thurston); up to d + 1 nodes, exactly when it is complete.
    method="combinatorial" (d <= 2): 2-connectivity on a line; in the plane,
    3-connectivity and redundant rigidity (Jackson and Jordán), exact and
    far faster. "auto" takes the latter wherever it exists.

    "is_globally_rigid", "is_rigid", "is_redundantly_rigid" (rigid, and
    rigid without any one edge), the "stress_dimension" (m - rank), the
    "stress_rank" (None when no stress was drawn), and "error_bound", a
    proven bound on the probability that any of these answers is wrong (0.0
    for the characterizations; docs/graphs_global_rigidity.md). threads as
    generic_rank's (the stress route's elimination)."""
    n = _count(n, "n", most=2**32 - 1)
    d = _count(d, "d", least=1, most=2**32 - 1)
    if not isinstance(method, str):
        raise TypeError(f"method must be 'auto', 'stress' or 'combinatorial', not {type(method).__name__}")
    if method not in ("auto", "stress", "combinatorial"):
        raise ValueError(f"method must be 'auto', 'stress' or 'combinatorial', got {method!r}")
    edge_array = _edges(edges)
    result = _native.global_rigidity(n, edge_array, d, _count(seed, "seed"), method, _threads(threads))
    return _warned(result, edge_array)  # type: ignore[return-value]


def label_edges(coords: Any, edges: Any, tol: float | None = 1e-9) -> EdgeLabels:
    """Numeric incremental-rank labels of the framework coords (n x d, d >=
    1) over the edges in their order, by the rank tracker of
    korvale.simulate and its tolerance rule (|x| > tol counts as non-zero;
    None means 1e-9). "labels", "rank", "max_rank", "is_rigid"."""
    array = _array(coords, "coords", "(n, d)")
    if array.ndim != 2:
        raise ValueError(f"coords must have shape (n, d), got {array.shape}")
    if array.dtype.kind not in "fiu":
        raise TypeError(f"coords must hold real numbers, not {array.dtype}")
    if array.shape[1] < 1:
        raise ValueError("coords must have at least one column")
    if array.shape[0] > 2**32 - 1:
        raise ValueError(f"coords has {array.shape[0]} rows, at most 2**32 - 1 are supported")
    tolerance = 1e-9 if tol is None else _real(tol, "tol")
    edge_array = _edges(edges)
    result = _native.label_edges(np.ascontiguousarray(array, dtype=np.float64), edge_array, tolerance)
    return _warned(result, edge_array)  # type: ignore[return-value]


def erdos_renyi(n: int, mean_degree: float, seed: int) -> npt.NDArray[np.int64]:
    """Edges of G(n, p), p = mean_degree / (n - 1), in random order."""
    return _native.erdos_renyi(_count(n, "n", most=2**32 - 1), _real(mean_degree, "mean_degree"), _count(seed, "seed"))


def random_regular(n: int, degree: int, seed: int) -> npt.NDArray[np.int64]:
    """Edges of a simple random degree-regular graph, in random order."""
    return _native.random_regular(_count(n, "n", most=2**32 - 1), _count(degree, "degree"), _count(seed, "seed"))


def random_geometric(n: int, radius: float, d: int, seed: int, periodic: bool = False) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64]]:
    """(coords, edges): n points uniform in the unit square (d=2) or cube
    (d=3), an edge for every pair within radius (minimum image when
    periodic)."""
    return _native.random_geometric(
        _count(n, "n", most=2**32 - 1), _real(radius, "radius"), _count(d, "d"), _count(seed, "seed"), _flag(periodic, "periodic")
    )


def triangular_lattice(L: int, p: float = 1.0, seed: int = 0, periodic: bool = True) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64]]:  # noqa: N803
    """(coords, edges) of the L x L triangular lattice, each bond kept with
    probability p."""
    return _native.triangular_lattice(_count(L, "L"), _real(p, "p"), _count(seed, "seed"), _flag(periodic, "periodic"))


def fcc_lattice(L: int, p: float = 1.0, seed: int = 0, periodic: bool = True) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64]]:  # noqa: N803
    """(coords, edges) of the face-centred cubic lattice of L x L x L cells
    (4 L**3 nodes; site b of cell (x, y, z) is node 4 ((z L + y) L + x) + b),
    each of its 12-neighbour bonds kept with probability p, in random order."""
    return _native.fcc_lattice(_count(L, "L"), _real(p, "p"), _count(seed, "seed"), _flag(periodic, "periodic"))


def bcc_lattice(L: int, p: float = 1.0, seed: int = 0, periodic: bool = True) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64]]:  # noqa: N803
    """(coords, edges) of the body-centred cubic lattice of L x L x L cells
    (2 L**3 nodes; site b of cell (x, y, z) is node 2 ((z L + y) L + x) + b),
    each of its 8-neighbour bonds kept with probability p, in random order."""
    return _native.bcc_lattice(_count(L, "L"), _real(p, "p"), _count(seed, "seed"), _flag(periodic, "periodic"))


def henneberg(n: int, d: int, seed: int, extra: int = 0) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64]]:
    """(coords, edges): a minimally rigid graph in d = 2 or 3 built by random
    Henneberg 0- and 1-extensions, plus `extra` random new edges."""
    return _native.henneberg(_count(n, "n", most=2**32 - 1), _count(d, "d"), _count(seed, "seed"), _count(extra, "extra"))


def available_memory() -> int | None:
    """The bytes this process may still allocate: the kernel's available
    memory, or less where a memory cgroup of the process allows less; None
    where neither can be read. What every call checks its need against."""
    return _native.available_memory()  # type: ignore[no-any-return]


def available_cores() -> int:
    """The cores this process may run on (its CPU affinity and cgroup CPU
    quota): the default thread count of generic_rank, generic_percolation
    and global_rigidity."""
    return _native.available_cores()  # type: ignore[no-any-return]


# Nodes of the canonical form's search tree allowed before a graph is keyed
# by its invariant instead (see graph_key).
SEARCH_BUDGET = 4096


def graph_key(n: int, edges: Any, budget: int = SEARCH_BUDGET) -> GraphKeyResult:
    """An isomorphism-invariant key of the simple graph on n nodes with these
    edges (parallel edges and a row's reverse count once): "key" (32 hex
    digits), "exact", and "order" (int64: node v's position in the
    canonical form, isolated nodes last; None without one).

    With exact, the key hashes the graph's canonical form: the least sorted
    edge list over the leaves of an individualisation-refinement search
    (colour refinement, one node of the first smallest cell singled out at
    a time, twins tried once), so two graphs get the same key exactly when
    they are isomorphic, up to a collision of the 128-bit hash. The search
    visits at most `budget` nodes of its tree (fewer for graphs of more
    than 2**26 / budget nodes, whose stack of colourings would pass
    256 MB); a graph that needs more (a periodic lattice, a large strongly
    regular graph) is keyed by an invariant instead (its equitable
    partition and those reached by singling out each node of the first
    smallest cell; exact False): isomorphic graphs still share the key, but
    some non-isomorphic ones may too. Whether a graph is searched to the
    end depends on the graph alone, never on its node names."""
    n = _count(n, "n", most=2**32 - 1)
    result = _native.graph_key(n, _edges(edges), _count(budget, "budget", least=1))
    return {"key": f"{result['high']:016x}{result['low']:016x}", "exact": bool(result["exact"]),
            "order": result["order"]}


def graph_keys(node_ptr: Any, edge_ptr: Any, edges: Any, budget: int = SEARCH_BUDGET) -> GraphKeysResult:
    """graph_key of many graphs stacked as the dataset shards stack them:
    graph g holds nodes node_ptr[g]..node_ptr[g+1]-1 and edges
    edge_ptr[g]..edge_ptr[g+1]-1 of `edges` (m, 2), with node ids local to
    the graph. "keys" (uint64, (graphs, 2): each key's high and low word)
    and "exact" (uint8)."""
    def offsets(value: Any, name: str) -> np.ndarray:
        array = np.ascontiguousarray(value, dtype=np.int64)
        if array.ndim != 1:
            raise ValueError(f"{name} must be one-dimensional")
        return array
    pairs = np.ascontiguousarray(np.asarray(edges, dtype=np.int64).reshape(-1, 2))
    result = _native.graph_keys(offsets(node_ptr, "node_ptr"), offsets(edge_ptr, "edge_ptr"), pairs,
                                _count(budget, "budget", least=1))
    return result  # type: ignore[return-value]
