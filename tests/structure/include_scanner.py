"""The #include directives of a C++ source as the preprocessor sees them.

A line that reads like a directive inside a comment (`//`, `/* */`) or inside a string
literal (plain, character or raw) is text, not an include; a directive is one only where
nothing but blanks and comments stand before it on its line.
"""

import re

TOKEN = re.compile(
    r"""
      (?P<newline>\n)
    | (?P<line_comment>//[^\n]*)
    | (?P<block_comment>/\*.*?(?:\*/|\Z))
    | (?P<raw_string>(?:u8|[uUL])?R"(?P<delimiter>[^()\\\s"]{0,16})\(.*?\)(?P=delimiter)")
    | (?P<string>(?:u8|[uUL])?"(?:\\.|[^"\\\n])*"?)
    | (?P<character>(?:u8|[uUL])?'(?:\\.|[^'\\\n])*'?)
    | (?P<directive>\#[ \t]*include[ \t]*(?P<open>[<"])(?P<header>[^>"\n]+)[>"])
    | (?P<number>\.?\d(?:'?[\w.]|[eEpP][+-])*)
    | (?P<identifier>[A-Za-z_]\w*)
    | (?P<blank>[ \t\r\f\v]+)
    | (?P<other>.)
    """,
    re.VERBOSE | re.DOTALL,
)

# What leaves a line where it was for a directive: nothing has been written on it yet.
BLANK_KINDS = {"blank", "line_comment", "block_comment"}


def includes(text):
    """(line number, quoted, header) for each #include directive of `text`."""
    found = []
    line = 1
    at_line_start = True
    for token in TOKEN.finditer(text):
        kind = token.lastgroup
        if kind == "directive" and at_line_start:
            found.append((line, token.group("open") == '"', token.group("header")))
        if kind == "newline":
            at_line_start = True
        elif kind not in BLANK_KINDS:
            at_line_start = False
        line += token.group().count("\n")
    return found
