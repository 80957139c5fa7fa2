"""The processes below a program, and the CPU time they have used."""
import os

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def _stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    # The name in parentheses may hold spaces: the fields after its closing one are fixed.
    return stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def process_tree(root_pid):
    """The pid and every descendant of it, the root first."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            _, fields = _stat_fields(entry)
        except (OSError, ValueError):
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    tree, pending = [], [root_pid]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def cpu_seconds(pids):
    """{pid: (name, user + system seconds)} of the processes that are still there."""
    used = {}
    for pid in pids:
        try:
            name, fields = _stat_fields(pid)
        except (OSError, ValueError):
            continue
        used[pid] = (name, (int(fields[11]) + int(fields[12])) / CLOCK_TICKS)
    return used
