"""Graphs gathered from and joined into the stacked layout
(korvale_data.layout)."""

from collections.abc import Sequence
from typing import Any

import numpy as np
import numpy.typing as npt

from korvale_data.layout import POINTERS

def _owner(name: str) -> str | None:
    """The pointer delimiting this array, None for a per-graph one."""
    return next((ptr for ptr, names in POINTERS.items() if name in names), None)


def take(shard: dict[str, Any], picks: npt.ArrayLike) -> dict[str, Any]:
    """The graphs of a stacked shard at these positions, in that order."""
    picks = np.asarray(picks, dtype=np.int64)
    rows = {}
    for ptr in POINTERS:
        if ptr in shard:
            first, sizes = shard[ptr][picks], np.diff(shard[ptr])[picks]
            starts = np.zeros(len(picks) + 1, dtype=np.int64)
            np.cumsum(sizes, out=starts[1:])
            rows[ptr] = (np.repeat(first - starts[:-1], sizes) + np.arange(starts[-1]), starts)
    out = {}
    for name, array in shard.items():
        owner = _owner(name)
        if name in POINTERS:
            out[name] = rows[name][1]
        elif owner is not None:
            out[name] = array[rows[owner][0]]
        else:
            out[name] = array[picks]
    return out


def join(shards: Sequence[dict[str, Any]]) -> dict[str, Any]:
    """Stacked shards of the same arrays joined into one."""
    out = {}
    for name in shards[0]:
        if name in POINTERS:
            sizes = np.concatenate([np.diff(s[name]) for s in shards])
            out[name] = np.zeros(len(sizes) + 1, dtype=np.int64)
            np.cumsum(sizes, out=out[name][1:])
        else:
            out[name] = np.concatenate([s[name] for s in shards])
    return out
