"""An X display for the installer's window: a private Xvfb or the user's own, optionally with
a window manager, with pointer clicks, key presses, close requests, window look-ups and
screenshots saved as PNG files."""
import os
import re
import struct
import subprocess
import time
import zlib


def wait_for(predicate, timeout=30.0, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Display:
    """An X display by name; `xvfb()` starts a private one that `close()` stops."""

    def __init__(self, name, process=None):
        self.name = name
        self._process = process
        self._window_manager = None

    @classmethod
    def xvfb(cls, width=1280, height=1024, log_path=None, abstract_socket_only=False):
        """abstract_socket_only: no socket file under /tmp/.X11-unix. Inside a private network
        namespace the server is then out of reach of every program outside it; otherwise a
        program of another namespace that asks for the same display number reaches this
        server through the shared socket file and draws on it."""
        # -noreset: the server would otherwise reset whenever its last client leaves, and
        # refuse the connections of the next program that starts during the reset.
        read_end, write_end = os.pipe()
        log = open(log_path, "wb") if log_path else subprocess.DEVNULL
        args = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
                "-noreset"]
        if abstract_socket_only:
            args += ["-nolisten", "unix"]
        process = subprocess.Popen(
            args,
            pass_fds=(write_end,), stdout=log, stderr=log)
        if log_path:
            log.close()
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            process.kill()
            process.wait()
            raise RuntimeError("Xvfb did not start")
        return cls(":" + number, process)

    @property
    def private(self):
        return self._process is not None

    def start_window_manager(self, home, timeout=30.0):
        """Runs openbox on this display until close(), as a user's desktop has a window
        manager: it frames the windows and relays a close request sent to the screen
        (_NET_CLOSE_WINDOW) to the window as WM_DELETE_WINDOW. Returns once it manages the
        screen. `home` takes its settings and cache."""
        env = dict(self._env(), HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"))
        self._window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        managing = wait_for(lambda: self._window_manager.poll() is not None
                            or self.run("wmctrl", "-m").returncode == 0, timeout)
        if not managing or self._window_manager.poll() is not None:
            raise RuntimeError(f"openbox did not take the display {self.name}")

    def close(self):
        if self._window_manager and self._window_manager.poll() is None:
            self._window_manager.terminate()
            self._window_manager.wait(timeout=10)
        if self._process and self._process.poll() is None:
            self._process.terminate()
            self._process.wait(timeout=10)

    def _env(self):
        env = {"DISPLAY": self.name, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        if not self.private and os.environ.get("XAUTHORITY"):
            env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        return env

    def run(self, *command):
        return subprocess.run(list(command), env=self._env(), capture_output=True, text=True)

    def windows_of(self, pid):
        return self.run("xdotool", "search", "--pid", str(pid)).stdout.split()

    def geometry(self, window):
        info = self.run("xwininfo", "-id", window).stdout
        fields = {}
        for key, name in (("Absolute upper-left X", "x"), ("Absolute upper-left Y", "y"),
                          ("Width", "width"), ("Height", "height"), ("Map State", "state")):
            m = re.search(re.escape(key) + r":\s+(\S+)", info)
            fields[name] = m.group(1) if m else None
        if fields["state"] != "IsViewable" or fields["width"] is None:
            return None
        return {k: (v if k == "state" else int(v)) for k, v in fields.items()}

    def viewable_windows(self, pid):
        found = []
        for window in self.windows_of(pid):
            geometry = self.geometry(window)
            if geometry:
                found.append((window, geometry))
        return found

    def title(self, window):
        return self.run("xdotool", "getwindowname", window).stdout.strip()

    def click(self, x, y):
        # The move comes first and alone, so that the page sees the pointer enter the
        # control before the button goes down, as it would with a hand on the mouse.
        self.run("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.15)
        self.run("xdotool", "click", "1")

    def close_through_window_manager(self, window):
        """Asks the window manager to close a window, as its close button or Alt+F4 does
        (_NET_CLOSE_WINDOW to the screen; the manager sends WM_DELETE_WINDOW on)."""
        self._run_checked("wmctrl", "-i", "-c", window)

    def destroy_window(self, window):
        """Destroys a window from this other client (XDestroyWindow), as any program on the
        display may."""
        self._run_checked("xdotool", "windowclose", window)

    def _run_checked(self, *command):
        done = self.run(*command)
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed: {done.stderr.strip()}")

    def key(self, *keys):
        self.run("xdotool", "key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.run("xdotool", "type", "--delay", "20", text)

    def grab(self):
        """The whole screen as it is drawn now, or None without xwd."""
        grabbed = subprocess.run(["xwd", "-root", "-silent"], env=self._env(), capture_output=True)
        if grabbed.returncode != 0 or not grabbed.stdout:
            return None
        return Picture.from_xwd(grabbed.stdout)

    def screenshot(self, path):
        """Saves the whole screen as a PNG file; returns the path, or None without xwd."""
        picture = self.grab()
        if picture is None:
            return None
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "wb") as f:
            f.write(picture.png())
        return path


class Picture:
    """RGB pixels of a screen grab, row by row (3 bytes a pixel)."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    @classmethod
    def from_xwd(cls, data):
        width, height, rows = _xwd_rows(data)
        return cls(width, height, rows)

    def pixel(self, x, y):
        """The colour at (x, y) as (red, green, blue); None outside the picture."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        return tuple(self.rows[y][3 * x:3 * x + 3])

    def region(self, x, y, width, height):
        """The pixels of a box, clipped to the picture, as one comparable value."""
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + width, self.width), min(y + height, self.height)
        return b"".join(self.rows[row][3 * x0:3 * x1] for row in range(y0, y1))

    def png(self):
        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        ihdr = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        scanlines = b"".join(b"\x00" + row for row in self.rows)  # filter type: none
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(scanlines, 6))
                + chunk(b"IEND", b""))


def xwd_to_png(data):
    """Converts a TrueColor ZPixmap XWD dump (what xwd writes for a 24-bit screen) to PNG."""
    return Picture.from_xwd(data).png()


def _xwd_rows(data):
    """Width, height and RGB rows of a TrueColor ZPixmap XWD dump."""
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    red_mask, green_mask, blue_mask, ncolors = header[14], header[15], header[16], header[19]
    if bits_per_pixel not in (24, 32):
        raise ValueError(f"unsupported XWD pixel size {bits_per_pixel}")
    pixels = data[header_size + ncolors * 12:]
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def shift_of(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift_of(m) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        out = bytearray()
        for offset in range(0, len(line), step):
            value = int.from_bytes(line[offset:offset + step], order)
            out += bytes(((value >> shifts[0]) & 0xFF, (value >> shifts[1]) & 0xFF, (value >> shifts[2]) & 0xFF))
        rows.append(bytes(out))
    return width, height, rows
