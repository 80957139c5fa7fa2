"""The module map of docs/architecture.md, read as the rules of the include check.

The map is the one place that orders the modules in layers and says which module may use
which: the reader and the check cannot disagree. Its table has a row per module with, among
others, these columns:

    module               the folder under src/ (the first `name` in the cell)
    layer                "<number> <name>"; a higher number sits above a lower one
    depends on           the modules it links itself, comma separated, or "—"
    internal.hpp also    `path`s outside the module and its tests that may include its
    included by          internal.hpp, each with the reason beside it

A module may use what it depends on and, through those, what they depend on. Nothing
points up a layer; a module beside another in its layer uses it only where the map says so.
"""

import re
from dataclasses import dataclass
from pathlib import Path

MAP_FILE = "docs/architecture.md"
HEADING = "## Module map"
MODULE, LAYER, DEPENDS_ON, GUESTS = "module", "layer", "depends on", "internal.hpp also included by"
NO_DEPENDENCY = {"", "—", "-"}
CELL_SEPARATOR = re.compile(r"(?<!\\)\|")
QUOTED = re.compile(r"`([^`]+)`")
LAYER_CELL = re.compile(r"^(\d+)\s+(\S.*)$")


class MapError(Exception):
    """The map cannot be read as rules; the text says where and why."""


@dataclass(frozen=True)
class Module:
    name: str
    layer: int
    layer_name: str
    depends_on: tuple
    guests: tuple  # paths outside the module that may include its internal.hpp

    def folder(self):
        return f"src/{self.name}"

    def layer_text(self):
        return f"layer {self.layer} {self.layer_name}"


class ModuleMap:
    def __init__(self, modules):
        self.modules = {module.name: module for module in modules}
        self._check_dependencies_named()
        self._check_layers_named_once()

    def _check_dependencies_named(self):
        for module in self.modules.values():
            for name in module.depends_on:
                if name not in self.modules:
                    raise MapError(f"{module.name} depends on {name}, which has no row")

    def _check_layers_named_once(self):
        names = {}
        for module in self.modules.values():
            if names.setdefault(module.layer, module.layer_name) != module.layer_name:
                raise MapError(f"layer {module.layer} is called both "
                               f"{names[module.layer]} and {module.layer_name}")

    def module_of(self, relative):
        """The module whose folder holds `relative` (a source's or a header's path)."""
        return self.modules.get(str(Path(relative).parent).removeprefix("src/"))

    def tested_module_of(self, relative):
        """The module whose tests `relative` is one of: tests/<module>/ and below."""
        parts = Path(relative).parts
        if parts[0] != "tests":
            return None
        for length in range(len(parts) - 1, 1, -1):  # the deepest folder first
            module = self.modules.get("/".join(parts[1:length]))
            if module:
                return module
        return None

    def reach(self, module):
        """What `module` may use: its dependencies and, through them, theirs."""
        reached = set()
        pending = list(module.depends_on)
        while pending:
            name = pending.pop()
            if name not in reached:
                reached.add(name)
                pending.extend(self.modules[name].depends_on)
        return reached

    def refusal(self, user, used, allowed):
        """Why `user` may not use `used` when the map allows it the names `allowed`; None
        when it may."""
        if used.layer > user.layer:
            return (f"a layer up: {used.name} is in {used.layer_text()}, "
                    f"{user.name} in {user.layer_text()}")
        if used.name in allowed:
            return None
        if used.layer == user.layer:
            return (f"sideways within {user.layer_text()}, where the module map does not "
                    f"let {user.name} use {used.name}")
        return f"the module map does not let {user.name} use {used.name}"


def read_module_map(root):
    path = root / MAP_FILE
    try:
        rows = table_rows(path.read_text().splitlines())
        return ModuleMap([module_from_row(row) for row in rows])
    except (OSError, MapError) as error:
        raise MapError(f"{MAP_FILE}: {error}") from None


def table_rows(lines):
    """The module map's rows as {column: cell}."""
    start = lines.index(HEADING) if HEADING in lines else None
    if start is None:
        raise MapError(f'no "{HEADING}" section')
    table = []
    for line in lines[start + 1:]:
        if line.startswith("#"):
            break
        if line.startswith("|"):
            table.append(cells(line))
        elif table:
            break
    if not table:
        raise MapError(f'no table under "{HEADING}"')
    header = [name.lower() for name in table[0]]
    missing = [name for name in (MODULE, LAYER, DEPENDS_ON, GUESTS) if name not in header]
    if missing:
        raise MapError("the module map's table has no column " + ", ".join(missing))
    return [dict(zip(header, row)) for row in table[2:]]


def cells(line):
    return [cell.strip() for cell in CELL_SEPARATOR.split(line.strip().strip("|"))]


def module_from_row(row):
    names = QUOTED.findall(row[MODULE])
    if not names:
        raise MapError(f"a row's module cell names no `module`: {row[MODULE]!r}")
    layer = LAYER_CELL.match(row[LAYER])
    if not layer:
        raise MapError(f'{names[0]}: the layer reads "{row[LAYER]}", not "<number> <name>"')
    return Module(
        name=names[0],
        layer=int(layer.group(1)),
        layer_name=layer.group(2),
        depends_on=tuple(dependency_names(row[DEPENDS_ON])),
        guests=tuple(QUOTED.findall(row[GUESTS])),
    )


def dependency_names(cell):
    names = (name.strip().strip("`") for name in cell.split(","))
    return [name for name in names if name not in NO_DEPENDENCY]
