"""Prints which src/ folders include which, and fails on a cycle of folders,
units or Python modules.

    python3 scripts/include_graph.py

Every '#include "folder/file"' in src/ is an edge from the including file's
folder to the included one's. A folder must never include, directly or
through others, a folder that includes it back; nor may a unit (a header and
its source file) include, directly or through others, a unit that includes
it. The modules of the Python packages (python/*/) are held to the same:
no module may import, directly or through others, one that imports it
(imports under TYPE_CHECKING count). The exit status is 1 when any of these
happens, with the cycle printed."""

import ast
import pathlib
import re
import sys

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"
PYTHON = SRC.parent / "python"
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([^"/]+)/[^".]+)\.hpp"', re.MULTILINE)


def include_graphs():
    """The folder graph and the unit graph, each {from: {to: {file, ...}}}."""
    folders, units = {}, {}
    for path in sorted(SRC.glob("*/*")):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        here = path.parent.name
        unit = f"{here}/{path.stem}"
        folder_edges = folders.setdefault(here, {})
        unit_edges = units.setdefault(unit, {})
        for included, there in INCLUDE.findall(path.read_text()):
            if there != here:
                folder_edges.setdefault(there, set()).add(path.name)
            if included != unit:
                unit_edges.setdefault(included, set()).add(path.name)
    return folders, units


def find_cycle(graph):
    """A list of folders closing a cycle, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(graph.get(node, {})):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for start in sorted(graph):
        if start not in state:
            found = visit(start, [start])
            if found:
                return found
    return None


def report(graph, kind):
    cycle = find_cycle(graph)
    if cycle is None:
        print(f"no cycle between {kind}")
        return True
    print(f"cycle between {kind}: " + " -> ".join(cycle))
    for a, b in zip(cycle, cycle[1:]):
        print(f"  {a} includes {b} in {', '.join(sorted(graph[a][b]))}")
    return False


def python_imports():
    """The import graph of the Python packages' modules, {module: {module:
    {file}}}: every import statement counts, those under TYPE_CHECKING and
    inside functions too. `from package import name` is an edge to the
    submodule when name is one, else to the package."""
    modules = {}
    for path in sorted(PYTHON.glob("*/*.py")):
        package = path.parent.name
        modules[package if path.stem == "__init__" else f"{package}.{path.stem}"] = path
    graph = {}
    for module, path in modules.items():
        edges = graph.setdefault(module, {})
        for node in ast.walk(ast.parse(path.read_text())):
            targets = []
            if isinstance(node, ast.Import):
                targets = [alias.name for alias in node.names]
            elif isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
                targets = [f"{node.module}.{alias.name}" if f"{node.module}.{alias.name}" in modules else node.module
                           for alias in node.names]
            for target in targets:
                if target in modules and target != module:
                    edges.setdefault(target, set()).add(path.name)
    return graph


def main():
    folders, units = include_graphs()
    for folder in sorted(folders):
        print(f"{folder:<14} -> {', '.join(sorted(folders[folder])) or '(nothing)'}")
    ok = report(folders, "folders")
    ok = report(units, "units") and ok
    ok = report(python_imports(), "Python modules") and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
