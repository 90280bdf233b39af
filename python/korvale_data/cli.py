"""korvale-dataset: write a sharded GNN training set of labelled frameworks."""

import argparse
import math
import sys

from korvale_graphs import DATASET_MODELS

from korvale_data import benchmark
from korvale_data.dataset import generate
from korvale_data.errors import DatasetError, os_error_text
from korvale_data.manifest import package_version
from korvale_data.tasks import TASKS


EPILOG = """examples:
  korvale-dataset --graphs 100000 --nodes 40:60 --dim 2 --out data/er
      Erdos-Renyi graphs of 40-60 nodes, mean degree 3.0-4.5 (the default model)
  korvale-dataset --graphs 20000 --nodes 30:50 --dim 3 --model geometric --radius 0.25:0.35 --out data/rgg
  korvale-dataset --graphs 10000 --nodes 12 --dim 2 --model complete --out data/complete
  korvale-dataset --task rigid-plane --out data/rigid-plane
      a benchmark task (""" + ", ".join(TASKS) + """)

Run the same command again to complete an interrupted dataset. Read it with
korvale_data.load, or korvale_data.torch.RigidityDataset(path, split="train")."""

MODELS = tuple(DATASET_MODELS)
# Each model parameter, with the models that take it.
PARAMETER_MODELS = {
    name: tuple(model for model, entry in DATASET_MODELS.items() if name in entry["parameters"])
    for name in dict.fromkeys(name for entry in DATASET_MODELS.values() for name in entry["parameters"])
}
# The options that belong to some models (or to the graph models), refused
# with any other instead of being silently ignored.
MODEL_OPTIONS = PARAMETER_MODELS | {"labels": MODELS}


def shown(value) -> str:
    """A default as the tool reads it: a number, or a range low:high."""
    if isinstance(value, list):
        return str(value[0]) if value[0] == value[1] else f"{value[0]}:{value[1]}"
    return str(value)


def add_model_options(group) -> None:
    """One option per model parameter: its models, help and default."""
    for name, models in PARAMETER_MODELS.items():
        p = DATASET_MODELS[models[0]]["parameters"][name]
        plane, space = shown(p["default"][2]), shown(p["default"][3])
        default = f"default {plane}" if plane == space else f"default {plane} in the plane, {space} in space"
        text = f"{', '.join(models)}: {p['help']}"
        option = "--" + name.replace("_", "-")
        if p["kind"] == "flag":
            group.add_argument(option, action="store_true", default=None, help=text)
        else:
            group.add_argument(option, type=int if p["kind"] == "count" else None, help=f"{text} ({default})")


class Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line and status 2, like every refusal of this tool.
        self.exit(2, f"korvale-dataset: error: {message}\n")


def parser() -> Parser:
    p = Parser(prog="korvale-dataset", description=__doc__.splitlines()[0], epilog=EPILOG,
               formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--version", action="version", version=f"%(prog)s {package_version()}")
    p.add_argument("--graphs", type=int, help="number of graphs N (required without --task)")
    p.add_argument("--nodes", help="nodes per graph n, or a range low:high for the graph models (required without --task)")
    p.add_argument("--dim", type=int, help="dimension d, 2 or 3 (required without --task)")
    p.add_argument("--task", choices=tuple(TASKS),
                   help="a named benchmark task instead: its fixed recipe, balanced classes, train/val/test with no "
                        "isomorphic twins across them, and out-of-distribution test sets (docs/benchmark.md)")
    p.add_argument("--seed", type=int, default=0,
                   help="graph k is drawn from its own seed mix(mix(seed) ^ k), so datasets of different seeds "
                        "share no graph (default 0)")
    p.add_argument("--out", required=True, help="output directory")
    p.add_argument("--shard-size", type=int, default=1000, help="graphs per shard K (default 1000)")
    p.add_argument("--workers", type=int, default=1, help="threads computing shards W (default 1)")
    p.add_argument("--dask", metavar="ADDRESS", help="compute the shards on this Dask scheduler")
    p.add_argument(
        "--dask-timeout", type=float, default=3.0, metavar="SECONDS",
        help="give up connecting to the scheduler after this long (default 3)",
    )
    p.add_argument("--quiet", action="store_true", help="no progress bar")
    m = p.add_argument_group("models (graph models: order-free labels - clusters, overconstrained bars, rigidity)")
    m.add_argument(
        "--model", default="erdos-renyi", choices=MODELS + ("complete",),
        help="erdos-renyi (default: around the rigidity threshold), another sparse model, or complete "
             "(every candidate bar of complete graphs, labelled by its position in the list)",
    )
    add_model_options(m)
    m.add_argument("--labels", choices=("combinatorial", "numeric"),
                   help="graph models: numeric adds the labels of the drawn coordinates themselves")
    return p


def foreign_option(args) -> str | None:
    """The first option given that the chosen model does not take."""
    for name, models in MODEL_OPTIONS.items():
        if getattr(args, name) is not None and args.model not in models:
            which = "a graph model" if models == MODELS else "--model " + " or ".join(models)
            return f"--{name.replace('_', '-')} applies to {which}, not to --model {args.model}"
    return None


def connect(address: str, timeout: float):
    if not 0 < timeout < math.inf:
        raise DatasetError(f"--dask-timeout must be a finite number of seconds above 0, got {timeout:g}")
    try:
        from distributed import Client
    except ImportError:
        raise DatasetError("--dask needs the distributed package: pip install korvale[dask]") from None
    try:
        return Client(address, timeout=timeout)
    except (OSError, ValueError) as e:  # refused, timed out, or not an address
        raise DatasetError(f"no Dask scheduler answered at {address} within {timeout:g} s ({type(e).__name__})") from None


def task_options(args) -> str | None:
    """What is wrong with the options given with --task, or without it."""
    recipe = ("graphs", "nodes", "dim", "shard_size", "model", "dask") + tuple(MODEL_OPTIONS)
    defaults = parser().parse_args(["--out", "."])
    if args.task is None:
        missing = [name for name in ("graphs", "nodes", "dim") if getattr(args, name) is None]
        return f"the following arguments are required: {', '.join('--' + name for name in missing)}" if missing else None
    given = [name for name in recipe if getattr(args, name) != getattr(defaults, name)]
    return f"--{given[0].replace('_', '-')} does not apply to --task: a task's recipe is fixed" if given else None


def run_task(args) -> int:
    record = benchmark.generate(args.out, args.task, seed=args.seed, workers=args.workers)
    if not args.quiet:
        sets = ", ".join(f"{s['name']} {s['graphs']}" for s in record["sets"])
        print(f"{args.task} (version {record['task_version']}): {sets} graphs in {args.out}", file=sys.stderr)
    return 0


def main(argv=None) -> int:
    args = parser().parse_args(argv)
    client = None
    try:
        problem = task_options(args) or foreign_option(args)
        if problem:
            raise DatasetError(problem)
        if args.task is not None:
            return run_task(args)
        if args.dask:
            client = connect(args.dask, args.dask_timeout)
        nodes = args.nodes
        if args.model == "complete":
            try:
                nodes = int(nodes)
            except ValueError:
                raise DatasetError(f"--nodes must be a number for the complete model, got {nodes!r}") from None
        manifest = generate(
            args.out,
            args.graphs,
            nodes,
            args.dim,
            seed=args.seed,
            shard_size=args.shard_size,
            workers=args.workers,
            client=client,
            progress=not args.quiet and sys.stderr.isatty(),
            model=args.model,
            numeric=args.labels == "numeric",
            **{name: getattr(args, name) for name in PARAMETER_MODELS if getattr(args, name) is not None},
        )
    except DatasetError as e:
        print(f"korvale-dataset: error: {e}", file=sys.stderr)
        return 2
    except OSError as e:  # a read-only or full disk, a vanished directory
        print(f"korvale-dataset: error: {os_error_text(e)}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("korvale-dataset: interrupted; complete shards are kept, run again to finish", file=sys.stderr)
        return 130
    finally:
        if client is not None:
            client.close()
    if not args.quiet:
        print(f"{args.graphs} graphs in {len(manifest['shards'])} shards in {args.out}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
