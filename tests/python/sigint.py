"""Ctrl-C in the tests: the interpreter's handler restored where a
background shell left SIGINT ignored, and the work a call does after the
signal, measured so that a busy machine cannot fail it."""

import os
import signal
import threading
import time


def restore_sigint_handler():
    """A run started in the background of a non-interactive shell inherits
    SIGINT ignored, and Python then installs no handler of its own, so Ctrl-C
    (and the interrupt tests' SIGINT) would be ignored. The test process, and
    the interpreters it starts to interrupt, put the interpreter's handler
    back."""
    if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)


def cpu_after_sigint(call, delay, whole_process=True):
    """Runs call on this (the main) thread, has a timer thread send SIGINT
    after delay seconds, and returns the CPU seconds the process spent from
    the signal to the KeyboardInterrupt: the work of the call's last poll
    interval and of its unwinding, on every thread the call uses (a call's
    threads must all stop before it returns). Unlike wall time it does not
    grow when the machine is busy, and it stays the rest of the call when a
    poll is missing, on any of its threads. whole_process=False counts this
    thread only (for tests that keep other threads busy on purpose)."""
    main = threading.main_thread()
    if threading.current_thread() is not main:
        raise RuntimeError("signal handlers run on the main thread only")
    clock = time.CLOCK_PROCESS_CPUTIME_ID if whole_process else time.pthread_getcpuclockid(main.ident)
    sent = []

    def fire():
        sent.append(time.clock_gettime(clock))
        signal.pthread_kill(main.ident, signal.SIGINT)

    timer = threading.Timer(delay, fire)
    timer.start()
    try:
        call()
    except KeyboardInterrupt:
        caught = time.clock_gettime(clock)
    else:
        timer.cancel()
        raise AssertionError("the call ended before the signal could interrupt it")
    finally:
        timer.join()
    return caught - sent[0]


# The bound on cpu_after_sigint: twenty poll intervals, while every long call
# the tests interrupt needs several seconds of CPU when left alone. Under the
# sanitizers every instruction and every free costs about three times as
# much (the unwinding of a million-node percolation took 0.6 s), and so does
# the rest of an uninterrupted call.
UNDER_SANITIZERS = "libasan" in os.environ.get("LD_PRELOAD", "")
CPU_AFTER_SIGINT = 0.5 * (3 if UNDER_SANITIZERS else 1)

