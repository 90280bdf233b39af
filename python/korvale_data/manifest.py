"""A dataset's manifest as it is read: its format and versions, the shards
it lists, and their checksums."""

import hashlib
import json
import os
import re
from importlib import metadata
from typing import Any

from korvale_data.errors import DatasetError

FORMAT = "korvale-dataset"
# Version 6 (written now): every model in the stacked layout, graph k drawn
# from the per-graph seed s_k = mix(mix(seed) ^ k) (korvale_data.streams),
# rigid clusters in the plane and in space, in space every maximal rigid set
# (not only those grown along bars). Read, never extended: version 1 (the
# complete model only, one candidate list for all graphs, graph k from
# seed + k), version 2 (the graph models, in the layout of version 6),
# version 3 (every model, no global rigidity label), version 4 (no rigid
# clusters in space) and version 5 (rigid clusters in space grown along
# bars, which can miss nodes of a cluster).
FORMAT_VERSION = 6
FORMATS = {
    1: "complete graphs drawn from seed + k",
    2: "graph models only",
    3: "without the globally_rigid label",
    4: "without rigid clusters in space",
    5: "rigid clusters in space grown along bars",
}
MANIFEST = "manifest.json"
# The names of a dataset's shard files.
SHARD_NAME = re.compile(r"shard-[0-9]{6}\.npz")


def package_version() -> str:
    try:
        return metadata.version("korvale")
    except metadata.PackageNotFoundError:
        return "unknown"


def sha256_of(path: str) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def read_json(path: str, what: str) -> Any:
    """The JSON value in path, None when there is no file; a file that
    cannot be read or parsed is refused as not a readable `what`."""
    if not os.path.exists(path):
        return None
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise DatasetError(f"{path} is not a readable {what}: {e}") from None


def read_manifest(out: str):
    path = os.path.join(out, MANIFEST)
    manifest = read_json(path, "manifest")
    if manifest is None:
        return None
    if not isinstance(manifest, dict) or manifest.get("format") != FORMAT:
        raise DatasetError(f"{out} holds something other than a korvale dataset")
    shards = manifest.get("shards")
    if not isinstance(shards, list) or not all(
        isinstance(entry, dict)
        and isinstance(entry.get("file"), str)
        and SHARD_NAME.fullmatch(entry["file"])
        and (entry.get("sha256") is None or isinstance(entry.get("sha256"), str))
        and all(type(entry.get(key)) is int and entry[key] >= 0 for key in ("first_graph", "count"))
        for entry in shards
    ):
        raise DatasetError(f"{path} is not a readable manifest: its shards are not a list of shard entries")
    version = manifest.get("format_version")
    if type(version) is not int or not 1 <= version <= FORMAT_VERSION:
        raise DatasetError(f"{path} is of format version {version!r}, which korvale {package_version()} does not "
                           f"know (it reads versions 1 to {FORMAT_VERSION}); read it with the korvale that wrote it")
    problem = layout_problem(manifest.get("arguments"), shards)
    if problem:
        raise DatasetError(f"{path} is not a readable manifest: {problem}")
    return manifest


def layout_problem(arguments: Any, shards: list) -> str | None:
    """Whether the shard list is the one the arguments give: shard k holds
    graphs k·shard_size on, each listed once, in order. Checked by count
    first, so that no reader allocates by a count the arguments do not back."""
    if not isinstance(arguments, dict):
        return "it records no arguments"
    graphs, size, dim = arguments.get("graphs"), arguments.get("shard_size"), arguments.get("dim")
    if type(graphs) is not int or type(size) is not int or type(dim) is not int or dim not in (2, 3) or graphs < 0 \
            or size < 1:
        return "its arguments lack a graph count, a shard size or a dimension of 2 or 3"
    if len(shards) != -(-graphs // size):
        return f"it lists {len(shards)} shards where {graphs} graphs in shards of {size} make {-(-graphs // size)}"
    for k, entry in enumerate(shards):
        expected = (f"shard-{k:06d}.npz", k * size, min(size, graphs - k * size))
        if (entry["file"], entry["first_graph"], entry["count"]) != expected:
            return (f"shard {k} is listed as {entry['file']} with graphs {entry['first_graph']} on "
                    f"({entry['count']}), not {expected[0]} with graphs {expected[1]} on ({expected[2]})")
    return None
