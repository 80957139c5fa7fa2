"""A bug-report host on loopback for the system tests, over HTTPS with a test authority: its
configuration service names its own upload address, and the upload address takes error
reports. It records every configuration request and the size of every upload before it
answers."""
import http.server
import json
import threading

from loopback_http import authority, send_answer, start_server, stop_server

_MOST_UPLOAD = 64 << 20  # read no further: a larger report is recorded by its stated size


class BugReportHost:
    """Answers GET /bugreport/BugReport.php with {"version": 2, "server_url": <upload address>}
    and POST /upload.php with 200; `tls` is a (certificate, key) pair."""

    def __init__(self, tls):
        lock = threading.Lock()
        configs = self._configs = []  # the raw target of each configuration request
        uploads = self._uploads = []  # the stated length of each upload
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with lock:
                    configs.append(self.path)
                if not self.path.startswith("/bugreport/BugReport.php?"):
                    return send_answer(self, 404, b"not here")
                body = json.dumps({"version": 2, "server_url": host.upload_address}).encode()
                send_answer(self, 200, body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                with lock:
                    uploads.append(length)
                left = min(length, _MOST_UPLOAD)
                while left > 0:
                    piece = self.rfile.read(min(left, 1 << 16))
                    if not piece:
                        break
                    left -= len(piece)
                self.close_connection = True
                send_answer(self, 200, b"ok")

            def log_message(self, *args):
                pass

        self._lock = lock
        self._server = start_server(Handler, tls)
        self.authority = authority(self._server)
        self.upload_address = f"https://{self.authority}/upload.php"

    def config_requests(self):
        with self._lock:
            return list(self._configs)

    def upload_lengths(self):
        with self._lock:
            return list(self._uploads)

    def close(self):
        stop_server(self._server)
