"""What the demo's and the system tests' HTTP hosts on loopback share: starting one on a free
port, over HTTPS when given a certificate, and sending a whole small answer."""
import http.server
import ssl
import threading


def start_server(handler_class, tls=None):
    """A threading HTTP server on a free port of 127.0.0.1 that serves on a thread of its own
    until stop_server; over HTTPS when `tls` is a (certificate, key) pair."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_class)
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def stop_server(server):
    server.shutdown()
    server.server_close()


def authority(server):
    """"127.0.0.1:PORT" of a server that start_server started."""
    return f"127.0.0.1:{server.server_address[1]}"


def send_answer(handler, status, body, headers=()):
    """Sends `status`, the `headers` (name, value) in order, the body's length and the body."""
    handler.send_response(status)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)
