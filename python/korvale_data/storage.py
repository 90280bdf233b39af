"""Writing a dataset on disk: atomic writes, the directory lock, the
manifest rewritten as shards complete, and what a directory may hold."""

import contextlib
import hashlib
import json
import os
import re
from collections.abc import Sequence
from typing import Any

from korvale_data.errors import DatasetError
from korvale_data.manifest import FORMAT, FORMAT_VERSION, FORMATS, MANIFEST, package_version, read_manifest, sha256_of

# A dataset's shards as (file name, first graph, graph count), in order.
Shards = Sequence[tuple[str, int, int]]
# The only names the tool writes besides shards and the manifest: their
# temporary names while they are written. Nothing else in a directory is
# ever touched.
TEMPORARY_NAME = re.compile(r"(manifest\.json|shard-[0-9]{6}\.npz)\.tmp-[0-9]+")


def write_atomically(path: str, data: bytes):
    """The file appears complete or not at all; a failed write (a full disk)
    leaves nothing behind."""
    temporary = f"{path}.tmp-{os.getpid()}"
    try:
        with open(temporary, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(temporary)
        raise


@contextlib.contextmanager
def exclusive(out: str, tool: str = "korvale-dataset"):
    """Holds an exclusive lock on the directory itself for the whole run, so
    that two runs never write into one directory at once. The kernel drops
    the lock when the process ends, however it ends; no lock file is left."""
    try:
        import fcntl
    except ImportError:  # no flock on this platform
        yield
        return
    fd = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise DatasetError(f"{out} is in use by another {tool} run") from None
        yield
    finally:
        os.close(fd)


class Writer:
    """The manifest on disk, rewritten (atomically) as shards complete."""

    def __init__(self, out: str, arguments: dict, shards: Shards, known: dict):
        self.out = out
        self.manifest: dict[str, Any] = {
            "format": FORMAT,
            "format_version": FORMAT_VERSION,
            "korvale_version": package_version(),
            "arguments": arguments,
            "shards": [
                {"file": name, "first_graph": first, "count": count, "sha256": known.get(name)}
                for name, first, count in shards
            ],
        }
        self.entries = {s["file"]: s for s in self.manifest["shards"]}
        self.save()

    def save(self):
        text = json.dumps(self.manifest, indent=1, sort_keys=True) + "\n"
        write_atomically(os.path.join(self.out, MANIFEST), text.encode())

    def write(self, name: str, data: bytes) -> str:
        """Writes a shard file (any thread may) and returns its checksum."""
        write_atomically(os.path.join(self.out, name), data)
        return hashlib.sha256(data).hexdigest()

    def record(self, name: str, checksum: str):
        """Enters a written shard in the manifest (one thread at a time)."""
        self.entries[name]["sha256"] = checksum
        self.save()


def make_directory(out: str):
    if os.path.exists(out) and not os.path.isdir(out):
        raise DatasetError(f"{out} exists and is not a directory")
    try:
        os.makedirs(out, exist_ok=True)
    except OSError as e:
        raise DatasetError(f"cannot create {out}: {e.strerror or e}") from None


def prepare(out: str, arguments: dict, shards: Shards) -> dict:
    """Checks the output directory (under the lock) and returns the shards
    already present and intact: file name -> checksum. The directory must
    hold nothing but this dataset's own files: otherwise it is refused and
    left as it is."""
    names = os.listdir(out)
    manifest = read_manifest(out)
    version = manifest.get("format_version") if manifest is not None else None
    if manifest is not None and version != FORMAT_VERSION:
        written = FORMATS.get(version, "unknown") if isinstance(version, int) else "unknown"
        raise DatasetError(f"{out} holds a dataset of format version {version} ({written}), which this version "
                           f"reads but does not extend; write a new one (format {FORMAT_VERSION}) elsewhere")
    if manifest is not None and manifest.get("arguments") != arguments:
        raise DatasetError(f"{out} holds another dataset ({manifest.get('arguments')}); choose another directory")
    ours = {MANIFEST} | {name for name, _, _ in shards} if manifest is not None else set()
    foreign = sorted(name for name in names if name not in ours and not TEMPORARY_NAME.fullmatch(name))
    if foreign:
        if manifest is None:
            raise DatasetError(f"{out} is not empty and holds no korvale dataset")
        shown = ", ".join(foreign[:3]) + (", ..." if len(foreign) > 3 else "")
        raise DatasetError(f"{out} holds files that are not part of its dataset ({shown}); move them away")
    for name in names:
        if TEMPORARY_NAME.fullmatch(name):  # an interrupted write of this tool
            os.remove(os.path.join(out, name))
    if manifest is None:
        return {}
    known = {}
    for entry in manifest["shards"]:
        path = os.path.join(out, entry["file"])
        if entry["file"] in ours and entry.get("sha256") and os.path.exists(path) and sha256_of(path) == entry["sha256"]:
            known[entry["file"]] = entry["sha256"]
    return known
