"""korvale-percolation: sample files the same bytes however they are made
(workers, Dask), a killed run completed by the same command, refusals, and
thresholds that agree with the field on small lattices."""

import json
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from korvale_data import DatasetError
import korvale_graphs as kg
from korvale_data.percolation import ensemble, extrapolate, read_sample, sample_path, sample_seeds, summarize

from hang_guard import HANG_GUARD


def files_of(path):
    """Every file under path (relative name -> bytes), the summary aside."""
    out = {}
    for root, _, names in os.walk(path):
        for name in names:
            if name != "summary.json":
                full = os.path.join(root, name)
                out[os.path.relpath(full, path)] = open(full, "rb").read()
    return out


def run_cli(*args, **kwargs):
    return subprocess.run([sys.executable, "-m", "korvale_data.percolation_cli", *args], capture_output=True,
                          text=True, timeout=HANG_GUARD, **kwargs)


# A plane model (pebble game, every bond) and a space one (generic rank at
# checkpoints, a few threads each).
PLANE = dict(model="erdos-renyi", sizes=[40, 60], samples=5, dim=2, seed=3)
SPACE = dict(model="fcc", sizes=[2, 3], samples=4, seed=8, checkpoints=40)


def test_samples_are_the_same_bytes_on_any_workers(tmp_path):
    import distributed

    for name, recipe in (("plane", PLANE), ("space", SPACE)):
        ensemble(str(tmp_path / f"{name}-1"), **recipe, workers=1, threads=1)
        ensemble(str(tmp_path / f"{name}-2"), **recipe, workers=2, threads=2)
        assert files_of(tmp_path / f"{name}-1") == files_of(tmp_path / f"{name}-2"), name
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            ensemble(str(tmp_path / "space-dask"), **SPACE, client=client)
    assert files_of(tmp_path / "space-1") == files_of(tmp_path / "space-dask")
    # More samples extend the ensemble and leave the ones made untouched.
    before = files_of(tmp_path / "space-1")
    ensemble(str(tmp_path / "space-1"), **{**SPACE, "samples": 6})
    after = files_of(tmp_path / "space-1")
    assert {k: after[k] for k in before} == before and len(after) == len(before) + 4


def test_a_sample_holds_its_curve_and_its_jump(tmp_path):
    ensemble(str(tmp_path), **SPACE)
    sample = read_sample(str(tmp_path), 3, 1)
    nodes, bonds = sample["nodes"]
    assert nodes == 4 * 27 and bonds == 24 * 27
    assert sample["bonds"][0] == 0 and sample["bonds"][-1] == bonds and np.all(np.diff(sample["bonds"]) > 0)
    assert len(sample["rank"]) == bonds and sample["rank"][-1] == 3 * nodes - 6
    assert np.all(np.diff(sample["largest"]) >= 0)  # rigid clusters only grow
    # The jump: inside the largest step between checkpoints, narrowed to the
    # bond that takes the largest cluster half-way up it; the prefixes on
    # either side of that bond, counted afresh, agree.
    step = np.argmax(np.diff(sample["largest"]))
    bond, before, after = int(sample["jump"][0] + 0.5), sample["jump"][1], sample["jump"][2]
    assert sample["bonds"][step] < bond <= sample["bonds"][step + 1]
    low, high = sample["largest"][step], sample["largest"][step + 1]
    assert low <= before < low + (high - low + 1) // 2 <= after <= high
    graph_seed, point_seed = sample_seeds(8, 3, 1)
    edges = kg.fcc_lattice(3, 1.0, graph_seed)[1]
    again = kg.generic_percolation(nodes, edges, 3, point_seed, [bond - 1, bond], jump=True)
    assert again["largest_cluster"].tolist() == [before, after] and again["jump"].tolist() == [bond, before, after]
    same = kg.generic_percolation(nodes, edges, 3, point_seed, sample["bonds"], jump=True)
    assert sample["error_bound"][0] == same["error_bound"] and np.array_equal(sample["rank"], same["rank"])
    assert sample["largest"][-1] == nodes  # the whole periodic lattice is rigid


def test_a_killed_run_is_completed_by_the_same_command(tmp_path):
    args = ["--model", "bcc", "--sizes", "4,5", "--samples", "6", "--seed", "5", "--checkpoints", "60",
            "--threads", "1", "--quiet"]
    killed = tmp_path / "killed"
    run = subprocess.Popen([sys.executable, "-m", "korvale_data.percolation_cli", *args, "--out", str(killed)])
    deadline = time.monotonic() + HANG_GUARD
    while not os.path.exists(sample_path(str(killed), 4, 1)) and run.poll() is None:
        assert time.monotonic() < deadline
        time.sleep(0.01)
    run.send_signal(signal.SIGKILL)
    run.wait()
    made = {name: os.stat(killed / name).st_mtime_ns for name in files_of(killed) if name.endswith(".npz")}
    assert 0 < len(made) < 12
    assert run_cli(*args, "--out", str(killed)).returncode == 0  # and removes an unfinished file
    assert {name: os.stat(killed / name).st_mtime_ns for name in made} == made  # kept, not made again
    assert run_cli(*args, "--out", str(tmp_path / "whole")).returncode == 0
    assert files_of(killed) == files_of(tmp_path / "whole")
    assert json.load(open(killed / "summary.json")) == json.load(open(tmp_path / "whole" / "summary.json"))


@pytest.mark.parametrize(
    "args, message",
    [
        (["--model", "fcc", "--dim", "2"], "--model fcc is a lattice in 3 dimensions, not --dim 2"),
        (["--model", "triangular", "--mean-degree", "5"], "--mean-degree applies to erdos-renyi and geometric"),
        (["--model", "erdos-renyi"], "--model erdos-renyi needs --dim"),
        (["--model", "erdos-renyi", "--dim", "2", "--mean-degree", "-1"], "--mean-degree must be a number above 0"),
        (["--model", "fcc", "--checkpoints", "1"], "--checkpoints must be between 2 and 100000, got 1"),
        (["--model", "fcc", "--sizes", "1"], "--sizes must be between 2 and 100000000, got 1"),
        (["--model", "fcc", "--sizes", "3,3"], "--sizes repeats a size: 3,3"),
        (["--model", "fcc", "--samples", "0"], "--samples must be between 1 and 1000000, got 0"),
        (["--model", "fcc", "--threads", "0"], "--threads must be between 1 and 4096, got 0"),
        (["--model", "fcc", "--workers", "2", "--dask", "tcp://127.0.0.1:1"], "--workers applies to this machine"),
        (["--model", "fcc", "--dask", "tcp://127.0.0.1:1", "--dask-timeout", "0.2"], "no Dask scheduler answered"),
        (["--model", "fcc", "--seed", "-1"], "--seed must be between 0 and 2**64 - 1"),
        (["--model", "fcc", "--shift-exponent", "0"], "--shift-exponent must be a number above 0"),
    ],
)
def test_bad_requests_are_refused_in_one_line(tmp_path, args, message):
    defaults = {"--sizes": "2", "--samples": "1", "--out": str(tmp_path / "out")}
    given = set(args[::2])
    extra = [v for k, value in defaults.items() if k not in given for v in (k, value)]
    proc = run_cli(*args, *extra)
    assert proc.returncode == 2, proc.stderr
    assert proc.stderr.startswith("korvale-percolation: error: ") and message in proc.stderr, proc.stderr
    assert len(proc.stderr.strip().splitlines()) == 1


def test_directories_of_other_contents_are_refused_and_left_alone(tmp_path):
    (tmp_path / "other").mkdir()
    (tmp_path / "other" / "notes.txt").write_text("mine")
    with pytest.raises(DatasetError, match="is not empty and holds no ensemble"):
        ensemble(str(tmp_path / "other"), **SPACE)
    assert os.listdir(tmp_path / "other") == ["notes.txt"]
    ensemble(str(tmp_path / "fcc"), **SPACE)
    with pytest.raises(DatasetError, match=r"holds an ensemble of other parameters \(checkpoints, seed\)"):
        ensemble(str(tmp_path / "fcc"), **{**SPACE, "seed": 9, "checkpoints": 41})


def test_thresholds_agree_with_the_field_on_small_graphs(tmp_path):
    # The triangular lattice's threshold is 0.6602 (published, large L);
    # at L = 24 the samples' mean lies a little below, within a few
    # standard errors. Erdos-Renyi graphs in the plane jump near 3.588.
    tri = ensemble(str(tmp_path / "tri"), "triangular", [24], 40, seed=1)["sizes"][0]
    assert 0.63 < tri["threshold"] < 0.67 and tri["standard_error"] < 0.006
    assert tri["jump"] > 0.3  # a first-order-like jump on small lattices
    assert tri["error_bound"] == 0.0  # the pebble game is exact
    er = ensemble(str(tmp_path / "er"), "erdos-renyi", [3000], 8, dim=2, seed=1)["sizes"][0]
    assert abs(er["threshold"] - 3.588) < 0.1
    # The summary's threshold is the mean of the samples' jumps, on the axis.
    jumps = [read_sample(str(tmp_path / "tri"), 24, k)["jump"][0] / (3 * 24 * 24) for k in range(40)]
    assert tri["threshold"] == pytest.approx(np.mean(jumps), rel=1e-12)
    assert summarize(str(tmp_path / "tri"))["sizes"][0]["threshold"] == tri["threshold"]


def test_extrapolation_recovers_an_exact_shift():
    rows = [{"nodes": n, "threshold": 0.66 + 0.3 * n**-0.5, "standard_error": 0.001} for n in (100, 400, 1600)]
    x = extrapolate(rows, 0.5)
    assert x["threshold"] == pytest.approx(0.66, abs=1e-12) and x["slope"] == pytest.approx(0.3, abs=1e-9)
    assert x["standard_error"] > 0
    assert extrapolate(rows[:1], 0.5) is None
    # Without errors: equal weights, and no error from two sizes.
    bare = [{**r, "standard_error": None} for r in rows]
    assert extrapolate(bare, 0.5)["threshold"] == pytest.approx(0.66, abs=1e-12)
    assert extrapolate(bare[:2], 0.5)["standard_error"] is None
