#!/usr/bin/env python3
"""System tests of the real program and its shell under Xvfb.

Usage: shell_system_test.py <build folder>

The single-instance guard is an abstract socket, which is private to a network
namespace: the tests re-run themselves in a namespace of their own (when the machine
allows it) so that they never meet another running copy of the program.
"""
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from collections import Counter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo"))
from display import Display, wait_for  # noqa: E402
from servers import LoopbackProxy, RecordingPageServer, TraceRecorder  # noqa: E402

BUILD = None
PRODUCT = "Corvane Lumora Vadadorer Installer"
IDENTIFIER = "com.corvane.LumoraVadadorer.installer"
DPI_LINE = "SetProcessDpiAwareness to PROCESS_PER_MONITOR_DPI_AWARE succeeded"


def enter_private_network():
    if os.environ.get("KS_E2E_PRIVATE_NET") or not shutil.which("unshare"):
        return
    probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
    if probe.returncode != 0:
        return
    env = dict(os.environ, KS_E2E_PRIVATE_NET="1")
    os.execvpe("unshare", ["unshare", "-n", "--", sys.executable, *sys.argv], env)


DISPLAY = None


class Program:
    """One start of a program with its own home, folders and output files."""

    def __init__(self, root, binary, args=(), env=None, unset=(), pre_exec=None):
        self.root = root
        self.out_path = os.path.join(root, f"stdout-{time.monotonic_ns()}.txt")
        self.err_path = os.path.join(root, f"stderr-{time.monotonic_ns()}.txt")
        full_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": DISPLAY.name,
            "HOME": os.path.join(root, "home"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
            "APPDATA": os.path.join(root, "roaming"),
            "ProgramData": os.path.join(root, "programdata"),
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "NO_AT_BRIDGE": "1",
        }
        os.makedirs(full_env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        full_env.update(env or {})
        for name in unset:
            full_env.pop(name, None)
        self.env = full_env
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([binary, *args], env=full_env, cwd=root, stdout=out, stderr=err,
                                         preexec_fn=pre_exec)

    def stdout(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def log_file(self):
        return os.path.join(self.env.get("APPDATA", ""), IDENTIFIER, "logs", PRODUCT + ".log")

    def wait(self, timeout=60):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def x_windows_of(pid):
    found = subprocess.run(["xdotool", "search", "--pid", str(pid)], env={"DISPLAY": DISPLAY.name},
                           capture_output=True, text=True)
    return [w for w in found.stdout.split()]


def window_info(window):
    info = subprocess.run(["xwininfo", "-id", window], env={"DISPLAY": DISPLAY.name},
                          capture_output=True, text=True).stdout
    fields = {}
    for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height", "Map State"):
        m = re.search(re.escape(key) + r":\s+(\S+)", info)
        fields[key] = m.group(1) if m else None
    return fields


def window_property(window, name):
    return subprocess.run(["xprop", "-id", window, name], env={"DISPLAY": DISPLAY.name},
                          capture_output=True, text=True).stdout


def mapped_window(program):
    for w in x_windows_of(program.proc.pid):
        info = window_info(w)
        if info["Map State"] == "IsViewable":
            return w, info
    return None


class ProductStart(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ks-shell-e2e-")
        self.binary = os.path.join(BUILD, "kestrel_setup")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, *args, **kw):
        program = Program(self.root, self.binary, args, **kw)
        self.addCleanup(program.stop)
        return program

    def wait_for_main_window(self, program):
        found = wait_for(lambda: mapped_window(program))
        self.assertIsNotNone(found, program.stderr())
        return found

    def test_start_windows_log_and_second_instance(self):
        logs = os.path.join(self.root, "roaming", IDENTIFIER, "logs")
        os.makedirs(logs)
        with open(os.path.join(logs, PRODUCT + ".log"), "w") as f:
            f.write("x" * 40001)
        first = self.start()
        window, info = self.wait_for_main_window(first)

        # Output: the DPI line first, then log lines in the bracketed format.
        self.assertTrue(wait_for(lambda: "webview use ProgramData dir" in first.stdout()))
        lines = first.stdout().splitlines()
        self.assertEqual(lines[0], DPI_LINE)
        data_dir = os.path.join(self.root, "programdata", IDENTIFIER)
        self.assertRegex(lines[1], r"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[kestrel_setup\]\[INFO\] "
                         + re.escape(f'webview use ProgramData dir, "{data_dir}"') + "$")
        self.assertTrue(os.path.isdir(data_dir))
        # An over-size log was replaced: the file holds only this run's lines.
        with open(first.log_file()) as f:
            self.assertEqual(f.read().splitlines()[0], lines[1])

        # main has the product name as title; the tracker is never mapped. (The product page
        # may resize its window, so the geometry is checked on the probe pages.)
        self.assertIn(PRODUCT, window_property(window, "WM_NAME"))
        viewable = [w for w in x_windows_of(first.proc.pid) if window_info(w)["Map State"] == "IsViewable"]
        self.assertEqual(viewable, [window])

        # The product page called init through the bridge, and the real body answered it.
        self.assertTrue(wait_for(lambda: "[kestrel_setup][INFO] start init installer app, " in first.stdout()),
                        first.stdout())

        # A second start hands over and ends with 0 before it has any window.
        second = Program(self.root, self.binary, ["--debug", "a|b"])
        self.assertEqual(second.wait(timeout=30), 0, second.stderr())
        self.assertEqual(second.stdout(), DPI_LINE + "\n")
        expected = f'{PRODUCT}, ["{self.binary}", "--debug", "a", "b"], {self.root}'
        self.assertTrue(wait_for(lambda: expected + "\n" in first.stdout()), first.stdout())

        # A second start with a login in its feed address: the running copy prints its
        # arguments with the password masked, as its log does, also where a tab hides the
        # login from a plain reading (the URL parser drops it and sends the login).
        feed = "http://usr:s3cr3tX@HOST/latest.yml"
        hidden = "ht\ttp://usr:s3cr3tX@HOST/latest.yml"
        with_login = Program(self.root, self.binary, ["--feed-url", feed, f"--feed-url={feed}", hidden])
        self.assertEqual(with_login.wait(timeout=30), 0, with_login.stderr())
        self.assertEqual(with_login.stdout(), DPI_LINE + "\n")
        shown = "http://usr:***@HOST/latest.yml"
        expected = (f'{PRODUCT}, ["{self.binary}", "--feed-url", "{shown}", "--feed-url={shown}", '
                    f'"http://usr:***@host/latest.yml"], {self.root}')
        self.assertTrue(wait_for(lambda: expected + "\n" in first.stdout()), first.stdout())
        self.assertNotIn("s3cr3tX", first.stdout())
        self.assertIsNone(first.proc.poll())
        # Without --debug the page's Startup report leaves no Debug record.
        self.assertNotIn("][DEBUG] ", first.stdout())

    def test_oversized_hand_over_ends_the_second_start(self):
        first = self.start()
        self.wait_for_main_window(first)
        self.assertTrue(wait_for(lambda: "start init installer app, " in first.stdout()), first.stdout())
        with open(first.log_file()) as f:
            log_before = f.read()

        # About 2 MB of arguments, twice what a hand-over may hold: the second start still
        # hands over and ends with 0 at once, before any log line (and so before any window).
        # (A loaded machine takes seconds to start the program at all.)
        huge = [letter * 100_000 for letter in "ABCDEFGHIJKLMNOPQRST"]
        second = Program(self.root, self.binary, huge)
        self.addCleanup(second.stop)
        try:
            code = second.wait(timeout=15)
        except subprocess.TimeoutExpired:
            code = None  # failed below, without the 2 MB command line of the exception
        self.assertEqual(code, 0, second.stdout()[:2000] + second.stderr())
        self.assertEqual(second.stdout(), DPI_LINE + "\n")
        self.assertEqual(second.stderr(), "")

        # The first dropped it with a warning and printed no hand-over line for it.
        length = len(f"{self.root}|{self.binary}".encode()) + sum(1 + len(arg) for arg in huge)
        dropped = f"[kestrel_setup][WARN] dropped a hand-over of {length} bytes, more than the 1048576 one may hold"
        self.assertTrue(wait_for(lambda: dropped in first.stdout()), first.stdout()[-3000:])
        self.assertNotIn(f'{PRODUCT}, ["{self.binary}", "AAAA', first.stdout())
        # Every line the log file gained is one the first printed: the second wrote none.
        with open(first.log_file()) as f:
            log_after = f.read()
        self.assertTrue(log_after.startswith(log_before))
        gained = Counter(log_after[len(log_before):].splitlines())
        self.assertEqual(gained - Counter(first.stdout().splitlines()), Counter())
        self.assertTrue(any(dropped in line for line in gained), gained)

        # The first runs on and takes a hand-over of the usual size as before.
        third = Program(self.root, self.binary, ["--debug", "a|b"])
        self.assertEqual(third.wait(timeout=30), 0, third.stderr())
        expected = f'{PRODUCT}, ["{self.binary}", "--debug", "a", "b"], {self.root}'
        self.assertTrue(wait_for(lambda: expected + "\n" in first.stdout()), first.stdout()[-3000:])
        self.assertIsNone(first.proc.poll())

    def test_debug_switch_lets_debug_records_through(self):
        program = self.start("--debug")
        self.wait_for_main_window(program)
        # The page reports "Startup" after init; the report logs a Debug record first.
        self.assertTrue(wait_for(lambda: "[kestrel_setup][DEBUG] post state: startup" in program.stdout()),
                        program.stdout())

    def test_closed_standard_output_is_no_failure(self):
        # A closed descriptor 1 would be taken by the next file or socket opened.
        program = self.start(pre_exec=lambda: os.close(1))
        self.wait_for_main_window(program)
        self.assertTrue(wait_for(lambda: os.path.exists(program.log_file()) and
                                 "start init installer app" in open(program.log_file()).read()))
        self.assertEqual(program.stderr(), "")

    def test_log_of_exactly_the_limit_is_appended_to(self):
        logs = os.path.join(self.root, "roaming", IDENTIFIER, "logs")
        os.makedirs(logs)
        path = os.path.join(logs, PRODUCT + ".log")
        with open(path, "w") as f:
            f.write("y" * 39999 + "\n")
        program = self.start()
        self.assertTrue(wait_for(lambda: os.path.getsize(path) > 40000))
        with open(path) as f:
            text = f.read()
        self.assertTrue(text.startswith("y" * 39999 + "\n["))

    def test_pipe_at_the_log_path_gives_way_to_a_fresh_log(self):
        logs = os.path.join(self.root, "roaming", IDENTIFIER, "logs")
        os.makedirs(logs)
        path = os.path.join(logs, PRODUCT + ".log")
        os.mkfifo(path)
        program = self.start()
        self.wait_for_main_window(program)
        self.assertTrue(wait_for(lambda: "start init installer app" in program.stdout()), program.stdout())
        self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode))
        with open(path) as f:
            self.assertIn("start init installer app", f.read())
        self.assertEqual(program.stderr(), "")

    def test_folder_at_the_log_path_is_fatal(self):
        path = os.path.join(self.root, "roaming", IDENTIFIER, "logs", PRODUCT + ".log")
        os.makedirs(path)
        program = self.start()
        self.assertEqual(program.wait(timeout=60), 101)
        self.assertEqual(program.stdout(), DPI_LINE + "\n")
        self.assertEqual(program.stderr(), "error while running application: Is a directory\n")

    def test_missing_data_folder_variables_are_fatal(self):
        program = self.start(unset=("ProgramData", "APPDATA"))
        self.assertEqual(program.wait(timeout=60), 101)
        self.assertEqual(program.stdout().splitlines()[0], DPI_LINE)
        self.assertRegex(program.stderr(), r"^error while running application: \S")
        # The log file itself still went under the roaming folder of the XDG rule.
        log = os.path.join(self.root, "config", IDENTIFIER, "logs", PRODUCT + ".log")
        self.assertTrue(os.path.exists(log))

    def test_unwritable_log_folder_is_fatal(self):
        blocker = os.path.join(self.root, "roaming")
        with open(blocker, "w") as f:
            f.write("a file where the folder should be")
        program = self.start()
        self.assertEqual(program.wait(timeout=60), 101)
        self.assertIn("error while running application: ", program.stderr())


# Answers the tracker page with a script that reports whether the page bridge reached it.
TRACER_PROBE = (b"<!doctype html><script>"
                b"const h = window.webkit && window.webkit.messageHandlers;"
                b"const q = 'bridge=' + typeof window.__KESTREL_BRIDGE__ +"
                b" '&channel=' + typeof (h && h.kestrel);"
                b"fetch('/report?' + q);</script>")


def lower_soft_open_file_limit():
    resource.setrlimit(resource.RLIMIT_NOFILE, (256, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))


def open_file_limits(pid):
    """The soft and hard limits of open files of a running process."""
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max open files"):
                values = line.split()[3:5]
                return tuple(resource.RLIM_INFINITY if v == "unlimited" else int(v) for v in values)
    return None


def foreign_page(path):
    return TRACER_PROBE if path.startswith("/tracer.html") else b""


class PageBridge(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ks-shell-probe-")
        self.binary = os.path.join(BUILD, "kestrel_shell_probe")
        self.server = RecordingPageServer(foreign_page)

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def probe_lines(self, program):
        out = {}
        for line in program.stdout().splitlines():
            m = re.match(r"^\[[^\]]*\]\[[^\]]*\]\[kestrel_setup\]\[INFO\] probe (\w+(?: \w+)?) (.*)$", line)
            if m:
                out[m.group(1)] = m.group(2)
        return out

    def test_commands_events_and_refusals(self):
        program = Program(self.root, self.binary, env={"PROBE_FOREIGN_URL": self.server.origin},
                          pre_exec=lower_soft_open_file_limit)
        self.addCleanup(program.stop)
        self.assertTrue(wait_for(lambda: "done" in self.probe_lines(program), timeout=60),
                        program.stdout() + program.stderr())
        seen = self.probe_lines(program)
        window, info = mapped_window(program)
        # main: 586 x 386, centred on the 1280 x 1024 screen, no frame, fixed size.
        self.assertEqual((info["Width"], info["Height"]), ("586", "386"))
        self.assertEqual((info["Absolute upper-left X"], info["Absolute upper-left Y"]),
                         (str((1280 - 586) // 2), str((1024 - 386) // 2)))
        hints = window_property(window, "_MOTIF_WM_HINTS")
        self.assertRegex(hints, r"= 0x2, 0x0, 0x0")  # decorations flag set, no decorations
        normal_hints = window_property(window, "WM_NORMAL_HINTS")
        self.assertIn("minimum size: 586 by 386", normal_hints)
        self.assertIn("maximum size: 586 by 386", normal_hints)
        self.assertEqual(seen["label"], '"main"')
        # Started with a soft limit of 256 open files, the program runs at its hard limit.
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        self.assertEqual(open_file_limits(program.proc.pid), (hard, hard))
        self.assertEqual(seen["unknown"], '{"rejected":"command no_such not found"}')
        self.assertEqual(seen["badarg"], '{"rejected":"invalid args `duration` for command '
                         '`post_state_to_tracer`: invalid type: floating point `1.5`, expected u32"}')
        self.assertEqual(seen["check"], '{"ok":true}')
        # Lone surrogates are read as U+FFFD and each call is answered.
        self.assertEqual(seen["lone main"], '{"ok":null}')
        self.assertEqual(seen["lone task"], '{"ok":false}')
        self.assertIn("[INFO] lone a\ufffdb\n", program.stdout())
        self.assertEqual(seen["size"], '{"height":386,"width":586}')
        self.assertEqual(seen["scale"], "1")
        self.assertEqual(seen["install"], '{"ok":null}')
        self.assertEqual(seen["events"],
                         '[{"event":"install_state_changed","payload":{"state":"Installing",'
                         '"role":"role\\"x","progress":37.5,"total_bytes":9},"defaultPrevented":false},'
                         '{"event":"install_finished","payload":{"error":true,'
                         '"message":"probe \\"failure\\""},"defaultPrevented":false}]')
        # The foreign frame and the navigation of main away from its pages were refused
        # before any request left; the page is still the program's own.
        self.assertEqual(seen["alive"], '"kestrel://app/index.html"')
        self.assertNotIn("/frame.html", self.server.visits)
        self.assertNotIn("/top.html", self.server.visits)
        out = program.stdout()
        self.assertIn(f"[WARN] refused navigation of main to {self.server.origin}/frame.html", out)
        self.assertIn(f"[WARN] refused navigation of main to {self.server.origin}/top.html", out)
        # The tracker loaded the remote page, which found neither the bridge nor the channel.
        self.assertTrue(wait_for(lambda: any(r.startswith("/report") for r in self.server.visits)))
        self.assertIn("/report?bridge=undefined&channel=undefined", self.server.visits)

    def test_quit_app_ends_the_program_without_answering(self):
        program = Program(self.root, self.binary, env={"PROBE_QUIT": "1"})
        self.addCleanup(program.stop)
        self.assertEqual(program.wait(timeout=60), 0, program.stderr())
        seen = self.probe_lines(program)
        self.assertIn("done", seen)
        self.assertNotIn("quit answered", seen)

    def test_hidden_window_destroyed_behind_the_programs_back_ends_the_run(self):
        # The probe's init destroys TRACER_WINDOW past the application handle, as GTK does
        # with a window that another client destroyed.
        program = Program(self.root, self.binary, env={"PROBE_LOSE_TRACER": "1"})
        self.addCleanup(program.stop)
        try:
            code = program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            code = None  # it lives on without the window
        self.assertEqual(code, 101, program.stdout()[-3000:] + program.stderr())
        reason = "window TRACER_WINDOW was destroyed without the program closing it"
        self.assertIn(f"[kestrel_setup][ERROR] {reason}\n", program.stdout())
        self.assertIn(reason, program.stderr().splitlines())
        with open(program.log_file(), encoding="utf-8") as f:
            self.assertIn(f"[kestrel_setup][ERROR] {reason}\n", f.read())


# No DNS answers this name: a request for it that succeeds went through the proxy.
UNRESOLVABLE_TRACKER = "http://tracker.invalid/trace"


class WebviewProxy(unittest.TestCase):
    """The tracker window takes the HTTP client's proxy, and no piece of a proxy password
    reaches the program's output on the way (the toolkit's resolver prints what it is given)."""

    PIECES = ("S3cr", "etA")

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ks-shell-proxy-")
        self.binary = os.path.join(BUILD, "kestrel_setup")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, env):
        program = Program(self.root, self.binary, env=env)
        self.addCleanup(program.stop)
        return program

    def assert_no_password_piece(self, program):
        output = program.stdout() + program.stderr()
        for piece in self.PIECES:
            self.assertNotIn(piece, output)

    def test_tracking_page_goes_through_the_http_proxy_with_its_login(self):
        # The proxy demands the login, decoded as the HTTP client decodes it.
        for value, password in (("http://alice:S3cr/etA@{proxy}", "S3cr/etA"),
                                ("http://alice:S3cr?etA@{proxy}", "S3cr?etA"),
                                ("http://alice:S3cr#etA@{proxy}", "S3cr#etA"),
                                ("http://alice:S3cr%etA@{proxy}", "S3cr%etA"),
                                ("http://alice:S3cr%2FetA@{proxy}", "S3cr/etA"),
                                ("alice:S3cr/etA@{proxy}", "S3cr/etA")):
            with self.subTest(value=value):
                proxy = LoopbackProxy(login=("alice", password))
                self.addCleanup(proxy.close)
                program = self.start({"HTTP_PROXY": value.format(proxy=proxy.authority),
                                      "TRACE_URL": UNRESOLVABLE_TRACKER})
                prefix = f"GET {UNRESOLVABLE_TRACKER}?state=Startup&"
                reached = wait_for(lambda: any(line.startswith(prefix) for line in proxy.logged_in_lines()),
                                   timeout=60)
                program.stop()
                self.assertTrue(reached, f"{proxy.requests}\n{program.stderr()}")
                self.assert_no_password_piece(program)

    def test_https_proxy_leaves_http_pages_direct(self):
        proxy = LoopbackProxy()
        self.addCleanup(proxy.close)
        tracker = TraceRecorder()
        self.addCleanup(tracker.close)
        program = self.start({"HTTPS_PROXY": f"http://alice:S3cr/etA@{proxy.authority}",
                              "TRACE_URL": tracker.url})
        reached = wait_for(lambda: "Startup" in tracker.states(), timeout=60)
        program.stop()
        self.assertTrue(reached, program.stderr())
        self.assertFalse([line for line in proxy.request_lines() if "/trace" in line])
        self.assert_no_password_piece(program)

    def test_value_that_names_no_proxy_sends_pages_direct(self):
        tracker = TraceRecorder()
        self.addCleanup(tracker.close)
        program = self.start({"HTTP_PROXY": "http://alice:S3cr/etA@", "TRACE_URL": tracker.url})
        reached = wait_for(lambda: "Startup" in tracker.states(), timeout=60)
        program.stop()
        self.assertTrue(reached, program.stderr())
        self.assertIn("[WARN] the webviews go direct: invalid proxy address", program.stdout())
        self.assert_no_password_piece(program)


if __name__ == "__main__":
    enter_private_network()
    if os.environ.get("KS_E2E_PRIVATE_NET"):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    BUILD = os.path.abspath(sys.argv.pop(1))
    # In a private network namespace the server listens on its abstract socket only, so no
    # program of another namespace can draw on it through the shared socket file.
    DISPLAY = Display.xvfb(abstract_socket_only=bool(os.environ.get("KS_E2E_PRIVATE_NET")))
    try:
        result = unittest.main(exit=False, verbosity=2).result
    finally:
        DISPLAY.close()
    # A failed sub-test is listed on its own: count each test once.
    failed = len({getattr(test, "test_case", test).id() for test, _ in result.failures + result.errors})
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
