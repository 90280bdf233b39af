"""The PyTorch Geometric datasets, with real torch and torch_geometric:
graphs equal to the loader's, indexing and slicing, shuffled epochs that
hold every graph once (with and without workers), splits, the transforms,
every format version, and checksums verified once. The test command installs
torch in one environment and sets KORVALE_NEED_TORCH there, so that these
tests cannot be skipped silently."""

import dataclasses
import os
import pathlib
import shutil

import numpy as np
import pytest

if os.environ.get("KORVALE_NEED_TORCH"):
    import torch
    import torch_geometric
else:
    torch = pytest.importorskip("torch")
    torch_geometric = pytest.importorskip("torch_geometric")

from torch_geometric.data import Batch  # noqa: E402
from torch_geometric.loader import DataLoader  # noqa: E402

import korvale_data.loader as loader_module  # noqa: E402
from korvale_data import DatasetError, generate, load  # noqa: E402
from korvale_data.splits import in_split  # noqa: E402
from korvale_data.torch import DataLoader as BatchLoader  # noqa: E402
from korvale_data.torch import NodeDegree, RigidityDataset, RigidityGraphs  # noqa: E402

WRITTEN_BEFORE = pathlib.Path(__file__).parent / "data"


@pytest.fixture(scope="module")
def er(tmp_path_factory):
    out = tmp_path_factory.mktemp("er") / "er"
    generate(str(out), 300, "10:30", 2, seed=5, shard_size=70, numeric=True)
    return out


@pytest.fixture(scope="module")
def dataset(er):
    return RigidityDataset(str(er))


def ids(graphs):
    return sorted(int(i) for g in graphs for i in np.atleast_1d(np.asarray(g.graph_id)))


def assert_graph_is_stored(data, stored):
    """A Data equals the loader's graph: positions, both directions of every
    bar in stored order, labels aligned, the per-graph figures."""
    assert data.graph_id == stored["index"]
    assert torch.equal(data.pos, torch.from_numpy(stored["coords"]).float())
    edges = torch.from_numpy(stored["edges"]).long()
    assert torch.equal(data.edge_index[:, 0::2], edges.T) and torch.equal(data.edge_index[:, 1::2], edges.T.flip(0))
    for name in ("independent", "overconstrained", "component", "numeric"):
        if name in stored:
            assert torch.equal(data[name][0::2], torch.from_numpy(stored[name]).long())
            assert torch.equal(data[name][1::2], data[name][0::2])
    for name in ("rigid", "globally_rigid", "rank", "max_rank", "largest_component"):
        if name in stored:
            assert data[name] == stored[name]
    degree = np.bincount(stored["edges"].ravel(), minlength=len(stored["coords"]))
    assert data.x.dtype == torch.float32 and data.x[:, 0].tolist() == degree.tolist()


def test_graphs_equal_the_loaders_and_index_like_a_pyg_dataset(er, dataset):
    stored = list(load(str(er)))
    assert len(dataset) == 300
    for k in (0, 1, 69, 70, 299):
        assert_graph_is_stored(dataset[k], stored[k])
    assert_graph_is_stored(dataset[-1], stored[-1])
    part = dataset[10:20]
    assert len(part) == 10 and [g.graph_id for g in part] == list(range(10, 20))
    picked = dataset[torch.tensor([5, 3, 250])]
    assert [g.graph_id for g in picked] == [5, 3, 250]
    assert [g.graph_id for g in dataset[np.array([7, 8])]] == [7, 8]
    shuffled = dataset.shuffle()
    assert ids(shuffled) == list(range(300)) and [g.graph_id for g in shuffled] != list(range(300))
    with pytest.raises(IndexError):
        dataset[300]


@pytest.mark.parametrize("workers", [0, 2])
@pytest.mark.parametrize("loader_class", [DataLoader, BatchLoader])
def test_shuffled_epochs_hold_every_graph_once(dataset, workers, loader_class):
    loader = loader_class(dataset, batch_size=32, shuffle=True, num_workers=workers)
    orders = []
    for _ in range(2):
        seen = [int(i) for batch in loader for i in batch.graph_id]
        assert sorted(seen) == list(range(300))
        orders.append(seen)
    assert orders[0] != orders[1]
    batch = next(iter(loader))
    # edge_index shifted per graph in a batch, graph_id not (it names no node).
    assert int(batch.edge_index.max()) < batch.num_nodes and batch.graph_id.shape == (32,)
    assert batch.x.shape == (batch.num_nodes, 1) and batch.overconstrained.shape == (batch.edge_index.shape[1],)


@pytest.mark.parametrize("workers", [0, 2])
def test_streamed_epochs_are_shuffled_anew_and_hold_every_graph_once(er, workers):
    graphs = RigidityGraphs(str(er), shuffle=True)
    assert len(graphs) == 300
    loader = DataLoader(graphs, batch_size=25, num_workers=workers)
    orders = [[int(i) for batch in loader for i in batch.graph_id] for _ in range(3)]
    for order in orders:
        assert sorted(order) == list(range(300))
    # A new order every epoch, also with fresh worker copies of the dataset.
    assert len({tuple(order) for order in orders}) == 3
    torch.manual_seed(11)
    first = [int(i) for batch in DataLoader(RigidityGraphs(str(er), shuffle=True), batch_size=25) for i in batch.graph_id]
    torch.manual_seed(11)
    again = [int(i) for batch in DataLoader(RigidityGraphs(str(er), shuffle=True), batch_size=25) for i in batch.graph_id]
    assert first == again  # torch's seed makes the order reproducible
    plain = [g.graph_id for g in RigidityGraphs(str(er))]
    assert plain == list(range(300))


def test_splits_are_disjoint_stable_and_shared_by_both_classes(er, dataset, tmp_path):
    parts = {name: RigidityDataset(str(er), split=name) for name in ("train", "val", "test")}
    members = {name: ids(part) for name, part in parts.items()}
    assert sorted(sum(members.values(), [])) == list(range(300))
    assert 200 < len(members["train"]) < 280 and members["test"] and members["val"]
    for name, part in parts.items():
        assert members[name] == np.flatnonzero(in_split(np.arange(300), name)).tolist()
        assert sorted(g.graph_id for g in RigidityGraphs(str(er), split=name)) == members[name]
    # Extending the dataset (same seed, more graphs, other shards) keeps
    # every graph and its split: the old test set stays the test set.
    bigger = tmp_path / "bigger"
    generate(str(bigger), 700, "10:30", 2, seed=5, shard_size=128, numeric=True)
    test = RigidityDataset(str(bigger), split="test")
    old = [g for g in test if g.graph_id < 300]
    assert [g.graph_id for g in old] == members["test"]
    for g in old:
        assert torch.equal(g.edge_index, dataset[g.graph_id].edge_index)
    custom = RigidityDataset(str(er), split="test", fractions=(0.5, 0.25, 0.25))
    assert set(members["test"]) <= set(ids(custom))
    for bad in ({"split": "training"}, {"split": "test", "fractions": (0.5, 0.5, 0.5)}):
        with pytest.raises(ValueError):
            RigidityDataset(str(er), **bad)


def test_transforms_and_filters(er, dataset):
    def mark(data):
        data.marked = torch.ones(1)
        return data

    seen = RigidityDataset(str(er), transform=mark)
    assert seen[3].marked.item() == 1 and "marked" not in dataset[3]
    assert next(iter(DataLoader(seen, batch_size=4, shuffle=True))).marked.shape == (4,)

    # A transform's changes reach the graph handed out, never the one the
    # dataset keeps for the next epoch.
    def zero(data):
        data.x = data.x * 0
        return mark(data)

    seen.transform = zero
    assert next(iter(DataLoader(seen, batch_size=300))).x.sum() == 0
    seen.transform = None
    assert torch.equal(seen[3].x, dataset[3].x) and "marked" not in seen[3]
    assert torch.equal(next(iter(DataLoader(seen, batch_size=300))).x, next(iter(DataLoader(dataset, batch_size=300))).x)
    floppy = RigidityDataset(str(er), pre_filter=lambda g: g.rigid == 0, pre_transform=NodeDegree())
    assert len(floppy) == sum(1 for g in dataset if g.rigid == 0) and all(g.rigid == 0 for g in floppy)
    for g in floppy[:5]:
        assert torch.equal(g.x, dataset[g.graph_id].x)
    bare = RigidityDataset(str(er), pre_transform=None)
    assert bare[0].x is None
    assert torch.equal(NodeDegree()(bare[7]).x, dataset[7].x)  # one graph, or the whole storage: the same
    twice = RigidityDataset(str(er), pre_transform=lambda g: NodeDegree()(NodeDegree()(g)), pre_filter=lambda g: g.graph_id == 4)
    assert len(twice) == 1 and twice[0].x.shape == (dataset[4].num_nodes, 2)


@pytest.mark.parametrize("kind", ["complete", "format-1-complete", "format-2-erdos-renyi", "format-3-erdos-renyi-space",
                                  "format-5-erdos-renyi-space"])
def test_every_model_and_format_is_read(tmp_path, kind):
    if kind == "complete":
        path = tmp_path / "complete"
        generate(str(path), 20, 7, 3, seed=2, shard_size=8, model="complete")
    else:
        path = WRITTEN_BEFORE / kind
    stored = list(load(str(path)))
    graphs = RigidityDataset(str(path))
    assert len(graphs) == len(stored)
    for data, g in zip(graphs, stored):
        if "labels" in g:  # format 1 keeps its own keys; the class reads them as the stacked layout
            g = {"index": g["index"], "coords": g["coords"], "edges": g["edges"], "numeric": g["labels"],
                 "rigid": g["is_rigid"], "rank": g["final_rank"], "max_rank": g["max_rank"]}
        assert_graph_is_stored(data, g)
    batch = next(iter(DataLoader(graphs, batch_size=5, shuffle=True)))
    assert batch.num_graphs == 5


def test_checksums_are_verified_once_and_damage_is_named(er, tmp_path, monkeypatch):
    calls = []
    real = loader_module.sha256_of
    monkeypatch.setattr(loader_module, "sha256_of", lambda path: calls.append(path) or real(path))
    graphs = RigidityGraphs(str(er), shuffle=True)
    assert len(calls) == 5  # the five shards, once
    for _ in range(2):
        assert sum(1 for _ in graphs) == 300
    assert len(calls) == 5
    copy = tmp_path / "damaged"
    shutil.copytree(er, copy)
    shard = copy / "shard-000002.npz"
    shard.write_bytes(shard.read_bytes()[:-7] + b"garbage")
    for make in (RigidityDataset, RigidityGraphs):
        with pytest.raises(DatasetError, match="shard-000002.npz does not match its checksum"):
            make(str(copy))


@pytest.mark.parametrize("target", ["overconstrained", "rigid"])
def test_a_target_sets_y_at_its_level(er, dataset, target):
    graphs = RigidityDataset(str(er), target=target)
    assert graphs.num_classes == 2 and dataset.num_classes == 0 and dataset[0].y is None
    edge_level = target == "overconstrained"
    for g in (0, 7, 299):
        y = graphs[g].y
        assert torch.equal(y, dataset[g].overconstrained) if edge_level else y.tolist() == [dataset[g].rigid]
    batch = next(iter(DataLoader(graphs, batch_size=8)))
    assert batch.y.shape == ((batch.edge_index.shape[1],) if edge_level else (8,))
    streamed = next(iter(RigidityGraphs(str(er), target=target)))
    assert torch.equal(streamed.y, graphs[0].y)
    with pytest.raises(ValueError, match="target must be None or one of"):
        RigidityDataset(str(er), target="component")
    with pytest.raises(DatasetError, match="has no 'globally_rigid' labels"):
        RigidityDataset(str(WRITTEN_BEFORE / "format-3-erdos-renyi-space"), target="globally_rigid")


def damaged_manifests(er, tmp_path):
    """Copies of the dataset whose manifest (checksums kept true) lists what
    the dataset is not: a shard twice, a shard of another dimension, a count
    the arguments do not back, a format of the future."""
    import hashlib
    import json

    space = tmp_path / "space"
    generate(str(space), 300, "10:30", 3, seed=5, shard_size=70)
    cases = {}
    for name, damage in (
        ("listed twice", lambda m: m["shards"].insert(1, dict(m["shards"][0]))),
        ("another dimension", None),
        ("a count of 10**12", lambda m: m["shards"][0].update(count=10**12)),
        ("a count of 10**8", lambda m: m["shards"][-1].update(count=10**8)),
        ("a future format", lambda m: m.update(format_version=99)),
    ):
        path = tmp_path / name.replace(" ", "-").replace("*", "")
        shutil.copytree(er, path)
        manifest = json.loads((path / "manifest.json").read_text())
        if damage is None:  # a shard of the same layout from a dataset in space
            shutil.copy(space / "shard-000001.npz", path / "shard-000001.npz")
            manifest["shards"][1]["sha256"] = hashlib.sha256((path / "shard-000001.npz").read_bytes()).hexdigest()
        else:
            damage(manifest)
        (path / "manifest.json").write_text(json.dumps(manifest))
        cases[name] = path
    return cases


def test_every_reader_refuses_a_manifest_the_dataset_does_not_back(er, tmp_path):
    readers = {
        "load": lambda path: list(load(str(path))),
        "RigidityDataset": lambda path: RigidityDataset(str(path)),
        "RigidityGraphs": lambda path: list(RigidityGraphs(str(path))),
    }
    expected = {
        "listed twice": "manifest.json is not a readable manifest: it lists 6 shards where 300 graphs",
        "another dimension": "shard-000001.npz is damaged: its coordinates are in 3 dimensions, the dataset's in 2",
        "a count of 10**12": "manifest.json is not a readable manifest: shard 0 is listed as shard-000000.npz with "
                             "graphs 0 on (1000000000000)",
        "a count of 10**8": "manifest.json is not a readable manifest: shard 4 is listed",
        "a future format": "manifest.json is of format version 99, which korvale",
    }
    for name, path in damaged_manifests(er, tmp_path).items():
        for reader, read in readers.items():
            with pytest.raises(DatasetError) as info:
                read(path)
            assert expected[name] in str(info.value), (name, reader, str(info.value))
            assert "\n" not in str(info.value)


def test_datasets_pickle_for_spawned_workers_and_torch_save(dataset, tmp_path):
    import pickle

    copy = pickle.loads(pickle.dumps(dataset))
    assert len(copy) == len(dataset)
    for g in (0, 17, len(dataset) - 1):
        assert torch.equal(copy[g].edge_index, dataset[g].edge_index) and copy[g].graph_id == dataset[g].graph_id
    torch.save(dataset, tmp_path / "dataset.pt")
    assert len(torch.load(tmp_path / "dataset.pt", weights_only=False)) == len(dataset)
    for context in ("spawn", "forkserver"):
        for loader_class in (DataLoader, BatchLoader):
            loader = loader_class(dataset, batch_size=32, shuffle=True, num_workers=2, multiprocessing_context=context)
            assert ids(loader) == list(range(300)), (context, loader_class)


def test_graphs_read_the_storage_where_pickling_for_workers_moved_it(er):
    """Pickling for a spawn or forkserver worker moves every tensor of the
    storage into shared memory and frees where it was: the graphs and
    batches read afterwards come from the new memory, with the same values."""
    from multiprocessing.reduction import ForkingPickler

    import torch.multiprocessing  # noqa: F401  (registers torch's shared-memory reductions)

    moved = RigidityDataset(str(er))
    graphs, batch = [moved[i] for i in (0, 150, 299)], moved.batch([299, 0, 150])
    ForkingPickler.dumps(moved)
    assert moved._data.edge_index.is_shared() and moved.slices["pos"].is_shared()
    for graph, again in zip(graphs, [moved[i] for i in (0, 150, 299)]):
        assert all(torch.equal(graph[key], again[key]) for key in ("pos", "edge_index", "x", "overconstrained"))
    assert_same_batch(moved.batch([299, 0, 150]), batch)
    for tensor, array in zip(moved._view.tensors, moved._view.sources()):
        assert array.ctypes.data == tensor.data_ptr()


def test_a_graph_owns_only_its_own_data(dataset):
    """A graph taken from the dataset pickles as itself: each tensor's
    storage is its own, not the collated storage of every graph."""
    import pickle

    graph = dataset[123]
    for key, value in graph.items():
        if torch.is_tensor(value):
            assert value.untyped_storage().nbytes() == value.numel() * value.element_size(), key
    own = sum(v.numel() * v.element_size() for v in graph.values() if torch.is_tensor(v))
    assert own < len(pickle.dumps(graph)) < own + 4000
    graph.edge_index[0, 0] = -1  # and changing it changes nothing else
    assert int(dataset[123].edge_index[0, 0]) != -1


def assert_same_batch(ours, theirs):
    """Two Batches agree in everything PyTorch Geometric's collation makes:
    keys, values and dtypes, graph counts, slices and increments."""
    assert type(ours) is type(theirs) and sorted(ours.keys()) == sorted(theirs.keys())
    for key in theirs.keys():
        if torch.is_tensor(theirs[key]):
            assert ours[key].dtype == theirs[key].dtype and torch.equal(ours[key], theirs[key]), key
        else:
            assert ours[key] == theirs[key], key
    assert ours.num_graphs == theirs.num_graphs and ours._num_nodes == theirs._num_nodes
    for table in ("_slice_dict", "_inc_dict"):
        mine, pyg = getattr(ours, table), getattr(theirs, table)
        assert mine.keys() == pyg.keys(), table
        for key, value in pyg.items():
            assert mine[key].dtype == value.dtype and torch.equal(mine[key], value), (table, key)


def test_batches_gathered_whole_equal_pyg_collation(er, dataset):
    picks = [[0], [299, 3, 3, 150, 7], list(range(0, 300, 7))]
    level = {target: RigidityDataset(str(er), target=target) for target in ("numeric", "globally_rigid")}
    for part in (dataset, level["numeric"], level["globally_rigid"], dataset[100:250].shuffle()):
        assert part._view.batchable
        for ids_ in picks:
            ids_ = [i % len(part) for i in ids_]
            batch = part.batch(ids_)
            assert_same_batch(batch, Batch.from_data_list([part[i] for i in ids_]))
            for graph, i in zip(batch.to_data_list(), ids_):
                assert torch.equal(graph.edge_index, part[i].edge_index) and int(graph.graph_id) == part[i].graph_id

    # Attributes a pre_transform adds: an "*index*" one is shifted by the
    # node counts like edge_index, in any concatenation dimension; a
    # "*batch*" one (shifted by its own largest value) and a transform send
    # the batch through PyTorch Geometric's collation, with the same result.
    def extra(data):
        data.node_index = torch.arange(data.num_nodes)
        data.pair_index = data.edge_index.T[:3].contiguous()
        data.weights = torch.ones(data.num_nodes, 3, dtype=torch.float64)
        return data

    shifted = RigidityDataset(str(er), pre_transform=extra)
    assert shifted._view.batchable
    assert_same_batch(shifted.batch(picks[1]), Batch.from_data_list([shifted[i] for i in picks[1]]))

    def grouped(data):
        data.node_batch = torch.zeros(data.num_nodes, dtype=torch.int64)
        return data

    for other in (RigidityDataset(str(er), pre_transform=grouped), RigidityDataset(str(er), transform=extra)):
        assert_same_batch(other.batch(picks[1]), Batch.from_data_list([other[i] for i in picks[1]]))
    assert not RigidityDataset(str(er), pre_transform=grouped)._view.batchable


def test_the_batch_loader_stands_for_pyg_s(er, dataset):
    loader = BatchLoader(dataset, batch_size=64, shuffle=True)
    assert isinstance(loader, DataLoader) and len(loader.dataset) == 300 and len(loader) == 5
    targeted = BatchLoader(RigidityDataset(str(er), target="rigid"), batch_size=64)
    assert targeted.dataset.num_classes == 2 and targeted.dataset[4].graph_id == 4
    torch.manual_seed(3)
    ours = [batch.graph_id.tolist() for batch in BatchLoader(dataset, batch_size=50, shuffle=True)]
    torch.manual_seed(3)
    pyg = list(DataLoader(dataset, batch_size=50, shuffle=True))
    assert ours == [batch.graph_id.tolist() for batch in pyg]  # the same sampler draws the same order
    # Other datasets and arguments go PyTorch Geometric's way.
    followed = next(iter(BatchLoader(dataset, batch_size=8, follow_batch=["overconstrained"])))
    assert followed.overconstrained_batch.shape == followed.overconstrained.shape
    streamed = [int(i) for batch in BatchLoader(RigidityGraphs(str(er)), batch_size=40) for i in batch.graph_id]
    assert streamed == list(range(300))


def example_module():
    import importlib.util

    path = pathlib.Path(__file__).parents[2] / "examples" / "train_rigidity_gnn.py"
    spec = importlib.util.spec_from_file_location("train_rigidity_gnn", path)
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    return example


def test_the_example_trains_past_the_degree_rule(tmp_path):
    """A short run of examples/train_rigidity_gnn.py: on held-out graphs the
    network beats the best degree-only rule and the majority class."""
    data = tmp_path / "er"
    generate(str(data), 1500, "40:60", 2, seed=1, workers=2)
    results = example_module().train(str(data), epochs=4, seed=0, log=lambda line: None)
    assert results["epochs"] == 4 and 1 <= results["best_epoch"] <= 4
    assert results["gnn"] > results["degree_rule"] + 0.05 > results["majority"], results


def test_the_example_reads_an_existing_dataset_as_it_is(tmp_path, capsys):
    """--data on a dataset in space with a graph-level target: the dataset's
    own dimension and size, the baselines on its test graphs."""
    data = tmp_path / "space"
    generate(str(data), 240, "40:60", 3, seed=2, mean_degree="5.5:8", workers=2)
    example = example_module()
    results = example.main(["--data", str(data), "--epochs", "1", "--target", "rigid"])
    assert sum(results["graphs"].values()) == 240
    test_ids = set(np.flatnonzero(in_split(np.arange(240), "test")).tolist())
    rigid = [g["rigid"] for g in load(str(data)) if g["index"] in test_ids]
    assert results["positive"] == pytest.approx(np.mean(rigid))
    assert results["majority"] == pytest.approx(max(np.mean(rigid), 1 - np.mean(rigid)))
    assert "dimension 3, target rigid" in capsys.readouterr().out
    with pytest.raises(SystemExit):
        example.main(["--data", str(data), "--dim", "2", "--epochs", "1"])
    assert "the dataset in" in capsys.readouterr().err


def test_a_pair_task_s_sets_batch_as_pyg_does_and_the_example_scores_every_set(tmp_path, capsys):
    """A rigid-cluster benchmark set: edge_label_index shifted by the nodes
    in a batch like edge_index, y its same_cluster labels in the order
    benchmark.labels gives them; the example's task run scores every set
    with benchmark.evaluate, its GIN past the majority class."""
    from korvale_data import benchmark

    path = tmp_path / "pairs"
    benchmark.write_task(str(path), dataclasses.replace(benchmark.TASKS["same-cluster-plane"], scale=0.25), workers=2)
    test = RigidityDataset(str(path / "test"), target="same_cluster")
    batch, reference = test.batch([4, 0, 9]), Batch.from_data_list([test[4], test[0], test[9]])
    for key in reference.keys():
        assert torch.equal(torch.as_tensor(batch[key]), torch.as_tensor(reference[key])), key
    ys = torch.cat([b.y for b in BatchLoader(test, batch_size=100)]).numpy()
    assert np.array_equal(ys, benchmark.labels(str(path), "test"))
    r = example_module().run_task("same-cluster-plane", str(path), epochs=2, log=lambda line: None)
    assert r["sets"] == [s["name"] for s in benchmark.read_benchmark(str(path))["sets"]]
    for method in ("majority", "degree rule", "GIN"):
        assert set(r["scores"][method]["sets"]) == set(r["sets"])
    assert r["scores"]["majority"]["sets"]["test"]["accuracy"] == pytest.approx(0.5)
    assert r["scores"]["GIN"]["in_distribution"] > 0.6


def test_graphs_are_built_through_the_public_route_without_the_private_mapping(dataset):
    from korvale_data.collation import GraphView

    class PublicOnly:  # a Data whose store offers no private mapping
        def __init__(self):
            self.stores, self.values = [object()], {}

        def __setitem__(self, key, value):
            self.values[key] = value

    view = GraphView(dataset._data, dataset.slices)
    expected = view(5)
    view.empty = PublicOnly()
    got = view(5)
    assert set(got.values) == set(expected.keys())
    assert torch.equal(got.values["edge_index"], expected.edge_index) and got.values["graph_id"] == expected.graph_id
