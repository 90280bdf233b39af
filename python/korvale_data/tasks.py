"""The benchmark's named tasks: each a fixed recipe with a version.

A task names a label (its target), a dimension, and for each of its sets
the mixture of graph models its graphs are drawn from. The in-distribution
sets (train, val, test) share one mixture; every out-of-distribution set
has its own: larger graphs ("large": 200-500 nodes, "huge": 1000-2000,
"glued-large") or another family at the training sizes ("geometric",
"lattice", "henneberg").

Classes are balanced by construction, never by discarding graphs for their
label: a set's mixture draws the parameter that drives the label (the mean
degree, radius, bond probability or number of extra bars) uniformly from a
band that runs across that label's transition at that size, from about a
tenth positive at the low end to nine tenths at the high end (measured with
korvale-dataset's models; the bands are below), or mixes parts on either
side of it in equal shares (the parts take turns graph by graph). The
rigid-cluster task balances its queries instead: each graph asks as many
pairs in one cluster as pairs in none.

In Erdős–Rényi graphs rigidity and global rigidity follow the least degree
almost surely, so a one-feature rule would solve graph-level tasks drawn
from them alone: their mixtures are half two-body graphs
(korvale_data.glued), dense bodies joined by one bar too few or just
enough, where only the bars between the bodies decide.

A bump of a task's version marks any change of what it generates."""

from dataclasses import dataclass, field

from korvale_data.errors import DatasetError

# Node ranges of the training graphs and of the larger test sets.
TRAIN_NODES = (40, 60)
LARGE_NODES = (200, 500)
HUGE_NODES = (1000, 2000)

# Graphs per set: the in-distribution splits, and each out-of-distribution
# set (fewer where a graph costs much: 200-500 nodes in space take 10-50 ms
# each, with global rigidity).
SPLIT_SIZES = {"train": 4000, "val": 500, "test": 500}
OOD_SIZE = 500
SMALL_OOD_SIZE = 250


@dataclass(frozen=True)
class Part:
    """One model of a mixture, as korvale-dataset draws it: nodes and the
    parameter (mean degree, radius or bond probability) uniform in their
    ranges, degree and extra fixed."""

    model: str
    nodes: tuple[int, int] = TRAIN_NODES
    parameter: tuple[float, float] = (0.0, 0.0)
    extra: int = 0
    periodic: bool = False
    joins: int = 0  # "glued" (korvale_data.glued): the bars joining its two bodies


@dataclass(frozen=True)
class Task:
    name: str
    version: int
    dim: int
    level: str  # "edge" (per bar), "pair" (per node pair asked), "graph"
    target: str  # the label: a field of the graphs
    description: str
    train: tuple[Part, ...]
    ood: dict[str, tuple[Part, ...]] = field(default_factory=dict)
    # Every set's size times this (at least one graph): a smaller copy of the
    # task for quick runs (dataclasses.replace(TASKS[name], scale=0.1)),
    # recorded as such; the benchmark is the task at scale 1.
    scale: float = 1.0

    def sizes(self) -> dict[str, int]:
        """Graphs per set, in set order."""
        small = {"large", "glued-large"} if self.dim == 3 else {"huge"}
        full = SPLIT_SIZES | {name: SMALL_OOD_SIZE if name in small else OOD_SIZE for name in self.ood}
        return {name: max(1, round(size * self.scale)) for name, size in full.items()}

    def parts(self, set_name: str) -> tuple[Part, ...]:
        return self.train if set_name in SPLIT_SIZES else self.ood[set_name]


def er(low: float, high: float, nodes: tuple[int, int] = TRAIN_NODES) -> tuple[Part, ...]:
    return (Part("erdos-renyi", nodes, (low, high)),)


def geometric(low: float, high: float) -> tuple[Part, ...]:
    return (Part("geometric", TRAIN_NODES, (low, high)),)


def lattice(low: float, high: float) -> tuple[Part, ...]:
    # Periodic triangular lattices of side 6 or 7 (36-49 nodes).
    return (Part("lattice", TRAIN_NODES, (low, high), periodic=True),)


def glued(low: float, high: float, *joins: int, nodes: tuple[int, int] = TRAIN_NODES) -> tuple[Part, ...]:
    # Two dense bodies joined by bars, one part per join count in equal
    # shares: too few bars leave them flexible whatever the degrees.
    return tuple(Part("glued", nodes, (low, high), joins=k) for k in joins)


def with_glued(band: tuple[Part, ...], bodies: tuple[float, float], *joins: int) -> tuple[Part, ...]:
    """Half Erdős–Rényi graphs across the label's transition, half two-body
    graphs: in the first the least degree nearly decides rigidity, in the
    second only the bars between the bodies do."""
    return band + band + glued(*bodies, *joins)


def henneberg(*extras: int) -> tuple[Part, ...]:
    # Minimally rigid graphs plus extra bars, one part per count in equal
    # shares: no extra bar leaves every bar independent, a few already make
    # most bars overconstrained.
    return tuple(Part("henneberg", TRAIN_NODES, extra=x) for x in extras)


def _tasks() -> dict[str, Task]:
    tasks = [
        Task("overconstrained-plane", 1, 2, "edge", "overconstrained",
             "per bar: whether it lies in a circuit of the generic rigidity matroid (removable without loss of rigidity)",
             er(2.9, 4.4), {"large": er(3.0, 4.6, LARGE_NODES), "huge": er(3.0, 4.6, HUGE_NODES),
                            "geometric": geometric(0.112, 0.172), "lattice": lattice(0.58, 0.7),
                            "henneberg": henneberg(0, 0, 2, 4, 8, 16)}),
        Task("overconstrained-space", 1, 3, "edge", "overconstrained",
             "per bar: whether it lies in a circuit of the generic rigidity matroid in space",
             er(4.9, 6.4), {"large": er(5.0, 6.6, LARGE_NODES), "geometric": geometric(0.275, 0.37),
                            "henneberg": henneberg(0, 0, 2, 4, 8)}),
        Task("same-cluster-plane", 1, 2, "pair", "same_cluster",
             "per node pair not joined by a bar: whether both nodes lie in one rigid cluster (the bars fix their distance)",
             er(3.5, 6.0), {"large": er(3.5, 6.0, LARGE_NODES), "huge": er(3.5, 6.0, HUGE_NODES),
                            "geometric": geometric(0.13, 0.22), "lattice": lattice(0.6, 0.8)}),
        Task("same-cluster-space", 1, 3, "pair", "same_cluster",
             "per node pair not joined by a bar: whether both nodes lie in one rigid cluster in space",
             er(5.5, 8.0), {"large": er(5.5, 8.0, LARGE_NODES), "geometric": geometric(0.3, 0.42)}),
        Task("rigid-plane", 1, 2, "graph", "rigid",
             "per graph: whether it is generically rigid in the plane",
             with_glued(er(4.3, 7.7), (8.0, 12.0), 2, 3),
             {"large": er(6.8, 10.2, LARGE_NODES), "huge": er(8.6, 11.6, HUGE_NODES),
              "geometric": geometric(0.225, 0.315), "lattice": lattice(0.6, 0.78),
              "glued-large": glued(11.0, 15.0, 2, 3, nodes=LARGE_NODES)}),
        Task("rigid-space", 1, 3, "graph", "rigid",
             "per graph: whether it is generically rigid in space",
             with_glued(er(5.9, 9.3), (12.0, 16.0), 5, 6),
             {"large": er(8.4, 12.4, LARGE_NODES), "geometric": geometric(0.41, 0.53),
              "glued-large": glued(14.0, 18.0, 5, 6, nodes=LARGE_NODES)}),
        Task("globally-rigid-plane", 1, 2, "graph", "globally_rigid",
             "per graph: whether its bar lengths fix a generic framework in the plane up to congruence",
             with_glued(er(5.4, 9.8), (10.0, 14.0), 3, 4),
             {"large": er(8.35, 12.35, LARGE_NODES), "huge": er(10.4, 13.9, HUGE_NODES),
              "geometric": geometric(0.262, 0.342), "lattice": lattice(0.7, 0.9),
              "glued-large": glued(14.0, 18.0, 3, 4, nodes=LARGE_NODES)}),
        Task("globally-rigid-space", 1, 3, "graph", "globally_rigid",
             "per graph: whether its bar lengths fix a generic framework in space up to congruence",
             with_glued(er(7.0, 11.2), (12.0, 16.0), 6, 7),
             {"large": er(10.1, 14.1, LARGE_NODES), "geometric": geometric(0.443, 0.558),
              "glued-large": glued(14.0, 18.0, 6, 7, nodes=LARGE_NODES)}),
    ]
    return {task.name: task for task in tasks}


TASKS = _tasks()


def task_named(name: str) -> Task:
    if name not in TASKS:
        raise DatasetError(f"task must be one of {', '.join(TASKS)}, got {name!r}")
    return TASKS[name]
