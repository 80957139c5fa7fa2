#!/usr/bin/env python3
"""Holds every file of the project to the module graph the build declares and to the
layers of the module map.

    check_includes.py <build>/module_graph.tsv <source folder>

The module map (docs/architecture.md, read by module_map.py) puts each module of src/ in a
layer and lists what it depends on. No link and no include of src/ points up a layer, nor
sideways or down to a module the map does not let it reach; a module links exactly what its
row lists; every folder of src/ has a row. A link is read through CMake's generator
expressions and through the targets that are no module (a wrapper that passes a module on
links it). A header the map's table of public headers names as a module's internal one is
included only by the module's own files and its tests (tests/<module>/ and below), and by
the places its row names; that table names every header of src/, public or internal. A
library's header is included in src/ only by the modules the map's table of libraries lets
use it. Directives inside comments and string literals are no includes
(include_scanner.py); every file the compiler may read is scanned, whatever its suffix
(file_kinds.py, and any file an #include reaches).

A file may include a header of the project only when the header's target is its own
target or one that target links (directly, or through what those pass on), and a
library's header only when the library is among those links. A header under tests/ is a
helper of tests: tests/support/ serves the tests that link ks_test_support, tests/<m>/
the tests of m and of the modules that link m; it is checked where it is included, as
part of each test that includes it. Outside src/platform/ no
file of src/ includes a header of the operating system; the few uses of the C library
that carry the system's state are named below, file by file, as the architecture notes
name them. A target that declares a link to a module of the project it never includes,
and a cycle among the modules, are faults too. Exits 1 and lists every breach.
"""

import sys
from collections import defaultdict
from pathlib import Path

from file_kinds import is_compiled, is_header, is_source
from include_scanner import includes
from link_lists import link_targets
from module_map import MAP_FILE, MapError, read_module_map

CXX_STANDARD = {
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "charconv", "chrono",
    "codecvt", "compare", "complex", "concepts", "condition_variable", "coroutine", "deque",
    "exception", "execution", "expected", "filesystem", "flat_map", "flat_set", "format",
    "forward_list", "fstream", "functional", "future", "generator", "initializer_list",
    "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator", "latch", "limits", "list",
    "locale", "map", "mdspan", "memory", "memory_resource", "mutex", "new", "numbers",
    "numeric", "optional", "ostream", "print", "queue", "random", "ranges", "ratio", "regex",
    "scoped_allocator", "semaphore", "set", "shared_mutex", "source_location", "span",
    "spanstream", "sstream", "stack", "stacktrace", "stdexcept", "stop_token", "streambuf",
    "string", "string_view", "syncstream", "system_error", "thread", "tuple", "type_traits",
    "typeindex", "typeinfo", "unordered_map", "unordered_set", "utility", "valarray",
    "variant", "vector", "version",
}

# The C library's headers that only compute, allowed everywhere.
C_LIBRARY_PORTABLE = {
    "cassert", "cctype", "cfenv", "cfloat", "cinttypes", "climits", "cmath", "cstdarg",
    "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "cuchar", "cwchar", "cwctype",
}

# The C library's faces of the operating system (its error number, signals, time zones,
# locales): like the system's own headers, they belong in src/platform/.
C_LIBRARY_SYSTEM = {"cerrno", "csetjmp", "csignal", "ctime", "clocale"}

# The exceptions "The operating-system layer" of docs/architecture.md names. An entry no
# file needs any more is reported, so the list cannot outlive its reasons.
SYSTEM_HEADER_EXCEPTIONS = {
    # fail_errno turns the C library's errno into an error value.
    ("src/core/error.hpp", "cerrno"),
    # iconv (a library of the map's own table) reports E2BIG and EILSEQ through errno.
    ("src/text/charset_decoders.cpp", "cerrno"),
}

SCANNED_FOLDERS = ("src", "tests", "bench", "tools")
# The folders the build names as include directories, where <...> finds the project's files.
INCLUDE_FOLDERS = ("src", "tests")


class Graph:
    def __init__(self, graph_file, root):
        self.root = root
        self.own = {}
        self.passed = {}
        self.folders = {}
        self.owners = defaultdict(set)  # file or folder (relative text) -> target names
        for line in graph_file.read_text().splitlines():
            name, folder, sources, own, passed = (line.split("\t") + [""] * 5)[:5]
            self.own[name] = link_targets(own)
            self.passed[name] = link_targets(passed)
            if folder:
                self.folders[name] = folder
                self.owners[folder].add(name)
            for source in filter(None, sources.split(";")):
                relative = self.relative(Path(source))
                if relative is not None:
                    self.owners[relative].add(name)
                    self.owners[str(Path(relative).parent)].add(name)

    def relative(self, path):
        try:
            return str(path.resolve().relative_to(self.root))
        except ValueError:
            return None  # generated in the build folder

    def owners_of(self, relative):
        if is_compiled(relative):
            return self.owners.get(relative, set())
        return self.owners.get(str(Path(relative).parent), set())

    def holders_of(self, relative):
        """The targets whose reach lets a file include `relative`."""
        holders = set(self.owners_of(relative))
        parts = Path(relative).parts
        if is_test_helper(relative) and len(parts) > 2:
            holders |= self.owners.get(f"src/{parts[1]}", set())
        return holders

    def reach(self, target):
        """The target and everything its files may include."""
        seen = {target}
        pending = list(self.own.get(target, []))
        while pending:
            link = pending.pop()
            if link in seen:
                continue
            seen.add(link)
            pending.extend(self.passed.get(link, []))
        return seen

    def modules(self):
        return {name for name, folder in self.folders.items() if folder.startswith("src/")}

    def linked(self, target, modules):
        """{module target: the target it is linked through, or None} for each of `modules`
        that `target` links itself or through targets that are none of them (a wrapper
        passes its links on)."""
        found = {}
        pending = [(link, None) for link in self.own.get(target, [])]
        seen = set()
        while pending:
            link, through = pending.pop(0)
            if link in seen:
                continue
            seen.add(link)
            if link in modules:
                found.setdefault(link, through)
            else:
                pending.extend((passed, through or link) for passed in self.passed.get(link, []))
        return found

    def folder_targets(self, folder):
        """The targets built from `folder` (by their declared folder or their sources)."""
        return self.owners.get(folder, set())


def is_system_header(header):
    return header in C_LIBRARY_SYSTEM or header.endswith(".h")


def is_test_helper(relative):
    return relative.startswith("tests/") and not is_compiled(relative)


def resolve_header(root, bases, header):
    for base in bases:
        candidate = (base / header).resolve()
        if candidate.is_file():
            return str(candidate.relative_to(root)) if candidate.is_relative_to(root) else None
    return None


def resolve_quoted(root, including, header):
    return resolve_header(root, [including.parent, *(root / f for f in INCLUDE_FOLDERS)], header)


def resolve_angled(root, header):
    return resolve_header(root, [root / folder for folder in INCLUDE_FOLDERS], header)


def is_in(relative, place):
    return relative == place or relative.startswith(place + "/")


class Checker:
    def __init__(self, graph, module_map):
        self.graph = graph
        self.map = module_map
        self.root = graph.root
        self.breaches = []
        self.used_exceptions = set()
        self.used_guests = set()  # (module name, place) of the map's guests
        self.used_libraries = set()  # (library name, module name)
        self.included_targets = defaultdict(set)  # target -> targets its files include
        self.helpers_checked = set()  # (test helper, including target)
        self.reached = set()  # files of the project an #include reaches

    def breach(self, where, text):
        line = f"{where}: {text}"
        if line not in self.breaches:  # a test helper is read once per test including it
            self.breaches.append(line)

    def check_file(self, path, owners):
        relative = str(path.relative_to(self.root))
        for number, quoted, header in includes(path.read_text(errors="replace")):
            where = f"{relative}:{number}"
            if quoted:
                header_file = resolve_quoted(self.root, path, header)
                if header_file is None:
                    self.breach(where, f'"{header}" is no file of the project')
                else:
                    self.check_project_header(where, relative, owners, header_file,
                                              f'"{header}"')
            else:
                self.check_angle_header(where, relative, owners, header)

    def check_project_header(self, where, relative, owners, header_file, spelled):
        self.reached.add(header_file)
        self.check_internal_header(where, relative, header_file, spelled)
        holders = self.graph.holders_of(header_file)
        for owner in owners:
            self.included_targets[owner] |= holders
        if self.check_layers(where, relative, header_file, spelled):
            return  # refused by the map: whether the build links it adds nothing
        for owner in owners:
            if not holders & self.graph.reach(owner):
                held = ", ".join(sorted(holders)) or "no target of this build"
                self.breach(where, f"{owner} includes {spelled} of {held} without linking it")
            elif is_test_helper(header_file) and (header_file, owner) not in self.helpers_checked:
                self.helpers_checked.add((header_file, owner))
                self.check_file(self.root / header_file, {owner})

    def check_internal_header(self, where, relative, header_file, spelled):
        module = self.map.owner_of_internal(header_file)
        if module is None:
            return
        if module in (self.map.module_of(relative), self.map.tested_module_of(relative)):
            return
        guest = next((place for place in module.guests if is_in(relative, place)), None)
        if guest is not None:
            self.used_guests.add((module.name, guest))
            return
        self.breach(where, f"{spelled} is internal to {module.name}: only {module.folder()}/, "
                           f"tests/{module.name}/ and the places its row of the module map "
                           "names include it")

    def check_layers(self, where, relative, header_file, spelled):
        """Reports an include of src/ the module map refuses; True when it did."""
        user, used = self.map.module_of(relative), self.map.module_of(header_file)
        if user is None or used is None or user == used:
            return False
        reason = self.map.refusal(user, used, self.map.reach(user))
        if reason:
            self.breach(where, f"{user.name} includes {spelled} of {used.name}: {reason}")
        return reason is not None

    def check_angle_header(self, where, relative, owners, header):
        if header in CXX_STANDARD or header in C_LIBRARY_PORTABLE:
            return
        header_file = resolve_angled(self.root, header)
        if header_file is not None:
            self.check_project_header(where, relative, owners, header_file, f"<{header}>")
            return
        library = self.map.library_of(header)
        if library is not None:
            self.check_library_header(where, relative, owners, header, library)
            return
        if not is_system_header(header):
            self.breach(where, f"<{header}> is in no table of this check: say what gives it")
            return
        if not relative.startswith("src/") or relative.startswith("src/platform/"):
            return  # tests, tools and benchmarks may build fixtures with the system
        if (relative, header) in SYSTEM_HEADER_EXCEPTIONS:
            self.used_exceptions.add((relative, header))
            return
        self.breach(where, f"<{header}> is the operating system's: only src/platform/ includes it")

    def check_library_header(self, where, relative, owners, header, library):
        user = self.map.module_of(relative)
        if user is not None:
            if user.name not in library.users:
                self.breach(where, f"{user.name} includes <{header}> of {library.name}: the "
                                   f"module map lets {library.users_text()} use {library.name}")
                return  # refused by the map: whether the build links it adds nothing
            self.used_libraries.add((library.name, user.name))
        if not library.targets:
            return  # the C library's: every program links it
        for owner in owners:
            if not set(library.targets) & self.graph.reach(owner):
                wanted = " or ".join(sorted(library.targets))
                self.breach(where, f"{owner} includes <{header}> without linking {wanted}")

    def check_links(self):
        for target in sorted(self.included_targets):
            for link in self.graph.own.get(target, []):
                if link in self.graph.modules() and link not in self.included_targets[target]:
                    self.breach(target, f"links {link} but none of its files includes it")

    def modules_by_target(self):
        return {target: module for module in self.map.modules.values()
                for target in self.graph.folder_targets(module.folder())}

    def check_module_links(self):
        """Each module links exactly the modules its row lists, none up a layer."""
        by_target = self.modules_by_target()
        for target, module in sorted(by_target.items()):
            linked = self.graph.linked(target, by_target)
            for link, through in sorted(linked.items()):
                used = by_target[link]
                reason = self.map.refusal(module, used, module.depends_on)
                if reason:
                    via = f" through {through}" if through else ""
                    self.breach(target, f"links {link} of {used.name}{via}: {reason}")
            linked_names = {by_target[link].name for link in linked}
            for name in module.depends_on:
                if name not in linked_names:
                    self.breach(target, f"the module map says {module.name} depends on "
                                        f"{name}, but {target} does not link it")

    def check_map_rows(self, files):
        for relative in files:
            folder = str(Path(relative).parent)
            if is_in(folder, "src") and folder != "src" and self.map.module_of(relative) is None:
                self.breach(folder, f"has no row in the module map of {MAP_FILE}: give it a "
                                    "layer and what it depends on")
        for module in self.map.modules.values():
            if not (self.root / module.folder()).is_dir():
                self.breach(MAP_FILE, f"the module map has a row for {module.name}, "
                                      f"but there is no {module.folder()}/")

    def check_header_rows(self, files):
        """The table of public headers names every header of a module, and only files."""
        for relative in files:
            if is_header(relative) and self.map.module_of(relative) is not None \
                    and relative not in self.map.headers:
                self.breach(relative, f"the module map's table of public headers names it "
                                      "neither public nor internal: say which it is")
        for relative, (module, kind) in sorted(self.map.headers.items()):
            if not (self.root / relative).is_file():
                self.breach(MAP_FILE, f"the module map names {relative} as {module.name}'s "
                                      f"{kind}, but there is no such file")

    def check_guests(self):
        for module in self.map.modules.values():
            for place in module.guests:
                if (module.name, place) not in self.used_guests:
                    self.breach(MAP_FILE, f"the module map lets {place} include the internal "
                                          f"headers of {module.name}, but nothing there "
                                          "does: drop it")

    def check_library_users(self):
        for library in self.map.libraries:
            for name in library.users:
                if (library.name, name) not in self.used_libraries:
                    self.breach(MAP_FILE, f"the module map lets {name} use {library.name}, "
                                          f"but no file of src/{name}/ includes it: drop it")

    def check_exceptions(self):
        for relative, header in sorted(SYSTEM_HEADER_EXCEPTIONS - self.used_exceptions):
            self.breach(relative, f"the exception for <{header}> is no longer used: drop it")

    def check_cycles(self):
        modules = self.graph.modules()
        for module in sorted(modules):
            for link in self.graph.linked(module, modules):
                if module in self.graph.reach(link):
                    self.breach(module, f"{module} and {link} link each other")


def source_files(root):
    for folder in SCANNED_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if is_source(path) and path.is_file() and "node_modules" not in path.parts:
                yield path


def check_tree(checker, files):
    """Checks `files` and then every other file of the project their includes reach."""
    graph, root = checker.graph, checker.root
    checked = set()
    pending = [str(path.relative_to(root)) for path in files]
    while pending:
        for relative in pending:
            if not is_test_helper(relative):
                checker.check_file(root / relative, graph.owners_of(relative))
        checked |= set(pending)
        pending = sorted(checker.reached - checked)
    return sorted(checked)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(argv[2]).resolve()
    try:
        module_map = read_module_map(root)
    except MapError as error:
        print(error)
        return 1
    graph = Graph(Path(argv[1]), root)
    checker = Checker(graph, module_map)
    files = check_tree(checker, list(source_files(root)))
    checker.check_links()
    checker.check_module_links()
    checker.check_map_rows(files)
    checker.check_header_rows(files)
    checker.check_guests()
    checker.check_library_users()
    checker.check_exceptions()
    checker.check_cycles()
    for text in checker.breaches:
        print(text)
    unheld = [f for f in files if not is_test_helper(f) and not graph.owners_of(f)]
    if unheld:
        folders = sorted({str(Path(f).parent) for f in unheld})
        print(f"{len(unheld)} files built by no target of this build, links not checked: "
              + ", ".join(folders))
    count = len(checker.breaches)
    print(f"{count} {'breach' if count == 1 else 'breaches'} in {len(files)} files")
    return 1 if checker.breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
