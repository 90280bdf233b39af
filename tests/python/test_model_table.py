"""The dataset models' table: korvale_graphs.model_batch, korvale-dataset and
its defaults all read one description of each model."""

import subprocess
import sys

import numpy as np
import pytest

import korvale_graphs as kg
from korvale_data import DatasetError, generate, load

from hang_guard import HANG_GUARD


def shard_of(path):
    (shard,) = load(str(path), by="shard")
    return shard


@pytest.mark.parametrize("model", list(kg.DATASET_MODELS))
def test_a_dataset_holds_the_batch_of_its_model_with_the_tables_defaults(tmp_path, model):
    # Nothing given: both entry points take the table's defaults, so the
    # dataset's shard is the batch drawn with those defaults spelled out.
    dim = 2
    generate(str(tmp_path / "d"), 6, "12:16", dim, seed=9, shard_size=6, model=model)
    shard = shard_of(tmp_path / "d")
    defaults = {name: p["default"][dim] for name, p in kg.DATASET_MODELS[model]["parameters"].items()}
    batch = kg.model_batch(model, (12, 16), dim, 9, 0, 6, defaults)
    assert batch.keys() <= shard.keys()
    for name, array in batch.items():
        assert np.array_equal(array, shard[name]), name
    bare = kg.model_batch(model, (12, 16), dim, 9, 0, 6)
    assert all(np.array_equal(bare[name], batch[name]) for name in batch)


def test_the_defaults_depend_on_the_dimension_where_the_table_says(tmp_path):
    mean_degree = kg.DATASET_MODELS["erdos-renyi"]["parameters"]["mean_degree"]["default"]
    assert mean_degree[2] != mean_degree[3]
    for dim in (2, 3):
        record = generate(str(tmp_path / str(dim)), 1, 20, dim)["arguments"]["parameters"]
        assert record["mean_degree"] == mean_degree[dim]
        drawn = kg.model_batch("erdos-renyi", 20, dim, 0, 0, 50)["parameter"]
        assert mean_degree[dim][0] <= drawn.min() and drawn.max() < mean_degree[dim][1]


def test_model_batch_refuses_what_the_tool_refuses():
    with pytest.raises(ValueError, match="^the regular model takes degree, not radius$"):
        kg.model_batch("regular", 10, 2, 0, 0, 1, {"radius": 0.3})
    with pytest.raises(ValueError, match=r"^degree must be below nodes = 5, got 5$"):
        kg.model_batch("regular", 5, 2, 0, 0, 1, {"degree": 5})
    with pytest.raises(ValueError, match=r"^extra must lie in \[0, 3\] for 5 nodes$"):
        kg.model_batch("henneberg", (5, 9), 2, 0, 0, 1, {"extra": 9})
    with pytest.raises(ValueError, match="^the lattice model is a plane model"):
        kg.model_batch("lattice", 16, 3, 0, 0, 1)
    with pytest.raises(ValueError, match=r"^bond-probability must lie in \[0, 1\]"):
        kg.model_batch("lattice", 16, 2, 0, 0, 1, {"bond_probability": (0.5, 1.5)})
    with pytest.raises(TypeError, match="^periodic must be True or False"):
        kg.model_batch("geometric", 16, 2, 0, 0, 1, {"periodic": "False"})
    with pytest.raises(ValueError, match="^model must be one of erdos-renyi, "):
        kg.model_batch("complete", 16, 2, 0, 0, 1)
    with pytest.raises(ValueError, match="^extra must be between 0 and "):
        kg.model_batch("henneberg", 5, 2, 0, 0, 1, {"extra": 2**70})
    estimate = kg.model_batch_bytes("erdos-renyi", (20, 40), 2, {"mean_degree": 4.0})
    assert 0 < estimate["per_graph"] < estimate["working"] + estimate["per_graph"]


def test_counts_past_64_bits_are_past_every_limit(tmp_path):
    with pytest.raises(DatasetError, match=r"^extra must lie in \[0, 3\] for 5 nodes$"):
        generate(str(tmp_path / "h"), 1, 5, 2, model="henneberg", extra=2**70)
    with pytest.raises(DatasetError, match=f"^degree must be below nodes = 5, got {-2**63}$"):
        generate(str(tmp_path / "r"), 1, 5, 2, model="regular", degree=-2**70)
    assert not (tmp_path / "h").exists() and not (tmp_path / "r").exists()


def test_the_tool_has_an_option_per_parameter_with_the_tables_default():
    text = subprocess.run([sys.executable, "-m", "korvale_data", "--help"], capture_output=True, text=True,
                          timeout=HANG_GUARD, check=True).stdout
    flat = " ".join(text.split())
    for entry in kg.DATASET_MODELS.values():
        assert entry["name"] in flat
        for name, p in entry["parameters"].items():
            assert f"--{name.replace('_', '-')}" in flat
            if p["kind"] == "count":
                assert f"(default {p['default'][2]})" in flat
