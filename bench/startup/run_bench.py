#!/usr/bin/env python3
"""Start-up time and memory of the installer against a bare two-window WebKitGTK program.

    cmake --build build -j2 --target kestrel_setup kestrel_shell_probe bench_bare_webview bench_frame_watch
    python3 bench/startup/run_bench.py --build build --runs 10

The programs run in turn, each start in a fresh sandbox of its own (HOME, the XDG folders,
APPDATA, LOCALAPPDATA, PROGRAMFILES and ProgramData under --work), with the same environment,
on one private Xvfb display that this script starts (a free number and a cookie of its own:
see bench/private_display.py). One warm-up round is run first and not counted; the order of
the programs reverses every round.

Start-up: from just before the program is started to the first frame on the screen that
shows a drawn page, the same test for every program. bench_frame_watch grabs the screen every
--interval-ms and reports each frame that differs from the one before with its number of
distinct colours: the root is black, a window whose view has not painted is one or two flat
colours, a drawn page has at least --min-colours. Also shown: when the window first showed at
all, when the screen first looked as it does two seconds after the first paint ("settled"),
and the moment the program's own marker line reached this script on its standard output:
  installer  "frontend init, ..."  the page, once loaded and its script run, has called
             `init` and then `log`;
  bare       "page ready"          the page's inline script has posted its message;
  shell + probe page  "probe label"  the installer's shell and start-up on the system
             tests' tiny probe page (build/kestrel_shell_probe, when it is built): what the
             shell costs without the product's page;
  bare + product page  "frontend init, ..."  the bare program on the product's built page
             (frontend/dist, when it is built) through a custom scheme, with the stand-in
             bridge of stub_bridge.js, whose `init` answers at once and whose `log` reaches
             the native side: what the page costs without our program.
The markers come before anything is painted and are not the same kind of moment in the two
programs, so they are not the clock.

Memory: --settle seconds after the first drawn frame, the proportional set size (Pss of
/proc/PID/smaps_rollup) of the program and of every process below it (WebKit's network and
web processes), added up. Proportional sizes share each page among the processes that map
it, so the sum counts shared libraries once for the whole tree.

Every start, of either program, runs in a network namespace of its own (`unshare --net`, as
root; it adds the same few milliseconds to all): the installer's single-instance guard is an
abstract Unix socket, and a copy of the installer that is still running anywhere else on this
machine, or one of our own earlier starts that has not quite gone, would otherwise receive
our start as a hand-over. It also keeps the installer's reports (loopback down: they fail at
once) on this machine. Xvfb is reached through its socket file, which every namespace sees,
with the cookie of its authority file.
"""
import argparse
import json
import os
import re
import selectors
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True  # no caches of the shared module in the source tree
sys.path.insert(0, os.path.dirname(HERE))
from private_display import Xvfb  # noqa: E402
from process_tree import process_tree  # noqa: E402
UNREACHABLE = "127.0.0.1:1"
SCREEN = (1024, 768)  # each grab copies the whole screen: small enough to poll every few ms
SIZE_LINE = re.compile(r"^(\w+):\s+(\d+) kB$")
SANDBOX_FOLDERS = {
    "HOME": "home",
    "XDG_CONFIG_HOME": "home/.config",
    "XDG_DATA_HOME": "home/.local/share",
    "XDG_CACHE_HOME": "home/.cache",
    "XDG_RUNTIME_DIR": "runtime",
    "APPDATA": "roaming",
    "LOCALAPPDATA": "local",
    "PROGRAMFILES": "programs",
    "ProgramData": "programdata",
}


def check_private_network():
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        sys.exit("needs root and unshare, to start each program in a network namespace of its own")


def sandbox_env(root, display, no_compositing):
    env = {}
    for name, relative in SANDBOX_FOLDERS.items():
        path = os.path.join(root, relative)
        os.makedirs(path, exist_ok=True)
        env[name] = path
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    env.update({
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "DISPLAY": display.name,
        "XAUTHORITY": display.auth,
        "LANG": "C.UTF-8",
        "GDK_BACKEND": "x11",
        "GTK_USE_PORTAL": "0",
        "NO_AT_BRIDGE": "1",
        "KESTREL_ALTERNATE_HOST": UNREACHABLE,
        "KESTREL_BUGREPORT_HOST": UNREACHABLE,
        "KESTREL_STATISTICS_HOST": UNREACHABLE,
    })
    if no_compositing:
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    return env


def proportional_sizes(pids):
    """{pid: (name, pss_kib, rss_kib)} of the processes that are still there."""
    sizes = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/smaps_rollup") as f:
                values = dict(m.groups() for m in map(SIZE_LINE.match, f) if m)
        except OSError:
            continue
        sizes[pid] = (name, int(values["Pss"]), int(values["Rss"]))
    return sizes


def wait_for_lines(proc, markers, timeout):
    """The moment each marker's line arrived, and the last lines read (for a failure)."""
    seen, tail = {}, []
    selector = selectors.DefaultSelector()
    selector.register(proc.stdout, selectors.EVENT_READ)
    buffer = b""
    deadline = time.monotonic() + timeout
    while len(seen) < len(markers) and time.monotonic() < deadline:
        if not selector.select(timeout=max(0.0, deadline - time.monotonic())):
            break
        data = os.read(proc.stdout.fileno(), 65536)
        now = time.monotonic()
        if not data:
            break
        buffer += data
        *lines, buffer = buffer.split(b"\n")
        tail = (tail + lines)[-20:]
        for line in lines:
            for marker in markers:
                if marker not in seen and marker.encode() in line:
                    seen[marker] = now
    selector.close()
    return seen, b"\n".join(tail).decode(errors="replace")


def stop(proc):
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    # The web processes end with their parent; make sure none is left behind.
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class FrameWatch:
    """bench_frame_watch on the display, started before the program and ended after it; a
    thread of its own collects the frames as the watcher reports them."""

    def __init__(self, watcher, display, interval_ms):
        self.proc = subprocess.Popen([watcher, "--interval-ms", str(interval_ms), "--max-seconds", "120"],
                                     env=display.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the frame watcher did not start: " + self.proc.stderr.read())
        self.seen = []  # (monotonic seconds, colours, hash); appended by the reader only
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            ns, colours, digest = line.split()
            self.seen.append((int(ns) / 1e9, int(colours), digest))

    def wait_for_colours(self, min_colours, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.proc.poll() is None:
            if any(colours >= min_colours for _, colours, _ in list(self.seen)):
                return True
            time.sleep(0.01)
        return False

    def frames(self):
        """Every frame that differed from the one before, once the watcher has ended."""
        self.proc.stdin.close()
        self.proc.wait(timeout=60)
        self.reader.join(timeout=60)
        if self.proc.returncode != 0:
            raise RuntimeError("the frame watcher failed: " + self.proc.stderr.read())
        return list(self.seen)


def paint_times(frames, start, min_colours):
    """Seconds after the start at which the screen first showed the window at all, first showed
    a drawn page (at least min_colours distinct colours: a blank view is one flat colour on the
    black root) and first showed what it still showed at the end."""
    if not frames or frames[0][1] != 1:
        raise RuntimeError("the screen was not empty when the program started")
    mapped = next((t for t, colours, _ in frames if colours > 1), None)
    drawn = next((t for t, colours, _ in frames if colours >= min_colours), None)
    final = frames[-1][2]
    complete = next(t for t, _, digest in frames if digest == final)
    return {"window": mapped and mapped - start, "first paint": drawn and drawn - start,
            "settled": complete - start if frames[-1][1] >= min_colours else None}


def one_start(program, work, display, args):
    root = tempfile.mkdtemp(prefix=program["name"].replace(" ", "-") + "-", dir=work)
    env = sandbox_env(root, display, args.no_compositing)
    command = ["unshare", "--net", "--", *program["command"](root)]
    errors_path = os.path.join(root, "stderr.txt")
    watch = FrameWatch(args.frame_watch, display, args.interval_ms)
    start = time.monotonic()
    with open(errors_path, "wb") as errors:
        proc = subprocess.Popen(command, env=env, cwd=root, stdout=subprocess.PIPE,
                                stderr=errors, start_new_session=True)
    try:
        seen, tail = wait_for_lines(proc, program["markers"], args.timeout)
        missing = [m for m in program["markers"] if m not in seen]
        if missing:
            with open(errors_path, errors="replace") as f:
                errors_text = f.read()[-2000:]
            raise RuntimeError(f"{program['name']}: no {missing} within {args.timeout} s "
                               f"(exit status {proc.poll()}); its last lines:\n{tail}\n"
                               f"its standard error:\n{errors_text}")
        # The page may be drawn well after the marker on a busy machine: wait for the frame
        # itself, then let the window settle before its memory is read and the watch ends.
        watch.wait_for_colours(args.min_colours, args.timeout)
        time.sleep(args.settle)
        sizes = proportional_sizes(process_tree(proc.pid))
        frames = watch.frames()
    finally:
        if watch.proc.poll() is None:
            watch.proc.kill()
            watch.proc.wait()
        stop(proc)
        shutil.rmtree(root, ignore_errors=True)
    painted = paint_times(frames, start, args.min_colours)
    if painted["first paint"] is None:
        raise RuntimeError(f"{program['name']}: the window never showed a drawn page")
    return {
        "seconds": {**painted, **{m: seen[m] - start for m in program["markers"]}},
        "frames": len(frames),
        "processes": [{"pid": pid, "name": n, "pss_kib": p, "rss_kib": r}
                      for pid, (n, p, r) in sorted(sizes.items())],
        "pss_kib": sum(p for _, p, _ in sizes.values()),
    }


def bare_with_page(name, bare, folder):
    """The bare program on a built page folder, through the custom scheme and the stand-in bridge."""
    return {"name": name, "markers": ["frontend init, ", "load finished"],
            "command": lambda root: [bare, folder, os.path.join(root, "programdata", "bare-webview"),
                                     "--scheme", "--script", os.path.join(HERE, "stub_bridge.js")]}


def named_paths(values, what):
    """NAME=PATH options as (name, absolute path) pairs."""
    pairs = []
    for value in values:
        name, sep, path = value.partition("=")
        if not sep or not name:
            sys.exit(f"{what} takes NAME=PATH, not {value!r}")
        pairs.append((name, os.path.abspath(path)))
    return pairs


def programs(build, bare_build, extra_installers=(), extra_pages=()):
    app = os.path.join(build, "kestrel_setup")
    bare = os.path.join(bare_build, "bench", "startup", "bench_bare_webview")
    for path in (app, bare):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build kestrel_setup and bench_bare_webview first")
    pages = os.path.join(HERE, "pages")
    table = [
        {"name": "installer", "markers": ["] frontend init, "],
         "command": lambda root: [app]},
        {"name": "bare", "markers": ["page ready", "load finished"],
         "command": lambda root: [bare, pages, os.path.join(root, "programdata", "bare-webview")]},
    ]
    # The installer's own shell and start-up on the system tests' tiny probe page: separates
    # what the shell costs from what the product's page costs.
    probe = os.path.join(build, "kestrel_shell_probe")
    if os.access(probe, os.X_OK):
        table.append({"name": "shell + probe page", "markers": ["] probe label "],
                      "command": lambda root: [probe]})
    # The product's built page in the bare program, served through a custom scheme as the
    # installer serves it, with a stand-in bridge that answers at once and passes `log` on:
    # separates what the page costs from what our program costs.
    product = os.path.join(SOURCE, "frontend", "dist")
    if os.path.isfile(os.path.join(product, "index.html")):
        table.append(bare_with_page("bare + product page", bare, product))
    # Other builds of the installer (an earlier commit's, say) and other page folders, so
    # that a change is measured against what it replaces in the same run.
    for name, path in extra_installers:
        table.append({"name": name, "markers": ["] frontend init, "],
                      "command": lambda root, path=path: [path]})
    for name, folder in extra_pages:
        table.append(bare_with_page(name, bare, folder))
    return table


def kind_of(name):
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    return "program" if name in ("kestrel_setup", "bench_bare_webv", "kestrel_shell_p") else "other"


PAINT_POINTS = ("first paint", "settled")


def spread(values, scale=1.0, digits=0):
    values = [v * scale for v in values]
    return (f"{statistics.median(values):.{digits}f} "
            f"({min(values):.{digits}f}-{max(values):.{digits}f})")


def report(results, runs):
    lines = [f"Median of {runs} starts, (min-max) in brackets; milliseconds from the start.", "",
             "| program | window shown | first paint | settled | marker | marker ms | tree Pss MiB "
             "| program | network | web processes | processes |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    for name, starts in results.items():
        by_kind = {}
        for start in starts:
            totals = {}
            for p in start["processes"]:
                totals[kind_of(p["name"])] = totals.get(kind_of(p["name"]), 0) + p["pss_kib"]
            for kind, value in totals.items():
                by_kind.setdefault(kind, []).append(value)

        def mib(kind):
            values = by_kind.get(kind)
            return f"{statistics.median(values) / 1024:.1f}" if values else "0"

        def ms(point):
            values = [s["seconds"][point] for s in starts if s["seconds"][point] is not None]
            missing = len(starts) - len(values)
            text = spread(values, 1000) if values else "-"
            return text + (f" [{missing} never]" if missing else "")

        marker = next(m for m in starts[0]["seconds"] if m not in ("window", *PAINT_POINTS))
        count = statistics.median(len(s["processes"]) for s in starts)
        lines.append(
            f"| {name} | {ms('window')} | {ms('first paint')} | {ms('settled')} | {marker.strip('] ,')} | "
            f"{ms(marker)} | {statistics.median(s['pss_kib'] for s in starts) / 1024:.1f} | "
            f"{mib('program')} | {mib('network')} | {mib('web')} | {count:.0f} |")
    lines += ["", "Per round, against the bare program of the same round (median (min-max)):", "",
              "| program | first paint ratio | settled ratio | tree Pss ratio | Pss more than bare MiB |",
              "|---|---|---|---|---|"]
    bare_starts = results["bare"]
    for name, starts in results.items():
        if name == "bare":
            continue
        row = [name]
        for point in PAINT_POINTS:
            ratios = [s["seconds"][point] / b["seconds"][point] for s, b in zip(starts, bare_starts)
                      if s["seconds"][point] and b["seconds"][point]]
            row.append(spread(ratios, digits=2) if ratios else "-")
        row.append(spread([s["pss_kib"] / b["pss_kib"] for s, b in zip(starts, bare_starts)], digits=2))
        row.append(spread([(s["pss_kib"] - b["pss_kib"]) / 1024 for s, b in zip(starts, bare_starts)],
                          digits=1))
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build folder holding kestrel_setup")
    parser.add_argument("--bare-build", help="build folder holding bench/startup/bench_bare_webview "
                        "(default: --build)")
    parser.add_argument("--work", default="/tmp/ks-bench-startup")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds between the first drawn frame and reading the memory")
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--no-compositing", action="store_true",
                        help="set WEBKIT_DISABLE_COMPOSITING_MODE=1 for both programs")
    parser.add_argument("--installer", action="append", default=[], metavar="NAME=PATH",
                        help="also start this installer executable, under NAME (repeatable)")
    parser.add_argument("--page", action="append", default=[], metavar="NAME=FOLDER",
                        help="also start the bare program on this built page folder (repeatable)")
    parser.add_argument("--interval-ms", type=int, default=4, help="pause between two screen grabs")
    parser.add_argument("--min-colours", type=int, default=16,
                        help="distinct colours on the screen that make a drawn page")
    parser.add_argument("--json", help="also write every measurement to this file")
    args = parser.parse_args()
    check_private_network()
    args.frame_watch = os.path.join(os.path.abspath(args.bare_build or args.build), "bench", "startup",
                                    "bench_frame_watch")
    if not os.access(args.frame_watch, os.X_OK):
        sys.exit(f"{args.frame_watch} is missing: build bench_frame_watch first")

    table = programs(os.path.abspath(args.build), os.path.abspath(args.bare_build or args.build),
                     named_paths(args.installer, "--installer"), named_paths(args.page, "--page"))
    os.makedirs(args.work, exist_ok=True)
    display = Xvfb(args.work, *SCREEN)
    results = {p["name"]: [] for p in table}
    try:
        for p in table:
            one_start(p, args.work, display, args)  # warm-up, not counted
        order = list(table)
        for round_no in range(args.runs):
            for p in order:
                results[p["name"]].append(one_start(p, args.work, display, args))
            order.reverse()
            print(f"  round {round_no + 1}/{args.runs} done", file=sys.stderr, flush=True)
    finally:
        display.stop()

    mode = "compositing off" if args.no_compositing else "default compositing"
    print(f"Machine: {os.cpu_count()} cores; Xvfb {SCREEN[0]}x{SCREEN[1]}x24; {mode}; settle {args.settle} s\n")
    print(report(results, args.runs))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
