"""Labelled random graphs as files: sharded, reproducible GNN training sets
of sparse graph models (with korvale_graphs) or of complete graphs (with
korvale.generate_training_batch), their loader, pictures, and a PyTorch
Geometric dataset (korvale_data.torch).

Reading a dataset needs NumPy alone: generate (which loads the native
modules and the writers) is imported on first use."""

from importlib import metadata as _metadata
from typing import TYPE_CHECKING, Any

from korvale_data.coordinates import draw_coordinates
from korvale_data.errors import DatasetError
from korvale_data.loader import load, to_edge_index

if TYPE_CHECKING:
    from korvale_data.dataset import generate

try:
    __version__ = _metadata.version("korvale")
except _metadata.PackageNotFoundError:  # running from a source tree
    __version__ = "unknown"

__all__ = ["DatasetError", "draw_coordinates", "generate", "load", "to_edge_index"]


def __getattr__(name: str) -> Any:
    if name == "generate":
        from korvale_data.dataset import generate

        return generate
    raise AttributeError(f"module 'korvale_data' has no attribute {name!r}")
