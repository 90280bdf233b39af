"""Shard files as deterministic bytes."""

import io
import zipfile

import numpy as np


def shard_bytes(arrays: dict, fields, compress: bool) -> bytes:
    """An .npz archive whose bytes depend on the arrays alone: fixed member
    order and time stamps (numpy.savez_compressed stamps the current time).
    With compress, the integer arrays are deflated (repeated pairs, labels
    of 0 and 1) and the coordinates stored: random doubles barely shrink and
    deflating them costs more than computing the graphs."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name in fields:
            array = np.ascontiguousarray(arrays[name])
            member = io.BytesIO()
            np.lib.format.write_array(member, array, allow_pickle=False)
            info = zipfile.ZipInfo(name + ".npy", date_time=(1980, 1, 1, 0, 0, 0))
            deflate = compress and array.dtype.kind != "f"
            info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
            info.external_attr = 0o644 << 16
            archive.writestr(info, member.getvalue())
    return buffer.getvalue()
