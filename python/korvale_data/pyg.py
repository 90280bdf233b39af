"""torch and PyTorch Geometric, when installed: the names korvale_data's
torch modules build on, and the error that says how to get them. Importing
this module never fails; using a class built on these names without them
raises ImportError with the install hint."""

from typing import Any

HINT = 'korvale_data.torch needs PyTorch Geometric: pip install "korvale[torch]" (torch and torch_geometric)'

try:
    import torch  # type: ignore[import-not-found, unused-ignore]
    from torch_geometric.data import Batch, Data, InMemoryDataset  # type: ignore[import-not-found, import-untyped, unused-ignore]
    from torch_geometric.loader import DataLoader as PygDataLoader  # type: ignore[import-not-found, import-untyped, unused-ignore]
    from torch_geometric.transforms import BaseTransform  # type: ignore[import-not-found, import-untyped, unused-ignore]

    # Bases of the public classes, which are declared whether or not torch
    # is there.
    Transform: Any = BaseTransform
    InMemory: Any = InMemoryDataset
    Iterable: Any = torch.utils.data.IterableDataset
    MapDataset: Any = torch.utils.data.Dataset
    Loader: Any = PygDataLoader
except ImportError:  # the classes say so when used
    torch = None  # type: ignore[assignment, unused-ignore]
    Batch = Data = InMemoryDataset = BaseTransform = PygDataLoader = None  # type: ignore[misc, assignment, unused-ignore]
    Transform = InMemory = Iterable = MapDataset = Loader = object


def require_torch() -> None:
    if torch is None:
        raise ImportError(HINT)
