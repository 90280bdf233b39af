"""The collated storage of a dataset (every graph's tensors one after
the other, and the slices that delimit them, as PyTorch Geometric's
InMemoryDataset holds them), and what is read out of it: one graph as a
Data that owns its tensors, or a whole batch as the Batch PyTorch
Geometric's collation of those graphs gives, gathered in a few array
operations."""

import copy
from collections.abc import Sequence
from typing import Any

import numpy as np

from korvale_data.layout import EDGE_FIELDS
from korvale_data.pyg import Batch, Data, InMemoryDataset, torch

# Per-graph figures: shard array -> attribute of the Data (a Python number
# per graph, a tensor over a batch). The graph's index is "graph_id": PyTorch
# Geometric shifts attributes named "*index*" by the node count in a batch.
GRAPH_ATTRIBUTES = {"graph_index": "graph_id", "rigid": "rigid", "globally_rigid": "globally_rigid", "rank": "rank",
                    "max_rank": "max_rank", "largest_component": "largest_component", "parameter": "parameter"}


def collated_storage(shards: Sequence[dict[str, Any]]) -> tuple[Any, dict[str, Any]]:
    """The InMemoryDataset storage of stacked shards: one Data holding every
    graph's tensors one after the other (edge_index local to each graph),
    and the slices that delimit them. Filled shard by shard into tensors
    allocated once. A graph's edge_index holds every bar in both directions,
    bar e at columns 2e (i -> j) and 2e + 1 (j -> i); its labels repeat to
    match."""
    nodes = sum(len(s["coords"]) for s in shards)
    bars = sum(len(s["edges"]) for s in shards)
    edge_names = [name for name in EDGE_FIELDS if all(name in s for s in shards)]
    graph_names = [name for name in GRAPH_ATTRIBUTES if all(name in s for s in shards)]
    dim = shards[0]["coords"].shape[1]
    pos = torch.empty((nodes, dim), dtype=torch.float32)
    edge_index = torch.empty((2, 2 * bars), dtype=torch.int64)
    labels = {name: torch.empty(2 * bars, dtype=torch.int64) for name in edge_names}
    node_ptr, edge_ptr = [np.zeros(1, np.int64)], [np.zeros(1, np.int64)]
    n0 = e0 = 0
    for s in shards:
        n1, e1 = n0 + len(s["coords"]), e0 + len(s["edges"])
        pos.numpy()[n0:n1] = s["coords"]
        ends = edge_index.numpy()[:, 2 * e0 : 2 * e1]
        ends[:, 0::2] = s["edges"].T
        ends[:, 1::2] = s["edges"].T[::-1]
        for name in edge_names:
            out = labels[name].numpy()
            out[2 * e0 : 2 * e1 : 2] = s[name]
            out[2 * e0 + 1 : 2 * e1 : 2] = s[name]
        node_ptr.append(s["node_ptr"][1:] + n0)
        edge_ptr.append(s["edge_ptr"][1:] + e0)
        n0, e0 = n1, e1
    data = Data(pos=pos, edge_index=edge_index, **labels)
    per_node = torch.from_numpy(np.concatenate(node_ptr))
    per_edge = torch.from_numpy(2 * np.concatenate(edge_ptr))
    per_graph = torch.arange(len(per_node), dtype=torch.int64)
    slices = {"pos": per_node, "edge_index": per_edge} | {name: per_edge for name in edge_names}
    if all("query_ptr" in s for s in shards):
        # Node pairs asked about (the rigid-cluster benchmark), in PyTorch
        # Geometric's naming for pairs to classify: a batch shifts
        # edge_label_index by the node counts like edge_index.
        data.edge_label_index = torch.from_numpy(np.concatenate([s["queries"] for s in shards]).T.astype(np.int64))
        data.same_cluster = torch.from_numpy(np.concatenate([s["same_cluster"] for s in shards]).astype(np.int64))
        starts = np.cumsum([0] + [len(s["queries"]) for s in shards[:-1]])
        per_query = torch.from_numpy(np.concatenate([[0]] + [s["query_ptr"][1:] + a for s, a in zip(shards, starts)]))
        slices |= {"edge_label_index": per_query, "same_cluster": per_query}
    for name in graph_names:
        values = np.concatenate([s[name] for s in shards])
        data[GRAPH_ATTRIBUTES[name]] = torch.from_numpy(values.astype(np.float32 if name == "parameter" else np.int64))
        slices[GRAPH_ATTRIBUTES[name]] = per_graph
    return data, slices


class GraphView:
    """Graphs and batches of a collated storage.

    A graph is a Data that owns its tensors: every attribute's rows (or
    columns, along its concatenation dimension) copied out of the storage,
    so that a graph pickles as itself, not as the storage it came from.
    The per-graph figures come back as Python numbers (which PyTorch
    Geometric batches into tensors more cheaply than one-element tensors);
    num_nodes is given, so that batching does not infer it graph by graph.

    A batch is what Batch.from_data_list of those graphs gives, built
    without them: each attribute gathered for all the graphs at once, the
    attributes PyTorch Geometric increments (Data.__inc__ gives the node
    count: edge_index) shifted by the nodes before each graph, and the
    slices and increments that let the Batch give its graphs back."""

    def __init__(self, data: Any, slices: dict[str, Any]):
        self.empty = Data()
        self.count = len(slices["pos"]) - 1 if slices else 0
        # Copies of the offsets, the storage's tensors themselves: pickling
        # a tensor for another process moves its memory into shared memory
        # and frees where it was, so NumPy views of it are taken anew when
        # it has moved (sources()).
        self.node_ptr = slices["pos"].numpy().copy() if slices else np.zeros(1, np.int64)
        self.nodes = self.node_ptr.tolist()
        figures = set(GRAPH_ATTRIBUTES.values())
        offsets: dict[int, tuple[list[int], Any]] = {}  # one pair per distinct slice tensor
        # (key, concatenation dim, offsets as a list and as an array,
        # whether a batch shifts it by the node counts), and its tensor
        self.sliced: list[tuple[str, int, list[int], Any, bool]] = []
        self.tensors: list[Any] = []
        self.figures: dict[str, list[Any]] = {}
        self.batchable = bool(slices)
        for key in slices:
            if key == "num_nodes":
                continue
            if key in figures:
                self.figures[key] = data[key].tolist()
                continue
            if id(slices[key]) not in offsets:
                offsets[id(slices[key])] = (slices[key].tolist(), slices[key].numpy().copy())
            tensor = data[key]
            dim = data.__cat_dim__(key, tensor) % max(tensor.dim(), 1)
            source = as_array(tensor)
            shifted = shifted_by_nodes(key, tensor)
            # A shift is added as int64, as PyTorch Geometric adds it: exact
            # here without promotion only on int64 attributes.
            self.batchable &= isinstance(source, np.ndarray) and (
                shifted is False or (shifted is True and source.dtype == np.int64))
            self.sliced.append((key, dim, *offsets[id(slices[key])], bool(shifted)))
            self.tensors.append(tensor)
        self.pointers: list[int] = []
        self.arrays: list[Any] = []

    def sources(self) -> list[Any]:
        """Each sliced tensor's NumPy view (or the tensor, for a type NumPy
        lacks), taken anew when its memory has moved."""
        pointers = [tensor.data_ptr() for tensor in self.tensors]
        if pointers != self.pointers:
            self.arrays, self.pointers = [as_array(tensor) for tensor in self.tensors], pointers
        return self.arrays

    def __call__(self, g: int) -> Any:
        values: dict[str, Any] = {"num_nodes": self.nodes[g + 1] - self.nodes[g]}
        for (key, dim, cut, _, _), source in zip(self.sliced, self.sources()):
            a, b = cut[g], cut[g + 1]
            if dim == 0 and isinstance(source, np.ndarray):
                values[key] = torch.from_numpy(source[a:b].copy())
            elif isinstance(source, np.ndarray):
                values[key] = torch.from_numpy(source[:, a:b].copy())
            else:
                values[key] = source.narrow(dim, a, b - a).clone()
        for key, column in self.figures.items():
            values[key] = column[g]
        graph = copy.copy(self.empty)
        fill(graph, values)
        return graph

    def batch(self, ids: Sequence[int]) -> Any:
        """Batch.from_data_list([self(g) for g in ids]), gathered directly
        (self.batchable: every attribute a NumPy type that is either shifted
        by the node counts or not at all)."""
        picks = np.asarray(ids, dtype=np.int64)
        counts = self.node_ptr[picks + 1] - self.node_ptr[picks]
        before = starts_of(counts)
        values: dict[str, Any] = {"num_nodes": int(before[-1])}
        slice_dict, inc_dict = {}, {}
        for (key, dim, _, cut, shifted), source in zip(self.sliced, self.sources()):
            first, sizes = cut[picks], cut[picks + 1] - cut[picks]
            columns = np.repeat(first - starts_of(sizes)[:-1], sizes) + np.arange(sizes.sum())
            part = source[columns] if dim == 0 else source[:, columns]
            if shifted:
                part += np.repeat(before[:-1], sizes).reshape((-1,) + (1,) * (part.ndim - 1) if dim == 0 else -1)
            values[key] = torch.from_numpy(part)
            slice_dict[key] = torch.from_numpy(starts_of(sizes))
            inc_dict[key] = torch.from_numpy(before[:-1].copy()) if shifted else torch.zeros(len(picks), dtype=torch.int64)
        for key, column in self.figures.items():
            values[key] = torch.tensor([column[g] for g in ids])
            slice_dict[key] = torch.arange(len(picks) + 1)
            inc_dict[key] = torch.zeros(len(picks), dtype=torch.int64)
        values["batch"] = torch.from_numpy(np.repeat(np.arange(len(picks)), counts))
        values["ptr"] = torch.from_numpy(before)
        batch = Batch(_base_cls=Data)
        fill(batch, values)
        # What Batch.from_data_list records for get_example, to_data_list
        # and num_graphs.
        batch.stores[0]._num_nodes = counts.tolist()
        batch._num_graphs, batch._slice_dict, batch._inc_dict = len(picks), slice_dict, inc_dict
        return batch


def starts_of(sizes: Any) -> Any:
    """[0, s0, s0 + s1, ...]: where each of the parts of these sizes starts
    in their concatenation, and its total."""
    starts = np.zeros(len(sizes) + 1, dtype=np.int64)
    np.cumsum(sizes, out=starts[1:])
    return starts


def shifted_by_nodes(key: str, tensor: Any) -> bool | None:
    """Whether a batch shifts this attribute by the node counts of the
    graphs before it, by Data.__inc__ asked about graphs of one and of two
    nodes; None when the shift is something else (a "*batch*" attribute's
    is its largest value)."""
    one, two = (Data(num_nodes=n).__inc__(key, tensor) for n in (1, 2))
    if (one, two) == (0, 0):
        return False
    return True if (one, two) == (1, 2) else None


def fill(graph: Any, values: dict[str, Any]) -> None:
    """Sets the graph's attributes straight into its store's mapping:
    setting them one by one clears the store's caches each time and costs
    more than the copying. A PyTorch Geometric without that private mapping
    gets the public route."""
    store = graph.stores[0]
    if isinstance(getattr(store, "_mapping", None), dict):
        store._mapping.update(values)
    else:
        for key, value in values.items():
            graph[key] = value


def as_array(tensor: Any) -> Any:
    """The NumPy view of a tensor sliced along dimension 0 or 1, or the
    tensor itself when NumPy lacks its type or it has more dimensions."""
    try:
        array = tensor.numpy()
    except (TypeError, RuntimeError):
        return tensor
    return array if array.ndim <= 2 else tensor


def prepared(shards: Sequence[dict[str, Any]], pre_transform: Any, pre_filter: Any) -> tuple[Any, dict[str, Any]]:
    """The storage with pre_filter and pre_transform applied: on the whole
    storage at once where the transform can (NodeDegree), else graph by
    graph, as PyTorch Geometric applies them when it processes a dataset."""
    data, slices = collated_storage(shards)
    if pre_filter is None and (pre_transform is None or hasattr(pre_transform, "collated")):
        if pre_transform is not None:
            pre_transform.collated(data, slices)
        return data, slices
    view = GraphView(data, slices)
    graphs = [view(g) for g in range(view.count)]
    if pre_filter is not None:
        graphs = [g for g in graphs if pre_filter(g)]
    if pre_transform is not None:
        graphs = [pre_transform(g) for g in graphs]
    if not graphs:
        return Data(), {}
    # Collated by PyTorch Geometric's own rule, so the slices hold whatever
    # the transform added. One graph is collated twice, because PyTorch
    # Geometric gives no slices for one, and the second copy is left out.
    data, slices = InMemoryDataset.collate(graphs if len(graphs) > 1 else graphs * 2)
    if len(graphs) == 1:
        slices = {key: value[:2] for key, value in slices.items()}
    return data, slices
