"""PyTorch Geometric datasets over a korvale-dataset directory (any model,
any format version). Needs torch and torch_geometric; importing this module
does not, using its classes does.

    from korvale_data.torch import DataLoader, RigidityDataset
    train = RigidityDataset("data/er", split="train")
    loader = DataLoader(train, batch_size=128, shuffle=True)

RigidityDataset is an InMemoryDataset: the whole split in one collated
storage, built straight from the stacked shards. RigidityGraphs streams a
dataset larger than memory shard by shard. Both give the same Data per
graph; docs/training_data.md lists its fields and how splits are drawn.
DataLoader is PyTorch Geometric's, with RigidityDataset's batches gathered
whole from its storage (PyTorch Geometric's own DataLoader reads it too)."""

from abc import ABCMeta
from collections.abc import Callable, Iterator, Sequence
from typing import Any

import numpy as np

from korvale_data.collation import GraphView, prepared
from korvale_data.errors import DatasetError
from korvale_data.labels import DEFAULT_FIELDS, check_fields, rigidity_labels
from korvale_data.loader import check_file, read_stacked, shard_files
from korvale_data.pyg import Batch, Data, InMemory, Iterable, Loader, MapDataset, Transform, require_torch, torch
from korvale_data.splits import FRACTIONS, check_split, in_split

__all__ = ["TARGETS", "DataLoader", "NodeDegree", "RigidityDataset", "RigidityGraphs", "RigidityLabels"]


# The metaclasses are named because the bases are only known at run time:
# PyTorch Geometric's transforms and torch's iterable datasets are abstract.
class NodeDegree(Transform, metaclass=ABCMeta):  # type: ignore[misc]
    """Node features from the graph: x = the degree of each node (float32,
    (n, 1); appended as a last column when the graph has x already). The
    datasets' default pre_transform, applied to the whole storage at once;
    as a transform of single graphs it gives the same values."""

    def forward(self, data: Any) -> Any:
        data.x = with_column(data.x, torch.bincount(data.edge_index[0], minlength=data.num_nodes))
        return data

    def collated(self, data: Any, slices: dict[str, Any]) -> None:
        """The same on a collated storage, every graph's edge_index local."""
        nodes, edges = slices["pos"].numpy(), slices["edge_index"].numpy()
        first_node = np.repeat(nodes[:-1], np.diff(edges))
        counts = np.bincount(data.edge_index[0].numpy() + first_node, minlength=int(nodes[-1]))
        data.x = with_column(data.x, torch.from_numpy(counts))
        slices["x"] = slices["pos"]


class RigidityLabels(Transform, metaclass=ABCMeta):  # type: ignore[misc]
    """Adds rigidity labels to any Data with an edge_index: each column
    gets the label of its bar, whether the graph lists every edge in both
    directions (PyTorch Geometric's layout), in one, or repeated; a column
    and its reverse are one bar. fields: per column "overconstrained",
    "component", "independent" (order-dependent), "numeric" (needs pos);
    per graph "rigid", "rank", "max_rank" (korvale_data.labels). d = 2 is
    the plane's pebble game, other d the exact generic rank."""

    def __init__(self, d: int = 2, fields: Any = DEFAULT_FIELDS, seed: int = 0):
        require_torch()
        self.d, self.fields, self.seed = d, check_fields(fields), seed

    def forward(self, data: Any) -> Any:
        pos = data.pos.numpy() if "numeric" in self.fields and data.pos is not None else None
        labels = rigidity_labels(data.num_nodes, data.edge_index.numpy().T, self.d, self.fields, pos, self.seed)
        for name, value in labels.items():
            data[name] = torch.from_numpy(value) if isinstance(value, np.ndarray) else value
        return data


def with_column(x: Any, values: Any) -> Any:
    """x with the values appended as a last column (float32 when x is None)."""
    column = values.to(torch.float32 if x is None else x.dtype).unsqueeze(1)
    return column if x is None else torch.cat([x, column], dim=1)


# What y can be set from: a class label (0 or 1, num_classes 2) per directed
# bar (the first three: y follows edge_index), per graph, or per node pair
# asked (same_cluster, in the rigid-cluster benchmark's sets: y follows
# edge_label_index).
TARGETS = ("overconstrained", "independent", "numeric", "rigid", "globally_rigid", "same_cluster")


def check_target(target: str | None) -> None:
    if target is not None and target not in TARGETS:
        raise ValueError(f"target must be None or one of {', '.join(TARGETS)}, got {target!r}")


def with_target(data: Any, slices: dict[str, Any], target: str | None, where: str) -> None:
    """Sets y (and its slices) to the target's field of the storage."""
    if target is None or not slices:
        return
    if target not in slices:
        raise DatasetError(f"{where} has no {target!r} labels to be the target (older format versions lack some)")
    data.y = data[target]
    slices["y"] = slices[target]


class RigidityDataset(InMemory):  # type: ignore[misc]
    """The graphs of the korvale-dataset directory `root`, or of one split
    of it ("train", "val" or "test", drawn from each graph's index by
    korvale_data.splits with `fractions`), as a PyTorch Geometric
    InMemoryDataset: len, indexing by an integer, a slice or an index array,
    shuffle(), DataLoader(shuffle=True). pre_filter and pre_transform are
    applied once when the dataset is built (default: NodeDegree, node
    features x = degree), transform on every access. verify checks every
    shard against the manifest's SHA-256 as it is read. target names the
    field y holds (TARGETS: "overconstrained", "independent", "numeric" per
    directed bar, "rigid", "globally_rigid" per graph, "same_cluster" per
    pair of edge_label_index in a benchmark set of the rigid-cluster task;
    num_classes is then 2); None, the default, sets no y. Nothing is
    written into root."""

    def __init__(
        self,
        root: str,
        split: str | None = None,
        transform: Callable[[Any], Any] | None = None,
        pre_transform: Callable[[Any], Any] | None = NodeDegree(),
        pre_filter: Callable[[Any], bool] | None = None,
        fractions: tuple[float, float, float] = FRACTIONS,
        verify: bool = True,
        target: str | None = None,
    ):
        require_torch()
        check_split(split, fractions)
        check_target(target)
        super().__init__(root, transform, pre_transform, pre_filter, log=False)
        self.split, self.fractions, self.target = split, tuple(fractions), target
        shards = [read_stacked(root, entry, split, fractions, verify) for entry in shard_files(root)]
        self._data, self.slices = prepared(shards, pre_transform, pre_filter) if shards else (Data(), {})
        with_target(self._data, self.slices, target, root)
        self._view = GraphView(self._data, self.slices)

    def __getstate__(self) -> dict[str, Any]:
        # The view is rebuilt from the storage on the other side (spawn and
        # forkserver DataLoader workers, torch.save): it holds nothing of
        # its own but offsets in Python lists, which would pickle slowly.
        state = self.__dict__.copy()
        del state["_view"]
        return state

    def __setstate__(self, state: dict[str, Any]) -> None:
        self.__dict__.update(state)
        self._view = GraphView(self._data, self.slices)

    @property
    def num_classes(self) -> int:
        """2 with a target (every target is a class label 0 or 1), else 0."""
        return 0 if self.target is None else 2

    def len(self) -> int:
        return self._view.count

    def get(self, idx: int) -> Any:
        return self._view(idx)

    def __getitems__(self, indices: Sequence[int]) -> list[Any]:
        """A DataLoader's batch at once (what torch's fetcher asks for):
        the graphs are built straight from the storage, with no detour
        through Dataset.__getitem__ for each."""
        order = self.indices()
        graphs = [self._view(order[i]) for i in indices]
        return graphs if self.transform is None else [self.transform(g) for g in graphs]

    def batch(self, indices: Sequence[int]) -> Any:
        """The graphs at these positions as one Batch: what
        Batch.from_data_list of them gives (keys, values, dtypes, slices),
        gathered straight from the storage without a Data per graph unless
        a transform has to see each."""
        if self.transform is None and self._view.batchable:
            order = self.indices()
            return self._view.batch([order[i] for i in indices])
        return Batch.from_data_list(self.__getitems__(indices))

    def __repr__(self) -> str:
        split = f", split={self.split!r}" if self.split is not None else ""
        return f"{type(self).__name__}({self.root!r}{split}, {len(self)} graphs)"


class RigidityGraphs(Iterable, metaclass=ABCMeta):  # type: ignore[misc]
    """The graphs of the dataset in `path` (or of one split), streamed one
    shard at a time for datasets larger than memory. With shuffle, each
    epoch draws a new order of the shards and of the graphs within each
    shard from torch's random state (torch.manual_seed, or the DataLoader's
    generator, make it reproducible); with DataLoader workers each worker
    reads its own shards of that order, so an epoch holds every graph once.
    Every shard's checksum is verified once, here, with verify; reading it
    later checks its structure only. pre_transform and pre_filter are
    applied to each shard as it is read, transform to every graph. target
    sets y as RigidityDataset's does."""

    def __init__(
        self,
        path: str,
        split: str | None = None,
        shuffle: bool = False,
        transform: Callable[[Any], Any] | None = None,
        pre_transform: Callable[[Any], Any] | None = NodeDegree(),
        pre_filter: Callable[[Any], bool] | None = None,
        fractions: tuple[float, float, float] = FRACTIONS,
        verify: bool = True,
        target: str | None = None,
    ):
        require_torch()
        check_split(split, fractions)
        check_target(target)
        super().__init__()
        self.path, self.split, self.shuffle, self.fractions = path, split, shuffle, tuple(fractions)
        self.target = target
        self.transform, self.pre_transform, self.pre_filter = transform, pre_transform, pre_filter
        self.files = shard_files(path)
        if verify:
            for entry in self.files:
                check_file(path, entry)
        self.count = sum(self.graphs_in(entry) for entry in self.files)
        self.epoch = 0  # advances in every copy that iterates (persistent workers keep theirs)

    def graphs_in(self, entry: dict[str, Any]) -> int:
        index = np.arange(entry["first_graph"], entry["first_graph"] + entry["count"], dtype=np.uint64)
        return len(index) if self.split is None else int(in_split(index, self.split, self.fractions).sum())

    def __len__(self) -> int:
        """Graphs in the dataset (or split) before pre_filter."""
        return self.count

    def order(self) -> tuple[Any, list[int]]:
        """This epoch's generator and this worker's shards. The epoch's seed
        is the same in every worker: the loader's base seed (drawn anew for
        every epoch from torch's random state) or, without workers, a number
        drawn here from it; the epoch count keeps persistent workers, whose
        base seed stays, from repeating an order."""
        info = torch.utils.data.get_worker_info()
        base = info.seed - info.id if info is not None else int(torch.empty((), dtype=torch.int64).random_())
        generator = torch.Generator().manual_seed((base + self.epoch) % 2**63)
        self.epoch += 1
        shards = list(range(len(self.files)))
        if self.shuffle:
            shards = torch.randperm(len(self.files), generator=generator).tolist()
        if info is not None:
            shards = shards[info.id :: info.num_workers]
        return generator, shards

    def __iter__(self) -> Iterator[Any]:
        generator, shards = self.order()
        for s in shards:
            arrays = read_stacked(self.path, self.files[s], self.split, self.fractions, verify=False)
            if len(arrays["graph_index"]) == 0:
                continue
            data, slices = prepared([arrays], self.pre_transform, self.pre_filter)
            with_target(data, slices, self.target, self.path)
            view = GraphView(data, slices)
            picks = torch.randperm(view.count, generator=generator).tolist() if self.shuffle else range(view.count)
            for g in picks:
                graph = view(g)
                yield graph if self.transform is None else self.transform(graph)


class DataLoader(Loader):  # type: ignore[misc]
    """torch_geometric.loader.DataLoader, with its arguments, that reads a
    RigidityDataset a batch at a time (RigidityDataset.batch: the Batch
    PyTorch Geometric's collation of the same graphs gives, built directly,
    about twice as fast). Without follow_batch and exclude_keys; any other
    dataset, or these arguments, go PyTorch Geometric's way. loader.dataset
    then stands for the dataset given: its length, graphs and attributes."""

    def __init__(
        self,
        dataset: Any,
        batch_size: int = 1,
        shuffle: bool = False,
        follow_batch: list[str] | None = None,
        exclude_keys: list[str] | None = None,
        **kwargs: Any,
    ):
        require_torch()
        if not isinstance(dataset, RigidityDataset) or follow_batch or exclude_keys:
            super().__init__(dataset, batch_size, shuffle, follow_batch, exclude_keys, **kwargs)
            return
        kwargs.pop("collate_fn", None)
        # torch's DataLoader itself: PyTorch Geometric's would set its own
        # collation, which makes a Batch of a list of graphs.
        torch.utils.data.DataLoader.__init__(self, Batches(dataset), batch_size, shuffle, collate_fn=as_fetched,
                                             **kwargs)
        self.follow_batch, self.exclude_keys = follow_batch, exclude_keys


class Batches(MapDataset):  # type: ignore[misc]
    """A RigidityDataset whose fetches (torch's fetcher asks __getitems__
    for each batch's indices) are whole batches; everything else is the
    dataset's own."""

    def __init__(self, dataset: RigidityDataset):
        self.dataset = dataset

    def __len__(self) -> int:
        return len(self.dataset)

    def __getitem__(self, idx: Any) -> Any:
        return self.dataset[idx]

    def __getitems__(self, indices: Sequence[int]) -> Any:
        return self.dataset.batch(indices)

    def __getattr__(self, name: str) -> Any:
        if name == "dataset":  # not yet set: while unpickling
            raise AttributeError(name)
        return getattr(self.dataset, name)


def as_fetched(batch: Any) -> Any:
    """The collation of a batch that is fetched whole."""
    return batch
