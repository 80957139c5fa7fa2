#!/usr/bin/env python3
"""The include check on small made-up trees: a clean tree passes, and each planted breach
fails with the messages that name it, and with nothing else.

The tree has six modules in four layers (named as the real ones, whose files the check's
own table of system header exceptions names):

    4 top       app       -> feed, shell
    3 shell     shell     -> core
    2 engine    feed      -> text        (bench/feed may include its internal.hpp)
                report    -> text
    1 base      core
                text      -> core
"""

import copy
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).with_name("check_includes.py")

MAP = [  # module, layer, depends on, internal.hpp also included by
    ("core", "1 base", "—", "—"),
    ("text", "1 base", "core", "—"),
    ("feed", "2 engine", "text", "`bench/feed` (sets a block size)"),
    ("report", "2 engine", "text", "—"),
    ("shell", "3 shell", "core", "—"),
    ("app", "4 top", "feed, shell", "—"),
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
    "src/feed/feed.cpp": '#include "feed/internal.hpp"\n',
    "src/report/report.hpp": '#pragma once\n#include "text/text.hpp"\n',
    "src/report/report.cpp": '#include "report/report.hpp"\n',
    "src/shell/shell.hpp": '#pragma once\n#include "core/core.hpp"\n',
    "src/shell/shell.cpp": '#include "shell/shell.hpp"\n',
    "src/app/app.hpp": '#pragma once\n#include "feed/feed.hpp"\n#include "shell/shell.hpp"\n',
    "src/app/app.cpp": '#include "app/app.hpp"\n',
    "tests/feed/feed_test.cpp": '#include "feed/internal.hpp"\n',
    # Built by no target, as the fuzzers are: still held to the internal header rule.
    "tests/feed/fuzz/fuzzer.cpp": '#include "feed/internal.hpp"\n',
    "tests/app/app_test.cpp": '#include "app/app.hpp"\n',
    "bench/feed/bench.cpp": '#include "feed/internal.hpp"\n',
}

TARGETS = {  # name: (folder, sources, own links)
    "ks_core": ("src/core", ["src/core/core.cpp"], []),
    "ks_text": ("src/text", ["src/text/text.cpp", "src/text/charset_decoders.cpp"], ["ks_core"]),
    "ks_feed": ("src/feed", ["src/feed/feed.cpp", "src/feed/text_file.cpp"], ["ks_text"]),
    "ks_report": ("src/report", ["src/report/report.cpp"], ["ks_text"]),
    "ks_shell": ("src/shell", ["src/shell/shell.cpp"], ["ks_core"]),
    "ks_app": ("src/app", ["src/app/app.cpp"], ["ks_feed", "ks_shell"]),
    "test_feed": ("", ["tests/feed/feed_test.cpp"], ["ks_feed"]),
    "test_app": ("", ["tests/app/app_test.cpp"], ["ks_app"]),
    "bench_feed": ("", ["bench/feed/bench.cpp"], ["ks_feed"]),
}


class Tree:
    """One made-up project: files, the module map's rows and CMake's targets."""

    def __init__(self):
        self.files = dict(FILES)
        self.map = list(MAP)
        self.targets = copy.deepcopy(TARGETS)

    def add_line(self, path, line):
        self.files[path] += line + "\n"

    def link(self, target, link):
        self.targets[target][2].append(link)

    def map_text(self):
        rows = [f"| `{name}` | {layer} | what it holds | {depends} | {guests} |"
                for name, layer, depends, guests in self.map]
        return "\n".join(["# Architecture", "", "## Module map", "",
                          "| module | layer | what it holds | depends on "
                          "| internal.hpp also included by |", "|---|---|---|---|---|",
                          *rows, "", "## Start-up", ""])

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


BREACHES = [  # planted breach, the lines that must name it (every line the check prints)
    (upward_link_and_include, [
        "ks_feed: links ks_shell of shell: a layer up: shell is in layer 3 shell, "
        "feed in layer 2 engine",
        'src/feed/feed.cpp:2: feed includes "shell/shell.hpp" of shell: a layer up: '
        "shell is in layer 3 shell, feed in layer 2 engine",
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
        'src/app/app.cpp:2: "feed/internal.hpp" is internal to feed: only src/feed/, '
        "tests/feed/ and the places its row of the module map names include it",
    ]),
    (foreign_internal_from_tests, [
        'tests/app/app_test.cpp:2: "feed/internal.hpp" is internal to feed',
    ]),
    (guest_not_named, [
        'bench/feed/bench.cpp:1: "feed/internal.hpp" is internal to feed',
    ]),
    (guest_no_longer_used, [
        "docs/architecture.md: the module map lets bench/feed include feed/internal.hpp, "
        "but nothing there does: drop it",
    ]),
    (folder_without_row, [
        "src/extra: has no row in the module map of docs/architecture.md",
    ]),
    (row_without_folder, [
        "docs/architecture.md: the module map has a row for ghost, but there is no src/ghost/",
    ]),
    (map_without_layers, [
        "docs/architecture.md: the module map's table has no column layer, "
        "internal.hpp also included by",
    ]),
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
