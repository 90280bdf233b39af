"""Rigidity percolation ensembles: Newman-Ziff curves over many samples and
sizes of a model, and the thresholds they give.

A sample is every bond of a graph model added in the model's random order,
with the rank after every bond and the largest rigid cluster along the way:
after every bond in the plane (the pebble game), at `checkpoints` evenly
spread bond counts elsewhere (exact generic rank, whose cluster searches
cost one each). Its jump is where the giant rigid cluster appears, to the
bond: in the plane the bond whose addition grows the largest cluster most;
elsewhere the largest step between consecutive counts, narrowed by
bisection to the bond that takes the largest cluster half-way up it
(generic_percolation's jump). It is placed at the middle of that bond
(b - 1/2 for the b-th). A size's threshold is the mean of its
samples' jumps, with its standard error; the sizes together give a
finite-size extrapolation x(N) = x_inf + a N^-theta (N nodes), fitted by
weighted least squares.

Sample k of size s is a pure function of (model, dim, size, index, seed,
mean degree, checkpoints): its file is the same bytes whichever worker, or
how many, made it. Samples are written as they finish, each atomically, so
an interrupted run is completed by running it again; a run asking for more
samples or sizes of the same ensemble adds them."""

import json
import math
import os
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait
from dataclasses import dataclass
from typing import Any, Callable

import numpy as np

from korvale_data.errors import DatasetError
from korvale_data.archive import shard_bytes
from korvale_data.manifest import package_version, read_json
from korvale_data.storage import exclusive, make_directory, write_atomically
from korvale_data.streams import mix

ENSEMBLE = "ensemble.json"
SUMMARY = "summary.json"
FORMAT = "korvale-percolation"
FORMAT_VERSION = 1
FIELDS = ("bonds", "largest", "rank", "jump", "nodes", "error_bound")
MASK = (1 << 64) - 1


@dataclass(frozen=True)
class Model:
    dims: tuple[int, ...] | None  # None: any dimension
    least: int  # the smallest size
    axis: str  # "p" (bond fraction) or "mean degree"
    graph: Callable[[int, int, int, float], tuple[int, np.ndarray]]  # (size, dim, seed, mean degree) -> n, edges


def _lattice(name: str, per_cell: int) -> Callable[[int, int, int, float], tuple[int, np.ndarray]]:
    def graph(size: int, dim: int, seed: int, mean_degree: float) -> tuple[int, np.ndarray]:
        import korvale_graphs as kg

        _, edges = getattr(kg, name)(size, 1.0, seed)
        return per_cell * size**dim, edges

    return graph


def _erdos_renyi(size: int, dim: int, seed: int, mean_degree: float) -> tuple[int, np.ndarray]:
    import korvale_graphs as kg

    return size, kg.erdos_renyi(size, mean_degree, seed)


def geometric_radius(n: int, dim: int, mean_degree: float) -> float:
    """The radius at which points uniform on the periodic unit cube have the
    mean degree: (n - 1) times the ball's volume."""
    ball = math.pi ** (dim / 2) / math.gamma(dim / 2 + 1)
    return (mean_degree / ((n - 1) * ball)) ** (1 / dim)


def _geometric(size: int, dim: int, seed: int, mean_degree: float) -> tuple[int, np.ndarray]:
    import korvale_graphs as kg

    _, edges = kg.random_geometric(size, geometric_radius(size, dim, mean_degree), dim, seed, periodic=True)
    return size, edges


MODELS = {
    "triangular": Model((2,), 2, "p", _lattice("triangular_lattice", 1)),
    "fcc": Model((3,), 2, "p", _lattice("fcc_lattice", 4)),
    "bcc": Model((3,), 2, "p", _lattice("bcc_lattice", 2)),
    "erdos-renyi": Model(None, 2, "mean degree", _erdos_renyi),
    "geometric": Model(None, 2, "mean degree", _geometric),
}
MODEL_NAMES = tuple(MODELS)


def _model(name: str) -> Model:
    if name not in MODELS:
        raise DatasetError(f"--model must be one of {', '.join(MODEL_NAMES)}, got {name!r}")
    return MODELS[name]


def _mix(z: int) -> int:
    return int(mix(np.uint64(z)))


def sample_seeds(seed: int, size: int, index: int) -> tuple[int, int]:
    """The seeds of sample `index` of a size, through the SplitMix64
    finaliser: the graph's, mix(mix(mix(seed) ^ size) ^ index), and the
    generic point's, mix(graph ^ 1) (a stream of its own, independent of
    the graph's)."""
    graph = _mix(_mix(_mix(seed) ^ size) ^ index)
    return graph, _mix(graph ^ 1)


def _check_recipe(recipe: dict) -> Model:
    model = recipe["model"]
    spec = _model(model)
    dim = recipe["dim"]
    if spec.dims is not None and dim not in spec.dims:
        raise DatasetError(f"--model {model} is a lattice in {spec.dims[0]} dimensions, not --dim {dim}")
    if not 1 <= dim <= 16:
        raise DatasetError(f"--dim must be between 1 and 16, got {dim}")
    degree = recipe.get("mean_degree")
    if spec.axis == "p" and degree is not None:
        raise DatasetError(f"--mean-degree applies to erdos-renyi and geometric, not to --model {model}")
    if spec.axis != "p" and not (isinstance(degree, (int, float)) and 0 < degree < math.inf):
        raise DatasetError(f"--mean-degree must be a number above 0, got {degree}")
    if not 2 <= recipe["checkpoints"] <= 100_000:
        raise DatasetError(f"--checkpoints must be between 2 and 100000, got {recipe['checkpoints']}")
    if not 0 <= recipe["seed"] <= MASK:
        raise DatasetError(f"--seed must be between 0 and 2**64 - 1, got {recipe['seed']}")
    return spec


def default_mean_degree(dim: int) -> float:
    """Beyond the threshold of random graphs in dim dimensions (3.588 in the
    plane, 5.755 in space): 2 dim + 2."""
    return 2.0 * dim + 2.0


def compute_sample(recipe: dict, size: int, index: int, threads: int | None = None) -> bytes:
    """The file contents of one sample (what a worker sends back)."""
    import korvale_graphs as kg

    spec = _check_recipe(recipe)
    dim = recipe["dim"]
    graph_seed, point_seed = sample_seeds(recipe["seed"], size, index)
    n, edges = spec.graph(size, dim, graph_seed, recipe.get("mean_degree") or 0.0)
    m = len(edges)
    if dim == 2:
        plane = kg.percolation(n, edges)
        bonds = np.arange(m + 1, dtype=np.int64)
        largest = np.concatenate([[0], plane["largest_component"]]).astype(np.int64)
        rank = plane["rank"]
        step = int(np.argmax(np.diff(largest))) if m else 0
        located: tuple[int, ...] | None = (step + 1, int(largest[step]), int(largest[step + 1])) if m else None
        bound = 0.0  # the pebble game is exact
    else:
        bonds = np.unique(np.rint(np.linspace(0, m, recipe["checkpoints"])).astype(np.int64))
        generic = kg.generic_percolation(n, edges, dim, point_seed, bonds, threads=threads, jump=True)
        largest, rank = generic["largest_cluster"], generic["rank"]
        found = generic.get("jump")
        located = tuple(int(v) for v in found) if found is not None else None
        bound = generic["error_bound"]
    # The jump at the middle of its bond (between b - 1 bonds and b).
    jump = np.array([located[0] - 0.5, located[1], located[2]] if located else [0.0, 0.0, 0.0], dtype=np.float64)
    arrays = {"bonds": bonds, "largest": largest, "rank": rank, "jump": jump,
              "nodes": np.array([n, m], dtype=np.int64), "error_bound": np.array([bound], dtype=np.float64)}
    return shard_bytes(arrays, FIELDS, compress=True)


def sample_path(out: str, size: int, index: int) -> str:
    return os.path.join(out, f"size-{size}", f"sample-{index:05d}.npz")


def _read_ensemble(out: str) -> dict | None:
    path = os.path.join(out, ENSEMBLE)
    ensemble = read_json(path, "ensemble")
    if ensemble is None:
        return None
    if not isinstance(ensemble, dict) or ensemble.get("format") != FORMAT:
        raise DatasetError(f"{path} is not a korvale-percolation ensemble")
    if ensemble.get("format_version") != FORMAT_VERSION:
        raise DatasetError(f"{path} has format version {ensemble.get('format_version')}, this version writes "
                           f"{FORMAT_VERSION}; write the ensemble elsewhere")
    return ensemble


def _prepare(out: str, recipe: dict):
    """Checks the directory: empty, or this ensemble's (the same recipe)."""
    ensemble = _read_ensemble(out)
    if ensemble is None:
        if os.listdir(out):
            raise DatasetError(f"{out} is not empty and holds no ensemble; give an empty or new directory")
        text = json.dumps({"format": FORMAT, "format_version": FORMAT_VERSION, "korvale_version": package_version(),
                           "recipe": recipe}, indent=1, sort_keys=True) + "\n"
        write_atomically(os.path.join(out, ENSEMBLE), text.encode())
        return
    if ensemble.get("recipe") != recipe:
        differ = sorted(k for k in set(recipe) | set(ensemble.get("recipe", {}))
                        if recipe.get(k) != ensemble.get("recipe", {}).get(k))
        raise DatasetError(f"{out} holds an ensemble of other parameters ({', '.join(differ)}); "
                           "give the same ones to complete it, or a new directory")


def _check_counts(sizes: list[int], samples: int, spec: Model, workers: int):
    if not sizes:
        raise DatasetError("--sizes needs at least one size")
    for size in sizes:
        if not spec.least <= size <= 10**8:
            raise DatasetError(f"--sizes must be between {spec.least} and 100000000, got {size}")
    if len(set(sizes)) != len(sizes):
        raise DatasetError(f"--sizes repeats a size: {','.join(map(str, sizes))}")
    if not 1 <= samples <= 10**6:
        raise DatasetError(f"--samples must be between 1 and 1000000, got {samples}")
    if not 1 <= workers <= 1024:
        raise DatasetError(f"--workers must be between 1 and 1024, got {workers}")


def ensemble(out: str, model: str, sizes: list[int], samples: int, *, dim: int | None = None, seed: int = 0,
             mean_degree: float | None = None, checkpoints: int = 201, workers: int = 1,
             threads: int | None = None, client: Any = None, progress: bool = False,
             shift_exponent: float = 0.5) -> dict:
    """Computes the samples missing from out (sizes x samples of the
    model), then writes and returns the summary (see summarize). dim is the
    lattice's own when None; mean_degree (erdos-renyi, geometric) is where
    the curve ends, 2 dim + 2 when None. workers: samples computed at once
    on this machine, each on `threads` threads (None: this process's cores
    shared among the workers); client: a distributed.Client to compute
    them on instead."""
    spec = _model(model)
    if dim is None:
        if spec.dims is None:
            raise DatasetError(f"--model {model} needs --dim")
        dim = spec.dims[0]
    if spec.axis != "p" and mean_degree is None:
        mean_degree = default_mean_degree(dim)
    recipe = {"model": model, "dim": dim, "seed": seed, "checkpoints": checkpoints}
    if mean_degree is not None:
        recipe["mean_degree"] = float(mean_degree)
    _check_recipe(recipe)
    _check_counts(sizes, samples, spec, workers)
    if threads is None:
        import korvale_graphs as kg

        threads = max(1, kg.available_cores() // workers)
    make_directory(out)
    with exclusive(out, "korvale-percolation"):
        _prepare(out, recipe)
        todo = [(size, k) for size in sizes for k in range(samples) if not os.path.exists(sample_path(out, size, k))]
        for size in sizes:
            directory = os.path.join(out, f"size-{size}")
            os.makedirs(directory, exist_ok=True)
            for name in os.listdir(directory):  # a killed run's unfinished file (the lock is ours)
                if ".tmp-" in name:
                    os.remove(os.path.join(directory, name))
        bar = _bar(progress, len(sizes) * samples, len(sizes) * samples - len(todo))
        try:
            if client is not None:
                _run_on_dask(client, out, recipe, todo, bar)
            else:
                _run_on_threads(workers, threads, out, recipe, todo, bar)
        finally:
            if bar is not None:
                bar.close()
        result = summarize(out, sizes, shift_exponent)
        write_atomically(os.path.join(out, SUMMARY), (json.dumps(result, indent=1) + "\n").encode())
    return result


def _bar(progress: bool, total: int, done: int):
    from korvale_data.executors import make_bar

    return make_bar(progress, total, done, prog="korvale-percolation", unit="sample")


def _run_on_threads(workers: int, threads: int, out: str, recipe: dict, todo: list, bar):
    # The native calls release the interpreter lock, so threads compute
    # samples side by side; each file is written by the thread that made it.
    def make(size: int, index: int):
        write_atomically(sample_path(out, size, index), compute_sample(recipe, size, index, threads))

    with ThreadPoolExecutor(max_workers=workers) as pool:
        pending: set = set()
        try:
            for size, index in todo:
                pending.add(pool.submit(make, size, index))
                if len(pending) >= 2 * workers:
                    pending = _drain(pending, bar)
            while pending:
                pending = _drain(pending, bar)
        except BaseException:
            for future in pending:
                future.cancel()
            raise


def _drain(pending: set, bar) -> set:
    done, rest = wait(pending, return_when=FIRST_COMPLETED)
    for future in done:
        future.result()
        if bar is not None:
            bar.update(1)
    return rest


def _run_on_dask(client: Any, out: str, recipe: dict, todo: list, bar):
    from distributed import as_completed

    futures = {client.submit(compute_sample, recipe, size, index, pure=True): (size, index) for size, index in todo}
    for future in as_completed(list(futures)):
        size, index = futures[future]
        write_atomically(sample_path(out, size, index), future.result())
        if bar is not None:
            bar.update(1)


def read_sample(out: str, size: int, index: int) -> dict:
    """A sample's arrays: "bonds" (the bond counts where the largest cluster
    was counted), "largest" (its nodes there), "rank" (after every bond),
    "jump" (the bond's middle, largest cluster before and after), "nodes"
    (nodes and bonds of the whole graph), "error_bound" (the probability
    bound of the exact generic rank's answers; 0 in the plane)."""
    with np.load(sample_path(out, size, index)) as archive:
        return {name: archive[name] for name in FIELDS}


def _axis(axis: str, bonds: Any, nodes: int, total: int) -> Any:
    """The control parameter at bond counts (a number or an array): the
    bond fraction on lattices, the mean degree 2 m / n on random graphs."""
    return bonds / total if axis == "p" else 2 * bonds / nodes


def summarize(out: str, sizes: list[int] | None = None, shift_exponent: float = 0.5) -> dict:
    """Per size: the samples, the threshold (mean of the jumps, on the
    model's axis) and its standard error, the mean jump of the largest
    cluster (fraction of the nodes), the bound on the probability that any
    sample's exact answers are wrong, and the mean curve of the largest
    cluster (fraction of the nodes) on 201 points of the axis; then the
    extrapolation of the thresholds in N^-shift_exponent."""
    ensemble = _read_ensemble(out)
    if ensemble is None:
        raise DatasetError(f"{out} holds no ensemble")
    recipe = ensemble["recipe"]
    axis = _model(recipe["model"]).axis
    if sizes is None:
        sizes = sorted(int(name[5:]) for name in os.listdir(out) if name.startswith("size-"))
    rows = []
    for size in sizes:
        directory = os.path.join(out, f"size-{size}")
        names = sorted(os.listdir(directory)) if os.path.isdir(directory) else []
        indices = [int(name[7:12]) for name in names if name.startswith("sample-") and name.endswith(".npz")]
        if not indices:
            continue
        thresholds, jumps, curves, nodes_seen = [], [], [], []
        bounds = 0.0  # that any of the size's samples is wrong: at most the sum
        for k in indices:
            sample = read_sample(out, size, k)
            nodes, total = (int(v) for v in sample["nodes"])
            thresholds.append(_axis(axis, float(sample["jump"][0]), nodes, total))
            jumps.append((sample["jump"][2] - sample["jump"][1]) / nodes)
            curves.append((_axis(axis, sample["bonds"], nodes, total), sample["largest"] / nodes))
            nodes_seen.append(nodes)
            bounds = min(1.0, bounds + float(sample["error_bound"][0]))
        top = max(float(c[0][-1]) for c in curves)
        grid = np.linspace(0.0, top, 201)
        mean_curve = np.mean([np.interp(grid, x, y) for x, y in curves], axis=0)
        values = np.array(thresholds)
        rows.append({
            "size": size,
            "nodes": float(np.mean(nodes_seen)),
            "samples": len(indices),
            "threshold": float(values.mean()),
            "standard_error": float(values.std(ddof=1) / math.sqrt(len(values))) if len(values) > 1 else None,
            "jump": float(np.mean(jumps)),
            "error_bound": bounds,
            "curve": {"axis": grid.tolist(), "largest": mean_curve.tolist()},
        })
    return {"model": recipe["model"], "dim": recipe["dim"], "axis": axis,
            "sizes": rows, "extrapolation": extrapolate(rows, shift_exponent)}


def extrapolate(rows: list[dict], exponent: float) -> dict | None:
    """x(N) = x_inf + a N^-exponent through the sizes' thresholds, weighted
    by their standard errors (equal weights when any is missing): x_inf and
    its standard error, from two sizes or more."""
    if len(rows) < 2:
        return None
    u = np.array([r["nodes"] ** -exponent for r in rows])
    y = np.array([r["threshold"] for r in rows])
    errors = [r["standard_error"] for r in rows]
    w = np.ones_like(y) if any(e is None or e <= 0 for e in errors) else 1 / np.array(errors) ** 2
    design = np.stack([np.ones_like(u), u], axis=1)
    normal = design.T @ (design * w[:, None])
    x_inf, slope = np.linalg.solve(normal, design.T @ (w * y))
    unscaled = float(np.linalg.inv(normal)[0, 0])
    variance: float | None = unscaled
    if any(e is None or e <= 0 for e in errors):
        # No errors to weigh by: the residuals' spread instead, which two
        # sizes (fitted exactly) do not have.
        residual = float(np.sum((y - design @ [x_inf, slope]) ** 2))
        variance = unscaled * residual / (len(y) - 2) if len(y) > 2 else None
    error = math.sqrt(max(0.0, variance)) if variance is not None else None
    return {"exponent": exponent, "threshold": float(x_inf), "standard_error": error, "slope": float(slope)}


def format_summary(summary: dict) -> str:
    """The summary as a table."""
    axis = summary["axis"]
    lines = [f"{'size':>6} {'nodes':>9} {'samples':>7}  {'threshold (' + axis + ')':>22}  {'jump':>6}"]
    for r in summary["sizes"]:
        error = f" ± {r['standard_error']:.4f}" if r["standard_error"] is not None else ""
        lines.append(f"{r['size']:>6} {r['nodes']:>9.0f} {r['samples']:>7}  {r['threshold']:>13.4f}{error:>9}  "
                     f"{r['jump']:>6.3f}")
    x = summary["extrapolation"]
    if x is not None:
        error = f" ± {x['standard_error']:.4f}" if x["standard_error"] is not None else ""
        lines.append(f"extrapolated (N^-{x['exponent']:g}): {x['threshold']:.4f}{error}")
    return "\n".join(lines)


def plot(summary: dict, path: str):
    """The mean largest cluster against the axis per size, and the
    thresholds against N^-exponent with the extrapolation."""
    import matplotlib.pyplot as plt

    figure, (curves, shift) = plt.subplots(1, 2, figsize=(10, 4))
    for r in summary["sizes"]:
        curves.plot(r["curve"]["axis"], r["curve"]["largest"], label=f"size {r['size']} ({r['samples']} samples)")
    curves.set_xlabel(summary["axis"])
    curves.set_ylabel("largest rigid cluster / nodes")
    curves.legend(fontsize="small")
    x = summary["extrapolation"]
    exponent = x["exponent"] if x is not None else 0.5
    u = [r["nodes"] ** -exponent for r in summary["sizes"]]
    shift.errorbar(u, [r["threshold"] for r in summary["sizes"]],
                   yerr=[r["standard_error"] or 0.0 for r in summary["sizes"]], fmt="o")
    if x is not None:
        line = np.linspace(0.0, max(u), 50)
        error = f" ± {x['standard_error']:.4f}" if x["standard_error"] is not None else ""
        shift.plot(line, x["threshold"] + x["slope"] * line, label=f"{x['threshold']:.4f}{error}")
        shift.legend(fontsize="small")
    shift.set_xlabel(f"N^-{exponent:g}")
    shift.set_ylabel(f"threshold ({summary['axis']})")
    figure.suptitle(f"rigidity percolation: {summary['model']}, d = {summary['dim']}")
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)
