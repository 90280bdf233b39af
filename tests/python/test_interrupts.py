"""Ctrl-C during long calls: SIGINT from a timer thread raises
KeyboardInterrupt after little more of the call's work (CPU time, which a
busy machine does not stretch), frees what the call held, and the next call
works. The latency itself is a benchmark figure
(bench/interrupt_latency.py)."""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import korvale
from hang_guard import HANG_GUARD
from sigint import CPU_AFTER_SIGINT, UNDER_SANITIZERS, cpu_after_sigint, restore_sigint_handler

restore_sigint_handler()  # also in the interpreters started below, which import this module


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def points_on_a_line(n):
    # The labelling never reaches the maximum rank and runs over every bar.
    t = np.random.default_rng(1).uniform(0, 10, n)
    return np.stack([t, 0.5 * t], axis=1)


def noisy_matrix(n):
    rng = np.random.default_rng(2)
    m = rng.uniform(0, 1, (n, n))
    return m + m.T


# Left alone, each call needs 5 s of CPU or more on this machine.
LONG_CALLS = {
    "simulate": lambda: korvale.simulate(points_on_a_line(1500), 2),
    "generate_training_batch": lambda: korvale.generate_training_batch(40, 800, 3, 5),
    "pebble_game": lambda: korvale.pebble_game(np.zeros((12000, 2)), 2),
    "reconstruct": lambda: korvale.reconstruct(noisy_matrix(700), 2),
}

SMALL_CALLS = {
    "simulate": lambda: korvale.simulate(points_on_a_line(6), 2)["final_rank"],
    "generate_training_batch": lambda: korvale.generate_training_batch(2, 5, 2, 5)[1]["final_rank"],
    "pebble_game": lambda: int(korvale.pebble_game(np.zeros((6, 2)), 2)["labels"].sum()),
    "reconstruct": lambda: korvale.reconstruct(np.zeros((4, 4)), 2)["stress"],
}


@pytest.mark.parametrize("name", list(LONG_CALLS))
def test_sigint_interrupts_a_long_call_promptly(name):
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signal handlers run on the main thread only")
    expected = SMALL_CALLS[name]()
    spent = [cpu_after_sigint(LONG_CALLS[name], delay) for delay in (0.3, 0.6)]
    assert max(spent) < CPU_AFTER_SIGINT, spent
    # The interpreter and the module carry on as before.
    assert SMALL_CALLS[name]() == expected


@pytest.mark.skipif(UNDER_SANITIZERS, reason="ASan's quarantine keeps freed memory resident")
def test_interrupted_calls_free_what_they_held():
    # In a fresh interpreter, with every allocation of 1 MB or more mapped on
    # its own: glibc otherwise raises its mapping threshold after large frees
    # and keeps tens of megabytes of freed buffers in the heap, an amount that
    # depends on what ran before. With it fixed, what stays resident is what
    # was not freed.
    script = (
        "import sys; sys.path.insert(0, sys.argv[1])\n"
        "from test_interrupts import LONG_CALLS, cpu_after_sigint, rss_bytes\n"
        "cpu_after_sigint(LONG_CALLS['simulate'], 0.3)\n"  # first-use allocations settle
        "before = rss_bytes()\n"
        "for _ in range(4):\n"
        "    cpu_after_sigint(LONG_CALLS['simulate'], 0.4)\n"
        "    cpu_after_sigint(LONG_CALLS['generate_training_batch'], 0.4)\n"
        "print(rss_bytes() - before)\n"
    )
    environment = os.environ | {"MALLOC_MMAP_THRESHOLD_": str(1 << 20)}
    done = subprocess.run([sys.executable, "-c", script, os.path.dirname(__file__)], capture_output=True, text=True,
                          timeout=HANG_GUARD, check=True, env=environment)
    assert int(done.stdout.split()[-1]) < 32 << 20


def test_a_handler_that_does_not_raise_lets_the_call_finish():
    seen = []
    previous = signal.signal(signal.SIGINT, lambda *_: seen.append(time.perf_counter()))
    try:
        timer = threading.Timer(0.05, signal.pthread_kill, (threading.main_thread().ident, signal.SIGINT))
        timer.start()
        result = korvale.reconstruct(noisy_matrix(300), 2)
        timer.join()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert seen and np.isfinite(result["stress"])
    assert np.array_equal(result["coords"], korvale.reconstruct(noisy_matrix(300), 2)["coords"])


def test_other_threads_are_not_interrupted_and_keep_their_results():
    # Signal handlers run on the main thread only: a worker thread's long
    # call finishes, and the main thread gets the KeyboardInterrupt.
    results = {}

    def work():
        results["batch"] = korvale.generate_training_batch(300, 40, 3, 9)

    worker = threading.Thread(target=work)
    worker.start()
    spent = cpu_after_sigint(LONG_CALLS["reconstruct"], 0.2, whole_process=False)
    worker.join()
    assert spent < CPU_AFTER_SIGINT
    assert len(results["batch"]) == 300
