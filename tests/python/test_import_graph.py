"""scripts/include_graph.py on Python packages: an import under
TYPE_CHECKING, or of a submodule through its package, closes a cycle as
any other import does."""

import importlib.util
import pathlib
import subprocess
import sys

SCRIPT = pathlib.Path(__file__).parents[2] / "scripts" / "include_graph.py"


def load_script():
    spec = importlib.util.spec_from_file_location("include_graph", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_a_cycle_through_a_type_checking_import_is_found(tmp_path, capsys):
    script = load_script()
    package = tmp_path / "pkg"
    package.mkdir()
    (package / "__init__.py").write_text("from pkg.reader import read\n")
    (package / "reader.py").write_text("from pkg import store\n\ndef read():\n    return store.data\n")
    (package / "store.py").write_text(
        "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from pkg.writer import Writer\ndata = 1\n")
    (package / "writer.py").write_text("import pkg.reader\n")
    script.PYTHON = tmp_path
    graph = script.python_imports()
    assert graph["pkg"] == {"pkg.reader": {"__init__.py"}}
    assert not script.report(graph, "Python modules")
    assert "pkg.reader -> pkg.store -> pkg.writer -> pkg.reader" in capsys.readouterr().out
    (package / "store.py").write_text("data = 1\n")
    assert script.report(script.python_imports(), "Python modules")


def test_the_packages_import_in_one_direction():
    script = load_script()
    assert script.find_cycle(script.python_imports()) is None


def test_reading_a_dataset_loads_neither_native_modules_nor_writers():
    # A fresh interpreter: the loader (and the package it sits in) must not
    # pull in the native extensions or any module that writes shards.
    code = ("import sys, korvale_data.loader\n"
            "print(' '.join(sorted(m for m in sys.modules if 'korvale' in m)))")
    loaded = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout.split()
    assert "korvale_data.loader" in loaded
    writers = {"korvale", "_korvale_graphs", "korvale_graphs", "korvale_data.dataset", "korvale_data.archive",
               "korvale_data.shards", "korvale_data.graph_shards", "korvale_data.request", "korvale_data.storage"}
    assert not writers & set(loaded)
    # generate is still reached through the package, on first use.
    code = "import korvale_data\nprint(korvale_data.generate.__module__)"
    assert subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                          text=True).stdout.strip() == "korvale_data.dataset"
