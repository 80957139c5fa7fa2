"""The targets a CMake link list names, read through its generator expressions.

CMake records a link as it was written: `$<BUILD_INTERFACE:ks_shell>`,
`$<LINK_ONLY:ks_shell>` (a static library's private link, as CMake passes it on) and
`$<$<CONFIG:Debug>:ks_shell>` all link ks_shell in some build of this tree, so each counts
as a link to it. A condition is never evaluated: whichever way it goes, the map must allow
what it would link. Only what no build of this tree links is left out: an
`$<INSTALL_INTERFACE:...>` (read by an installed package's users) and a `$<0:...>`.
"""

NOT_IN_THIS_BUILD = {"INSTALL_INTERFACE", "0"}
# Expressions whose first argument is no link: the condition of $<IF:c,a,b> and the
# feature of $<LINK_LIBRARY:feature,libs> or $<LINK_GROUP:feature,libs>.
LEADING_NON_LINK = {"IF", "LINK_LIBRARY", "LINK_GROUP"}


def link_targets(text):
    """Each name the link list `text` (a ;-separated CMake list) may link, in order."""
    names = []
    for item in split_outside_expressions(text, ";"):
        for name in item_targets(item):
            if name not in names:
                names.append(name)
    return names


def item_targets(item):
    if not (item.startswith("$<") and item.endswith(">")):
        return [item] if item else []
    head, colon, arguments = partition_outside_expressions(item[2:-1], ":")
    if not colon or head in NOT_IN_THIS_BUILD:
        return []  # a value such as $<CONFIG>, or nothing this build links
    values = split_outside_expressions(arguments, ",;")
    if head in LEADING_NON_LINK:
        values = values[1:]
    return [name for value in values for name in item_targets(value)]


def split_outside_expressions(text, separators):
    """`text` cut at each separator that stands outside every $<...>; empty parts dropped."""
    parts, start = [], 0
    for index in separator_positions(text, separators):
        parts.append(text[start:index])
        start = index + 1
    parts.append(text[start:])
    return [part for part in parts if part]


def partition_outside_expressions(text, separator):
    """(head, separator, rest) cut at the first separator outside every $<...>."""
    for index in separator_positions(text, separator):
        return text[:index], separator, text[index + 1:]
    return text, "", ""


def separator_positions(text, separators):
    depth = 0
    for index, character in enumerate(text):
        if text.startswith("$<", index):
            depth += 1
        elif character == ">" and depth:
            depth -= 1
        elif character in separators and not depth:
            yield index
