"""Multigraphs listing an edge in both directions on purpose (parallel
bars, or random multigraphs that happen to be mirrored) are not the PyTorch
Geometric layout slip that korvale_graphs warns about: tests of them mark
themselves with this."""

import pytest

MIRRORED_ON_PURPOSE = pytest.mark.filterwarnings("ignore:edges list every edge in both directions")
