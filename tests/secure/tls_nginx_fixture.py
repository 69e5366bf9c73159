#!/usr/bin/env python3
"""Starts and stops a private nginx serving TLS for the secure-channel tests.

  tls_nginx_fixture.py start STATE   test CA and certificates made fresh, nginx on free
                                     127.0.0.1 ports, one per certificate; STATE records them
  tls_nginx_fixture.py stop STATE    stops that nginx and removes its folder

Ports: good (certificate of the test CA for 127.0.0.1; a plain http request there is
redirected to https://127.0.0.1 on the same port), expired, untrusted (another CA), h2 (the
good certificate, HTTP/2 offered by ALPN besides HTTP/1.1).
Documents: /index.txt, /big.txt (200 KiB of text), /bytes.bin (100 KiB of every byte value), /old (302 to /index.txt), /large.bin
(64 MiB of zeros, a sparse file), /connection (text: nginx's number of the connection, the
requests it carried so far, and "r" for a resumed TLS session, else "."; the connection ends
after its third request there).
access.log in the prefix has a line per request: scheme, target, "Cookie" and "Authorization".
On the h2 port also: /protocol (text: the request's protocol, "HTTP/2.0" or "HTTP/1.1"), PUT
to /upload/NAME stores the body for a GET of it (upload.log: the name and the Expect field of
each PUT), and a POST to /form is answered "posted" with the body logged, as it arrived, in form.log.
/status is nginx's stub_status there (its "accepts" count the connections to every port), and /drop
resets its stream (nginx's 444). h2c serves the h2 port's documents in cleartext HTTP/2 to a client
that knows it speaks it (no TLS, no Upgrade), and sink is a plain HTTP/1.1 port that answers "posted". Two more
HTTP/2 ports serve the same documents, and a POST to /form is answered "posted" there: h2_limited
(SETTINGS_MAX_CONCURRENT_STREAMS 4; a stream beyond is refused) and h2_goaway (a GOAWAY after the
third request of a connection).
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import fixture  # noqa: E402
import nginx_fixture  # noqa: E402
import test_pki  # noqa: E402

INDEX_TEXT = "Hello over TLS.\n"
LARGE_SIZE = 64 << 20

SERVER = """
    server {{
        listen 127.0.0.1:{port} ssl;
        listen [::1]:{port} ssl;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {prefix}/html;
        absolute_redirect off;
        error_page 497 https://127.0.0.1$request_uri;
        location = /old {{ return 302 /index.txt; }}
        location = /connection {{
            keepalive_requests 3;
            default_type text/plain;
            return 200 "$connection $connection_requests $ssl_session_reused";
        }}
    }}
"""

H2_SERVER = """
    server {{
        listen 127.0.0.1:{port} ssl http2;
        listen 127.0.0.1:{h2c} http2;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {prefix}/html;
        location = /old {{ return 302 /index.txt; }}
        location = /status {{ stub_status; }}
        location = /drop {{ return 444; }}
        location = /protocol {{
            default_type text/plain;
            return 200 "$server_protocol";
        }}
        location /upload/ {{
            dav_methods PUT;
            create_full_put_path on;
            client_max_body_size 8m;
            access_log {prefix}/upload.log expects;
        }}
        location = /form {{
            client_body_in_single_buffer on;
            access_log {prefix}/form.log bodies;
            proxy_pass http://127.0.0.1:{sink}/;
        }}
    }}
    server {{
        listen 127.0.0.1:{sink};
        location / {{
            default_type text/plain;
            return 200 "posted\n";
        }}
    }}
"""

# An HTTP/2 server of the same documents with one limit of nginx's; /form answers itself.
H2_LIMITED_SERVER = """
    server {{
        listen 127.0.0.1:{port} ssl http2;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {prefix}/html;
        {limit};
        location = /form {{ default_type text/plain; return 200 "posted\n"; }}
    }}
"""

CONFIG = """\
{user}
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log;
events {{ worker_connections 64; }}
http {{
    types {{ text/plain txt; }}
    default_type application/octet-stream;
    log_format heads '$scheme $request_uri "$http_cookie" "$http_authorization"';
    log_format bodies '$request_body';
    log_format expects '$request_method $uri [$http_expect]';
    access_log {prefix}/access.log heads;
    client_body_temp_path {prefix}/tmp/body;
    proxy_temp_path {prefix}/tmp/proxy;
    fastcgi_temp_path {prefix}/tmp/fastcgi;
    uwsgi_temp_path {prefix}/tmp/uwsgi;
    scgi_temp_path {prefix}/tmp/scgi;
    keepalive_timeout 5;
{servers}
}}
"""


def big_text():
    line = "The quick brown fox jumps over the lazy dog, line {:06d}.\n"
    text, n = "", 0
    while len(text) < 200 * 1024:
        text += line.format(n)
        n += 1
    return text


def write_documents(html):
    """The documents every TLS server of the tests serves, into the folder html (made here)."""
    os.makedirs(html)
    with open(os.path.join(html, "index.txt"), "w") as f:
        f.write(INDEX_TEXT)
    with open(os.path.join(html, "big.txt"), "w") as f:
        f.write(big_text())
    with open(os.path.join(html, "bytes.bin"), "wb") as f:
        f.write(bytes(range(256)) * 400)
    with open(os.path.join(html, "large.bin"), "wb") as f:
        f.truncate(LARGE_SIZE)


def start(state_path):
    prefix = tempfile.mkdtemp(prefix="netcourier-tls-nginx-")
    os.chmod(prefix, 0o755)
    html = os.path.join(prefix, "html")
    write_documents(html)
    os.makedirs(os.path.join(prefix, "tmp"))
    files = test_pki.make_pki(prefix)
    for path in files.values():
        os.chmod(path, 0o644)
    ports = {name: fixture.free_port()
             for name in ("good", "expired", "untrusted", "h2", "h2_limited", "h2_goaway", "h2c", "sink")}
    certs = {"good": "tls", "expired": "tls_expired", "untrusted": "tls_untrusted"}
    servers = "".join(SERVER.format(port=ports[n], cert=files[certs[n]], key=files[certs[n] + "_key"], prefix=prefix)
                      for n in certs)
    servers += H2_SERVER.format(port=ports["h2"], h2c=ports["h2c"], sink=ports["sink"], cert=files["tls"], key=files["tls_key"],
                                prefix=prefix)
    for name, limit in (("h2_limited", "http2_max_concurrent_streams 4"), ("h2_goaway", "keepalive_requests 3")):
        servers += H2_LIMITED_SERVER.format(port=ports[name], limit=limit, cert=files["tls"], key=files["tls_key"],
                                            prefix=prefix)
    user = "user root root;" if os.geteuid() == 0 else ""
    config = os.path.join(prefix, "nginx.conf")
    with open(config, "w") as f:
        f.write(CONFIG.format(user=user, prefix=prefix, servers=servers))
    subprocess.run([nginx_fixture.NGINX, "-p", prefix, "-c", config, "-e", os.path.join(prefix, "error.log")],
                   check=True)
    fixture.write_state(state_path, {"prefix": prefix, "ports": ports, "files": files, "index_text": INDEX_TEXT,
                                     "big_text": os.path.join(html, "big.txt"),
                                     "bytes_bin": os.path.join(html, "bytes.bin"), "large_size": LARGE_SIZE})
    if not all(fixture.wait_for_port(p) for p in ports.values()):
        sys.exit("nginx did not start listening; see " + os.path.join(prefix, "error.log"))


if __name__ == "__main__":
    fixture.main(__doc__, start, nginx_fixture.stop)
