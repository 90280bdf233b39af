"""Writing a dataset: the request checked, its budget, the directory
prepared under its lock, and the missing shards computed (threads or Dask)
and recorded in the manifest."""

from typing import Any

from korvale_graphs import DATASET_MODELS

from korvale_data.budget import shortfall
from korvale_data.errors import DatasetError
from korvale_data.executors import make_bar, run_on_dask, run_on_threads
from korvale_data.request import make_spec
from korvale_data.storage import Writer, exclusive, make_directory, prepare

__all__ = ["DatasetError", "generate"]


def generate(
    out: str,
    graphs: int,
    nodes: int | str,
    dim: int,
    seed: int = 0,
    shard_size: int = 1000,
    workers: int = 1,
    client: Any = None,
    progress: bool = False,
    model: str = "erdos-renyi",
    numeric: bool = False,
    **parameters: Any,
) -> dict[str, Any]:
    """Writes (or completes) the dataset in directory out and returns its
    manifest. Shards are computed by `workers` threads, or on the Dask
    cluster of `client`, and written here; present, intact shards are kept.

    The graph models ("erdos-renyi", the default, "regular", "geometric",
    "lattice", "henneberg") write sparse graphs with order-free labels;
    their parameters are keywords (korvale_graphs.DATASET_MODELS: mean_degree,
    degree, radius, bond_probability, extra, periodic), each model reading
    its own, its default standing in for one not given (or None, but for the
    periodic flag, which takes True or False). For them
    nodes and a range parameter may be a number or a range (low, high) or
    "low:high", drawn uniformly per graph. mean_degree's default is the
    range around the rigidity threshold of dim: 3.0:4.5 in the plane, 5.0:6.5
    in space. model "complete" labels every candidate bar of complete graphs
    by position. numeric adds the labels of the drawn coordinates."""
    unknown = sorted(set(parameters) - {name for entry in DATASET_MODELS.values() for name in entry["parameters"]})
    if unknown:
        raise TypeError(f"generate() got an unexpected keyword argument {unknown[0]!r}")
    spec = make_spec(graphs, nodes, dim, seed, shard_size, model, numeric, parameters)
    spec.check()
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise DatasetError(f"workers must be a positive integer, got {workers!r}")
    problem = shortfall(spec, workers, out, local=client is None)
    if problem:
        raise DatasetError(problem)
    make_directory(out)
    with exclusive(out):
        shards = list(spec.shards())
        known = prepare(out, spec.arguments(), shards)
        writer = Writer(out, spec.arguments(), shards, known)
        todo = [s for s in shards if s[0] not in known]
        bar = make_bar(progress, spec.graphs, spec.graphs - sum(count for _, _, count in todo)) if todo else None
        try:
            if client is not None:
                run_on_dask(client, spec, todo, writer, bar)
            else:
                run_on_threads(workers, spec, todo, writer, bar)
        finally:
            if bar is not None:
                bar.close()
        return writer.manifest
