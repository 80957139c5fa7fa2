"""The module map of docs/architecture.md, read as the rules of the include check.

The map is the one place that orders the modules in layers, says which module may use
which, which headers are a module's own and which module may use which library: the reader
and the check cannot disagree. Three of its tables are read, each by its heading:

"## Module map", a row per module:
    module               the folder under src/ (the first `name` in the cell)
    layer                "<number> <name>"; a higher number sits above a lower one
    depends on           the modules it links itself, comma separated, or "—"
    internal headers     `path`s outside the module and its tests that may include its
    also included by     internal headers, each with the reason beside it

"### Public headers and files", a row per module:
    module               as above
    public header        the headers the rest of the program includes
    internal header      the module's own headers
  Each `name` with a header's suffix in these two cells is a header: `module/name.hpp`
  under src/, a bare `name.hpp` in the row's own folder. Other `names` (functions, types)
  are description.

"### Libraries", a row per library:
    library              its name
    headers              `prefix/` (every header below it) or `name.h`, each in backticks
    link targets         the CMake targets that give it, or "—" (the C library's)
    used by              the modules whose files may include its headers, or "—"

A module may use what it depends on and, through those, what they depend on. Nothing
points up a layer; a module beside another in its layer uses it only where the map says so.
"""

import re
from dataclasses import dataclass
from pathlib import Path

from file_kinds import is_header

MAP_FILE = "docs/architecture.md"
MODULE_HEADING = "## Module map"
HEADERS_HEADING = "### Public headers and files"
LIBRARIES_HEADING = "### Libraries"
MODULE, LAYER, DEPENDS_ON, GUESTS = ("module", "layer", "depends on",
                                     "internal headers also included by")
PUBLIC, INTERNAL = "public header", "internal header"
LIBRARY, LIBRARY_HEADERS, LINK_TARGETS, USED_BY = ("library", "headers", "link targets",
                                                   "used by")
NO_DEPENDENCY = {"", "—", "-"}
CELL_SEPARATOR = re.compile(r"(?<!\\)\|")
QUOTED = re.compile(r"`([^`]+)`")
LAYER_CELL = re.compile(r"^(\d+)\s+(\S.*)$")
TABLE_TITLES = {
    MODULE_HEADING: "the module map's table",
    HEADERS_HEADING: "the module map's table of public headers",
    LIBRARIES_HEADING: "the module map's table of libraries",
}


class MapError(Exception):
    """The map cannot be read as rules; the text says where and why."""


@dataclass(frozen=True)
class Module:
    name: str
    layer: int
    layer_name: str
    depends_on: tuple
    guests: tuple  # paths outside the module that may include its internal headers

    def folder(self):
        return f"src/{self.name}"

    def layer_text(self):
        return f"layer {self.layer} {self.layer_name}"


@dataclass(frozen=True)
class Library:
    name: str
    headers: tuple  # "prefix/" for a folder of headers, else one header's name
    targets: tuple  # the link targets that give it; none for the C library's
    users: tuple  # the modules that may include its headers

    def gives(self, header):
        return any(header == name or (name.endswith("/") and header.startswith(name))
                   for name in self.headers)

    def users_text(self):
        return "only " + ", ".join(self.users) if self.users else "no module"


class ModuleMap:
    def __init__(self, modules, headers=(), libraries=()):
        """`headers`: (module name, path under the root, public or internal) triples."""
        self.modules = {module.name: module for module in modules}
        self._check_dependencies_named()
        self._check_layers_named_once()
        self.headers = self._headers_by_path(headers)
        self.libraries = list(libraries)
        self._check_library_users_named()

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

    def _headers_by_path(self, headers):
        by_path = {}
        for name, path, kind in headers:
            module = self.modules.get(name)
            if module is None:
                raise MapError(f"{TABLE_TITLES[HEADERS_HEADING]} has a row for {name}, "
                               "which has no row in the module map")
            if self.module_of(path) != module:
                raise MapError(f"the row of {name} names {path}, which is not in "
                               f"{module.folder()}/")
            if by_path.setdefault(path, (module, kind)) != (module, kind):
                raise MapError(f"{path} is named both {by_path[path][1]} and {kind}")
        return by_path

    def _check_library_users_named(self):
        for library in self.libraries:
            for name in library.users:
                if name not in self.modules:
                    raise MapError(f"{library.name} is used by {name}, which has no row")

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

    def owner_of_internal(self, relative):
        """The module whose internal header `relative` is, by the map's table; else None."""
        module, kind = self.headers.get(relative, (None, None))
        return module if kind == INTERNAL else None

    def library_of(self, header):
        return next((library for library in self.libraries if library.gives(header)), None)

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
        lines = path.read_text().splitlines()
        modules = [module_from_row(row) for row in
                   table_rows(lines, MODULE_HEADING, (MODULE, LAYER, DEPENDS_ON, GUESTS))]
        headers = [header for row in
                   table_rows(lines, HEADERS_HEADING, (MODULE, PUBLIC, INTERNAL))
                   for header in headers_from_row(row)]
        libraries = [library_from_row(row) for row in
                     table_rows(lines, LIBRARIES_HEADING,
                                (LIBRARY, LIBRARY_HEADERS, LINK_TARGETS, USED_BY))]
        return ModuleMap(modules, headers, libraries)
    except (OSError, MapError) as error:
        raise MapError(f"{MAP_FILE}: {error}") from None


def table_rows(lines, heading, columns):
    """The rows, as {column: cell}, of the first table under `heading`."""
    if heading not in lines:
        raise MapError(f'no "{heading}" section')
    table = []
    for line in lines[lines.index(heading) + 1:]:
        if line.startswith("#"):
            break
        if line.startswith("|"):
            table.append(cells(line))
        elif table:
            break
    if not table:
        raise MapError(f'no table under "{heading}"')
    header = [name.lower() for name in table[0]]
    missing = [name for name in columns if name not in header]
    if missing:
        raise MapError(f"{TABLE_TITLES[heading]} has no column " + ", ".join(missing))
    return [dict(zip(header, row)) for row in table[2:]]


def cells(line):
    return [cell.strip() for cell in CELL_SEPARATOR.split(line.strip().strip("|"))]


def module_name(row):
    names = QUOTED.findall(row[MODULE])
    if not names:
        raise MapError(f"a row's module cell names no `module`: {row[MODULE]!r}")
    return names[0]


def module_from_row(row):
    name = module_name(row)
    layer = LAYER_CELL.match(row[LAYER])
    if not layer:
        raise MapError(f'{name}: the layer reads "{row[LAYER]}", not "<number> <name>"')
    return Module(
        name=name,
        layer=int(layer.group(1)),
        layer_name=layer.group(2),
        depends_on=tuple(listed_names(row[DEPENDS_ON])),
        guests=tuple(QUOTED.findall(row[GUESTS])),
    )


def headers_from_row(row):
    """(module, path, kind) for each header the row names public or internal."""
    name = module_name(row)
    for kind in (PUBLIC, INTERNAL):
        for header in QUOTED.findall(row[kind]):
            if is_header(header):
                path = f"src/{header}" if "/" in header else f"src/{name}/{header}"
                yield name, path, kind


def library_from_row(row):
    return Library(
        name=row[LIBRARY],
        headers=tuple(QUOTED.findall(row[LIBRARY_HEADERS])),
        targets=tuple(QUOTED.findall(row[LINK_TARGETS])),
        users=tuple(QUOTED.findall(row[USED_BY])),
    )


def listed_names(cell):
    names = (name.strip().strip("`") for name in cell.split(","))
    return [name for name in names if name not in NO_DEPENDENCY]
