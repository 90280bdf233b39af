"""The benchmark tasks: graph keys against an isomorphism oracle, every task
at its default size (balance, sizes, no twin across splits, labels against
their definitions), regeneration to the byte, evaluation, and the tool."""

import dataclasses
import hashlib
import itertools
import json
import os
import pathlib
import shutil

import networkx as nx
import numpy as np
import pytest

import korvale_graphs as kg
from korvale_data import benchmark
from korvale_data.cli import main as cli
from korvale_data.errors import DatasetError
from korvale_data.pair_queries import cluster_queries
from korvale_data.tasks import HUGE_NODES, LARGE_NODES, SPLIT_SIZES, TASKS, TRAIN_NODES, Part, Task


def key_of(graph: nx.Graph) -> dict:
    return kg.graph_key(graph.number_of_nodes(), np.array(list(graph.edges()), dtype=np.int64).reshape(-1, 2))


def relabelled(graph: nx.Graph, rng) -> nx.Graph:
    return nx.relabel_nodes(graph, dict(enumerate(rng.permutation(graph.number_of_nodes()))))


def canonical_edges(graph: nx.Graph, order) -> set:
    return {tuple(sorted((int(order[a]), int(order[b])))) for a, b in graph.edges()}


def shrikhande() -> nx.Graph:
    g = nx.Graph()
    for a, b in itertools.product(range(4), repeat=2):
        for da, db in ((1, 0), (0, 1), (1, 1)):
            g.add_edge(4 * a + b, 4 * ((a + da) % 4) + (b + db) % 4)
    return g


def test_keys_tell_every_graph_of_up_to_seven_nodes_apart_and_ignore_names():
    """The graph atlas (every graph of 0-7 nodes up to isomorphism): one key
    each, the same key and canonical edge list for a renamed copy."""
    rng = np.random.default_rng(7)
    seen = {}
    for graph in nx.graph_atlas_g():
        key = key_of(graph)
        assert key["exact"]
        assert key["key"] not in seen, (graph.edges(), seen.get(key["key"]))
        seen[key["key"]] = graph
        copy = relabelled(graph, rng)
        other = key_of(copy)
        assert other["key"] == key["key"]
        assert canonical_edges(copy, other["order"]) == canonical_edges(graph, key["order"])


@pytest.mark.parametrize("pair", [
    # Colour refinement alone cannot tell these apart: both regular, or both
    # strongly regular with the same parameters.
    (lambda: nx.cycle_graph(6), lambda: nx.disjoint_union(nx.cycle_graph(3), nx.cycle_graph(3))),
    (shrikhande, lambda: nx.convert_node_labels_to_integers(nx.cartesian_product(nx.complete_graph(4),
                                                                                 nx.complete_graph(4)))),
    (lambda: nx.circulant_graph(13, [1, 5]), lambda: nx.circulant_graph(13, [1, 2])),
], ids=["hexagon-two-triangles", "shrikhande-rook", "circulants"])
def test_keys_separate_graphs_refinement_confuses(pair):
    rng = np.random.default_rng(3)
    a, b = pair[0](), pair[1]()
    assert not nx.is_isomorphic(a, b)
    ka, kb = key_of(a), key_of(b)
    assert ka["exact"] and kb["exact"] and ka["key"] != kb["key"]
    assert key_of(relabelled(a, rng))["key"] == ka["key"] and key_of(relabelled(b, rng))["key"] == kb["key"]


def test_past_the_budget_the_key_is_an_invariant_and_says_so():
    rng = np.random.default_rng(5)
    coords, edges = kg.triangular_lattice(6, 1.0, 0, True)
    lattice = nx.Graph(edges.tolist())
    small, exact = (kg.graph_key(36, edges, budget=b) for b in (1, 4096))
    assert not small["exact"] and small["order"] is None and exact["exact"]
    assert key_of(relabelled(lattice, rng))["key"] == exact["key"]
    copy = relabelled(lattice, rng)
    assert kg.graph_key(36, np.array(list(copy.edges())), budget=1)["key"] == small["key"]
    assert small["key"] != exact["key"]  # the two kinds of key never meet


def test_keys_count_a_bar_once_and_every_node():
    e = np.array([[0, 1], [1, 2], [2, 0]])
    assert kg.graph_key(3, np.vstack([e, e[:, ::-1], e]))["key"] == kg.graph_key(3, e)["key"]
    assert kg.graph_key(4, e)["key"] != kg.graph_key(3, e)["key"]  # an isolated node more
    assert list(kg.graph_key(5, np.array([[3, 1]]))["order"][[0, 2, 4]]) == [2, 3, 4]  # isolated nodes last


def test_stacked_keys_are_each_graphs_key_and_refuse_bad_offsets():
    graphs = [kg.erdos_renyi(n, 3.0, n) for n in (5, 9, 1, 30)]
    nodes = [5, 9, 1, 30]
    keys = kg.graph_keys(np.cumsum([0, *nodes]), np.cumsum([0, *map(len, graphs)]), np.vstack(graphs))
    for g, (n, e) in enumerate(zip(nodes, graphs)):
        key = kg.graph_key(n, e)
        assert f"{keys['keys'][g, 0]:016x}{keys['keys'][g, 1]:016x}" == key["key"]
        assert keys["exact"][g] == key["exact"]
    with pytest.raises(ValueError, match="graph 1: edge 0 = .* has a node outside 0..1"):
        kg.graph_keys([0, 3, 5], [0, 1, 2], [[0, 1], [0, 3]])
    with pytest.raises(ValueError, match="loop"):
        kg.graph_keys([0, 3], [0, 1], [[2, 2]])
    with pytest.raises(ValueError, match="edge_ptr must rise"):
        kg.graph_keys([0, 3, 5], [0, 2, 1], [[0, 1], [0, 1]])
    with pytest.raises(ValueError, match="node_ptr must rise"):
        kg.graph_keys([0, 3, 2], [0, 1, 1], [[0, 1]])


class Tiny(Task):
    """Graphs of 5-6 nodes, where copies are everywhere: the splits' rule
    must keep each graph's copies together."""

    def sizes(self):
        return {"train": 400, "val": 50, "test": 50} | {name: 50 for name in self.ood}


TINY = Tiny("tiny", 1, 2, "graph", "rigid", "test", (Part("erdos-renyi", (5, 6), (2.0, 4.0)),),
            {"lattice": (Part("erdos-renyi", (5, 7), (2.0, 4.0)),)})


@pytest.fixture(scope="module")
def tiny_sets():
    return {seed: benchmark.draw_sets(TINY, seed, workers=2) for seed in (0, 1)}


def nx_graphs(arrays):
    for g in range(len(arrays["node_ptr"]) - 1):
        n = int(np.diff(arrays["node_ptr"])[g])
        graph = nx.empty_graph(n)
        graph.add_edges_from(arrays["edges"][arrays["edge_ptr"][g]:arrays["edge_ptr"][g + 1]].tolist())
        yield graph


@pytest.mark.filterwarnings("ignore:The hashes produced")
def test_copies_of_a_graph_never_straddle_splits_nor_seeds(tiny_sets):
    """Checked by an isomorphism test, not by the keys: graphs of 5-6 nodes
    repeat hundreds of times, within a split always, across never."""
    classes: dict[int, list] = {}  # networkx's own hash, then is_isomorphic within a bucket
    for seed, sets in tiny_sets.items():
        for name, arrays in sets.items():
            for graph in nx_graphs(arrays):
                bucket = classes.setdefault(hash(nx.weisfeiler_lehman_graph_hash(graph, iterations=4)), [])
                for representative, homes in bucket:
                    if nx.is_isomorphic(representative, graph):
                        homes.add("test" if name == "lattice" else name)
                        break
                else:
                    bucket.append((graph, {"test" if name == "lattice" else name}))
    groups = [homes for bucket in classes.values() for _, homes in bucket]
    assert len(groups) < 300 < sum(len(a["node_ptr"]) - 1 for s in tiny_sets.values() for a in s.values())
    assert all(len(homes) == 1 for homes in groups)


def test_a_recipe_of_one_graph_is_refused_rather_than_drawn_for_ever():
    triangles = Tiny("triangles", 1, 2, "graph", "rigid", "test", (Part("erdos-renyi", (3, 3), (2.0, 2.0)),))
    with pytest.raises(DatasetError, match="too few distinct ones to fill train, val, test"):
        benchmark.draw_sets(triangles, 0, workers=1)


# Every task at a tenth of its size in the test stage (each suite writes
# the tasks of one dimension: the two run side by side); at full size, where
# the balance is checked, in the extended stage (KORVALE_BENCHMARK_FULL=1:
# eight tasks take about four CPU-minutes).
FULL = os.environ.get("KORVALE_BENCHMARK_FULL") == "1"
SCALE = 0.1


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    """Each task written once, when a test first asks for it."""
    root, done = tmp_path_factory.mktemp("tasks"), {}

    def task(name, scale=SCALE):
        if (name, scale) not in done:
            recipe = dataclasses.replace(TASKS[name], scale=scale)
            path = root / f"{name}-{scale}"
            done[name, scale] = (path, benchmark.write_task(str(path), recipe, workers=2), recipe)
        return done[name, scale]

    return task


def one_suite_each(names):
    """Tasks in the plane on CPython 3.13's suite, in space on 3.12's."""
    marks = {2: [pytest.mark.exhaustive], 3: [pytest.mark.exhaustive, pytest.mark.on_312]}
    return [pytest.param(name, marks=marks[TASKS[name].dim]) for name in names]


def check_task(path, record, task, balanced):
    """The sets and sizes stated, node ranges, labels read back as
    recorded, no key in two splits, keys as the graphs give them; with
    balanced, 40-60 % positive on every set."""
    expected_nodes = {"large": LARGE_NODES, "glued-large": LARGE_NODES, "huge": HUGE_NODES, "lattice": (36, 49)}
    assert benchmark.set_names(record) == list(task.sizes()) and record["scale"] == task.scale
    homes: dict[tuple, str] = {}
    for entry in record["sets"]:
        set_name = entry["name"]
        truth = benchmark.labels(str(path), set_name)
        assert truth.mean() == pytest.approx(entry["positive"], abs=1e-4), entry
        assert not balanced or 0.4 <= truth.mean() <= 0.6, entry
        _, arrays = benchmark.set_arrays(str(path), set_name)
        nodes = np.diff(arrays["node_ptr"])
        low, high = expected_nodes.get(set_name, TRAIN_NODES)
        assert len(nodes) == task.sizes()[set_name] and low <= nodes.min() and nodes.max() <= high, set_name
        split = set_name if set_name in SPLIT_SIZES else "test"
        for key in map(tuple, arrays["graph_key"].tolist()):
            assert homes.setdefault(key, split) == split, set_name
        sample = slice(0, len(nodes), 7)
        again = kg.graph_keys(arrays["node_ptr"], arrays["edge_ptr"], arrays["edges"])["keys"][sample]
        assert np.array_equal(arrays["graph_key"][sample], again)


@pytest.mark.parametrize("name", one_suite_each(TASKS))
def test_every_task_at_a_tenth_of_its_size(written, name):
    check_task(*written(name), balanced=False)


@pytest.mark.skipif(not FULL, reason="the extended stage writes every task at its default size")
@pytest.mark.parametrize("name", list(TASKS))
def test_every_task_at_its_default_size(written, name):
    check_task(*written(name, 1.0), balanced=True)


@pytest.mark.parametrize("name", one_suite_each(["same-cluster-plane", "same-cluster-space"]))
def test_the_pairs_asked_are_balanced_and_labelled_by_the_rank(written, name):
    """same_cluster against its definition: nodes i and j lie in one rigid
    cluster exactly when the bar ij would be implied, leaving the generic
    rank as it is."""
    path, _, _ = written(name)
    dim = TASKS[name].dim
    for set_name in ("test", "large"):
        _, arrays = benchmark.set_arrays(str(path), set_name)
        for g in range(0, len(arrays["node_ptr"]) - 1, 5):
            n = int(arrays["node_ptr"][g + 1] - arrays["node_ptr"][g])
            edges = arrays["edges"][arrays["edge_ptr"][g]:arrays["edge_ptr"][g + 1]].astype(np.int64)
            q0, q1 = arrays["query_ptr"][g:g + 2]
            queries, same = arrays["queries"][q0:q1], arrays["same_cluster"][q0:q1]
            assert 2 * same.sum() == len(same) and np.all(queries[:, 0] < queries[:, 1])
            bars = {tuple(sorted(e)) for e in edges.tolist()}
            assert not bars & {tuple(q) for q in queries.tolist()}
            base = kg.generic_rank(n, edges, dim, 11)["rank"]
            for (i, j), label in zip(queries.tolist(), same.tolist()):
                grown = kg.generic_rank(n, np.vstack([edges, [[i, j]]]), dim, 11)["rank"]
                assert label == (grown == base), (set_name, g, i, j)


def files(root):
    return {str(p.relative_to(root)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in sorted(root.rglob("*")) if p.is_file()}


@pytest.mark.parametrize("name", one_suite_each(["same-cluster-plane", "globally-rigid-space"]))
def test_a_task_is_the_same_bytes_drawn_on_one_thread(written, name, tmp_path):
    path, record, recipe = written(name)
    assert benchmark.write_task(str(tmp_path / "again"), recipe, workers=1) == record
    assert files(tmp_path / "again") == files(path)


@pytest.mark.parametrize("dim, joins, degrees", [(2, 2, (9.0, 13.0)), (2, 3, (9.0, 13.0)), (2, 3, (4.0, 7.0)),
                                                 (3, 5, (9.0, 13.0)), (3, 6, (9.0, 13.0)), (3, 6, (6.0, 9.0))])
def test_two_body_graphs_are_what_they_say_and_labelled_as_numpy_finds(dim, joins, degrees):
    """Two bodies of n // 2 and the rest, exactly `joins` bars between
    them; rigid exactly when the rigidity matrix at random coordinates
    (NumPy's SVD) has rank n d - d (d + 1) / 2."""
    from korvale_data.glued import glued_batch

    batch = glued_batch((30, 40), degrees, joins, dim, seed=4, first=0, count=12)
    rng = np.random.default_rng(0)
    for g in range(12):
        n = int(batch["node_ptr"][g + 1] - batch["node_ptr"][g])
        edges = batch["edges"][batch["edge_ptr"][g]:batch["edge_ptr"][g + 1]].astype(np.int64)
        across = (edges[:, 0] < n // 2) != (edges[:, 1] < n // 2)
        assert across.sum() == joins and len({tuple(sorted(e)) for e in edges[across].tolist()}) == joins
        points = rng.standard_normal((n, dim))
        matrix = np.zeros((len(edges), n * dim))
        for row, (i, j) in enumerate(edges):
            matrix[row, i * dim:(i + 1) * dim] = points[i] - points[j]
            matrix[row, j * dim:(j + 1) * dim] = points[j] - points[i]
        rigid = np.linalg.matrix_rank(matrix) == n * dim - dim * (dim + 1) // 2
        assert bool(batch["rigid"][g]) == rigid, g


@pytest.mark.exhaustive
def test_a_task_written_is_kept_when_asked_again_and_another_refused(tmp_path):
    path = tmp_path / "task"
    assert cli(["--task", "overconstrained-plane", "--seed", "3", "--out", str(path), "--quiet"]) == 0
    mtimes = [p.stat().st_mtime_ns for p in path.rglob("*")]
    record = benchmark.generate(str(path), "overconstrained-plane", seed=3, workers=2)
    assert [p.stat().st_mtime_ns for p in path.rglob("*")] == mtimes and record["seed"] == 3
    with pytest.raises(DatasetError, match="holds another benchmark"):
        benchmark.generate(str(path), "overconstrained-plane", seed=4)
    with pytest.raises(DatasetError, match=r"scale 1\.0"):
        benchmark.write_task(str(path), dataclasses.replace(TASKS["overconstrained-plane"], scale=0.5), seed=3)


def test_seeds_of_a_task_share_no_graph(written, tmp_path):
    _, _, recipe = written("rigid-plane")
    keys = []
    for seed in (3, 4):
        benchmark.write_task(str(tmp_path / str(seed)), recipe, seed=seed, workers=2)
        keys.append(set(map(tuple, benchmark.set_arrays(str(tmp_path / str(seed)), "train")[1]["graph_key"].tolist())))
    assert keys[0] and not keys[0] & keys[1]


@pytest.fixture(scope="module")
def small_task(written):
    return written("rigid-plane")[0]


def test_evaluation_scores_every_set_asked(small_task):
    path = str(small_task)
    truth = {name: benchmark.labels(path, name) for name in ("test", "large", "lattice")}
    perfect = benchmark.evaluate(path, truth)
    assert perfect["in_distribution"] == 1.0 and perfect["out_of_distribution"] == 1.0
    assert all(s["f1"] == 1.0 and s["balanced_accuracy"] == 1.0 for s in perfect["sets"].values())
    wrong = benchmark.evaluate(path, {name: 1 - t for name, t in truth.items()})
    assert wrong["in_distribution"] == 0.0 and wrong["sets"]["large"]["f1"] == 0.0
    ones = benchmark.evaluate(path, {"test": np.ones(len(truth["test"]))})["sets"]["test"]
    assert ones["accuracy"] == pytest.approx(truth["test"].mean()) and ones["balanced_accuracy"] == 0.5
    assert ones["f1"] == pytest.approx(2 * truth["test"].mean() / (truth["test"].mean() + 1))
    halves = benchmark.evaluate(path, {"test": np.where(truth["test"] == 1, 0.5, 0.49)})
    assert halves["in_distribution"] == 1.0 and halves["out_of_distribution"] is None
    count = len(truth["test"])
    for bad, message in (({"tests": truth["test"]}, "sets the task lacks"),
                         ({"test": truth["test"][1:]}, f"{count - 1} predictions for the {count} items"),
                         ({"test": truth["test"] * 2.0}, r"probabilities in \[0, 1\]")):
        with pytest.raises(ValueError, match=message):
            benchmark.evaluate(path, bad)


def test_the_tool_refuses_a_recipe_beside_a_task_and_foreign_directories(tmp_path, capsys):
    assert cli(["--task", "rigid-plane", "--dim", "3", "--out", str(tmp_path / "x")]) == 2
    assert "--dim does not apply to --task" in capsys.readouterr().err
    assert cli(["--graphs", "5", "--out", str(tmp_path / "x")]) == 2
    assert "required: --nodes, --dim" in capsys.readouterr().err
    (tmp_path / "busy").mkdir()
    (tmp_path / "busy" / "notes.txt").write_text("mine")
    assert cli(["--task", "rigid-plane", "--out", str(tmp_path / "busy")]) == 2
    assert "holds no korvale benchmark (notes.txt)" in capsys.readouterr().err
    assert os.listdir(tmp_path / "busy") == ["notes.txt"]
    (tmp_path / "sets" / "train").mkdir(parents=True)
    (tmp_path / "sets" / "train" / "mine.csv").write_text("mine")
    (tmp_path / "sets" / "val").mkdir()
    (tmp_path / "sets" / "val" / "shard-000000.npz").write_text("an interrupted run's")
    assert cli(["--task", "rigid-plane", "--out", str(tmp_path / "sets")]) == 2
    assert "holds no korvale benchmark (train)" in capsys.readouterr().err
    assert (tmp_path / "sets" / "train" / "mine.csv").read_text() == "mine"
    with pytest.raises(SystemExit, match="2"):
        cli(["--task", "no-such-task", "--out", str(tmp_path / "y")])
    assert "invalid choice: 'no-such-task'" in capsys.readouterr().err


def test_a_pairs_queries_come_from_its_salt_alone():
    edges = kg.erdos_renyi(40, 4.5, 2)
    q1, s1 = cluster_queries(40, edges, 2, 99)
    q2, s2 = cluster_queries(40, edges[::-1].copy(), 2, 99)
    assert np.array_equal(q1, q2) and np.array_equal(s1, s2) and len(s1) == 16
    assert not np.array_equal(cluster_queries(40, edges, 2, 100)[0], q1)


def test_benchmark_records_are_json_a_reader_can_check(small_task, written, tmp_path):
    path = tmp_path / "task"
    shutil.copytree(small_task, path)
    record = benchmark.write_task(str(path), written("rigid-plane")[2])
    assert json.loads((path / "benchmark.json").read_text()) == record
    (path / "benchmark.json").write_text("{}")
    with pytest.raises(DatasetError, match="not a korvale benchmark record"):
        benchmark.labels(str(path), "test")
    assert pathlib.Path(path / "train" / "manifest.json").exists()


def test_a_shard_s_questions_are_read_back_and_checked(tmp_path):
    from korvale_data import load
    from korvale_data.loader import read_shard, shard_files, shard_problem

    pairs = Tiny("tiny-pairs", 1, 2, "pair", "same_cluster", "test", (Part("erdos-renyi", (8, 12), (3.0, 5.0)),))
    arrays = benchmark.with_queries(pairs, benchmark.draw_sets(pairs, 0, 1)["test"])
    benchmark.write_set(str(tmp_path), pairs, 0, "test", arrays)
    graphs = list(load(str(tmp_path / "test")))
    assert np.array_equal(np.concatenate([g["queries"] for g in graphs]), arrays["queries"])
    assert np.array_equal(np.concatenate([g["same_cluster"] for g in graphs]), arrays["same_cluster"])
    entry = shard_files(str(tmp_path / "test"))[0]
    shard = read_shard(str(tmp_path / "test"), entry)
    for change, message in (
        (lambda s: s["queries"].__setitem__((0, 1), 99), "a query has a node outside its graph"),
        (lambda s: s.__setitem__("same_cluster", s["same_cluster"][1:]), "not pairs, each with a same_cluster label"),
        (lambda s: s.__setitem__("query_ptr", s["query_ptr"][::-1].copy()), "query_ptr does not run from 0"),
    ):
        broken = {name: array.copy() for name, array in shard.items()}
        change(broken)
        assert message in shard_problem(broken, entry)


def test_an_interrupted_task_is_written_again_to_the_same_bytes(small_task, written, tmp_path):
    """Killed before its record: the sets found are this tool's alone, so
    they are written again, to the bytes of an uninterrupted run."""
    path = tmp_path / "task"
    shutil.copytree(small_task, path)
    (path / "benchmark.json").unlink()
    (path / "test" / "shard-000000.npz").write_bytes(b"cut short")
    (path / "val" / "shard-000000.npz.tmp-123").write_bytes(b"half")
    shutil.rmtree(path / "huge")
    benchmark.write_task(str(path), written("rigid-plane")[2])
    assert files(path) == files(small_task)
