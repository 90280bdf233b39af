"""korvale-percolation: rigidity percolation curves over many samples of a
model, and the thresholds they give."""

import argparse
import math
import sys

from korvale_data.cli import connect
from korvale_data.errors import DatasetError, os_error_text
from korvale_data.percolation import MODEL_NAMES, ensemble, format_summary, plot
from korvale_data.manifest import package_version

EPILOG = """examples:
  korvale-percolation --model triangular --sizes 32,64,128 --samples 100 --out runs/triangular
      the plane's triangular lattice, every bond in a random order (pebble game)
  korvale-percolation --model fcc --sizes 4,6,8 --samples 20 --out runs/fcc --plot fcc.png
  korvale-percolation --model erdos-renyi --dim 3 --sizes 500,1000,2000 --samples 20 --out runs/er3

Run the same command again to complete an interrupted ensemble (or give more
samples or sizes to extend it). The summary is printed and written to
OUT/summary.json; each sample's curve is OUT/size-S/sample-K.npz
(korvale_data.percolation.read_sample)."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.exit(2, f"korvale-percolation: error: {message}\n")


def sizes_of(text: str) -> list[int]:
    try:
        return [int(part) for part in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"must be sizes separated by commas, got {text!r}") from None


def parser() -> Parser:
    p = Parser(prog="korvale-percolation", description=__doc__.splitlines()[0] + " " + __doc__.splitlines()[1],
               epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--version", action="version", version=f"%(prog)s {package_version()}")
    p.add_argument("--model", required=True, choices=MODEL_NAMES, help="the graph model")
    p.add_argument("--sizes", required=True, type=sizes_of,
                   help="sizes separated by commas: cells per side L for lattices, nodes n for random graphs")
    p.add_argument("--samples", type=int, required=True, help="samples per size")
    p.add_argument("--out", required=True, help="output directory")
    p.add_argument("--dim", type=int, help="dimension (random graphs; lattices have their own)")
    p.add_argument("--seed", type=int, default=0, help="ensemble seed (default 0)")
    p.add_argument("--mean-degree", type=float,
                   help="erdos-renyi, geometric: mean degree where the curve ends (default 2 dim + 2)")
    p.add_argument("--checkpoints", type=int, default=201,
                   help="outside the plane: bond counts where the largest cluster is counted (default 201)")
    p.add_argument("--workers", type=int, default=1, help="samples computed at once (default 1)")
    p.add_argument("--threads", type=int,
                   help="threads per sample (default: the cores this process may use, shared among the workers)")
    p.add_argument("--dask", metavar="ADDRESS", help="compute the samples on this Dask scheduler")
    p.add_argument("--dask-timeout", type=float, default=3.0, metavar="SECONDS",
                   help="seconds to wait for the Dask scheduler (default 3)")
    p.add_argument("--shift-exponent", type=float, default=0.5, metavar="THETA",
                   help="extrapolate the thresholds as x_inf + a N^-THETA (default 0.5)")
    p.add_argument("--plot", metavar="PATH", help="draw the curves and the extrapolation (needs matplotlib)")
    p.add_argument("--quiet", action="store_true", help="no progress bar and no table")
    return p


def main(argv=None) -> int:
    args = parser().parse_args(argv)
    client = None
    try:
        if args.threads is not None and not 1 <= args.threads <= 4096:
            raise DatasetError(f"--threads must be between 1 and 4096, got {args.threads}")
        if not 0 < args.shift_exponent < math.inf:
            raise DatasetError(f"--shift-exponent must be a number above 0, got {args.shift_exponent:g}")
        if args.dask and args.workers != 1:
            raise DatasetError("--workers applies to this machine, not with --dask")
        if args.plot:
            try:
                import matplotlib  # noqa: F401
            except ImportError:
                raise DatasetError("--plot needs matplotlib: pip install korvale[plot]") from None
        if args.dask:
            client = connect(args.dask, args.dask_timeout)
        summary = ensemble(
            args.out, args.model, args.sizes, args.samples, dim=args.dim, seed=args.seed,
            mean_degree=args.mean_degree, checkpoints=args.checkpoints, workers=args.workers, threads=args.threads,
            client=client, progress=not args.quiet and sys.stderr.isatty(), shift_exponent=args.shift_exponent,
        )
        if args.plot:
            plot(summary, args.plot)
    except DatasetError as e:
        print(f"korvale-percolation: error: {e}", file=sys.stderr)
        return 2
    except OSError as e:
        print(f"korvale-percolation: error: {os_error_text(e)}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("korvale-percolation: interrupted; finished samples are kept, run again to finish", file=sys.stderr)
        return 130
    finally:
        if client is not None:
            client.close()
    if not args.quiet:
        print(format_summary(summary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
