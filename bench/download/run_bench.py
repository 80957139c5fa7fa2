#!/usr/bin/env python3
"""Download throughput, CPU time and peak memory of the installer's download engine against
curl and aria2c, per number of connections, all fetching the same files from one nginx on
loopback in the same run.

    cmake --build build -j2 --target bench_download
    python3 bench/download/run_bench.py --build build --runs 5

Cases (--cases, comma-separated):
  one       one connection: a 50 MiB file, the largest the engine fetches in one part;
            ours, curl, aria2c -x1 -s1
  four      four connections: a --size-mib file (1 GiB by default), no rate limit; ours (four
            parts), curl fetching four ranges at once (--parallel, joined afterwards),
            aria2c -x4 -s4, and plain curl as the one-stream reference
  small     as four, on a --small-mib file (200 MiB by default): with the case above, shows
            whether peak memory follows the file's size
  limited   as four, on the --small-mib file with nginx's limit_rate of --rate bytes per
            second on every connection

Before the cases, every tool fetches a 1 KiB file: the CPU it spends on starting, connecting
and ending. The tables give the CPU per byte with and without that fixed cost; a 50 MiB file
is small enough for the fixed cost to matter.

Each download is timed from here from start to exit; its CPU (user + system, in microseconds)
comes from the kernel's accounting and its peak resident size from /usr/bin/time. The tools
take turns inside every round, in an order that rotates each round, so a slow spell of the
shared machine hits them alike; the tables show medians. Every downloaded file is compared
with the served one byte for byte, outside the timed part.

Installs nginx, aria2, curl and time from Debian's packages when they are missing (as root).
Everything it makes lives under --work; the nginx it starts listens on 127.0.0.1 only and is
stopped at the end.
"""
import argparse
import filecmp
import json
import os
import platform
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no caches of the shared module in the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from debian_tools import ensure_tools  # noqa: E402

MIB = 1024 * 1024
NEEDED = {"nginx": "nginx", "aria2c": "aria2", "curl": "curl", "/usr/bin/time": "time"}
# The largest file that the engine fetches in one part (its single-part limit, 50 MiB).
SINGLE_PART_MIB = 50


def make_file(path, size):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    with open("/dev/urandom", "rb") as source, open(path, "wb") as out:
        left = size
        while left:
            block = source.read(min(left, 4 * MIB))
            out.write(block)
            left -= len(block)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx:
    """nginx serving one folder on loopback: as it is under /files/, limited under /limited/."""

    def __init__(self, work, files, rate):
        self.port = free_port()
        self.prefix = os.path.join(work, "nginx")
        os.makedirs(os.path.join(self.prefix, "logs"), exist_ok=True)
        conf = os.path.join(self.prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""
worker_processes 4;
pid {self.prefix}/nginx.pid;
error_log {self.prefix}/logs/error.log warn;
events {{ worker_connections 256; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path {self.prefix}/body;
  proxy_temp_path {self.prefix}/proxy;
  fastcgi_temp_path {self.prefix}/fastcgi;
  uwsgi_temp_path {self.prefix}/uwsgi;
  scgi_temp_path {self.prefix}/scgi;
  server {{
    listen 127.0.0.1:{self.port};
    location /files/ {{ alias {files}/; }}
    location /limited/ {{ alias {files}/; limit_rate {rate}; }}
  }}
}}
""")
        self.proc = subprocess.Popen(["nginx", "-p", self.prefix, "-c", conf, "-g", "daemon off;"])
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.stop()
        sys.exit("nginx did not start")

    def url(self, area, name):
        return f"http://127.0.0.1:{self.port}/{area}/{name}"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGQUIT)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def curl_ranges(parts):
    """curl fetching the file as `parts` byte ranges at once (--parallel), one file per range;
    the ranges are joined and checked outside the timed part."""
    def command(url, out_dir, name, size):
        step = -(-size // parts)
        # --parallel-immediate: open every connection at once instead of waiting to see
        # whether the first one can carry the others (HTTP/2 only).
        args = ["curl", "--parallel", "--parallel-immediate", "--parallel-max", str(parts)]
        for i in range(parts):
            last = min(size, (i + 1) * step) - 1
            # --next: a range holds for every address of its group, so each gets one of its own.
            args += ([] if i == 0 else ["--next"]) + [
                "-sS", "--fail", "-r", f"{i * step}-{last}", "-o", os.path.join(out_dir, f"{name}.part{i}"), url]
        return args
    return command


def tools(build, connections):
    """The contenders that use `connections` connections for one file."""
    engine = os.path.join(build, "bench", "download", "bench_download")
    if not os.access(engine, os.X_OK):
        sys.exit(f"{engine} is missing: cmake --build {build} --target bench_download")
    ours = lambda url, out_dir, name, size: [engine, url, out_dir]  # noqa: E731
    curl = lambda url, out_dir, name, size: ["curl", "-sS", "--fail", "-o",  # noqa: E731
                                             os.path.join(out_dir, name), url]

    def aria2c(n):
        return lambda url, out_dir, name, size: [
            "aria2c", "-q", f"-x{n}", f"-s{n}", "--min-split-size=1M", "--allow-overwrite=true",
            "--auto-file-renaming=false", "--file-allocation=none", "-d", out_dir, "-o", name, url]

    if connections == 1:
        return {"ours (1 part)": ours, "curl": curl, "aria2c -x1 -s1": aria2c(1)}
    return {"ours (4 parts)": ours, f"curl, {connections} ranges": curl_ranges(connections),
            f"aria2c -x{connections} -s{connections}": aria2c(connections), "curl (1 stream)": curl}


def clean_env():
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env["LC_ALL"] = "C"
    return env


def run_once(command, env, report):
    """Wall seconds from start to exit, user + system CPU seconds (the kernel's accounting, in
    microseconds) and peak resident size of the tool.

    The tool runs under /usr/bin/time, which reports the tool's own peak: a child forked from
    this script would count this interpreter's pages as its peak. The CPU comes from waiting
    for /usr/bin/time itself, which adds its children's time to its own (about a millisecond,
    the same for every tool)."""
    start = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report, *command], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    errors = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({proc.returncode}): {errors.strip()}")
    with open(report) as f:
        peak_kib = int(f.read().split()[-1])
    os.remove(report)
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "rss_kib": peak_kib}


def collect(out_dir, name):
    """The downloaded file, joining the range files that a ranged curl wrote."""
    out_file = os.path.join(out_dir, name)
    pieces = sorted((f for f in os.listdir(out_dir) if f.startswith(name + ".part")),
                    key=lambda f: int(f.rsplit("part", 1)[1]))
    if pieces:
        with open(out_file, "wb") as joined:
            for piece in pieces:
                with open(os.path.join(out_dir, piece), "rb") as f:
                    shutil.copyfileobj(f, joined, 4 * MIB)
    return out_file


def clear(out_dir):
    for entry in os.listdir(out_dir):
        os.remove(os.path.join(out_dir, entry))


def run_case(name, url_area, file_name, source, runs, tool_table, nginx, out_dir, env):
    size = os.path.getsize(source)
    url = nginx.url(url_area, file_name)
    results = {tool: [] for tool in tool_table}
    order = list(tool_table)
    for round_no in range(runs):
        for tool in order:
            clear(out_dir)
            measured = run_once(tool_table[tool](url, out_dir, file_name, size), env,
                                os.path.join(os.path.dirname(out_dir), "time.txt"))
            if round_no == 0 and not filecmp.cmp(source, collect(out_dir, file_name), shallow=False):
                raise RuntimeError(f"{tool} wrote a file that differs from the served one")
            results[tool].append(measured)
        order = order[1:] + order[:1]
        print(f"  {name}: round {round_no + 1}/{runs} done", file=sys.stderr, flush=True)
    clear(out_dir)
    return {"case": name, "bytes": size, "url": url, "runs": results}


def summary(case, start_cpu=None):
    """Medians per tool; with the CPU seconds each tool spends on a 1 KiB file (its start and
    end), also the CPU per byte without them."""
    rows = {}
    for tool, runs in case["runs"].items():
        wall = statistics.median(r["wall"] for r in runs)
        cpu = statistics.median(r["cpu"] for r in runs)
        rss = statistics.median(r["rss_kib"] for r in runs)
        row = {"wall": wall, "cpu": cpu, "rss_mib": rss / 1024,
               "mib_per_s": case["bytes"] / MIB / wall,
               "cpu_ns_per_byte": cpu / case["bytes"] * 1e9}
        if start_cpu and tool in start_cpu:
            row["start_cpu"] = start_cpu[tool]
            row["net_ns_per_byte"] = (cpu - start_cpu[tool]) / case["bytes"] * 1e9
        rows[tool] = row
    return rows


def markdown(case, rows):
    ours_name = next(t for t in rows if t.startswith("ours"))
    ours = rows[ours_name]
    runs = len(next(iter(case["runs"].values())))
    lines = [f"{case['case']}: {case['bytes'] / MIB:.0f} MiB, median of {runs} interleaved runs",
             "",
             "| tool | wall s | MiB/s | our throughput ÷ theirs | CPU s (user+sys) | CPU ns/byte "
             "| CPU on 1 KiB, ms | CPU ns/byte less that | our CPU/byte ÷ theirs | peak RSS MiB |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for tool, r in rows.items():
        mine = tool == ours_name
        ratio = "" if mine else f"{ours['mib_per_s'] / r['mib_per_s']:.2f}"
        start = f"{r['start_cpu'] * 1000:.1f}" if "start_cpu" in r else ""
        net = f"{r['net_ns_per_byte']:.2f}" if "net_ns_per_byte" in r else ""
        key = "net_ns_per_byte" if "net_ns_per_byte" in r and "net_ns_per_byte" in ours else "cpu_ns_per_byte"
        cpu_ratio = "" if mine else f"{ours[key] / r[key]:.2f}"
        lines.append(f"| {tool} | {r['wall']:.3f} | {r['mib_per_s']:.0f} | {ratio} | {r['cpu']:.3f} | "
                     f"{r['cpu_ns_per_byte']:.2f} | {start} | {net} | {cpu_ratio} | {r['rss_mib']:.1f} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build folder holding bench/download/bench_download")
    parser.add_argument("--work", default="/tmp/ks-bench-download")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--small-mib", type=int, default=200)
    parser.add_argument("--rate", type=int, default=20_000_000, help="bytes per second per connection")
    parser.add_argument("--cases", default="one,four,limited")
    parser.add_argument("--json", help="also write every measurement to this file")
    args = parser.parse_args()

    ensure_tools(NEEDED)
    build = os.path.abspath(args.build)
    files = os.path.join(args.work, "files")
    out_dir = os.path.join(args.work, "out")
    os.makedirs(files, exist_ok=True)
    os.makedirs(out_dir, exist_ok=True)
    os.chmod(args.work, 0o755)
    os.chmod(files, 0o755)
    names = {"big": f"big-{args.size_mib}.bin", "small": f"small-{args.small_mib}.bin",
             "single": f"single-{SINGLE_PART_MIB}.bin", "tiny": "tiny-1k.bin"}
    make_file(os.path.join(files, names["big"]), args.size_mib * MIB)
    make_file(os.path.join(files, names["small"]), args.small_mib * MIB)
    make_file(os.path.join(files, names["single"]), SINGLE_PART_MIB * MIB)
    make_file(os.path.join(files, names["tiny"]), 1024)

    # (title, URL area, file, connections)
    cases = {
        "one": ("one connection, no rate limit", "files", names["single"], 1),
        "four": ("four connections, no rate limit", "files", names["big"], 4),
        "small": ("four connections, no rate limit, small file", "files", names["small"], 4),
        "limited": (f"four connections, limited to {args.rate / 1e6:g} MB/s per connection", "limited",
                    names["small"], 4),
    }
    nginx = Nginx(args.work, files, args.rate)
    env = clean_env()
    results, start_cpu = [], {}
    try:
        wanted = [cases[key] for key in args.cases.split(",")]
        for connections in sorted({c[3] for c in wanted}):
            table = tools(build, connections)
            start = run_case(f"start cost, {connections} connection(s)", "files", names["tiny"],
                             os.path.join(files, names["tiny"]), args.runs, table, nginx, out_dir, env)
            start_cpu.update({tool: r["cpu"] for tool, r in summary(start).items()})
        for title, area, name, connections in wanted:
            results.append(run_case(title, area, name, os.path.join(files, name), args.runs,
                                    tools(build, connections), nginx, out_dir, env))
    finally:
        nginx.stop()

    print(f"Machine: {os.cpu_count()} cores, {platform.machine()}, Linux {platform.release()}; "
          f"nginx on 127.0.0.1, output into {out_dir}\n")
    for case in results:
        print(markdown(case, summary(case, start_cpu)))
        print()
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"start_cpu": start_cpu, "cases": results}, f, indent=1)


if __name__ == "__main__":
    main()
