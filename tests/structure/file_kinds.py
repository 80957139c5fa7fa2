"""Which files the compiler reads, by their names: a file it compiles on its own, and one
it only ever reads through an #include (a header by any of the names C++ projects give
them). A file of another name is read where an #include reaches it (check_includes.py
follows those), so naming a file unusually hides nothing from the include check.
"""

from pathlib import PurePath

COMPILED_SUFFIXES = frozenset({".cpp", ".cc", ".cxx", ".c++", ".cp", ".C", ".c", ".cppm",
                               ".ixx"})
HEADER_SUFFIXES = frozenset({".hpp", ".h", ".hh", ".hxx", ".h++", ".H", ".inc", ".inl",
                             ".ipp", ".tpp", ".tcc", ".txx", ".def"})


def is_compiled(path):
    return PurePath(path).suffix in COMPILED_SUFFIXES


def is_header(path):
    return PurePath(path).suffix in HEADER_SUFFIXES


def is_source(path):
    """A file the check reads without waiting for an #include to reach it."""
    return is_compiled(path) or is_header(path)
