"""One run of the real installer program in a sandbox of its own, and a driver that clicks
the page's controls in its window like a person would."""
import json
import os
import re
import signal
import subprocess
import time

from display import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PRODUCT = "Corvane Lumora Vadadorer"
APP_ID = "com.corvane.LumoraVadadorer"
INSTALLER_ID = APP_ID + ".installer"
# The faces of the product theme's primary buttons (Install on the setup screen, Retry):
# at rest, under the pointer (which stays where the last click left it) and pressed.
PRIMARY_BUTTON_FACES = ((0x07, 0x81, 0xFC), (0x30, 0x9F, 0xFF), (0x00, 0x64, 0xD6))
UNREACHABLE = "127.0.0.1:1"  # loopback port on which nothing listens: refused at once


class Sandbox:
    """Every folder the installer and its child may write to, under one root."""

    FOLDERS = {
        "HOME": "home",
        "XDG_CONFIG_HOME": "home/.config",
        "XDG_DATA_HOME": "home/.local/share",
        "XDG_CACHE_HOME": "home/.cache",
        "XDG_RUNTIME_DIR": "runtime",
        "XDG_DESKTOP_DIR": "home/Desktop",
        "APPDATA": "roaming",
        "LOCALAPPDATA": "local",
        "PROGRAMFILES": "programs",
        "ProgramData": "programdata",
    }

    def __init__(self, root):
        self.root = os.path.abspath(root)
        for relative in self.FOLDERS.values():
            os.makedirs(self.path(relative), exist_ok=True)
        os.chmod(self.path("runtime"), 0o700)
        # The folder picker opens on its working folder instead of the recent files, whose
        # view would read a typed path as a search.
        settings = self.path("home/.config/glib-2.0/settings")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def env(self, display, extra=None):
        env = {name: self.path(relative) for name, relative in self.FOLDERS.items()}
        env.update({
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": display.name,
            "LANG": "C.UTF-8",
            "LANGUAGE": "en",
            # The webview's and the folder picker's own needs: X11, no portal, no session bus.
            "GDK_BACKEND": "x11",
            "GTK_USE_PORTAL": "0",
            "GSETTINGS_BACKEND": "keyfile",
            "NO_AT_BRIDGE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            # Keep every report of the program on this machine.
            "KESTREL_ALTERNATE_HOST": UNREACHABLE,
            "KESTREL_BUGREPORT_HOST": UNREACHABLE,
            "KESTREL_STATISTICS_HOST": UNREACHABLE,
        })
        if not display.private and os.environ.get("XAUTHORITY"):
            env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        env.update(extra or {})
        return env

    @property
    def data_folder(self):
        """The product's per-user data folder: the installer's own roaming folder here."""
        return self.path("roaming", PRODUCT)

    @property
    def component_folder(self):
        return os.path.join(self.data_folder, APP_ID)

    @property
    def download_folder(self):
        return os.path.join(self.data_folder, "installer-cache")

    @property
    def log_file(self):
        return self.path("roaming", INSTALLER_ID, "logs", PRODUCT + " Installer.log")

    @property
    def default_install_folder(self):
        """Where the demo's installer puts the product when it is given no folder."""
        return self.path("programs", "Corvane", PRODUCT)


class InstallerProgram:
    """The real program, started with a feed address in a sandbox."""

    def __init__(self, binary, sandbox, display, feed_url, env=None, debug=True):
        self.sandbox = sandbox
        self.display = display
        self.out_path = sandbox.path(f"installer-{time.monotonic_ns()}.out")
        args = [binary, "--feed-url", feed_url] + (["--debug"] if debug else [])
        with open(self.out_path, "wb") as out:
            self.proc = subprocess.Popen(args, env=sandbox.env(display, env), cwd=sandbox.root,
                                         stdout=out, stderr=subprocess.STDOUT, start_new_session=True)

    def output(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def log_messages(self, target="kestrel_setup"):
        """The messages of the program's log lines of one target, in order."""
        pattern = re.compile(r"^\[[^\]]*\]\[[^\]]*\]\[" + re.escape(target) + r"\]\[[A-Z]+\] (.*)$")
        return [m.group(1) for m in map(pattern.match, self.output().splitlines()) if m]

    def wait_for_log(self, text, timeout=60.0):
        return wait_for(lambda: text in self.output() or self.proc.poll() is not None, timeout) \
            and text in self.output()

    def reported_states(self):
        """The states that the page reported through post_state_to_tracer, in order."""
        states = []
        for message in self.log_messages():
            m = re.match(r"^postStateToTracker (\w*),  ", message)
            if m:
                states.append(m.group(1))
        return states

    def memory_bytes(self, field):
        """A size from the kernel's status of the program ("VmRSS", "VmHWM"), in bytes."""
        with open(f"/proc/{self.proc.pid}/status", encoding="ascii") as f:
            for line in f:
                name, _, value = line.partition(":")
                if name == field:
                    return int(value.split()[0]) * 1024
        raise KeyError(f"no {field} in the status of {self.proc.pid}")

    def reset_peak_memory(self):
        """Starts the program's peak resident size (VmHWM) again from its size now."""
        with open(f"/proc/{self.proc.pid}/clear_refs", "w", encoding="ascii") as f:
            f.write("5")

    def wait(self, timeout=60):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


_MEASURED = {}


def measure_controls(width, height):
    """The centres of the page's controls in a window of this size, per screen."""
    key = (width, height)
    if key not in _MEASURED:
        out = subprocess.run(["node", os.path.join(HERE, "measure_controls.mjs"), str(width), str(height)],
                             capture_output=True, text=True, timeout=120, cwd=SOURCE)
        if out.returncode != 0:
            raise RuntimeError("measuring the page's controls failed: " + out.stderr)
        _MEASURED[key] = json.loads(out.stdout.strip().splitlines()[-1])
    return _MEASURED[key]


class PageDriver:
    """Clicks the installer's controls at their measured places in its main window."""

    def __init__(self, program, screenshots=None):
        self.program = program
        self.screenshots = screenshots
        self.display = program.display
        self.window = None
        self.geometry = None

    def main_window(self, timeout=60.0):
        def find():
            for window, geometry in self.display.viewable_windows(self.program.proc.pid):
                if PRODUCT in self.display.title(window) and geometry["width"] > 100:
                    return window, geometry
            return None

        found = wait_for(find, timeout)
        if not found:
            raise AssertionError("the installer's window did not show:\n" + self.program.output()[-3000:])
        self.window, self.geometry = found
        return found

    def wait_until_ready(self, timeout=60.0):
        """The welcome screen enables Install once init has answered and the page logged it."""
        if not self.program.wait_for_log("frontend init, ", timeout):
            raise AssertionError("the page did not finish its start:\n" + self.program.output()[-3000:])
        self.main_window(timeout)
        # The page sizes its window itself at start-up; measure once the size has settled.
        last = None
        for _ in range(40):
            _, geometry = self.main_window(timeout)
            if geometry == last:
                break
            last = geometry
            time.sleep(0.1)
        time.sleep(0.3)

    def click(self, screen, control):
        _, geometry = self.main_window()
        x, y = measure_controls(geometry["width"], geometry["height"])[screen][control]
        self.display.click(geometry["x"] + x, geometry["y"] + y)

    def look(self, screen, control, dx=0, width=60, height=12):
        """The pixels of a box centred `dx` px right of a control's centre, as drawn now."""
        _, geometry = self.main_window()
        x, y = measure_controls(geometry["width"], geometry["height"])[screen][control]
        left, top = geometry["x"] + x + dx - width // 2, geometry["y"] + y - height // 2
        return self.display.grab().region(left, top, width, height)

    def wait_for_primary_button(self, screen, control, timeout=30.0):
        """Waits until the screen is drawn: its primary button's face shows beside its caption."""
        faces = {bytes(face) * 4 for face in PRIMARY_BUTTON_FACES}
        if not wait_for(lambda: self.look(screen, control, dx=-40, width=2, height=2) in faces, timeout, 0.1):
            raise AssertionError(f"the {screen} screen's {control} did not show")

    def wait_for_redraw(self, before, look, timeout=30.0):
        """Waits until `look()` differs from `before` and then holds still between two looks
        (the change's movement has ended)."""
        if not wait_for(lambda: look() != before, timeout, 0.1):
            raise AssertionError("the window did not change")
        self.wait_for_rest(look, timeout)

    def wait_for_rest(self, look, timeout=30.0):
        """Waits until `look()` holds still between two looks (a movement has ended)."""
        last = [look()]

        def still():
            now = look()
            same = now == last[0]
            last[0] = now
            return same

        if not wait_for(still, timeout, 0.1):
            raise AssertionError("the window did not come to rest")

    def exit_dialog_buttons(self):
        """The pixels of a strip across both buttons of the exit dialog, as drawn now."""
        _, geometry = self.main_window()
        buttons = measure_controls(geometry["width"], geometry["height"])["exit"]
        span = buttons["continue"][0] - buttons["quit"][0]
        return self.look("exit", "quit", dx=span // 2, width=span + 100, height=30)

    def wait_for_exit_dialog(self, timeout=30.0):
        """Waits until the exit dialog stands still: it slides in, and a click on a button
        that is still moving lands beside it."""
        self.wait_for_primary_button("exit", "continue", timeout)
        self.wait_for_rest(self.exit_dialog_buttons, timeout)

    def wait_for_exit_dialog_closed(self, timeout=30.0):
        """Waits until the exit dialog's Continue button is no longer drawn."""
        faces = {bytes(face) * 4 for face in PRIMARY_BUTTON_FACES}
        if not wait_for(lambda: self.look("exit", "continue", dx=-40, width=2, height=2) not in faces, timeout, 0.1):
            raise AssertionError("the exit dialog did not close")

    def pick_folder(self, folder, timeout=30.0):
        """Opens the folder picker from the setup screen and chooses `folder` in it."""
        before = {w for w, _ in self.display.viewable_windows(self.program.proc.pid)}
        self.click("setup", "folderButton")

        def dialog():
            for window, geometry in self.display.viewable_windows(self.program.proc.pid):
                if window not in before and window != self.window:
                    return window, geometry
            return None

        found = wait_for(dialog, timeout)
        if not found:
            raise AssertionError("the folder picker did not open")
        window, _ = found
        time.sleep(0.5)
        self.display.run("xdotool", "windowactivate", "--sync", window)
        self.display.run("xdotool", "windowfocus", "--sync", window)
        # The location field takes the folder, and its Enter chooses it.
        self.display.key("ctrl+l")
        time.sleep(0.3)
        self.display.key("ctrl+a")
        self.display.type_text(folder.rstrip("/") + "/")
        time.sleep(0.3)
        if self.screenshots:
            self.display.screenshot(os.path.join(self.screenshots, "folder-picker.png"))
        self.display.key("Return")
        if not wait_for(lambda: window not in self.display.windows_of(self.program.proc.pid)
                        or not self.display.geometry(window), timeout):
            raise AssertionError("the folder picker did not close")
