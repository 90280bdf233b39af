"""How korvale_graphs reads its arguments: integers, reals, flags and edge
arrays, each refusal naming the argument."""

from operator import index as _index
from typing import Any

import numpy as np


def _count(value: Any, name: str, least: int = 0, most: int = 2**64 - 1) -> int:
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        number = _index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not least <= number <= most:
        raise ValueError(f"{name} must be between {least} and {most}, got {number}")
    return number


def _threads(value: Any) -> int | None:
    return None if value is None else _count(value, "threads", least=1, most=4096)


def _real(value: Any, name: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    try:
        return float(value)
    except OverflowError:  # an int beyond the float range
        raise ValueError(f"{name} must be a finite number, got an integer too large for a float") from None


def _flag(value: Any, name: str) -> bool:
    if isinstance(value, np.ndarray) and value.ndim == 0:
        value = value[()]
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if isinstance(value, (int, np.integer)) and value in (0, 1):
        return bool(value)
    raise TypeError(f"{name} must be True or False, got {value!r}")


def _array(value: Any, name: str, shape: str) -> np.ndarray:
    """NumPy's view of an argument, its refusals (ragged lists, objects it
    cannot convert) naming the argument."""
    try:
        return np.asarray(value)
    except (ValueError, TypeError) as e:
        raise type(e)(f"{name} must be an array-like of shape {shape}: {e}") from None


def _edges(edges: Any) -> np.ndarray:
    array = _array(edges, "edges", "(m, 2)")
    if array.size == 0 and array.ndim <= 2 and (array.ndim < 2 or array.shape[-1] in (0, 2)):
        return np.zeros((0, 2), dtype=np.int64)
    if array.ndim != 2 or array.shape[1] != 2:
        raise ValueError(f"edges must have shape (m, 2), got {array.shape}")
    if array.dtype.kind not in "iu":
        raise TypeError(f"edges must hold integers, not {array.dtype}")
    return np.ascontiguousarray(array, dtype=np.uint64 if array.dtype.kind == "u" else np.int64)
