"""The interpreter stays healthy: no reference or memory leaks on success or
failure, result buffers freed with their last view, requests beyond memory
refused quickly, and failures leave everything usable."""

import gc
import os
import sys
import time
import tracemalloc

import numpy as np
import pytest

import korvale

SQUARE = np.array([[0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [0.0, 1.0]])
DIST = np.sqrt(((SQUARE[:, None] - SQUARE[None]) ** 2).sum(-1))


# AddressSanitizer keeps freed memory in quarantine, so resident size says
# nothing about leaks there; the reference counts still do.
UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def call_quietly(fn, *args, **kwargs):
    try:
        fn(*args, **kwargs)
    except BaseException as e:  # noqa: BLE001 - the failure paths are the point
        if isinstance(e, (KeyboardInterrupt, SystemExit)):
            raise
        return type(e).__name__
    return "ok"


# Each case: the function, its arguments, and the outcome expected.
CASES = [
    ("simulate ok", korvale.simulate, (SQUARE, 2), {}, "ok"),
    ("simulate full path", korvale.simulate, (np.zeros((5, 2)), 2), {"tol": 1e-9}, "ok"),
    ("simulate binding", korvale.simulate, (SQUARE,), {"bogus": 1}, "TypeError"),
    ("simulate conversion", korvale.simulate, (SQUARE, 2.5), {}, "TypeError"),
    ("simulate tol", korvale.simulate, (SQUARE, 2, "x"), {}, "TypeError"),
    ("simulate validation", korvale.simulate, (SQUARE, 3), {}, "ValueError"),
    ("gram ok", korvale.gram_from_dist, (DIST,), {}, "ok"),
    ("gram square", korvale.gram_from_dist, (np.zeros((2, 3)),), {}, "ValueError"),
    ("gram conversion", korvale.gram_from_dist, (DIST.astype(np.float32),), {}, "TypeError"),
    ("batch ok", korvale.generate_training_batch, (3, 6, 2, 1), {}, "ok"),
    ("batch panic", korvale.generate_training_batch, (1, 0, 2, 1), {}, "PanicException"),
    ("batch overflow", korvale.generate_training_batch, (1, 6, 2, -1), {}, "OverflowError"),
    ("batch memory", korvale.generate_training_batch, (10**9, 30, 2, 0), {}, "MemoryError"),
    ("max ok", korvale.max_independent, (10, 3), {}, "ok"),
    ("max overflow", korvale.max_independent, (2**64 - 1, 3), {}, "OverflowError"),
    ("max binding", korvale.max_independent, (1, 2, 3), {}, "TypeError"),
    ("reconstruct ok", korvale.reconstruct, (DIST, 2), {}, "ok"),
    ("reconstruct panic", korvale.reconstruct, (DIST, 4), {}, "PanicException"),
    ("reconstruct square", korvale.reconstruct, (np.zeros((3, 2)), 2), {}, "ValueError"),
    ("pebble ok", korvale.pebble_game, (SQUARE, 2), {}, "ok"),
    ("pebble d", korvale.pebble_game, (SQUARE, 3), {}, "ValueError"),
    ("pebble conversion", korvale.pebble_game, (SQUARE, None), {}, "TypeError"),
]


@pytest.mark.parametrize("name, fn, args, kwargs, outcome", CASES, ids=[c[0] for c in CASES])
def test_no_reference_or_memory_leak(name, fn, args, kwargs, outcome, capfd):
    assert call_quietly(fn, *args, **kwargs) == outcome
    watched = list(args) + list(kwargs.values())
    before = [sys.getrefcount(a) for a in watched]
    for _ in range(20):  # warm caches (type objects, interned strings)
        call_quietly(fn, *args, **kwargs)
    gc.collect()
    tracemalloc.start()
    start, _ = tracemalloc.get_traced_memory()
    for _ in range(300):
        call_quietly(fn, *args, **kwargs)
    gc.collect()
    end, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert [sys.getrefcount(a) for a in watched] == before
    assert end - start < 16 * 1024, f"{name}: {end - start} bytes kept by 300 calls"
    capfd.readouterr()  # the internal-failure diagnostics


def test_result_buffers_are_freed_with_their_last_view():
    dist = np.ones((1500, 1500))  # 18 MB per result
    container_type = type(korvale.gram_from_dist(np.zeros((1, 1))).base)
    type_refs = sys.getrefcount(container_type)
    gc.collect()
    base = rss_bytes()
    for _ in range(30):
        g = korvale.gram_from_dist(dist)
        row = g[7]
        del g
        assert row.shape == (1500,)
        del row
    gc.collect()
    if not UNDER_ASAN:
        assert rss_bytes() - base < 60 * 2**20  # 30 leaked results would be 540 MB
    # Every instance held a reference to its heap type and gave it back.
    assert sys.getrefcount(container_type) == type_refs
    kept = korvale.gram_from_dist(dist)[::100]
    gc.collect()
    assert sys.getrefcount(container_type) == type_refs + 1
    del kept
    assert sys.getrefcount(container_type) == type_refs


@pytest.mark.skipif(UNDER_ASAN, reason="resident size is not a leak measure under ASan")
def test_batch_results_are_freed():
    gc.collect()
    base = rss_bytes()
    for _ in range(5):
        batch = korvale.generate_training_batch(2000, 40, 3, 5)  # about 30 MB of arrays
        del batch
    gc.collect()
    assert rss_bytes() - base < 40 * 2**20


BEYOND_MEMORY = [
    ("simulate 10^7 nodes", lambda: korvale.simulate(np.broadcast_to(np.zeros(2), (10**7, 2)), 2)),
    ("simulate 40000 nodes", lambda: korvale.simulate(np.broadcast_to(np.zeros(3), (40000, 3)), 3)),
    ("pebble 10^6 nodes", lambda: korvale.pebble_game(np.broadcast_to(np.zeros(2), (10**6, 2)), 2)),
    # one label byte per pair: 45 GB
    ("pebble 300000 nodes", lambda: korvale.pebble_game(np.broadcast_to(np.zeros(2), (300000, 2)), 2)),
    ("gram 60000", lambda: korvale.gram_from_dist(np.broadcast_to(np.zeros(1), (60000, 60000)))),
    ("reconstruct 30000", lambda: korvale.reconstruct(np.broadcast_to(np.zeros(1), (30000, 30000)), 2)),
    ("batch 10^9 graphs", lambda: korvale.generate_training_batch(10**9, 20, 2, 0)),
    ("batch 10^7 nodes", lambda: korvale.generate_training_batch(1, 10**7, 3, 0)),
]


@pytest.mark.parametrize("name, call", BEYOND_MEMORY, ids=[b[0] for b in BEYOND_MEMORY])
def test_requests_beyond_memory_fail_fast(name, call):
    gc.collect()
    base = rss_bytes()
    t0 = time.thread_time()  # refused before any work: CPU time, which load does not stretch
    with pytest.raises(MemoryError):
        call()
    assert time.thread_time() - t0 < 0.5
    assert rss_bytes() - base < 256 * 2**20
    assert korvale.simulate(SQUARE, 2)["final_rank"] == 5


def test_sizes_beyond_the_address_space_are_capacity_overflow(capfd):
    for call in (
        lambda: korvale.generate_training_batch(2**63, 2**31, 2, 0),
        lambda: korvale.generate_training_batch(1, 2**64 - 1, 2, 0),
    ):
        with pytest.raises(BaseException) as info:
            call()
        assert type(info.value).__name__ == "PanicException" and str(info.value) == "capacity overflow"
    assert "korvale: internal failure at src/" in capfd.readouterr().err


def test_exception_pending_after_failure_leaves_the_interpreter_healthy():
    for _ in range(3):
        try:
            korvale.reconstruct(DIST, 9)
        except BaseException as e:  # noqa: BLE001
            assert e.args == ("Only d=2 and d=3 are supported",)
            assert type(e).__module__ == "mervane_runtime" and type(e).__mro__[1] is BaseException
        assert sys.exc_info() == (None, None, None)
        assert korvale.max_independent(4, 2) == 5
