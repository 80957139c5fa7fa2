#!/usr/bin/env python3
"""Download throughput, CPU time and peak memory of the installer's download engine against
curl (one stream) and aria2c (four connections), all fetching the same files from one nginx
on loopback in the same run.

    cmake --build build -j2 --target bench_download
    python3 bench/download/run_bench.py --build build --runs 5

Cases:
  unlimited     a --size-mib file (1 GiB by default), no rate limit
  small         a --small-mib file (200 MiB by default), no rate limit: with the case above,
                shows whether peak memory follows the file's size
  limited       the --small-mib file with nginx's limit_rate of --rate bytes per second on
                every connection

Each download runs under /usr/bin/time -v (user and system CPU seconds, peak resident size of
the process) and is timed from here from start to exit. The tools take turns inside every
round, so a slow spell of the shared machine hits them alike; the tables show medians. Every
downloaded file is compared with the served one byte for byte, outside the timed part.

Installs nginx, aria2, curl and time from Debian's packages when they are missing (as root).
Everything it makes lives under --work; the nginx it starts listens on 127.0.0.1 only and is
stopped at the end.
"""
import argparse
import filecmp
import json
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

MIB = 1024 * 1024
NEEDED = {"nginx": "nginx", "aria2c": "aria2", "curl": "curl", "/usr/bin/time": "time"}


def ensure_tools():
    missing = sorted({pkg for tool, pkg in NEEDED.items() if shutil.which(tool) is None})
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit(f"missing tools; install the packages: {' '.join(missing)}")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", *missing], check=True, env=env)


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


def parse_time_v(text):
    def field(label):
        m = re.search(r"^\s*" + re.escape(label) + r": (.*)$", text, re.M)
        if not m:
            raise RuntimeError(f"no '{label}' in /usr/bin/time output:\n{text}")
        return m.group(1)

    return {
        "cpu": float(field("User time (seconds)")) + float(field("System time (seconds)")),
        "rss_kib": int(field("Maximum resident set size (kbytes)")),
    }


def tools(build):
    engine = os.path.join(build, "bench", "download", "bench_download")
    if not os.access(engine, os.X_OK):
        sys.exit(f"{engine} is missing: cmake --build {build} --target bench_download")
    return {
        "ours (4 parts)": lambda url, out_dir, name: [engine, url, out_dir],
        "curl": lambda url, out_dir, name: ["curl", "-sS", "--fail", "-o",
                                            os.path.join(out_dir, name), url],
        "aria2c -x4 -s4": lambda url, out_dir, name: [
            "aria2c", "-q", "-x4", "-s4", "--allow-overwrite=true", "--auto-file-renaming=false",
            "-d", out_dir, "-o", name, url],
    }


def clean_env():
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env["LC_ALL"] = "C"
    return env


def run_once(command, out_file, env):
    if os.path.exists(out_file):
        os.remove(out_file)
    report = out_file + ".time"
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-v", "-o", report, *command], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({done.returncode}): {done.stderr.strip()}")
    with open(report) as f:
        measured = parse_time_v(f.read())
    os.remove(report)
    measured["wall"] = wall
    return measured


def run_case(name, url_area, file_name, source, runs, tool_table, nginx, out_dir, env):
    size = os.path.getsize(source)
    url = nginx.url(url_area, file_name)
    out_file = os.path.join(out_dir, file_name)
    results = {tool: [] for tool in tool_table}
    order = list(tool_table)
    for round_no in range(runs):
        for tool in order:
            measured = run_once(tool_table[tool](url, out_dir, file_name), out_file, env)
            if round_no == 0 and not filecmp.cmp(source, out_file, shallow=False):
                raise RuntimeError(f"{tool} wrote a file that differs from the served one")
            results[tool].append(measured)
            os.remove(out_file)
        order = order[1:] + order[:1]
        print(f"  {name}: round {round_no + 1}/{runs} done", file=sys.stderr, flush=True)
    return {"case": name, "bytes": size, "url": url, "runs": results}


def summary(case):
    rows = {}
    for tool, runs in case["runs"].items():
        wall = statistics.median(r["wall"] for r in runs)
        cpu = statistics.median(r["cpu"] for r in runs)
        rss = statistics.median(r["rss_kib"] for r in runs)
        rows[tool] = {"wall": wall, "cpu": cpu, "rss_mib": rss / 1024,
                      "mib_per_s": case["bytes"] / MIB / wall,
                      "cpu_ns_per_byte": cpu / case["bytes"] * 1e9}
    return rows


def markdown(case, rows):
    ours = rows["ours (4 parts)"]
    lines = [f"{case['case']}: {case['bytes'] / MIB:.0f} MiB, median of {len(next(iter(case['runs'].values())))} runs",
             "",
             "| tool | wall s | MiB/s | our throughput ÷ theirs | CPU s (user+sys) | CPU ns/byte | peak RSS MiB |",
             "|---|---|---|---|---|---|---|"]
    for tool, r in rows.items():
        ratio = "" if tool.startswith("ours") else f"{ours['mib_per_s'] / r['mib_per_s']:.2f}"
        lines.append(f"| {tool} | {r['wall']:.3f} | {r['mib_per_s']:.0f} | {ratio} | {r['cpu']:.3f} | "
                     f"{r['cpu_ns_per_byte']:.2f} | {r['rss_mib']:.1f} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build folder holding bench/download/bench_download")
    parser.add_argument("--work", default="/tmp/ks-bench-download")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--small-mib", type=int, default=200)
    parser.add_argument("--rate", type=int, default=20_000_000, help="bytes per second per connection")
    parser.add_argument("--cases", default="unlimited,small,limited")
    parser.add_argument("--json", help="also write every measurement to this file")
    args = parser.parse_args()

    ensure_tools()
    tool_table = tools(os.path.abspath(args.build))
    files = os.path.join(args.work, "files")
    out_dir = os.path.join(args.work, "out")
    os.makedirs(files, exist_ok=True)
    os.makedirs(out_dir, exist_ok=True)
    os.chmod(args.work, 0o755)
    os.chmod(files, 0o755)
    big = f"big-{args.size_mib}.bin"
    small = f"small-{args.small_mib}.bin"
    make_file(os.path.join(files, big), args.size_mib * MIB)
    make_file(os.path.join(files, small), args.small_mib * MIB)

    cases = {
        "unlimited": ("unlimited", "files", big),
        "small": ("unlimited, small file", "files", small),
        "limited": (f"limited to {args.rate / 1e6:g} MB/s per connection", "limited", small),
    }
    nginx = Nginx(args.work, files, args.rate)
    env = clean_env()
    results = []
    try:
        for key in args.cases.split(","):
            title, area, name = cases[key]
            results.append(run_case(title, area, name, os.path.join(files, name), args.runs,
                                    tool_table, nginx, out_dir, env))
    finally:
        nginx.stop()

    print(f"Machine: {os.cpu_count()} cores, {platform.machine()}, Linux {platform.release()}; "
          f"nginx on 127.0.0.1, output into {out_dir}\n")
    for case in results:
        print(markdown(case, summary(case)))
        print()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
