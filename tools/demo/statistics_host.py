"""A statistics host on loopback for the system tests: takes the installer's state reports
over HTTPS with a test authority and answers each one with a good head and a body that
never ends, either streamed without end or announced at 1000 bytes of which two come.
It records the type of every report it was sent."""
import http.server
import json
import ssl
import threading

from loopback_http import authority, start_server, stop_server

ENDLESS = "endless"
STALLED = "stalled"

_PIECE = b"z" * (1 << 20)
_MOST_STREAMED = 8 << 30  # the host stops by itself should a client read on regardless
_LONGEST_STALL = 120  # seconds; close() ends every stall at once
_MOST_REPORT = 1 << 16


class StatisticsHost:
    """Answers POST /statistic/installer/report as `answer` (ENDLESS or STALLED) says;
    `tls` is a (certificate, key) pair."""

    def __init__(self, answer, tls):
        reports = self.reports = []  # the "type" of each report, in arrival order
        closing = self._closing = threading.Event()

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                length = min(int(self.headers.get("Content-Length") or 0), _MOST_REPORT)
                try:
                    reports.append(json.loads(self.rfile.read(length)).get("type"))
                except ValueError:
                    reports.append(None)
                self.close_connection = True
                try:
                    (self._stream_without_end if answer == ENDLESS else self._stall)()
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                    pass  # the client left, as it should once it has the head

            def _stream_without_end(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                chunk = b"%x\r\n%s\r\n" % (len(_PIECE), _PIECE)
                streamed = 0
                while streamed < _MOST_STREAMED and not closing.is_set():
                    self.wfile.write(chunk)
                    streamed += len(_PIECE)

            def _stall(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"{}")
                self.wfile.flush()
                closing.wait(_LONGEST_STALL)

            def log_message(self, *args):
                pass

        self._server = start_server(Handler, tls)
        self.authority = authority(self._server)

    def report_types(self):
        return list(self.reports)

    def close(self):
        self._closing.set()
        stop_server(self._server)
