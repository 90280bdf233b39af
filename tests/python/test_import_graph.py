"""scripts/include_graph.py on Python packages: an import under
TYPE_CHECKING, or of a submodule through its package, closes a cycle as
any other import does."""

import importlib.util
import pathlib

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
