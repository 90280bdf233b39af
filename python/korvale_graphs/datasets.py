"""Labelled random graphs in stacked batches, for training sets: the table
of dataset models and the batches drawn from them.

DATASET_MODELS describes each model once (its parameters: kind, allowed
values, default in the plane and in space, help); korvale-dataset derives
its options, checks and requests from it. Graph k of a batch with seed s
depends on (s, k) alone, whatever batch computes it: its node count and
drawn parameter (uniform in their ranges), the graph, coordinates where the
model has none (uniform in the unit square or cube), and the seed of its
exact rank. korvale_graphs.available_memory says what a batch may take."""

from typing import Any, Literal, TypedDict

import numpy as np
import numpy.typing as npt

import _korvale_graphs as _native
from korvale_graphs._arguments import _count, _flag, _real


class ModelParameter(TypedDict):
    name: str
    # "range": a real, or a range (low, high) drawn uniformly per graph,
    # the model's drawn parameter; "count": an integer; "flag": a boolean.
    kind: Literal["range", "count", "flag"]
    least: float  # a range's values lie in [least, most]
    most: float
    default: dict[int, Any]  # per dimension: [low, high], an int or a bool
    help: str


class DatasetModel(TypedDict):
    name: str
    summary: str
    parameters: dict[str, ModelParameter]
    plane_only: bool


class BatchBytes(TypedDict):
    working: int
    per_graph: int


def _model(entry: dict[str, Any]) -> DatasetModel:
    parameters: dict[str, ModelParameter] = {}
    for p in entry["parameters"]:
        plane_low, plane_high, space_low, space_high = p["default"]
        if p["kind"] == "range":
            default: dict[int, Any] = {2: [plane_low, plane_high], 3: [space_low, space_high]}
        else:
            cast = bool if p["kind"] == "flag" else int
            default = {2: cast(plane_low), 3: cast(space_low)}
        parameters[p["name"]] = {"name": p["name"], "kind": p["kind"], "least": p["least"], "most": p["most"],
                                 "default": default, "help": p["help"]}
    return {"name": entry["name"], "summary": entry["summary"], "parameters": parameters,
            "plane_only": entry["plane_only"]}


DATASET_MODELS: dict[str, DatasetModel] = {entry["name"]: _model(entry) for entry in _native.dataset_models()}


def model_named(model: str) -> DatasetModel:
    if model not in DATASET_MODELS:
        raise ValueError(f"model must be one of {', '.join(DATASET_MODELS)}, got {model!r}")
    return DATASET_MODELS[model]


def drawn_parameter(model: str) -> str | None:
    """The name of the model's drawn parameter (its range), None for a
    model that draws none."""
    return next((name for name, p in model_named(model)["parameters"].items() if p["kind"] == "range"), None)


def model_problem(model: str, nodes: tuple[int, int], dim: int, parameters: dict[str, Any]) -> str | None:
    """What a request asks beyond the model's limits, checked for the
    smallest graph it draws, or None: nodes, each range within its allowed
    values, the dimension, and the model's own limits. parameters holds
    every parameter of the model ([low, high] for ranges). Worded as
    korvale-dataset words its refusals."""
    entry = model_named(model)
    low, high = nodes
    if not 1 <= low <= high < 2**31:
        return f"nodes must be a number or a range low:high with 1 <= low <= high, got {low}:{high}"
    for name, p in entry["parameters"].items():
        if p["kind"] != "range":
            continue
        a, b = parameters[name]
        if not (p["least"] <= a <= b <= p["most"]):
            return (f"{name.replace('_', '-')} must lie in [{p['least']:g}, {p['most']:g}] with low <= high, "
                    f"got {a:g}:{b:g}")
    if entry["plane_only"] and dim != 2:
        return f"the {model} model is a plane model: use --dim 2"
    drawn = drawn_parameter(model)

    def count(name: str) -> int:  # beyond 64 bits a count is past every limit anyway
        return max(-2**63, min(int(parameters.get(name, 0)), 2**63 - 1))

    problem = _native.model_limit_problem(
        model, low, dim, float(parameters[drawn][1]) if drawn else 0.0, count("degree"), count("extra"),
        bool(parameters.get("periodic", False)))
    return problem or None


def _range(value: Any, name: str) -> list[float]:
    if isinstance(value, (tuple, list)) and len(value) == 2:
        return [_real(value[0], name), _real(value[1], name)]
    number = _real(value, name)
    return [number, number]


def _resolved(model: str, nodes: Any, dim: int, parameters: dict[str, Any] | None) -> tuple[dict[str, Any], list[int]]:
    """Every parameter of the model (defaults for those not given), and the
    node range; refusals as TypeError or ValueError."""
    entry = model_named(model)
    given = dict(parameters or {})
    unknown = sorted(set(given) - set(entry["parameters"]))
    if unknown:
        raise ValueError(f"the {model} model takes {', '.join(entry['parameters'])}, not {', '.join(unknown)}")
    dim = _count(dim, "dim", least=2, most=3)
    node_range = ([_count(nodes[0], "nodes"), _count(nodes[1], "nodes")] if isinstance(nodes, (tuple, list))
                  else [_count(nodes, "nodes")] * 2)
    values: dict[str, Any] = {}
    for name, p in entry["parameters"].items():
        value = given.get(name, p["default"][dim])
        if p["kind"] == "range":
            values[name] = _range(value, name)
        elif p["kind"] == "count":
            values[name] = _count(value, name, most=2**63 - 1)
        else:
            values[name] = _flag(value, name)
    problem = model_problem(model, (node_range[0], node_range[1]), dim, values)
    if problem:
        raise ValueError(problem)
    return values, node_range


def _request(model: str, nodes: Any, dim: int, parameters: dict[str, Any] | None, numeric: bool) -> Any:
    values, node_range = _resolved(model, nodes, dim, parameters)
    name = drawn_parameter(model)
    drawn = values[name] if name is not None else [0.0, 0.0]
    return _native.BatchRequest(
        model=model, nodes_low=node_range[0], nodes_high=node_range[1], parameter_low=drawn[0],
        parameter_high=drawn[1], degree=values.get("degree", 0), extra=values.get("extra", 0), dim=dim,
        periodic=values.get("periodic", False), numeric=_flag(numeric, "numeric"))


def model_batch(model: str, nodes: Any, dim: int, seed: int, first: int, count: int,
                parameters: dict[str, Any] | None = None, numeric: bool = False) -> dict[str, npt.NDArray[Any]]:
    """Graphs first .. first + count - 1 of the model with this seed,
    labelled and stacked: "node_ptr", "edge_ptr" (int64, count + 1),
    "coords" (nodes x dim), "edges" (int32, local node ids), per edge
    "independent", "overconstrained" (uint8), "component" (int32, the rigid
    cluster within the graph, -1 for none), with numeric also "numeric"
    (the labels of the drawn coordinates); per graph "rigid",
    "globally_rigid" (uint8), "rank", "max_rank", "largest_component"
    (int64) and "parameter" (float64, the value drawn).

    nodes is a count or a range (low, high); parameters holds the model's
    own (DATASET_MODELS[model]["parameters"]; a range parameter takes a
    number or (low, high)), the defaults standing in for those not given.
    In the plane the labels come from the (2, 3) pebble game (exact), in
    space from one exact elimination modulo 2**61 - 1, wrong with at most
    global_rigidity's bound plus generic_rank's clusters' terms per graph
    (below 2e-13 for 60 nodes and 180 bars; docs/graphs_models.md). Runs
    without the interpreter lock and stops on Ctrl-C;
    raises MemoryError at once when the batch cannot fit."""
    request = _request(model, nodes, dim, parameters, numeric)
    return _native.sample_batch(request, seed=_count(seed, "seed"), first=_count(first, "first"),  # type: ignore[no-any-return]
                                count=_count(count, "count"))


def model_batch_bytes(model: str, nodes: Any, dim: int, parameters: dict[str, Any] | None = None,
                      numeric: bool = False) -> BatchBytes:
    """What a batch of these graphs holds, for the largest graph the request
    can draw (the top of each range) with the edges it is expected to have:
    "working", the bytes of drawing and labelling one graph, and
    "per_graph", the bytes of its stacked arrays. A batch of count graphs
    needs at most working + 2 count per_graph."""
    return _native.batch_estimate(_request(model, nodes, dim, parameters, numeric))  # type: ignore[return-value]
