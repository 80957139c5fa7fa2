#!/usr/bin/env python3
"""System tests of whole installations: the real program under its own Xvfb, its real
controls clicked with the pointer, the demo release served by the project's feed server on
loopback, and the demo's real installer run by the program.

Usage: install_system_test.py <build folder> [unittest arguments]

Each test has a sandbox of its own (HOME, XDG folders, APPDATA, LOCALAPPDATA, PROGRAMFILES,
ProgramData). The run takes private mount and network namespaces: in them the machine's
login sessions are hidden, so the program falls back to the sandbox's APPDATA instead of a
real user's folders, and only loopback exists.
"""
import base64
import hashlib
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.dont_write_bytecode = True  # no caches of the helper modules in the source tree
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools", "demo"))

import isolation  # noqa: E402
from display import Display, wait_for  # noqa: E402
from installer_run import APP_ID, PRODUCT, InstallerProgram, PageDriver, Sandbox  # noqa: E402
from file_host import FileHost, make_test_authority  # noqa: E402
from servers import FeedServer, TraceRecorder, make_release, read_feed  # noqa: E402
import statistics_host  # noqa: E402
from bug_report_host import BugReportHost  # noqa: E402

BUILD = None
DISPLAY = None
WORK = None  # releases shared by the tests, and the tests' sandboxes
ARTIFACTS = None  # screenshots and outputs kept after the run
SMALL_MEDIA_MB = 2
LARGE_MEDIA_MB = 60  # over the single-part limit: the media archive comes in parts
INSTALL_TIMEOUT = 240


TRACE_PATH = "/trace/it's \"q\" \\b"


class Release:
    """A generated demo release, with the archives unpacked by 7z for comparison."""

    _made = {}

    def __init__(self, media_mb):
        self.root = os.path.join(WORK, f"release-{media_mb}")
        self.reference = os.path.join(WORK, f"reference-{media_mb}")
        make_release(self.root, media_mb)
        self.feed = read_feed(self.root)
        os.makedirs(self.reference)
        for archive in ("core.7z", "node_modules.zip", "media.7z"):
            subprocess.run(["7z", "x", "-y", f"-o{self.reference}", os.path.join(self.root, archive)],
                           check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def of(cls, media_mb):
        if media_mb not in cls._made:
            cls._made[media_mb] = cls(media_mb)
        return cls._made[media_mb]

    @property
    def installer_name(self):
        return next(url for url in self.feed if url.endswith(".sh"))


def tree_digests(folder):
    digests = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                digests[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return digests


def file_md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


class InstallerCase(unittest.TestCase):
    """One sandbox, one trace recorder and one feed server per test."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="case-", dir=WORK)
        self.sandbox = Sandbox(os.path.join(self.root, "sandbox"))
        # A tracking address with a quote, double quotes and a backslash: the hidden window
        # must still load it, as a URL parser reads it (the backslash is a "/" there).
        self.tracer = TraceRecorder(TRACE_PATH)
        self.addCleanup(self.tracer.close)
        self.artifacts = os.path.join(ARTIFACTS, self.id().split(".", 1)[-1])
        os.makedirs(self.artifacts, exist_ok=True)
        self.program = None

    @property
    def display(self):
        """The screen the program runs on: the run's own, without a window manager."""
        return DISPLAY

    def tearDown(self):
        if self.program:
            self.display.screenshot(os.path.join(self.artifacts, "last-screen.png"))
            self.program.stop()
            shutil.copy(self.program.out_path, os.path.join(self.artifacts, "installer-output.txt"))
        shutil.rmtree(self.root, ignore_errors=True)

    def serve(self, release, *faults):
        self.server = FeedServer(os.path.join(BUILD, "tools", "kestrel_feed_server"), release.root, self.root)
        self.server.start(*faults)
        self.addCleanup(self.server.stop)
        return self.server

    def host(self, release, folder, feed_lines=None, **options):
        """Copies the release into `folder` of a new host; `feed_lines` replaces its feed."""
        root = tempfile.mkdtemp(prefix="host-", dir=self.root)
        place = os.path.join(root, folder.strip("/"))
        shutil.copytree(release.root, place, dirs_exist_ok=True)
        if feed_lines is not None:
            with open(os.path.join(place, "latest.yml"), "w", encoding="utf-8") as f:
                f.write("\n".join(feed_lines) + "\n")
        host = FileHost(root, **options)
        self.addCleanup(host.close)
        return host

    def launch(self, env=None, feed_url=None):
        extra = {"TRACE_URL": self.tracer.url}
        extra.update(env or {})
        self.program = InstallerProgram(os.path.join(BUILD, "kestrel_setup"), self.sandbox, self.display,
                                        feed_url or self.server.url + "/latest.yml", env=extra)
        self.page = PageDriver(self.program, screenshots=self.artifacts)
        self.page.wait_until_ready()
        return self.program

    def screenshot(self, name):
        self.display.screenshot(os.path.join(self.artifacts, name + ".png"))

    def wait_for_finish(self):
        """Waits for the install_finished outcome in the log; True for a success."""
        done = wait_for(lambda: "installer completed" in self.program.output()
                        or "failed to install app: " in self.program.output()
                        or self.program.proc.poll() is not None, INSTALL_TIMEOUT, 0.2)
        self.assertTrue(done, self.program.output()[-3000:])
        return "failed to install app: " not in self.program.output()

    def wait_for_finish_after_retry(self):
        """Waits for the outcome of the second run; True for a success."""
        done = wait_for(lambda: "installer completed" in self.program.output()
                        or self.program.output().count("failed to install app: ") > 1
                        or self.program.proc.poll() is not None, INSTALL_TIMEOUT, 0.2)
        return done and "installer completed" in self.program.output()

    def wait_for_error_screen(self):
        self.assertFalse(self.wait_for_finish(), "the installation did not fail")
        self.assertTrue(wait_for(lambda: "Error" in self.program.reported_states(), 30),
                        self.program.output()[-3000:])
        # the error screen is drawn after the report starts
        self.page.wait_for_primary_button("error", "retry")
        self.screenshot("error-screen")

    def assert_program_quits(self):
        self.assertEqual(self.program.wait(timeout=INSTALL_TIMEOUT), 0, self.program.output()[-3000:])
        self.assertIn("quit app", self.program.log_messages())

    def assert_components_installed(self, release):
        folder = self.sandbox.component_folder
        expected = tree_digests(release.reference)
        expected["node_modules.asar"] = expected.pop("node_modules.asar_tmp")
        self.assertEqual(tree_digests(folder), expected)

        with open(os.path.join(self.sandbox.data_folder, "componments.json"), encoding="utf-8") as f:
            raw = f.read()
        records = json.loads(raw, object_pairs_hook=lambda pairs: dict(pairs))
        self.assertEqual(json.dumps(records, separators=(",", ":"), ensure_ascii=False), raw,
                         "the record file is compact JSON")
        places = {"core": os.path.join(folder, "core"), "media": os.path.join(folder, "media"),
                  "node_modules": os.path.join(folder, "node_modules.asar")}
        self.assertEqual(set(records), set(places))
        for role, record in records.items():
            feed = next(entry for entry in release.feed.values() if entry.get("role") == role)
            with self.subTest(role=role):
                self.assertEqual(list(record), ["role", "version", "size", "md5", "path"])
                self.assertEqual(record, {"role": role, "version": feed["version"], "size": int(feed["size"]),
                                          "md5": feed["md5"], "path": places[role]})

    def installer_record(self, folder):
        with open(os.path.join(folder, "installer-record.txt"), encoding="utf-8") as f:
            return f.read().splitlines()


class SuccessfulInstallations(InstallerCase):
    def test_default_installation_from_the_welcome_screen(self):
        release = Release.of(LARGE_MEDIA_MB)
        server = self.serve(release)
        program = self.launch()
        self.page.click("welcome", "install")
        self.assertTrue(self.wait_for_finish(), program.output()[-3000:])
        self.screenshot("finished")
        self.assert_program_quits()

        self.assert_components_installed(release)
        # The demo's installer ran silently with the shortcut choice and no folder of ours.
        target = self.sandbox.default_install_folder
        self.assertEqual(self.installer_record(target),
                         ["/S", "/createShortcut=true", "SLIENT_INSTALLER_DEFINED_DIR unset"])
        self.assertTrue(os.access(os.path.join(target, "corvane-lumora-vadadorer"), os.X_OK))
        self.assertTrue(os.path.isfile(self.sandbox.path("home/Desktop/corvane-lumora-vadadorer.desktop")))
        # Archives and the installer were removed after use.
        self.assertEqual(os.listdir(self.sandbox.download_folder), [])

        # The page saw every state and reported each once, in order; its hidden window
        # loaded the tracking page of each.
        states = ["Startup", "Parsing", "Downloading", "Installing", "Success"]
        self.assertEqual(program.reported_states(), states)
        self.assertTrue(wait_for(lambda: self.tracer.states() == states, 10), self.tracer.states())
        self.assertEqual(set(self.tracer.paths()), {TRACE_PATH.replace("\\", "/")})

        messages = program.log_messages()
        self.assertIn(f"install music/lumora/corvane, name: {PRODUCT}, {APP_ID}, feed {server.url}/latest.yml",
                      messages)
        for line in ("Download finished", "write components.json", "installer completed",
                     f"run installer command: {os.path.join(self.sandbox.download_folder, release.installer_name)}"
                     " /S /createShortcut=true, install dir: "):
            self.assertIn(line, messages)
        self.assertNotIn("failed to install app", program.output())
        with open(self.sandbox.log_file, encoding="utf-8") as f:
            self.assertIn("installer completed", f.read())

        # The media archive is over the single-part limit: it came in ranged parts.
        media_ranges = {r for method, path, r in server.requests() if method == "GET" and path == "/media.7z" and r}
        self.assertGreaterEqual(len(media_ranges), 2, server.requests())

    def test_custom_folder_chosen_through_the_picker(self):
        release = Release.of(SMALL_MEDIA_MB)
        self.serve(release)
        program = self.launch()
        picked = self.sandbox.path("chosen place")
        os.makedirs(picked)
        self.page.click("welcome", "customize")
        self.page.wait_for_primary_button("setup", "setupInstall")
        self.page.pick_folder(picked)
        # The check's answer follows its log line at once and reaches the page before the
        # next click; the path field cannot show it (both paths share a prefix longer than it).
        self.assertTrue(wait_for(lambda: f"{picked} free space: " in program.output(), 20), program.output())
        shortcut = self.page.look("setup", "shortcut")
        self.page.click("setup", "shortcut")
        self.page.wait_for_redraw(shortcut, lambda: self.page.look("setup", "shortcut"))
        self.screenshot("setup-with-choices")
        self.page.click("setup", "setupInstall")
        self.assertTrue(self.wait_for_finish(), program.output()[-3000:])
        self.assert_program_quits()

        # The install folder is the chosen one with the product's name joined to it.
        folder = os.path.join(picked, PRODUCT)
        line = next(m for m in program.log_messages() if m.startswith("run installer command: "))
        self.assertTrue(line.endswith(f"/S /createShortcut=false, install dir: {folder}"), line)
        self.assertEqual(self.installer_record(folder),
                         ["/S", "/createShortcut=false", f"SLIENT_INSTALLER_DEFINED_DIR={folder}"])
        self.assertFalse(os.path.exists(self.sandbox.default_install_folder))
        self.assertFalse(os.path.exists(self.sandbox.path("home/Desktop/corvane-lumora-vadadorer.desktop")))
        self.assert_components_installed(release)

    def test_running_copy_of_the_product_is_stopped_first(self):
        release = Release.of(SMALL_MEDIA_MB)
        self.serve(release)
        running = self.sandbox.path("bin", PRODUCT + ".exe")
        os.makedirs(os.path.dirname(running))
        shutil.copy("/bin/sleep", running)
        copy = subprocess.Popen([running, "600"])
        self.addCleanup(lambda: copy.poll() is None and copy.kill())
        unrelated = subprocess.Popen(["/bin/sleep", "600"])
        self.addCleanup(lambda: unrelated.poll() is None and unrelated.kill())
        program = self.launch()
        self.page.click("welcome", "install")
        self.assertTrue(self.wait_for_finish(), program.output()[-3000:])
        self.assert_program_quits()

        self.assertEqual(copy.wait(timeout=5), -signal.SIGKILL)
        self.assertIsNone(unrelated.poll(), "a process of another name was left running")
        messages = program.log_messages()
        passes = [m for m in messages if m.startswith("try ") and "terminate process" in m]
        self.assertEqual(passes, [f"try {n}/3 terminate process {PRODUCT}.exe " for n in (1, 2, 3)])
        self.assertLess(messages.index(passes[0]), next(i for i, m in enumerate(messages)
                                                        if m.startswith("Extracting file: ")))
        self.assert_components_installed(release)


class FailedInstallations(InstallerCase):
    def test_failed_download_shows_the_error_and_retry_succeeds(self):
        release = Release.of(SMALL_MEDIA_MB)
        server = self.serve(release, "--status", "/media.7z=500")
        program = self.launch()
        self.page.click("welcome", "install")
        self.wait_for_error_screen()
        self.assertIn("failed to install app: Download failed", program.log_messages())
        self.assertFalse(os.path.exists(os.path.join(self.sandbox.data_folder, "componments.json")))
        self.assertEqual(program.reported_states(), ["Startup", "Parsing", "Downloading", "Error"])

        server.restart()
        self.page.click("error", "retry")
        self.assertTrue(self.wait_for_finish_after_retry(), program.output()[-3000:])
        self.assert_program_quits()
        self.assert_components_installed(release)
        self.assertEqual(program.reported_states(),
                         ["Startup", "Parsing", "Downloading", "Error", "Parsing", "Downloading", "Installing",
                          "Success"])

    def test_feed_that_cannot_be_read(self):
        release = Release.of(SMALL_MEDIA_MB)
        server = self.serve(release, "--status", "/latest.yml=404")
        program = self.launch()
        self.page.click("welcome", "install")
        self.wait_for_error_screen()
        messages = program.log_messages()
        self.assertIn("Failed to parse yml: get yml info failure", messages)
        self.assertIn("failed to install app: Failed to parse yml", messages)
        # Nothing was prepared or downloaded.
        self.assertFalse(os.path.exists(self.sandbox.download_folder))
        self.assertEqual([p for _, p, _ in server.requests() if p != "/latest.yml"], [])
        # The page reports in order, but each report runs as a task of its own: a feed that
        # fails at once lets the Error report overtake the Parsing one in the log.
        self.assertEqual(sorted(program.reported_states()), sorted(["Startup", "Parsing", "Error"]))
        self.assertIsNone(program.proc.poll(), "the program stays open on the error screen")

    def test_installer_that_exits_with_2(self):
        release = Release.of(SMALL_MEDIA_MB)
        self.serve(release)
        program = self.launch(env={"DEMO_INSTALLER_EXIT": "2"})
        self.page.click("welcome", "install")
        self.wait_for_error_screen()
        messages = program.log_messages()
        for line in ("command exit status Some(2)", "Failed to run installer",
                     "failed to install app: installer exit with 2"):
            self.assertIn(line, messages)
        self.assertNotIn("installer completed", messages)
        # The components were unpacked before the installer ran; the installer stays.
        self.assert_components_installed(release)
        self.assertEqual(os.listdir(self.sandbox.download_folder), [release.installer_name])
        self.assertEqual(program.reported_states(), ["Startup", "Parsing", "Downloading", "Installing", "Error"])


class AwkwardRelease:
    """The demo release with the core and media archives both named "pack.7z", in the
    folders "x64 build" and "arm64", and the core's version "2.4.0 beta"."""

    PLACES = {"core": "x64 build/pack.7z", "media": "arm64/pack.7z", "node_modules": "node_modules.zip"}

    def __init__(self, base, root):
        self.base = base
        self.root = root
        self.reference = base.reference
        for role, place in self.PLACES.items():
            os.makedirs(os.path.dirname(os.path.join(root, place)), exist_ok=True)
            shutil.copy(os.path.join(base.root, f"{role}.7z" if role != "node_modules" else place),
                        os.path.join(root, place))
        shutil.copy(os.path.join(base.root, base.installer_name), root)
        self.feed = None

    def write_feed(self, server_url):
        """The core comes by an absolute address with a raw space, the others relative."""
        installer = self.base.feed[self.base.installer_name]
        lines = ["version: 2.4.0", "files:", f"  - url: {self.base.installer_name}",
                 f"    sha512: {installer['sha512']}", f"    size: {installer['size']}", "componments:"]
        for role, place in self.PLACES.items():
            original = next(e for e in self.base.feed.values() if e.get("role") == role)
            lines += [f"  - role: {role}",
                      f"    version: {'2.4.0 beta' if role == 'core' else original['version']}",
                      f"    url: {server_url + '/' + place if role == 'core' else place}",
                      f"    md5: {original['md5']}", f"    size: {original['size']}"]
        with open(os.path.join(self.root, "latest.yml"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        self.feed = read_feed(self.root)


class AwkwardFeed(InstallerCase):
    def test_spaces_in_addresses_and_versions_and_two_archives_of_one_name(self):
        release = AwkwardRelease(Release.of(SMALL_MEDIA_MB), os.path.join(self.root, "release"))
        server = self.serve(release)
        release.write_feed(server.url)
        program = self.launch()
        self.page.click("welcome", "install")
        self.assertTrue(self.wait_for_finish(), program.output()[-3000:])
        self.assert_program_quits()
        self.assert_components_installed(release)
        # Both archives arrived whole, each in a download file of its own.
        gets = {path for method, path, _ in server.requests() if method == "GET"}
        self.assertLessEqual({"/x64 build/pack.7z", "/arm64/pack.7z"}, gets)
        cache = self.sandbox.download_folder
        targets = [m for m in program.log_messages("kestrel_setup::download")
                   if m.startswith(("start download core to ", "start download media to "))]
        self.assertEqual(sorted(targets), [f"start download core to {cache}/pack.7z",
                                           f"start download media to {cache}/pack (2).7z"], targets)


class ManagedScreen(InstallerCase):
    """A screen of its own per class on which a window manager runs, as on a user's desktop:
    it relays close requests, and there any other program may destroy the window."""

    @classmethod
    def setUpClass(cls):
        cls.screen = Display.xvfb(log_path=os.path.join(ARTIFACTS, f"xvfb-{cls.__name__}.log"),
                                  abstract_socket_only=isolation.inside_private_network())
        try:
            cls.screen.start_window_manager(tempfile.mkdtemp(prefix="window-manager-", dir=WORK))
        except Exception:
            cls.screen.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.screen.close()

    @property
    def display(self):
        return self.screen


class ExitDialog(ManagedScreen):
    """The exit dialog over a running download, opened by each kind of close request."""

    # Each piece of 64 KiB waits this long: the media archive takes minutes to arrive, so
    # the installation cannot end by itself while the test works the dialog.
    SLOW_PIECE = 3.0

    def test_exit_dialog_over_a_download(self):
        openers = {
            "window manager's close request":
                lambda: self.display.close_through_window_manager(self.page.main_window()[0]),
            "title bar's close icon": lambda: self.page.click("welcome", "close"),
        }
        for kind, open_dialog in openers.items():
            with self.subTest(kind):
                try:
                    self.continue_then_exit(kind, open_dialog)
                finally:
                    # A copy left running would take the next start's hand-over.
                    self.program.stop()

    def continue_then_exit(self, kind, open_dialog):
        host = self.host(Release.of(SMALL_MEDIA_MB), "/", pause=self.SLOW_PIECE)
        program = self.launch(feed_url=host.origin + "/latest.yml")
        self.page.click("welcome", "install")
        self.assertTrue(wait_for(lambda: "Downloading" in program.reported_states(), 60), program.output()[-3000:])

        # Continue closes the dialog and leaves the download running.
        open_dialog()
        self.page.wait_for_exit_dialog()
        self.screenshot(f"exit-dialog of the {kind}")
        self.page.click("exit", "continue")
        self.page.wait_for_exit_dialog_closed()
        self.assertIsNone(program.proc.poll(), program.output()[-3000:])

        # Exit ends the program there and then, with the installation unfinished.
        open_dialog()
        self.page.wait_for_exit_dialog()
        self.page.click("exit", "quit")
        self.assertEqual(program.wait(timeout=30), 0, program.output()[-3000:])
        self.assertIn("quit app", program.log_messages())
        self.assertEqual(program.reported_states()[-1], "Quit")
        self.assertNotIn("Download finished", program.log_messages())


class LostWindow(ManagedScreen):
    def test_main_window_destroyed_by_another_program_ends_the_run(self):
        # The page never asks for the feed unless Install is clicked.
        lost = self.launch(feed_url=DEAD_FEED)
        self.addCleanup(lost.stop)
        self.display.destroy_window(self.page.main_window()[0])

        # A run without its window would only take every later start's hand-over: it ends
        # as a broken program does, with the reason in the log and on standard error.
        try:
            code = lost.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None  # it lives on without a window
        self.assertEqual(code, 101, lost.output()[-3000:])
        reason = "window main was destroyed without the program closing it"
        self.assertIn(f"[kestrel_setup][ERROR] {reason}", lost.output())
        self.assertIn(reason, lost.output().splitlines())  # the line of standard error
        with open(self.sandbox.log_file, encoding="utf-8") as f:
            self.assertIn(f"[kestrel_setup][ERROR] {reason}\n", f.read())

        # The next start is a program of its own again, with its window and page.
        again = self.launch(feed_url=DEAD_FEED)
        self.assertIsNone(again.proc.poll(), again.output()[-3000:])


# Where the fallback feed of the demo's install request lives on the backup host.
FALLBACK_FOLDER = "/config/win/music/lumora/corvane/"
# No server listens on port 1 of the private loopback: every request there is refused.
DEAD_FEED = "http://127.0.0.1:1/latest.yml"


class HostedFeeds(InstallerCase):
    """Releases served by a plain download host rather than the project's feed server."""

    def empty_folder(self):
        """A folder with nothing in it, for a host that only sends requests on."""
        return tempfile.mkdtemp(dir=self.root)

    def install(self, feed_url, env=None):
        program = self.launch(env=env, feed_url=feed_url)
        self.page.click("welcome", "install")
        self.assertTrue(self.wait_for_finish(), program.output()[-3000:])
        self.assert_program_quits()
        return program

    def test_fallback_feed_with_relative_addresses_on_the_backup_host(self):
        # The primary feed is dead; the backup host answers the fallback feed over HTTPS
        # with the release's own relative addresses, so every file must come from there.
        release = Release.of(SMALL_MEDIA_MB)
        authority = make_test_authority(os.path.join(self.root, "authority"))
        backup = self.host(release, FALLBACK_FOLDER, tls=authority)
        program = self.install(DEAD_FEED, env={"KESTREL_ALTERNATE_HOST": backup.authority,
                                               "KESTREL_CA_FILE": authority[0]})
        self.assert_components_installed(release)

        fallback = backup.origin + FALLBACK_FOLDER + "latest.yml"
        self.assertIn(f"try to use {fallback}", program.log_messages("kestrel_setup::parser"))
        self.assertNotIn("Failed to download", program.output())
        fetched = {urllib.parse.urlsplit(target).path for method, target, _ in backup.requests()}
        for name in ("core.7z", "media.7z", "node_modules.zip", release.installer_name):
            self.assertIn(FALLBACK_FOLDER + name, fetched)

    def test_the_feeds_login_stays_with_the_feeds_host(self):
        # A private feed host that answers only with its login, which the feed address
        # carries; the media archive is missing there, so it comes from the backup host,
        # which records what it is sent before it answers.
        release = Release.of(SMALL_MEDIA_MB)
        private = self.host(release, "/dl.files/", login=("user", "s3cret"))
        os.remove(os.path.join(private.root, "dl.files", "media.7z"))
        backup = self.host(release, "/dl.files/")
        feed_url = f"http://user:s3cret@{private.authority}/dl.files/latest.yml"
        program = self.install(feed_url, env={"KESTREL_ALTERNATE_HOST": backup.authority})
        self.assert_components_installed(release)

        login = "Basic " + base64.b64encode(b"user:s3cret").decode()
        asked_privately = private.authorizations()
        self.assertIn(("/dl.files/latest.yml", login), asked_privately)
        self.assertEqual({given for _, given in asked_privately}, {login}, asked_privately)
        media = [target for target, _ in asked_privately if target.startswith("/dl.files/media.7z")]
        self.assertEqual(len(media), 3, asked_privately)  # one size request per attempt
        self.assertEqual(backup.authorizations(), [("/dl.files/media.7z", None)] * 2)
        self.assertIn(f"try download from alternate url: {backup.origin}/dl.files/media.7z",
                      program.log_messages())

        shown = f"http://user:***@{private.authority}/dl.files/"
        with open(self.sandbox.log_file, encoding="utf-8") as f:
            logged = f.read()
        for name, text in (("standard output", program.output()), ("log file", logged)):
            self.assertNotIn("s3cret", text, name)
            self.assertIn(f'"--feed-url", "{shown}latest.yml"', text, name)
            self.assertIn(f"start get feed info from {shown}latest.yml", text, name)
            self.assertIn(f"Failed to download 1/3 {shown}media.7z: download error", text, name)

    def test_signed_download_addresses_keep_their_query(self):
        # The host accepts a file only with its signature and the version as separate
        # pairs, as a host with signed addresses does.
        release = Release.of(SMALL_MEDIA_MB)
        with open(os.path.join(release.root, "latest.yml"), encoding="utf-8") as f:
            original = f.read().splitlines()
        feed_version = next(line.split(": ", 1)[1] for line in original if line.startswith("version: "))
        # The installer package carries the feed's version; each component its own.
        versions = {url: entry.get("version", feed_version) for url, entry in release.feed.items()}
        lines = [line + "?sig=X" if line.strip().startswith(("url: ", "- url: ")) else line
                 for line in original]

        def signed_and_versioned(path, query):
            name = os.path.basename(path)
            return name == "latest.yml" or query == f"sig=X&t={versions.get(name)}"

        host = self.host(release, "/", feed_lines=lines, accepts=signed_and_versioned)
        program = self.install(host.origin + "/latest.yml")
        self.assert_components_installed(release)

        self.assertNotIn("Failed to download", program.output())
        targets = [target for method, target, _ in host.requests() if "latest.yml" not in target]
        self.assertTrue(targets)
        for target in targets:
            name = os.path.basename(urllib.parse.urlsplit(target).path)
            self.assertTrue(target.endswith(f"?sig=X&t={versions[name]}"), target)


    def test_https_feed_sent_on_to_plain_http_is_refused(self):
        # Both feed addresses are asked for over HTTPS and sent on to a plain HTTP host that
        # has the whole release: whoever sits on that hop would choose the digests and so
        # the installer. Every attempt is refused and nothing is fetched from there.
        release = Release.of(SMALL_MEDIA_MB)
        plain = self.host(release, "/")
        authority = make_test_authority(os.path.join(self.root, "authority"))
        fallback = FALLBACK_FOLDER + "latest.yml"
        secure = FileHost(self.empty_folder(), tls=authority, moved={"/latest.yml": plain.origin + "/latest.yml",
                                                           fallback: plain.origin + "/latest.yml"})
        self.addCleanup(secure.close)
        program = self.launch(env={"KESTREL_ALTERNATE_HOST": secure.authority, "KESTREL_CA_FILE": authority[0]},
                              feed_url=secure.origin + "/latest.yml")
        self.page.click("welcome", "install")
        self.wait_for_error_screen()

        self.assertEqual(plain.requests(), [])
        self.assertEqual([path for _, path, _ in secure.requests()], ["/latest.yml"] * 2 + [fallback] * 2)
        refusal = (f"refused the redirect from {secure.origin} to {plain.origin}: "
                   "a secure request is never followed to plain HTTP")
        self.assertEqual(program.log_messages().count(refusal), 4, program.output()[-3000:])
        reason = f"refused a redirect from HTTPS to plain HTTP ({plain.origin})"
        attempts = [m for m in program.log_messages("kestrel_setup::parser") if " / 2, get " in m]
        self.assertEqual(attempts, [f"{n} / 2, get {secure.origin}{path} error {reason}"
                                    for path in ("/latest.yml", fallback) for n in (1, 2)])
        self.assertIn("failed to install app: Failed to parse yml", program.log_messages())
        self.assertFalse(os.path.exists(self.sandbox.download_folder))
        self.assertFalse(os.path.exists(self.sandbox.default_install_folder))

    def test_plain_http_feed_sent_on_to_https_installs(self):
        # The way up is followed: the feed and, by its relative addresses, every file come
        # from the HTTPS host.
        release = Release.of(SMALL_MEDIA_MB)
        authority = make_test_authority(os.path.join(self.root, "authority"))
        secure = self.host(release, "/", tls=authority)
        plain = FileHost(self.empty_folder(), moved={"/latest.yml": secure.origin + "/latest.yml"})
        self.addCleanup(plain.close)
        program = self.install(plain.origin + "/latest.yml", env={"KESTREL_CA_FILE": authority[0]})
        self.assert_components_installed(release)

        self.assertEqual(plain.requests(), [("GET", "/latest.yml", "")])
        self.assertNotIn("refused the redirect", program.output())
        fetched = {urllib.parse.urlsplit(target).path for _, target, _ in secure.requests()}
        for name in ("latest.yml", "core.7z", "media.7z", "node_modules.zip", release.installer_name):
            self.assertIn("/" + name, fetched)

    def media_address(self, host, release):
        """The media archive's address as the program asks for it, with its version."""
        return f"{host.origin}/media.7z?t={release.feed['media.7z']['version']}"

    def test_host_whose_validators_change_on_every_answer(self):
        # Nodes behind a load balancer: the same bytes under another ETag and Last-Modified
        # on every answer. Ranged parts never agree with the size request; the attempt
        # after that fetches one whole-file answer, and the digest decides.
        release = Release.of(LARGE_MEDIA_MB)
        host = self.host(release, "/", fresh_validators=True)
        program = self.install(host.origin + "/latest.yml")
        self.assert_components_installed(release)

        media = self.media_address(host, release)
        self.assertIn(f"{media} is fetched as one whole-file answer: its version changed between answers",
                      program.log_messages("kestrel_setup::download"))
        failed = [m for m in program.log_messages() if m.startswith("Failed to download")]
        self.assertIn(f"Failed to download 1/3 {host.origin}/media.7z: download error", failed)
        self.assertNotIn(f"Failed to download 2/3 {host.origin}/media.7z: download error", failed)
        # the ranged parts of the first attempt, then one answer for the whole file
        asked = [header for method, target, header in host.requests("/media.7z")]
        self.assertGreater(len([header for header in asked if header]), 1, asked)
        self.assertEqual(asked[-2:], ["", ""], asked)

    def test_host_that_ignores_range(self):
        # A plain file server that answers every part of the media archive with the whole
        # file: the first such answer is the file's one stream, the other parts stop.
        release = Release.of(LARGE_MEDIA_MB)
        host = self.host(release, "/", ignore_range=True)
        program = self.install(host.origin + "/latest.yml")
        self.assert_components_installed(release)

        self.assertNotIn("Failed to download", program.output())
        asked = [header for method, target, header in host.requests("/media.7z")]
        parts = [header for header in asked if header]
        # The media was planned in several parts: every part asks for less than the file.
        # The first whole answer may stop the other parts before they have asked, so the
        # size request and at most one request per part, nothing asked twice.
        size = os.path.getsize(os.path.join(host.root, "media.7z"))
        self.assertTrue(parts, asked)
        for part in parts:
            first, last = (int(n) for n in part.removeprefix("bytes=").split("-"))
            self.assertLess(last - first + 1, size, asked)
        self.assertEqual(len(asked), 1 + len(set(parts)), asked)
        media = self.media_address(host, release)
        took = [m for m in program.log_messages("kestrel_setup::download")
                if m.startswith(f"{media} answered part ")]
        self.assertEqual(len(took), 1, took)
        self.assertTrue(took[0].endswith(" with the whole file, which the part takes as the file's one stream"),
                        took)


class PeakResident:
    """Follows the program's peak resident size until it ends, against its resident size
    when following starts; the kernel's peak is reset first, so only what follows counts."""

    def __init__(self, program):
        self.baseline = program.memory_bytes("VmRSS")
        program.reset_peak_memory()
        self.peak = self.baseline
        self._thread = threading.Thread(target=self._follow, args=(program,), daemon=True)
        self._thread.start()

    def _follow(self, program):
        while program.proc.poll() is None:
            try:
                self.peak = max(self.peak, program.memory_bytes("VmHWM"))
            except (OSError, KeyError, ValueError):
                return  # the program has ended
            time.sleep(0.02)

    def growth(self):
        """Bytes by which the peak rose above the baseline, once the program has ended."""
        self._thread.join()
        return self.peak - self.baseline


# The page quits 300 ms after the Success report is answered; a program that waited for
# the report's body would be held for the statistics exchange's whole 30 s.
QUIT_PROMPTLY = 10
MOST_GROWTH = 100 << 20


class MisbehavingStatisticsHost(InstallerCase):
    """A statistics host whose answer heads come at once and whose bodies never end: every
    state report ends at the head, so the success screen quits promptly and nothing of the
    bodies piles up in the program."""

    def install_reporting_to(self, answer):
        authority = make_test_authority(os.path.join(self.root, "authority"))
        statistics = statistics_host.StatisticsHost(answer, authority)
        self.addCleanup(statistics.close)
        self.serve(Release.of(SMALL_MEDIA_MB))
        program = self.launch(env={"KESTREL_STATISTICS_HOST": statistics.authority,
                                   "KESTREL_CA_FILE": authority[0]})
        resident = PeakResident(program)
        self.page.click("welcome", "install")
        self.assertTrue(self.wait_for_finish(), program.output()[-3000:])
        self.assertTrue(wait_for(lambda: "Success" in program.reported_states()
                                 or program.proc.poll() is not None, 60, 0.01), program.output()[-3000:])
        success_reported = time.monotonic()
        self.assert_program_quits()
        took = time.monotonic() - success_reported
        growth = resident.growth()

        self.assertLess(growth, MOST_GROWTH,
                        f"resident size {resident.baseline} bytes before the installation, "
                        f"at most {resident.peak} bytes after")
        self.assertLess(took, QUIT_PROMPTLY, "the program quit this long after the Success report")
        self.assertEqual(program.reported_states(), ["Startup", "Parsing", "Downloading", "Installing", "Success"])
        self.assertEqual(set(statistics.report_types()), {"startup", "parse", "download", "install", "success"})

    def test_answer_that_streams_without_end(self):
        self.install_reporting_to(statistics_host.ENDLESS)

    def test_answer_that_stalls_after_two_of_its_bytes(self):
        self.install_reporting_to(statistics_host.STALLED)


class FeedThatFailsOnceReportingIsReady:
    """A feed host that answers 404, but only once `ready()` holds (for at most a minute):
    the install command uploads an error report only when the report address arrived
    before the failure, so the failure waits for it."""

    def __init__(self, ready):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                try:
                    wait_for(ready, 60, 0.05)
                except OSError:
                    pass  # the test has ended and taken the program's output with it
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}/latest.yml"
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


class PlantedFiles(InstallerCase):
    """What the user's folders may hold at the paths the program writes and reads back:
    a link planted in the download cache, a pipe or a link in an offline release's folder,
    a link put at the log's path once it runs."""

    def test_link_in_the_download_cache_is_replaced_not_written_through(self):
        release = Release.of(SMALL_MEDIA_MB)
        self.serve(release)
        outside = os.path.join(self.root, "outside.conf")
        with open(outside, "wb") as f:
            f.write(b"a file the installer must never write\n")
        os.makedirs(self.sandbox.download_folder)
        os.symlink(outside, os.path.join(self.sandbox.download_folder, "core.7z"))
        program = self.launch()
        self.page.click("welcome", "install")
        self.assertTrue(self.wait_for_finish(), program.output()[-3000:])
        self.assert_program_quits()
        self.assert_components_installed(release)
        with open(outside, "rb") as f:
            self.assertEqual(f.read(), b"a file the installer must never write\n")

    def test_offline_archive_that_is_a_pipe_fails_and_a_link_to_it_installs(self):
        # The release copied into a folder and read from there, its addresses made absolute
        # as an offline feed needs them: a pipe at an archive must not keep the page on
        # "Downloading".
        release = Release.of(SMALL_MEDIA_MB)
        folder = os.path.join(self.root, "offline")
        shutil.copytree(release.root, folder)
        feed = os.path.join(folder, "latest.yml")
        with open(feed, encoding="utf-8") as f:
            text = f.read()
        with open(feed, "w", encoding="utf-8") as f:
            f.write(re.sub(r"^(\s*(?:- )?url: )", r"\1https://dl.example.test/release/", text, flags=re.M))
        core = os.path.join(folder, "core.7z")
        kept = os.path.join(self.root, "kept-core.7z")
        os.replace(core, kept)
        os.mkfifo(core)
        program = self.launch(feed_url=feed)
        self.page.click("welcome", "install")
        self.wait_for_error_screen()
        messages = program.log_messages()
        self.assertIn(f"copy {core} error: the component file is not a regular file", messages)
        self.assertIn("failed to install app: Download failed", messages)
        self.assertFalse(os.path.lexists(os.path.join(self.sandbox.download_folder, "core")))

        # The user keeps the archive elsewhere and links it in: the retry installs.
        os.remove(core)
        os.symlink(kept, core)
        self.page.click("error", "retry")
        self.assertTrue(self.wait_for_finish_after_retry(), program.output()[-3000:])
        self.assert_program_quits()
        self.assert_components_installed(release)

    def test_log_that_became_a_link_to_dev_zero_is_not_uploaded(self):
        authority = make_test_authority(os.path.join(self.root, "authority"))
        reports = BugReportHost(authority)
        self.addCleanup(reports.close)
        feed = FeedThatFailsOnceReportingIsReady(
            lambda: self.program and "success get bug report config" in self.program.output())
        self.addCleanup(feed.close)
        program = self.launch(env={"KESTREL_BUGREPORT_HOST": reports.authority,
                                   "KESTREL_CA_FILE": authority[0]}, feed_url=feed.url)
        # Start-up replaces whatever stands at the log's path, so the link comes once the
        # program runs; the program goes on writing into the file it opened.
        log_path = self.sandbox.log_file
        os.remove(log_path)
        os.symlink("/dev/zero", log_path)
        resident = PeakResident(program)
        self.page.click("welcome", "install")

        def grown():
            return program.memory_bytes("VmRSS") - resident.baseline > MOST_GROWTH

        ended = wait_for(lambda: program.proc.poll() is not None or grown()
                         or "Error" in program.reported_states(), INSTALL_TIMEOUT, 0.05)
        self.assertTrue(ended, program.output()[-3000:])
        self.assertIn("Error", program.reported_states(),
                      f"no error screen; resident size {program.memory_bytes('VmRSS')} bytes against "
                      f"{resident.baseline} before the installation:\n{program.output()[-3000:]}")
        self.page.wait_for_primary_button("error", "retry")
        program.stop()
        growth = resident.growth()

        self.assertLess(growth, MOST_GROWTH,
                        f"resident size {resident.baseline} bytes before the installation, "
                        f"at most {resident.peak} bytes after")
        self.assertIn(f"report error to {reports.upload_address}", program.log_messages())
        self.assertEqual(program.log_messages("kestrel_setup::report")[-2:],
                         [f"log path is {log_path}", f"log file not uploaded: not a regular file: {log_path}"])
        self.assertEqual(reports.upload_lengths(), [])
        self.assertTrue(reports.config_requests())


def ranges_asked(requests, path):
    """The (first, last) byte ranges asked for `path`; last is None for an open end."""
    found = []
    for method, asked, header in requests:
        if method != "GET" or asked != path or not header.startswith("bytes="):
            continue
        first, _, last = header[len("bytes="):].partition("-")
        found.append((int(first), int(last) if last else None))
    return found


class UnreliableServer(InstallerCase):
    def install_despite(self, release, *faults):
        server = self.serve(release, *faults)
        program = self.launch()
        self.page.click("welcome", "install")
        self.assertTrue(self.wait_for_finish(), program.output()[-3000:])
        self.assert_program_quits()
        self.assert_components_installed(release)
        return server

    def test_dropped_connections_of_ranged_parts_are_resumed(self):
        # The size request and every part of the media archive are cut half-way.
        server = self.install_despite(Release.of(LARGE_MEDIA_MB), "--drop-path", "/media.7z", "--drop-first", "4")
        asked = ranges_asked(server.requests(), "/media.7z")
        resumed = [(first, last) for first, last in asked
                   if any(a < first and (b is None or first <= b) for a, b in asked)]
        self.assertTrue(resumed, asked)

    def test_server_that_drops_connections_and_ignores_ranges(self):
        # A cut answer cannot be resumed from a server that ignores ranges: the component's
        # next attempt fetches the whole file again.
        server = self.install_despite(Release.of(SMALL_MEDIA_MB), "--ignore-range", "--drop-first", "2")
        gets = [p for method, p, _ in server.requests() if method == "GET" and p != "/latest.yml"]
        self.assertGreater(len(gets), len(set(gets)), server.requests())


def main():
    global BUILD, DISPLAY, WORK, ARTIFACTS
    isolation.reexec_in_private_namespaces(network=True)
    BUILD = os.path.abspath(sys.argv.pop(1))
    if isolation.inside_private_namespaces():
        isolation.hide_login_sessions()
        if isolation.inside_private_network():
            isolation.bring_loopback_up()
    elif isolation.real_session_user_visible():
        print("cannot hide this machine's login sessions (no private mount namespace): the installer "
              "would write into a real user's folders, so the installation tests do not run")
        print("0 passed, 0 failed")
        return 1
    ARTIFACTS = os.path.join(BUILD, "e2e-artifacts")
    shutil.rmtree(ARTIFACTS, ignore_errors=True)
    os.makedirs(ARTIFACTS)
    WORK = tempfile.mkdtemp(prefix="ks-install-e2e-", dir=BUILD)
    DISPLAY = Display.xvfb(log_path=os.path.join(ARTIFACTS, "xvfb.log"),
                           abstract_socket_only=isolation.inside_private_network())
    try:
        result = unittest.main(exit=False, verbosity=2).result
    finally:
        DISPLAY.close()
        shutil.rmtree(WORK, ignore_errors=True)
    failed = len(result.failures) + len(result.errors)
    skipped = len(result.skipped)
    print(f"{result.testsRun - failed - skipped} passed, {failed} failed, {skipped} skipped")
    print(f"screenshots and program outputs: {ARTIFACTS}")
    return 1 if failed or result.testsRun == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
