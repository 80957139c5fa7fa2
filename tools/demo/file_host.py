"""A download host on loopback for the system tests: serves a folder with byte ranges, over
HTTP or over HTTPS with a test authority, can refuse requests whose query it does not
accept (as hosts with signed addresses do) or that do not carry its login, can send
slowly, can send paths on elsewhere, can play a plain server that ignores Range or nodes
behind a load balancer that state other validators on every answer, and records every
request it saw."""
import base64
import email.utils
import http.server
import itertools
import os
import re
import ssl
import subprocess
import threading
import time
import urllib.parse

from loopback_http import authority, send_answer, start_server, stop_server

_RANGE = re.compile(r"^bytes=(\d+)-(\d*)$")
_PIECE = 64 * 1024


def make_test_authority(folder):
    """A self-signed certificate for 127.0.0.1 that is also the authority a client is told to
    trust; returns (certificate path, key path)."""
    os.makedirs(folder, exist_ok=True)
    certificate, key = os.path.join(folder, "host.crt"), os.path.join(folder, "host.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", certificate],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return certificate, key


# The date the fresh validators count their seconds from.
_FIRST_MODIFIED = 1_750_000_000


class FileHost:
    """Serves the files under `root`. `accepts(path, query)` decides whether a request is
    answered (else 403); `login` is a (user, password) pair that every request must carry
    as its Basic Authorization (else 401); `tls` is a (certificate, key) pair for HTTPS;
    `pause` is a wait in seconds after each piece of a body, so that a download lasts;
    `moved` maps a path to the address a 302 sends it on to, with the small page real hosts
    add. `ignore_range` answers every request with the whole file; `fresh_validators` gives
    every answer an ETag and a Last-Modified of its own over the same bytes, and honours
    If-Range as servers do, so a resume under an earlier tag gets the whole file."""

    def __init__(self, root, accepts=None, tls=None, login=None, pause=0.0, moved=None,
                 ignore_range=False, fresh_validators=False):
        self.root = root
        seen = self.seen = []  # (method, raw target, Range header)
        given = self.given = []  # (raw target, Authorization header or None), in the same order
        lock = threading.Lock()
        answers = itertools.count(1)
        expected = "Basic " + base64.b64encode(":".join(login).encode()).decode() if login else None

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with lock:
                    seen.append(("GET", self.path, self.headers.get("Range", "")))
                    answer = next(answers)
                    given.append((self.path, self.headers.get("Authorization")))
                if expected and self.headers.get("Authorization") != expected:
                    return send_answer(self, 401, b"log in")
                target = urllib.parse.urlsplit(self.path)
                path = urllib.parse.unquote(target.path)
                file = os.path.normpath(os.path.join(root, path.lstrip("/")))
                if accepts and not accepts(path, target.query):
                    return send_answer(self, 403, b"refused")
                if moved and path in moved:
                    return send_answer(self, 302, f'<a href="{moved[path]}">moved</a>'.encode(),
                                       [("Location", moved[path]), ("Content-Type", "text/html")])
                if not file.startswith(os.path.join(root, "")) or not os.path.isfile(file):
                    return send_answer(self, 404, b"not here")
                size = os.path.getsize(file)
                validators = self._validators(answer) if fresh_validators else {}
                asked = None if ignore_range else _RANGE.match(self.headers.get("Range", ""))
                if_range = self.headers.get("If-Range")
                if asked and if_range is not None and if_range != validators.get("ETag"):
                    asked = None
                first, last = 0, size - 1
                if asked:
                    first = int(asked.group(1))
                    last = min(int(asked.group(2)), size - 1) if asked.group(2) else size - 1
                    if first > last:
                        self.send_response(416)
                        self.send_header("Content-Range", f"bytes */{size}")
                        self.send_header("Content-Length", "0")
                        return self.end_headers()
                self.send_response(206 if asked else 200)
                for name, value in validators.items():
                    self.send_header(name, value)
                if asked:
                    self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
                self.send_header("Content-Length", str(last - first + 1))
                self.end_headers()
                try:
                    with open(file, "rb") as f:
                        f.seek(first)
                        left = last - first + 1
                        while left > 0:
                            piece = f.read(min(_PIECE, left))
                            self.wfile.write(piece)
                            left -= len(piece)
                            time.sleep(pause)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass  # the size request reads only the head

            @staticmethod
            def _validators(answer):
                modified = email.utils.formatdate(_FIRST_MODIFIED + answer, usegmt=True)
                return {"ETag": f'"{answer}"', "Last-Modified": modified}

            def log_message(self, *args):
                pass

        self._server = start_server(Handler, tls)
        self.authority = authority(self._server)
        self.origin = f"{'https' if tls else 'http'}://{self.authority}"

    def requests(self, path_prefix="/"):
        """The (method, target, Range) of every request whose target starts with the prefix."""
        return [r for r in list(self.seen) if r[1].startswith(path_prefix)]

    def authorizations(self, path_prefix="/"):
        """The (target, Authorization header or None) of every request whose target starts
        with the prefix."""
        return [r for r in list(self.given) if r[0].startswith(path_prefix)]

    def close(self):
        stop_server(self._server)
