"""The pictures: drawn with the Agg backend, of the right size, not blank."""

import numpy as np
import pytest

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import korvale  # noqa: E402
from korvale_data.plot import align, draw_framework, draw_reconstruction  # noqa: E402


def rendered(ax, path):
    figure = ax.figure
    figure.savefig(path, dpi=50)
    plt.close(figure)
    image = plt.imread(path)
    return image


def assert_drawn(image):
    assert image.shape[0] >= 250 and image.shape[1] >= 250
    rgb = image[..., :3]
    not_white = (rgb < 0.95).any(axis=-1).mean()
    assert not_white > 0.01
    assert len(np.unique(rgb.reshape(-1, 3), axis=0)) > 20


@pytest.mark.parametrize("d", [2, 3])
def test_framework_picture(tmp_path, d):
    coords = np.random.default_rng(d).uniform(0, 5, size=(7, d))
    result = korvale.simulate(coords, d)
    ax = draw_framework(coords, result)
    assert ax.get_title().startswith(f"rank {result['final_rank']} of {result['max_rank']}")
    solid = [line for line in ax.lines if line.get_linestyle() == "-"]
    assert len(solid) == int(result["labels"].sum())
    assert len(ax.lines) == 21
    assert_drawn(rendered(ax, tmp_path / "f.png"))


def test_reconstruction_picture(tmp_path):
    coords = np.random.default_rng(0).uniform(0, 5, size=(12, 2))
    rec = korvale.reconstruct(korvale.simulate(coords, 2)["distance_matrix"], 2)
    aligned = align(coords, rec["coords"])
    assert np.allclose(aligned, coords, atol=1e-9)
    ax = draw_reconstruction(coords, rec["coords"], rec["stress"])
    assert "stress" in ax.get_title()
    assert_drawn(rendered(ax, tmp_path / "r.png"))


def with_clusters(name):
    """(coords, edges, result, key of its cluster per bar) for every result
    that carries clusters, in the plane and in space."""
    import korvale_graphs as kg

    if name == "generic_rank, space":
        coords, edges = kg.fcc_lattice(2, 0.7, seed=1)
        return coords, edges, kg.generic_rank(len(coords), edges, 3, clusters=True), "edge_cluster"
    coords, edges = kg.triangular_lattice(6, 0.8, seed=3)
    if name == "pebble_game":
        return coords, edges, kg.pebble_game(len(coords), edges), "components"
    return coords, edges, kg.generic_rank(len(coords), edges, 2, clusters=True), "edge_cluster"


@pytest.mark.parametrize("name", ["pebble_game", "generic_rank, plane", "generic_rank, space"])
def test_rigid_clusters_picture_of_every_result_with_clusters(tmp_path, name):
    from korvale_data.plot import draw_rigid_clusters

    coords, edges, result, key = with_clusters(name)
    ax = draw_rigid_clusters(coords, edges, result)
    clusters = result[key]
    counts = np.bincount(clusters[clusters >= 0])
    assert f"{int((counts >= 2).sum())} clusters of 2+ bars" in ax.get_title()
    # One line per bar, and a dark core over each overconstrained one.
    assert len(ax.lines) == len(edges) + int(result["overconstrained"].sum())
    assert_drawn(rendered(ax, tmp_path / "c.png"))
    with pytest.raises(KeyError, match="edge_cluster"):
        draw_rigid_clusters(coords, edges, {"rank": 0, "max_rank": 0, "overconstrained": result["overconstrained"]})
