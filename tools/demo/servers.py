"""The loopback servers of a demo or test run: the project's feed server over a demo
release, and a recorder of the tracking pages that the installer's hidden window loads."""
import base64
import http.server
import os
import subprocess
import tempfile
import time
import urllib.parse

from loopback_http import authority, send_answer, start_server, stop_server

HERE = os.path.dirname(os.path.abspath(__file__))


def make_release(out_dir, media_mb):
    """Generates the demo release (archives by 7z and zip, installer, latest.yml)."""
    subprocess.run([os.path.join(HERE, "make-demo.sh"), out_dir, str(media_mb)], check=True,
                   stdout=subprocess.DEVNULL)
    return out_dir


def read_feed(release):
    """The component entries of the release's latest.yml, as {url: {key: value}}."""
    entries, current = {}, None
    with open(os.path.join(release, "latest.yml"), encoding="utf-8") as f:
        for line in f:
            stripped = line.strip()
            if stripped.startswith("- "):
                current = {}
                stripped = stripped[2:]
            if current is None or ":" not in stripped:
                continue
            key, value = (part.strip() for part in stripped.split(":", 1))
            current[key] = value
            if key == "url":
                entries[value] = current
    return entries


class FeedServer:
    """kestrel_feed_server over a folder, on a loopback port that survives restarts, so a
    test can change the server's faults between two attempts of the same installer."""

    def __init__(self, binary, root, log_dir):
        self.binary = binary
        self.root = root
        self.log_dir = log_dir
        self.port = 0
        self._process = None
        self._logs = []

    def start(self, *faults):
        port_file = tempfile.NamedTemporaryFile(prefix="ks-port-", dir=self.log_dir, delete=False).name
        os.unlink(port_file)
        log = os.path.join(self.log_dir, f"feed-server-{len(self._logs)}.log")
        self._logs.append(log)
        args = [self.binary, "--root", self.root, "--port-file", port_file, *faults]
        if self.port:
            args += ["--port", str(self.port)]
        with open(log, "wb") as out:
            self._process = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self._process.poll() is not None:
                raise RuntimeError(f"the feed server ended with {self._process.returncode}: {self._read(log)}")
            written = self._read(port_file).strip() if os.path.exists(port_file) else ""
            if written:
                self.port = int(written)
                os.unlink(port_file)
                return self
            time.sleep(0.05)
        raise RuntimeError("the feed server did not start")

    def restart(self, *faults):
        self.stop()
        return self.start(*faults)

    def stop(self):
        if self._process and self._process.poll() is None:
            self._process.terminate()
            self._process.wait(timeout=10)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    @staticmethod
    def _read(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def requests(self):
        """Every request of every start so far, as (method, path, range header)."""
        seen = []
        for log in self._logs:
            for line in self._read(log).splitlines():
                if " range=" not in line or line.startswith("listening"):
                    continue
                head, ranges = line.split(" range=", 1)
                method, _, path = head.partition(" ")
                seen.append((method, path, ranges))
        return seen


class RecordingPageServer:
    """A loopback HTTP server that records the path of every GET and answers it with the
    HTML page that `page_for(path)` gives (bytes)."""

    def __init__(self, page_for):
        visits = self.visits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                visits.append(self.path)
                send_answer(self, 200, page_for(self.path), [("Content-Type", "text/html")])

            def log_message(self, *args):
                pass

        self._server = start_server(Handler)
        self.origin = f"http://{authority(self._server)}"

    def close(self):
        stop_server(self._server)


class LoopbackProxy:
    """A forward HTTP proxy on loopback that forwards nothing: it records the request line
    and the Proxy-Authorization header of every request it is sent, answers a GET or POST
    itself with a small page, and refuses a tunnel. Given a login (user, password), it
    answers 407 to every request that does not carry exactly that login."""

    MAX_BODY = 1 << 20
    REALM = 'Basic realm="loopback"'
    PAGE = b"<!doctype html><title>proxied</title>"

    def __init__(self, login=None):
        requests = self.requests = []  # (request line, Proxy-Authorization or None)
        expected = None
        if login:
            expected = "Basic " + base64.b64encode(f"{login[0]}:{login[1]}".encode()).decode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                given = self.headers.get("Proxy-Authorization")
                requests.append((self.requestline, given))
                length = min(int(self.headers.get("Content-Length") or 0), LoopbackProxy.MAX_BODY)
                self.rfile.read(length)
                if expected and given != expected:
                    return send_answer(self, 407, b"", [("Proxy-Authenticate", LoopbackProxy.REALM)])
                send_answer(self, 200, LoopbackProxy.PAGE, [("Content-Type", "text/html")])

            do_POST = do_GET

            def do_CONNECT(self):
                requests.append((self.requestline, self.headers.get("Proxy-Authorization")))
                self.send_error(502)

            def log_message(self, *args):
                pass

        self.expected_login = expected
        self._server = start_server(Handler)
        self.authority = authority(self._server)

    def request_lines(self):
        return [line for line, _ in list(self.requests)]

    def logged_in_lines(self):
        """The request lines that carried the expected login."""
        return [line for line, given in list(self.requests) if given == self.expected_login]

    def close(self):
        stop_server(self._server)


class TraceRecorder(RecordingPageServer):
    """Answers the tracking window's page loads with a small page and records them."""

    def __init__(self, path="/trace"):
        super().__init__(lambda _: b"<!doctype html><title>trace</title>")
        self.url = self.origin + path

    def paths(self):
        """The decoded paths of the visits, without their queries."""
        return [urllib.parse.unquote(urllib.parse.urlsplit(path).path) for path in list(self.visits)]

    def states(self):
        """The states of the visits, in the order in which they arrived."""
        found = []
        for path in list(self.visits):
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
            found.extend(query.get("state", []))
        return found
