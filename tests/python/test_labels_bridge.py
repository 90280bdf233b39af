"""Labels for the graphs users already have: an edge list in any layout
(PyTorch Geometric's both directions, one direction, repeats, any order),
a NetworkX graph with any node ids; each entry gets its bar's label, the
dataset tool's label for the same graph. And the warning when a
korvale_graphs call is given both directions."""

import warnings

import numpy as np
import pytest

import korvale_graphs as kg
from korvale_data import generate, load, to_edge_index
from korvale_data.labels import rigidity_labels


@pytest.fixture(scope="module")
def stored(tmp_path_factory):
    """Graphs of the dataset tool with their stored labels, plane and space."""
    graphs = {}
    for dim in (2, 3):
        out = tmp_path_factory.mktemp(f"d{dim}") / "data"
        generate(str(out), 12, "12:20", dim, seed=4, shard_size=12)
        graphs[dim] = list(load(str(out)))
    return graphs


def layouts(edges, rng):
    """(name, entries, bar of each entry) for the layouts users have."""
    m = len(edges)
    both, _ = to_edge_index(edges)
    yield "both directions", both.T, np.concatenate([np.arange(m), np.arange(m)])
    yield "one direction", edges, np.arange(m)
    picks = rng.permutation(np.concatenate([np.arange(m), rng.integers(0, m, m // 2)]))  # every bar, some twice
    flipped = np.where(rng.random(len(picks))[:, None] < 0.5, edges[picks], edges[picks][:, ::-1])
    yield "shuffled with repeats", flipped, picks


@pytest.mark.parametrize("dim", [2, 3])
def test_every_entry_gets_its_bars_stored_label(stored, dim):
    rng = np.random.default_rng(dim)
    for graph in stored[dim]:
        n, edges = len(graph["coords"]), graph["edges"]
        for name, entries, bar in layouts(edges, rng):
            got = rigidity_labels(n, entries, dim, ("overconstrained", "component", "rigid", "rank"))
            assert np.array_equal(got["overconstrained"], graph["overconstrained"][bar]), name
            assert got["rigid"] == graph["rigid"] and got["rank"] == graph["rank"], name
            if dim == 3 and name == "shuffled with repeats":
                continue  # in space a bar on a hinge lies in two clusters; the lowest number follows the order
            # Cluster ids follow the first bar listed, so compare the partition.
            same = got["component"][:, None] == got["component"][None, :]
            assert np.array_equal(same, graph["component"][bar][:, None] == graph["component"][bar][None, :]), name


def test_refusals_name_the_fault():
    with pytest.raises(ValueError, match="edge 1 = \\(2, 2\\) is a loop"):
        rigidity_labels(3, [[0, 1], [2, 2]])
    with pytest.raises(ValueError, match="node ids in 0..2"):
        rigidity_labels(3, [[0, 3]])
    with pytest.raises(ValueError, match="fields must name labels among"):
        rigidity_labels(3, [[0, 1]], fields=("stress",))
    with pytest.raises(ValueError, match="numeric labels need the coordinates"):
        rigidity_labels(3, [[0, 1]], fields="numeric")


def test_numeric_labels_follow_the_first_listing_of_each_bar():
    coords, edges = kg.random_geometric(30, 0.35, 2, 5)
    both, _ = to_edge_index(edges)
    got = rigidity_labels(30, both.T, 2, "numeric", pos=coords)["numeric"]
    assert np.array_equal(got, np.concatenate([kg.label_edges(coords, edges)["labels"]] * 2))


def test_networkx_graphs_with_any_node_ids():
    nx = pytest.importorskip("networkx")
    from korvale_data.networkx import label_graph

    coords, edges = kg.triangular_lattice(5, 0.8, seed=1, periodic=False)
    names = [f"joint {k}" for k in range(25)]
    graph = nx.MultiGraph()
    graph.add_nodes_from(reversed(names))  # node order differs from the ids
    for k, (i, j) in enumerate(edges):
        graph.add_edge(names[i], names[j])
    graph.add_edge(names[edges[0][1]], names[edges[0][0]])  # a repeat of the first bar
    label_graph(graph, fields=("overconstrained", "rigid"))
    game = kg.pebble_game(25, edges)
    by_pair = {frozenset((names[i], names[j])): int(o) for (i, j), o in zip(edges, game["overconstrained"])}
    for u, v, attributes in graph.edges(data=True):
        assert attributes["overconstrained"] == by_pair[frozenset((u, v))]
    assert graph.graph["rigid"] == game["is_rigid"]


def test_both_directions_are_warned_about_and_nothing_else():
    edges = kg.erdos_renyi(40, 4.0, 2)
    both, _ = to_edge_index(edges)
    with pytest.warns(UserWarning, match="both directions"):
        kg.pebble_game(40, both.T)
    with pytest.warns(UserWarning, match="both directions"):
        kg.generic_rank(40, np.ascontiguousarray(both.T[::-1]), 3)
    # Equal counts each way but not mirror images; one direction; repeats.
    for quiet in ([[0, 1], [2, 1]], edges, np.concatenate([edges, edges])):
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            kg.pebble_game(40, quiet)


def test_the_pyg_transform_labels_each_column():
    torch = pytest.importorskip("torch")
    pytest.importorskip("torch_geometric")
    from torch_geometric.data import Data

    from korvale_data.torch import RigidityLabels

    coords, edges = kg.triangular_lattice(6, 0.85, seed=2, periodic=False)
    both, _ = to_edge_index(edges)
    data = Data(edge_index=torch.from_numpy(both), pos=torch.from_numpy(coords), num_nodes=36)
    data = RigidityLabels(2, ("overconstrained", "numeric", "rigid"))(data)
    game = kg.pebble_game(36, edges)
    assert torch.equal(data.overconstrained, torch.from_numpy(np.tile(game["overconstrained"].astype(np.int64), 2)))
    assert data.numeric.shape == (2 * len(edges),) and data.rigid == game["is_rigid"]


def test_the_torch_module_imports_without_torch_and_its_classes_say_what_to_install():
    import subprocess
    import sys

    script = """
import sys
sys.modules["torch"] = sys.modules["torch_geometric"] = None   # as if neither were installed
import korvale_data.torch as t
for make in (lambda: t.RigidityDataset("x"), lambda: t.DataLoader([]), lambda: t.RigidityLabels()):
    try:
        make()
    except ImportError as e:
        print(e)
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert out.splitlines() == ['korvale_data.torch needs PyTorch Geometric: pip install "korvale[torch]" '
                                "(torch and torch_geometric)"] * 3
