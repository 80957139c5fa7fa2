"""A private X display for the benchmarks that start windows."""
import os
import secrets
import subprocess
import sys
import time


class Xvfb:
    """A display of our own: a free number that no other server holds, and a cookie that only
    our programs know, so that nobody else's windows land on it and ours land nowhere else.

    Xvfb takes the display's lock file itself and refuses a number whose lock another live
    server holds, so a number taken between our look and its start only costs a retry."""

    FIRST, LAST = 200, 999

    def __init__(self, work, width, height):
        self.auth = os.path.join(work, "xauthority")
        cookie = secrets.token_hex(16)
        for number in self.candidates():
            self.name = f":{number}"
            open(self.auth, "wb").close()
            subprocess.run(["xauth", "-q", "-f", self.auth, "add", self.name, ".", cookie], check=True)
            self.proc = subprocess.Popen(
                ["Xvfb", self.name, "-auth", self.auth, "-screen", "0", f"{width}x{height}x24",
                 "-nolisten", "tcp", "-br", "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self.wait_until_listening(number):
                return
        sys.exit("no free display number for Xvfb")

    @classmethod
    def candidates(cls):
        start = cls.FIRST + secrets.randbelow(cls.LAST - cls.FIRST)
        for offset in range(cls.LAST - cls.FIRST):
            number = cls.FIRST + (start - cls.FIRST + offset) % (cls.LAST - cls.FIRST)
            if not (os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}")):
                yield number

    def wait_until_listening(self, number, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False  # another server took the number first
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                done = subprocess.run(["xdpyinfo"], env=self.env(), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
                if done.returncode == 0:
                    return True
            time.sleep(0.05)
        self.stop()
        return False

    def env(self):
        return {"DISPLAY": self.name, "XAUTHORITY": self.auth, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
