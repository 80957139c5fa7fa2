#!/usr/bin/env python3
"""The include check on small made-up trees: a clean tree passes, each planted breach
fails with the messages that name it, and with nothing else, and the nearest legitimate
cases pass.

The tree has six modules in four layers (named as the real ones, whose files the check's
own table of system header exceptions names):

    4 top       app       -> feed, shell
    3 shell     shell     -> core
    2 engine    feed      -> text        (bench/feed may include its internal headers;
                                          it alone may use libcurl, which it links publicly)
                report    -> text
    1 base      core
                text      -> core        (it alone may use iconv)

feed's internal headers are internal.hpp and cache.hpp, as its row of the table of public
headers names them; shell/internal.hpp is public by that table, whatever its name.
"""

import copy
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).with_name("check_includes.py")

MAP = [  # module, layer, depends on, internal headers also included by
    ("core", "1 base", "—", "—"),
    ("text", "1 base", "core", "—"),
    ("feed", "2 engine", "text", "`bench/feed` (sets a block size)"),
    ("report", "2 engine", "text", "—"),
    ("shell", "3 shell", "core", "—"),
    ("app", "4 top", "feed, shell", "—"),
]

HEADERS = {  # module: [public headers, internal headers], as the map's table writes them
    "core": ["`core/core.hpp`, `core/error.hpp` (`fail_errno`)", "—"],
    "text": ["`text/text.hpp`", "—"],
    "feed": ["`feed/feed.hpp`",
             "`internal.hpp` (`detail`), `feed/cache.hpp` (the `FeedCache`)"],
    "report": ["`report/report.hpp`", "—"],
    "shell": ["`shell/shell.hpp`, `shell/internal.hpp` (public despite its name)", "—"],
    "app": ["`app/app.hpp`", "—"],
}

LIBRARIES = [  # library, headers, link targets, used by
    ("libcurl", "`curl/`", "`CURL::libcurl`", "`feed`"),
    ("iconv", "`iconv.h`", "—", "`text`"),
    ("GoogleTest", "`gtest/`", "`GTest::gtest`", "— (tests)"),
]

FILES = {
    "src/core/core.hpp": "#pragma once\n",
    "src/core/core.cpp": '#include "core/core.hpp"\n',
    "src/core/error.hpp": "#pragma once\n#include <cerrno>\n",
    "src/text/charset_decoders.cpp": "#include <iconv.h>\n\n#include <cerrno>\n",
    "src/feed/text_file.cpp": '#include "feed/internal.hpp"\n',
    "src/text/text.hpp": '#pragma once\n#include "core/core.hpp"\n',
    "src/text/text.cpp": '#include "text/text.hpp"\n',
    "src/feed/feed.hpp": '#pragma once\n#include "text/text.hpp"\n',
    "src/feed/internal.hpp": '#pragma once\n#include "feed/feed.hpp"\n',
    # An internal header by the table alone, in the one module that may use libcurl.
    "src/feed/cache.hpp": '#pragma once\n#include <curl/curl.h>\n',
    "src/feed/feed.cpp": '#include "feed/internal.hpp"\n',
    "src/report/report.hpp": '#pragma once\n#include "text/text.hpp"\n',
    "src/report/report.cpp": '#include "report/report.hpp"\n',
    "src/shell/shell.hpp": '#pragma once\n#include "core/core.hpp"\n',
    "src/shell/internal.hpp": '#pragma once\n#include "shell/shell.hpp"\n',
    "src/shell/shell.cpp": '#include "shell/shell.hpp"\n',
    "src/app/app.hpp": '#pragma once\n#include "feed/feed.hpp"\n#include "shell/shell.hpp"\n',
    "src/app/app.cpp": '#include "app/app.hpp"\n',
    # A library of no module, in a test that links it.
    "tests/feed/feed_test.cpp": '#include "feed/internal.hpp"\n#include <gtest/gtest.h>\n',
    # Built by no target, as the fuzzers are: still held to the internal header rule.
    "tests/feed/fuzz/fuzzer.cpp": '#include "feed/internal.hpp"\n',
    "tests/app/app_test.cpp": '#include "app/app.hpp"\n',
    "bench/feed/bench.cpp": '#include "feed/internal.hpp"\n',
}

TARGETS = {  # name: (folder, sources, own links)
    "ks_core": ("src/core", ["src/core/core.cpp"], []),
    "ks_text": ("src/text", ["src/text/text.cpp", "src/text/charset_decoders.cpp"], ["ks_core"]),
    "ks_feed": ("src/feed", ["src/feed/feed.cpp", "src/feed/text_file.cpp"],
                ["ks_text", "CURL::libcurl"]),
    "ks_report": ("src/report", ["src/report/report.cpp"], ["ks_text"]),
    "ks_shell": ("src/shell", ["src/shell/shell.cpp"], ["ks_core"]),
    "ks_app": ("src/app", ["src/app/app.cpp"], ["ks_feed", "ks_shell"]),
    "test_feed": ("", ["tests/feed/feed_test.cpp"], ["ks_feed", "GTest::gtest"]),
    "test_app": ("", ["tests/app/app_test.cpp"], ["ks_app"]),
    "bench_feed": ("", ["bench/feed/bench.cpp"], ["ks_feed"]),
}


class Tree:
    """One made-up project: files, the module map's rows and CMake's targets."""

    def __init__(self):
        self.files = dict(FILES)
        self.map = list(MAP)
        self.headers = copy.deepcopy(HEADERS)
        self.libraries = list(LIBRARIES)
        self.targets = copy.deepcopy(TARGETS)

    def add_line(self, path, line):
        self.files[path] += line + "\n"

    def link(self, target, link):
        self.targets[target][2].append(link)

    def name_internal(self, module, header):
        self.headers[module][1] += f", `{header}`"

    def map_text(self):
        modules = [f"| `{name}` | {layer} | what it holds | {depends} | {guests} |"
                   for name, layer, depends, guests in self.map]
        headers = [f"| `{name}` | {public} | {internal} | `{name}.cpp` |"
                   for name, (public, internal) in self.headers.items()]
        libraries = ["| " + " | ".join(row) + " |" for row in self.libraries]
        return "\n".join([
            "# Architecture", "", "## Module map", "",
            "| module | layer | what it holds | depends on | internal headers also included by |",
            "|---|---|---|---|---|", *modules, "",
            "### Public headers and files", "",
            "| module | public header | internal header | implementation files |",
            "|---|---|---|---|", *headers, "",
            "### Libraries", "",
            "| library | headers | link targets | used by |", "|---|---|---|---|", *libraries, "",
            "## Start-up", ""])

    def graph_text(self, root):
        lines = []
        for name, (folder, sources, own) in self.targets.items():
            absolute = ";".join(str(root / source) for source in sources)
            modules = ";".join(own)
            lines.append("\t".join([name, folder, absolute, modules, modules]))
        return "\n".join(lines) + "\n"

    def check(self):
        """The checker's exit code and output on this tree."""
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder).resolve()
            for path, text in {**self.files, "docs/architecture.md": self.map_text()}.items():
                (root / path).parent.mkdir(parents=True, exist_ok=True)
                (root / path).write_text(text)
            graph = root / "module_graph.tsv"
            graph.write_text(self.graph_text(root))
            run = subprocess.run([sys.executable, str(CHECKER), str(graph), str(root)],
                                 capture_output=True, text=True, timeout=60)
            return run.returncode, run.stdout + run.stderr


def upward_link_and_include(tree):  # the feed links the shell above it and uses it
    tree.link("ks_feed", "ks_shell")
    tree.add_line("src/feed/feed.cpp", '#include "shell/shell.hpp"')


def upward_include(tree):
    tree.add_line("src/text/text.cpp", '#include "feed/feed.hpp"')


def sideways_include(tree):  # linked, so only the map refuses it
    tree.link("ks_report", "ks_feed")
    tree.add_line("src/report/report.cpp", '#include "feed/feed.hpp"')


def lower_include_not_reached(tree):
    tree.add_line("src/shell/shell.cpp", '#include "text/text.hpp"')


def listed_but_not_linked(tree):
    tree.targets["ks_shell"][2].remove("ks_core")


def foreign_internal_from_module(tree):  # app may use feed, but not its internals
    tree.add_line("src/app/app.cpp", '#include "feed/internal.hpp"')


def foreign_internal_from_tests(tree):
    tree.add_line("tests/app/app_test.cpp", '#include "feed/internal.hpp"')


def internal_by_the_table_not_the_name(tree):
    tree.add_line("src/app/app.cpp", '#include "feed/cache.hpp"')


def internal_in_angle_brackets(tree):  # found through the include folder all the same
    tree.add_line("src/app/app.cpp", "#include <feed/cache.hpp>")


def internal_by_a_path_of_its_own(tree):
    tree.add_line("src/app/app.cpp", '#include "../feed/cache.hpp"')


def guest_not_named(tree):
    tree.map[2] = ("feed", "2 engine", "text", "—")


def guest_no_longer_used(tree):
    tree.files["bench/feed/bench.cpp"] = '#include "feed/feed.hpp"\n'


def folder_without_row(tree):
    tree.files["src/extra/extra.cpp"] = '#include "core/core.hpp"\n'
    tree.targets["ks_extra"] = ("src/extra", ["src/extra/extra.cpp"], ["ks_core"])


def row_without_folder(tree):
    tree.map.append(("ghost", "1 base", "core", "—"))


def map_without_layers(tree):
    tree.map_text = lambda: "## Module map\n\n| module | depends on |\n|---|---|\n"


def header_named_by_no_row(tree):
    tree.files["src/feed/extra.hpp"] = "#pragma once\n"


def row_names_no_file(tree):
    tree.name_internal("feed", "gone.hpp")


def header_named_public_and_internal(tree):
    tree.name_internal("feed", "feed/feed.hpp")


def row_names_another_modules_header(tree):
    tree.name_internal("app", "feed/cache.hpp")


def library_outside_its_modules(tree):  # app reaches libcurl through feed's public link
    tree.add_line("src/app/app.cpp", "#include <curl/curl.h>")


def library_of_no_module(tree):
    tree.link("ks_shell", "GTest::gtest")
    tree.add_line("src/shell/shell.cpp", "#include <gtest/gtest.h>")


def library_not_linked(tree):  # in a test, only the link decides
    tree.add_line("tests/app/app_test.cpp", "#include <gtest/gtest.h>")


def library_no_longer_used(tree):
    tree.files["src/feed/cache.hpp"] = "#pragma once\n"


def library_user_without_row(tree):
    tree.libraries.append(("zlib", "`zlib.h`", "`ZLIB::ZLIB`", "`ghost`"))


def wrapped_link(*chain):
    """ks_feed links ks_shell through the targets of `chain`, each passing on the next."""
    def plant(tree):
        for wrapper, link in zip(chain, [*chain[1:], "ks_shell"]):
            tree.targets[wrapper.removeprefix("$<BUILD_INTERFACE:").removesuffix(">")] = (
                "", [], [link])
        tree.link("ks_feed", chain[0])
    plant.__name__ = "linked through " + " then ".join(chain)
    return plant


def link_written_as(text):
    def plant(tree):
        tree.link("ks_feed", text)
    plant.__name__ = f"link written as {text}"
    return plant


def file_including_the_shell(path, included_by_feed_as=None, named_internal=False):
    def plant(tree):
        tree.files[path] = '// what the feed reader shares\n#include "shell/shell.hpp"\n'
        if included_by_feed_as:
            tree.add_line("src/feed/feed.cpp", f'#include "{included_by_feed_as}"')
        if named_internal:
            tree.name_internal("feed", path.removeprefix("src/"))
    plant.__name__ = f"{path} includes the shell"
    return plant


UPWARD_LINK = ("ks_feed: links ks_shell of shell: a layer up: shell is in layer 3 shell, "
               "feed in layer 2 engine")
LINKED_UNUSED = "ks_feed: links ks_shell but none of its files includes it"
UPWARD_INCLUDE = ('feed includes "shell/shell.hpp" of shell: a layer up: shell is in layer 3 '
                  "shell, feed in layer 2 engine")
INTERNAL_TO_FEED = ("is internal to feed: only src/feed/, tests/feed/ and the places its row "
                    "of the module map names include it")

BREACHES = [  # planted breach, the lines that must name it (every line the check prints)
    (upward_link_and_include, [
        UPWARD_LINK,
        f"src/feed/feed.cpp:2: {UPWARD_INCLUDE}",
    ]),
    (upward_include, [
        'src/text/text.cpp:2: text includes "feed/feed.hpp" of feed: a layer up',
    ]),
    (sideways_include, [
        "ks_report: links ks_feed of feed: sideways within layer 2 engine, where the "
        "module map does not let report use feed",
        'src/report/report.cpp:2: report includes "feed/feed.hpp" of feed: sideways '
        "within layer 2 engine",
    ]),
    (lower_include_not_reached, [
        'src/shell/shell.cpp:2: shell includes "text/text.hpp" of text: '
        "the module map does not let shell use text",
    ]),
    (listed_but_not_linked, [
        "ks_shell: the module map says shell depends on core, but ks_shell does not link it",
        'src/shell/shell.hpp:2: ks_shell includes "core/core.hpp" of ks_core without linking it',
    ]),
    (foreign_internal_from_module, [
        f'src/app/app.cpp:2: "feed/internal.hpp" {INTERNAL_TO_FEED}',
    ]),
    (foreign_internal_from_tests, [
        'tests/app/app_test.cpp:2: "feed/internal.hpp" is internal to feed',
    ]),
    (internal_by_the_table_not_the_name, [
        f'src/app/app.cpp:2: "feed/cache.hpp" {INTERNAL_TO_FEED}',
    ]),
    (internal_in_angle_brackets, [
        f"src/app/app.cpp:2: <feed/cache.hpp> {INTERNAL_TO_FEED}",
    ]),
    (internal_by_a_path_of_its_own, [
        f'src/app/app.cpp:2: "../feed/cache.hpp" {INTERNAL_TO_FEED}',
    ]),
    (guest_not_named, [
        'bench/feed/bench.cpp:1: "feed/internal.hpp" is internal to feed',
    ]),
    (guest_no_longer_used, [
        "docs/architecture.md: the module map lets bench/feed include the internal headers "
        "of feed, but nothing there does: drop it",
    ]),
    (folder_without_row, [
        "src/extra: has no row in the module map of docs/architecture.md",
    ]),
    (row_without_folder, [
        "docs/architecture.md: the module map has a row for ghost, but there is no src/ghost/",
    ]),
    (map_without_layers, [
        "docs/architecture.md: the module map's table has no column layer, "
        "internal headers also included by",
    ]),
    (header_named_by_no_row, [
        "src/feed/extra.hpp: the module map's table of public headers names it neither "
        "public nor internal: say which it is",
    ]),
    (row_names_no_file, [
        "docs/architecture.md: the module map names src/feed/gone.hpp as feed's internal "
        "header, but there is no such file",
    ]),
    (header_named_public_and_internal, [
        "docs/architecture.md: src/feed/feed.hpp is named both public header and "
        "internal header",
    ]),
    (row_names_another_modules_header, [
        "docs/architecture.md: the row of app names src/feed/cache.hpp, which is not in src/app/",
    ]),
    (library_outside_its_modules, [
        "src/app/app.cpp:2: app includes <curl/curl.h> of libcurl: the module map lets only "
        "feed use libcurl",
    ]),
    (library_of_no_module, [
        "src/shell/shell.cpp:2: shell includes <gtest/gtest.h> of GoogleTest: the module map "
        "lets no module use GoogleTest",
    ]),
    (library_not_linked, [
        "tests/app/app_test.cpp:2: test_app includes <gtest/gtest.h> without linking "
        "GTest::gtest",
    ]),
    (library_no_longer_used, [
        "docs/architecture.md: the module map lets feed use libcurl, but no file of "
        "src/feed/ includes it: drop it",
    ]),
    (library_user_without_row, [
        "docs/architecture.md: zlib is used by ghost, which has no row",
    ]),
    *[(link_written_as(text), [UPWARD_LINK, LINKED_UNUSED]) for text in (
        "$<BUILD_INTERFACE:ks_shell>",
        "$<LINK_ONLY:ks_shell>",
        "$<$<CONFIG:Debug>:ks_shell>",
        "$<IF:$<CONFIG:Debug>,ks_text,ks_shell>",
        "$<$<BOOL:1>:$<BUILD_INTERFACE:ks_text;ks_shell>>",
    )],
    (wrapped_link("ks_shell_wrapper"), [
        "ks_feed: links ks_shell of shell through ks_shell_wrapper: a layer up: shell is in "
        "layer 3 shell, feed in layer 2 engine",
    ]),
    (wrapped_link("ks_outer", "$<BUILD_INTERFACE:ks_inner>"), [
        "ks_feed: links ks_shell of shell through ks_outer: a layer up",
    ]),
    *[(file_including_the_shell(*case), [f"{case[0]}:2: {UPWARD_INCLUDE}"]) for case in (
        ("src/feed/feed_parts.inc", None, True),
        ("src/feed/feed_parts.ipp", "feed/feed_parts.ipp", True),
        ("src/feed/feed_parts.tpp", None, True),
        ("src/feed/feed_parts.h", None, True),
        ("src/feed/feed_parts.cxx",),
        # Read because feed.cpp includes it, whatever its name.
        ("src/feed/feed_rules.txt", "feed_rules.txt"),
    )],
]


def replace_link(target, old, new):
    def plant(tree):
        links = tree.targets[target][2]
        links[links.index(old)] = new
    return plant


def wrap_link(target, link, wrapper):
    def plant(tree):
        tree.targets[wrapper] = ("", [], [link])
        replace_link(target, link, wrapper)(tree)
    return plant


# The nearest cases that break no rule: each must pass.
ALLOWED = [
    ("a module's own file includes its internal header",
     lambda tree: tree.add_line("src/feed/text_file.cpp", '#include "feed/cache.hpp"')),
    ("its tests include it",
     lambda tree: tree.add_line("tests/feed/feed_test.cpp", '#include "feed/cache.hpp"')),
    ("a place its row names includes every internal header",
     lambda tree: tree.add_line("bench/feed/bench.cpp", '#include "feed/cache.hpp"')),
    ("a header called internal.hpp that the table names public",
     lambda tree: tree.add_line("src/app/app.cpp", '#include "shell/internal.hpp"')),
    ("a library's header in a module the map lets use it",
     lambda tree: tree.add_line("src/feed/feed.cpp", "#include <curl/curl.h>")),
    ("comments holding includes",
     lambda tree: tree.add_line("src/app/app.cpp",
                                '// #include "feed/cache.hpp"\n/* #include <curl/curl.h> */')),
    ("a link in a generator expression to a module the map allows",
     replace_link("ks_app", "ks_shell", "$<BUILD_INTERFACE:ks_shell>")),
    ("a link through a wrapper to a module the map allows",
     wrap_link("ks_app", "ks_shell", "ks_shell_wrapper")),
    ("a link only an installed package has",
     lambda tree: tree.link("ks_feed", "$<INSTALL_INTERFACE:ks_shell>")),
]


# Directives that are text: each would be a breach if it were read as an include.
NOT_INCLUDES = [
    '/*\n#include "shell/shell.hpp"\n*/',
    '/* a note */ int x = 0; /*\n#include "shell/shell.hpp" */',
    '// #include "shell/shell.hpp"',
    'const char* text = R"cpp(\n#include "shell/shell.hpp"\n)cpp";',
    # A string continued on the next line by a backslash.
    'const char* text = "\\\n#include <shell/shell.hpp>";',
    # Code stands before it on its line.
    'int x = 0; #include "shell/shell.hpp"',
    # A digit separator opens no character literal that would hide the comment.
    "int n = 1'000; /*\n#include \"shell/shell.hpp\"\n*/",
]

# Includes after text that could be taken to run on: each must be read, on its line.
READ_INCLUDES = [
    ('/* note */ #include "shell/shell.hpp"', 2),
    ('  #  include "shell/shell.hpp"', 2),
    ('// files: src/*.cpp\n#include "shell/shell.hpp"', 3),
    ('const char* pattern = "/*";\n#include "shell/shell.hpp"', 3),
    ("char quote = '\"';\n#include \"shell/shell.hpp\"", 3),
    ('const char* text = R"x(/* ")x";\n#include "shell/shell.hpp"', 3),
]


def breach_lines(output):
    return [line for line in output.splitlines()
            if not line.endswith(" files") and "built by no target" not in line]


class CheckIncludes(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, output = Tree().check()
        self.assertEqual(code, 0, output)
        self.assertIn("0 breaches", output)

    def test_each_planted_breach_fails_with_its_message(self):
        for plant, expected in BREACHES:
            with self.subTest(plant.__name__):
                tree = Tree()
                plant(tree)
                code, output = tree.check()
                self.assertEqual(code, 1, output)
                lines = breach_lines(output)
                self.assertEqual(len(lines), len(expected), output)
                for text in expected:
                    self.assertTrue(any(line.startswith(text) for line in lines),
                                    f"{text!r} not in\n{output}")

    def test_nearest_allowed_cases_pass(self):
        for name, plant in ALLOWED:
            with self.subTest(name):
                tree = Tree()
                plant(tree)
                code, output = tree.check()
                self.assertEqual(code, 0, output)
                self.assertIn("0 breaches", output)

    def test_directives_in_comments_and_strings_are_no_includes(self):
        for text in NOT_INCLUDES:
            with self.subTest(text):
                tree = Tree()
                tree.add_line("src/feed/feed.cpp", text)
                code, output = tree.check()
                self.assertEqual(code, 0, output)

    def test_directives_after_comments_and_strings_are_read(self):
        for text, line in READ_INCLUDES:
            with self.subTest(text):
                tree = Tree()
                tree.add_line("src/feed/feed.cpp", text)
                code, output = tree.check()
                self.assertEqual(code, 1, output)
                self.assertIn(f'src/feed/feed.cpp:{line}: feed includes "shell/shell.hpp" of '
                              "shell: a layer up", output)


if __name__ == "__main__":
    unittest.main()
