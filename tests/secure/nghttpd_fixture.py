#!/usr/bin/env python3
"""Starts and stops nghttpd, a second real HTTP/2 server beside the TLS nginx.

  nghttpd_fixture.py start STATE   a test CA and certificate made fresh, nghttpd on a free
                                   127.0.0.1 port speaking HTTP/2 only (ALPN "h2"), and a second
                                   one on "cleartext_port" speaking it without TLS to clients that
                                   know it does; STATE records them
  nghttpd_fixture.py stop STATE    stops both and removes their folder

It serves the documents of the TLS nginx (tls_nginx_fixture.write_documents), .txt as text/plain
and .bin as application/octet-stream, as nginx does.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import fixture  # noqa: E402
import test_pki  # noqa: E402
import tls_nginx_fixture  # noqa: E402

NGHTTPD = "/usr/sbin/nghttpd"
MIME_TYPES = "text/plain txt\napplication/octet-stream bin\n"


def start(state_path):
    prefix = tempfile.mkdtemp(prefix="netcourier-nghttpd-")
    html = os.path.join(prefix, "html")
    tls_nginx_fixture.write_documents(html)
    files = test_pki.make_pki(prefix)
    mime_types = os.path.join(prefix, "mime.types")
    with open(mime_types, "w") as f:
        f.write(MIME_TYPES)
    port, cleartext_port = fixture.free_port(), fixture.free_port()
    serve = [NGHTTPD, "-a", "127.0.0.1", "-d", html, "--mime-types-file", mime_types]
    for name, arguments in (("nghttpd", [str(port), files["tls_key"], files["tls"]]),
                            ("nghttpd-cleartext", ["--no-tls", str(cleartext_port)])):
        with open(os.path.join(prefix, name + ".log"), "wb") as log:
            server = subprocess.Popen(serve + arguments, stdout=log, stderr=log, start_new_session=True)
        with open(os.path.join(prefix, name + ".pid"), "w") as f:
            f.write(str(server.pid))
    fixture.write_state(state_path, {"prefix": prefix, "port": port, "cleartext_port": cleartext_port,
                                     "files": files, "index_text": tls_nginx_fixture.INDEX_TEXT})
    if not fixture.wait_for_port(port) or not fixture.wait_for_port(cleartext_port):
        sys.exit("nghttpd did not start listening; see the logs in " + prefix)


def stop(state_path):
    state = fixture.read_state(state_path)
    if state:
        for name in ("nghttpd", "nghttpd-cleartext"):
            fixture.stop_by_pid_file(os.path.join(state["prefix"], name + ".pid"))
        fixture.forget(state_path, state["prefix"])


if __name__ == "__main__":
    fixture.main(__doc__, start, stop)
