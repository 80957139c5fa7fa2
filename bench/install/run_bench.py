#!/usr/bin/env python3
"""Click to finish: one whole installation by the real program against the same work done by
hand with the plain tools, on a release of three components of about 500 MB.

    cmake --build build -j2 --target kestrel_setup kestrel_feed_server
    python3 bench/install/run_bench.py --build build --runs 3

The release (made once under --work, by 7z and zip): "core.7z", a tree of word-like text
and random files packed with LZMA2; "node_modules.zip", the package file deflated;
"media.7z", random data stored as it is; and the demo product's installer script. Both ways
fetch it from the project's feed server on loopback.

The program: started in a session of its own in a sandbox on a private Xvfb with
"--feed-url" and "--debug", its Install button clicked once the page is ready. The clock
starts when the click has been sent and stops when the program has exited by itself. Its
output is read every few milliseconds and the moment each line first appears is kept, which
splits the time into the flow's steps (its log's own time stamps have whole seconds only),
with the CPU time its processes had used by then; at the exit, that of the program, of every
child it waited for and of the processes it left running (this script is their subreaper and
waits for them).

By hand, the lower bound: every file fetched at once (curl --parallel, one stream each),
then every digest at once (md5sum, sha512sum), then every archive unpacked at once
(bsdtar), then the installer script run silently. The archives are also unpacked one after
another, as the program does, for comparison (not part of the lower bound). Each step's
commands run in a session of their own, as the program does: with the kernel's automatic
grouping by session (sched_autogroup_enabled) each session gets about an equal share of a
busy machine, so a step run in the harness's session would get a smaller share than the
program. Each step's CPU time is that of its commands and
their children, read when they end.

Installs bsdtar (libarchive-tools), curl, 7z and zip from Debian's packages when they are
missing (as root). The two take turns inside every round, in an order that reverses each round. The run
happens in mount and network namespaces of its own, as the system tests do: the machine's
login sessions are hidden, so the program writes into its sandbox only, and no other copy
of the program on the machine can take its start as a hand-over.
"""
import argparse
import base64
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True  # no caches of the helper modules in the source tree
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tools", "demo"))
import isolation  # noqa: E402
from debian_tools import ensure_tools  # noqa: E402
from display import Display  # noqa: E402
from installer_run import InstallerProgram, PageDriver, Sandbox  # noqa: E402
from private_display import Xvfb  # noqa: E402
from process_tree import adopt_orphans, children_of, cpu_of_adopted, cpu_seconds, process_tree  # noqa: E402
from servers import FeedServer  # noqa: E402

MIB = 1024 * 1024
VERSION = "2.4.0"
INSTALLER = f"Corvane-Lumora-Vadadorer-Setup-{VERSION}.sh"
COMPONENTS = (("core", "core.7z"), ("node_modules", "node_modules.zip"), ("media", "media.7z"))


NEEDED = {"bsdtar": "libarchive-tools", "curl": "curl", "7z": "p7zip-full", "zip": "zip"}


# ---- the release ----

def word_text(rng, words, size):
    parts, length = [], 0
    while length < size:
        chunk = " ".join(rng.choices(words, k=4096)) + "\n"
        parts.append(chunk)
        length += len(chunk)
    return "".join(parts)[:size].encode()


def make_tree(root, size, rng, words):
    """Files of 4 KiB to 1 MiB in nested folders: three in four word-like text, one random."""
    written, i = 0, 0
    while written < size:
        folder = os.path.join(root, f"module{i % 16}", f"part{i % 5}")
        os.makedirs(folder, exist_ok=True)
        length = min(4096 + rng.randrange(1 << 20), size - written)
        data = rng.randbytes(length) if i % 4 == 0 else word_text(rng, words, length)
        with open(os.path.join(folder, f"file{i}.dat"), "wb") as f:
            f.write(data)
        written += length
        i += 1


def run_in(folder, *command):
    subprocess.run(list(command), cwd=folder, check=True, stdout=subprocess.DEVNULL)


def make_release(release, sizes):
    """sizes: raw MiB of the core tree, the package file and the media file."""
    scratch = release + ".scratch"
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.rmtree(release, ignore_errors=True)
    os.makedirs(release)
    rng = random.Random(42)
    words = ["".join(rng.choices("abcdefghijklmnopqrstuvwxyz", k=rng.randint(3, 10))) for _ in range(4000)]
    core_mib, package_mib, media_mib = sizes

    make_tree(os.path.join(scratch, "core", "core"), core_mib * MIB, rng, words)
    run_in(os.path.join(scratch, "core"), "7z", "a", "-bd", "-t7z", "-mx=1", "-m0=LZMA2",
           os.path.join(release, "core.7z"), "core")
    os.makedirs(os.path.join(scratch, "nm"))
    with open(os.path.join(scratch, "nm", "node_modules.asar_tmp"), "wb") as f:
        for _ in range(package_mib):
            f.write(word_text(rng, words, MIB))
    run_in(os.path.join(scratch, "nm"), "zip", "-q", "-6", os.path.join(release, "node_modules.zip"),
           "node_modules.asar_tmp")
    os.makedirs(os.path.join(scratch, "media", "media"))
    with open(os.path.join(scratch, "media", "media", "clips.bin"), "wb") as f:
        for _ in range(media_mib):
            f.write(rng.randbytes(MIB))
    run_in(os.path.join(scratch, "media"), "7z", "a", "-bd", "-t7z", "-mx=0",
           os.path.join(release, "media.7z"), "media")
    shutil.rmtree(scratch)

    with open(os.path.join(SOURCE, "tools", "demo", "demo-installer.sh")) as f:
        script = f.read().replace("@DEMO_VERSION@", VERSION)
    with open(os.path.join(release, INSTALLER), "w") as f:
        f.write(script)
    os.chmod(os.path.join(release, INSTALLER), 0o755)

    def digest(name, kind):
        h = hashlib.new(kind)
        with open(os.path.join(release, name), "rb") as f:
            while block := f.read(4 * MIB):
                h.update(block)
        return h

    lines = [f"version: {VERSION}", "files:", f"  - url: {INSTALLER}",
             f"    sha512: {base64.b64encode(digest(INSTALLER, 'sha512').digest()).decode()}",
             f"    size: {os.path.getsize(os.path.join(release, INSTALLER))}", "componments:"]
    for role, name in COMPONENTS:
        lines += [f"  - role: {role}", f"    version: {VERSION}", f"    url: {name}",
                  f"    md5: {digest(name, 'md5').hexdigest()}",
                  f"    size: {os.path.getsize(os.path.join(release, name))}"]
    with open(os.path.join(release, "latest.yml"), "w") as f:
        f.write("\n".join(lines) + "\n")


def release_files(release):
    return [INSTALLER] + [name for _, name in COMPONENTS]


# ---- the program ----

# The flow's steps, by the first line that shows each one has begun or ended.
STEPS = [
    ("feed read", r"get config finish"),
    ("downloads begin", r"start download component"),
    ("downloads end", None),  # the last "download ROLE success, calc md5"
    ("digests end", r"Download finished"),
    ("stop passes begin", r"try 1/3 terminate"),
    ("unpacking begins", r"Extracting file: "),
    ("unpacking ends", r"write components\.json"),
    ("installer begins", r"run installer command: "),
    ("installer ends", r"installer completed"),
    ("quit", r"quit app"),
]


KINDS = ("program", "web", "other")


def cpu_by_kind(root_pid):
    """CPU seconds used so far by the program, its web processes and everything else below it,
    running or ended (what a process has waited for counts with it; the program's ended
    children count as others)."""
    totals = dict.fromkeys(KINDS, 0.0)
    for pid, (name, own, ended) in cpu_seconds(process_tree(root_pid)).items():
        kind = "program" if pid == root_pid else "web" if name.startswith("WebKit") else "other"
        totals[kind] += own
        totals["other" if kind == "program" else kind] += ended
    return totals


def cpu_of_ended(proc, block):
    """None while `proc` runs (waiting for it when `block`); once it has ended, the CPU seconds
    (user + system) it and every child it waited for used in their whole lives."""
    if proc.returncode is not None:
        raise RuntimeError(f"{proc.args[0]} was waited for elsewhere: its CPU time is lost")
    pid, status, usage = os.wait4(proc.pid, 0 if block else os.WNOHANG)
    if pid == 0:
        return None
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


def follow_lines(program, offset, poll_s=0.005, timeout=900):
    """[(seconds since the call, line, CPU by kind then)] of the program's output from `offset`
    until it exits; the CPU by kind at the call; the seconds until the exit and the CPU
    seconds of all of it: the program's, every child's it waited for, and, once they have
    ended, those of the processes it left running (this process adopts them)."""
    seen, start, pending = [], time.monotonic(), b""
    own_children = children_of(os.getpid())
    at_start = cpu_by_kind(program.proc.pid)
    deadline = start + timeout
    with open(program.out_path, "rb") as f:
        while True:
            at_exit = cpu_of_ended(program.proc, block=False)
            running = at_exit is None
            f.seek(offset)
            data = f.read()
            now = time.monotonic() - start
            offset += len(data)
            *lines, pending = (pending + data).split(b"\n")
            if lines:
                cpu = cpu_by_kind(program.proc.pid) if running else None
                seen.extend((now, line.decode(errors="replace"), cpu) for line in lines)
            if not running:
                left_running = children_of(os.getpid()) - own_children
                return seen, at_start, now, at_exit + cpu_of_adopted(left_running)
            if time.monotonic() > deadline:
                raise RuntimeError("the program did not finish in time")
            time.sleep(poll_s)


def program_round(build, release_server, display, work, round_no):
    sandbox = Sandbox(os.path.join(work, f"sandbox-{round_no}"))
    program = InstallerProgram(os.path.join(build, "kestrel_setup"), sandbox, display,
                               f"{release_server.url}/latest.yml", debug=True)
    try:
        page = PageDriver(program)
        page.wait_until_ready(timeout=120)
        # Lines written before the click belong to the start-up.
        start_offset = os.path.getsize(program.out_path)
        page.click("welcome", "install")
        lines, at_click, total, cpu_at_exit = follow_lines(program, start_offset)
    finally:
        program.stop()
    output = program.output()
    if program.proc.returncode != 0 or "installer completed" not in output:
        raise RuntimeError("the installation did not succeed:\n" + output[-3000:])
    steps, cpu = {}, {"click": at_click}
    for name, pattern in STEPS:
        if pattern is None:
            ends = [(t, c) for t, line, c in lines if re.search(r"download \w+ success, calc md5", line)]
            found = max(ends, key=lambda e: e[0]) if ends else None
        else:
            found = next(((t, c) for t, line, c in lines if re.search(pattern, line)), None)
        steps[name], cpu[name] = found if found else (None, None)
    steps["cpu"] = cpu
    steps["exit"] = total
    steps["exit cpu"] = cpu_at_exit
    shutil.rmtree(sandbox.root, ignore_errors=True)
    return steps


# ---- by hand ----

def at_once_script(commands):
    """A shell script that starts the commands at once and fails when any of them fails."""
    started = "".join(f"{shlex.join(c)} & p{i}=$!\n" for i, c in enumerate(commands))
    waited = "".join(f"wait $p{i} || failed=1\n" for i in range(len(commands)))
    return started + "failed=0\n" + waited + "exit $failed\n"


def timed(*commands, env=None):
    """Runs the commands at once in a session of their own, as the program runs in its own,
    so that the scheduler gives both the same share of a busy machine; (seconds until the
    last has ended, CPU seconds, user + system, that they and their children used)."""
    start = time.monotonic()
    proc = subprocess.Popen(["sh", "-c", at_once_script(commands)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)
    with proc.stderr:
        errors = proc.stderr.read()
    cpu = cpu_of_ended(proc, block=True)
    seconds = time.monotonic() - start
    if proc.returncode != 0:
        names = ", ".join(c[0] for c in commands)
        raise RuntimeError(f"{names} failed: {errors.decode(errors='replace')}")
    return seconds, cpu


def by_hand_round(release_server, release, work, round_no):
    root = os.path.join(work, f"by-hand-{round_no}")
    shutil.rmtree(root, ignore_errors=True)
    downloads = os.path.join(root, "downloads")
    os.makedirs(downloads)
    steps, cpu = {}, {}

    def step(name, *commands, env=None):
        steps[name], cpu[name] = timed(*commands, env=env)

    files = release_files(release)
    curl = ["curl", "-sS", "--fail", "--parallel", "--parallel-max", str(len(files))]
    for name in files:
        curl += ["-o", os.path.join(downloads, name), f"{release_server.url}/{name}"]
    step("download", curl)
    step("digests", *[["md5sum", os.path.join(downloads, name)] for _, name in COMPONENTS],
         ["sha512sum", os.path.join(downloads, INSTALLER)])
    targets = []
    for role, name in COMPONENTS:
        target = os.path.join(root, "components", role)
        os.makedirs(target)
        targets.append(["bsdtar", "-xf", os.path.join(downloads, name), "-C", target])
    step("unpacking", *targets)
    for target in targets:
        shutil.rmtree(target[-1])
        os.makedirs(target[-1])
    # One after another, as the program unpacks: not part of the lower bound.
    one_by_one = [timed(target) for target in targets]
    steps["unpacking one by one"] = sum(seconds for seconds, _ in one_by_one)
    cpu["unpacking one by one"] = sum(used for _, used in one_by_one)
    step("installer", ["sh", os.path.join(downloads, INSTALLER), "/S", "/createShortcut=false"],
         env=dict(os.environ, PROGRAMFILES=os.path.join(root, "programs")))
    for measured in (steps, cpu):
        measured["total"] = sum(v for k, v in measured.items() if k != "unpacking one by one")
    steps["cpu"] = cpu
    shutil.rmtree(root, ignore_errors=True)
    return steps


# ---- the report ----

def median_spread(values, scale=1.0):
    values = [v * scale for v in values if v is not None]
    if not values:
        return "-"
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def cpu_between(r, a, b):
    """{kind, or "all": CPU seconds} that the program's processes used from point `a` of a
    round to point `b`; at the exit only "all" is known."""
    first, last = r["cpu"].get(a), r["cpu"].get(b)
    if not first:
        return {}
    if b == "exit":
        return {"all": r["exit cpu"] - sum(first.values())}
    if not last:
        return {}
    used = {kind: last[kind] - first[kind] for kind in KINDS}
    used["all"] = sum(used.values())
    return used


def report(ours, by_hand, release):
    sizes = {name: os.path.getsize(os.path.join(release, name)) for name in release_files(release)}
    total_mib = sum(sizes.values()) / MIB
    columns = ("all",) + KINDS
    lines = [f"Release: {', '.join(f'{n} {s / MIB:.1f} MiB' for n, s in sizes.items())}; "
             f"{total_mib:.1f} MiB in all. Median of {len(ours)} rounds, (min-max), seconds.", "",
             "The program, from the click (each step: seconds between the two lines, and the CPU "
             "seconds, user + system, its processes used meanwhile):", "",
             "| from | to | seconds | CPU s | CPU s, program | CPU s, web processes | CPU s, others |",
             "|---|---|---|---|---|---|---|"]
    points = ["click"] + [name for name, _ in STEPS] + ["exit"]
    for a, b in list(zip(points, points[1:])) + [("click", "exit")]:
        spans = [(r[b] - (0.0 if a == "click" else r[a])) if r.get(b) is not None and
                 (a == "click" or r.get(a) is not None) else None for r in ours]
        used = [cpu_between(r, a, b) for r in ours]
        lines.append(f"| {a} | {b} | {median_spread(spans)} | "
                     + " | ".join(median_spread([u.get(c) for u in used]) for c in columns) + " |")
    lines += ["", "By hand, each step in a session of its own (seconds, and the CPU seconds, user + "
              "system, of its commands and their children):", "",
              "| step | seconds | CPU s |", "|---|---|---|"]
    for step in ("download", "digests", "unpacking", "installer", "total", "unpacking one by one"):
        lines.append(f"| {step} | {median_spread([r[step] for r in by_hand])} | "
                     f"{median_spread([r['cpu'][step] for r in by_hand])} |")
    ratios = [o["exit"] / h["total"] for o, h in zip(ours, by_hand)]
    lines += ["", f"Per round, click to finish ÷ by hand: {median_spread(ratios)}"]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--work", default="/tmp/ks-bench-install")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes-mib", default="256,150,320",
                        help="raw MiB of the core tree, the package file and the media file")
    parser.add_argument("--json", help="also write every measurement to this file")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work)

    ensure_tools(NEEDED)
    isolation.reexec_in_private_namespaces(network=True)
    if not isolation.inside_private_network():
        sys.exit("needs private mount and network namespaces (unshare -m -n, as root)")
    isolation.hide_login_sessions()
    isolation.bring_loopback_up()
    adopt_orphans()

    os.makedirs(work, exist_ok=True)
    release = os.path.join(work, "release")
    if not os.path.isfile(os.path.join(release, "latest.yml")):
        print("making the release", file=sys.stderr, flush=True)
        make_release(release, [int(v) for v in args.sizes_mib.split(",")])
    server = FeedServer(os.path.join(build, "tools", "kestrel_feed_server"), release, work).start()
    xvfb = Xvfb(work, 1280, 1024)
    # The demo's display helper passes XAUTHORITY on for a display it did not start itself.
    os.environ["XAUTHORITY"] = xvfb.auth
    display = Display(xvfb.name)
    ours, by_hand = [], []
    load_before = os.getloadavg()
    try:
        for round_no in range(args.runs):
            turns = [lambda: ours.append(program_round(build, server, display, work, round_no)),
                     lambda: by_hand.append(by_hand_round(server, release, work, round_no))]
            for turn in (turns if round_no % 2 == 0 else reversed(turns)):
                turn()
            print(f"  round {round_no + 1}/{args.runs} done", file=sys.stderr, flush=True)
    finally:
        xvfb.stop()
        server.stop()

    print(f"Machine: {os.cpu_count()} cores; feed server and downloads on 127.0.0.1; load average "
          f"{load_before[0]:.1f} before the rounds, {os.getloadavg()[0]:.1f} after\n")
    print(report(ours, by_hand, release))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"program": ours, "by_hand": by_hand}, f, indent=1)


if __name__ == "__main__":
    main()
