"""The processes below a program, and the CPU time they have used."""
import ctypes
import os
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PR_SET_CHILD_SUBREAPER = 36


def _stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    # The name in parentheses may hold spaces: the fields after its closing one are fixed.
    return stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def _children_by_parent():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            _, fields = _stat_fields(entry)
        except (OSError, ValueError):
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def process_tree(root_pid):
    """The pid and every descendant of it, the root first."""
    children = _children_by_parent()
    tree, pending = [], [root_pid]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def children_of(pid):
    """The pids whose parent is `pid` now."""
    return set(_children_by_parent().get(pid, []))


def cpu_seconds(pids):
    """{pid: (name, own seconds, ended children's seconds)} of the processes that are still
    there, each user + system; the children's are those of the children it has waited for,
    with everything those had waited for in turn."""
    used = {}
    for pid in pids:
        try:
            name, fields = _stat_fields(pid)
        except (OSError, ValueError):
            continue
        own = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
        used[pid] = (name, own, (int(fields[13]) + int(fields[14])) / CLOCK_TICKS)
    return used


def adopt_orphans():
    """Makes this process the one that the processes below it are handed to when their parent
    ends, so that the CPU time of those a program leaves running at its exit can still be
    read when they end (cpu_of_adopted)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "cannot become the subreaper of the processes below")


def cpu_of_adopted(pids, limit_s=10.0):
    """The CPU seconds (user + system) that `pids`, processes handed to this one since their
    parent ended, and the children they waited for used in their whole lives: read as each
    ends, waiting at most `limit_s` for them all."""
    used, left = 0.0, set(pids)
    deadline = time.monotonic() + limit_s
    while left:
        for pid in list(left):
            ended, _, usage = os.wait4(pid, os.WNOHANG)
            if ended:
                used += usage.ru_utime + usage.ru_stime
                left.discard(pid)
        if left and time.monotonic() > deadline:
            raise RuntimeError(f"processes left running did not end within {limit_s} s: {sorted(left)}")
        time.sleep(0.01)
    return used
