#!/usr/bin/env python3
"""Starts and stops a private nginx for the end-to-end tests and the benchmarks.

  nginx_fixture.py start STATE [--big-files]   nginx on a free 127.0.0.1 port, with its own
                                               config, prefix and documents in a new
                                               temporary folder; STATE records where
  nginx_fixture.py stop STATE                  stops that nginx (by the pid it wrote) and
                                               removes its folder

Documents: /index.txt (text), /blob.bin (300 KiB of random bytes), /old (302 to
/index.txt), /form (a POST whose body the form log records), /small.txt, /words.txt
(1 MiB of text); with --big-files also /100M.bin and /1G.bin (sparse files of zeros) and
/100M.txt (text). Every document is also served chunked under /chunked/, and gzip-compressed
to a client that asks under /gzip/. PUT stores a body under /uploads/ (WebDAV). /status is nginx's
stub_status: the connections it accepted, handled and the requests it served.
nginx listens on the same port of [::1] too. The system's own nginx service is never touched.
"""
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import fixture  # noqa: E402

NGINX = "/usr/sbin/nginx"
INDEX_TEXT = "Hello from nginx.\nSecond line.\n"

CONFIG = """\
{user}
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log;
events {{ worker_connections 512; }}
http {{
    types {{ text/plain txt; text/html html; }}
    default_type application/octet-stream;
    log_format body '$request_body';
    access_log {prefix}/access.log;
    client_body_temp_path {prefix}/tmp/body;
    proxy_temp_path {prefix}/tmp/proxy;
    fastcgi_temp_path {prefix}/tmp/fastcgi;
    uwsgi_temp_path {prefix}/tmp/uwsgi;
    scgi_temp_path {prefix}/tmp/scgi;
    sendfile on;
    # As Debian's own nginx.conf has it: a head and a small file leave in one segment.
    tcp_nopush on;
    keepalive_timeout 5;
    server {{
        listen 127.0.0.1:{port};
        listen [::1]:{port};
        root {prefix}/html;
        # Location names a path only, which the test of an unfollowed redirect reads.
        absolute_redirect off;
        location = /old {{ return 302 /index.txt; }}
        # Passing the form on makes nginx read its body, which the form log then records.
        location = /form {{
            access_log {prefix}/form.log body;
            proxy_pass http://127.0.0.1:{port}/sink;
        }}
        location = /sink {{ default_type text/plain; return 200 "received\\n"; }}
        # The connections nginx accepted so far ("accepts"), which tests of kept connections count.
        location = /status {{ stub_status; }}
        # Uploads with PUT are stored under {prefix}/uploads, whatever their size.
        location /uploads/ {{
            root {prefix};
            dav_methods PUT;
            create_full_put_path on;
            client_max_body_size 0;
        }}
        # The same documents with chunked coding: a filter that changes nothing still
        # drops the length, so nginx sends the body in chunks.
        location /chunked/ {{
            alias {prefix}/html/;
            sub_filter_types *;
            sub_filter "netcourier-never-here" "";
        }}
        # The same documents gzip-compressed for a client that asks (chunked, as nginx
        # compresses on the fly).
        location /gzip/ {{
            alias {prefix}/html/;
            gzip on;
            gzip_types *;
            gzip_min_length 1;
        }}
    }}
}}
"""


def write_documents(html, big_files):
    with open(os.path.join(html, "index.txt"), "w") as f:
        f.write(INDEX_TEXT)
    with open(os.path.join(html, "small.txt"), "w") as f:
        f.write("small\n")
    with open(os.path.join(html, "blob.bin"), "wb") as f:
        f.write(os.urandom(300 * 1024))
    write_words(os.path.join(html, "words.txt"), 1 << 20)
    if big_files:
        for name, size in (("100M.bin", 100 << 20), ("1G.bin", 1 << 30)):
            with open(os.path.join(html, name), "wb") as f:
                f.truncate(size)
        write_words(os.path.join(html, "100M.txt"), 100 << 20)


def write_words(path, size):
    """size bytes of numbered lines of words, text that compresses about as well as prose: a
    block of 1 MiB repeated, which is beyond the reach of gzip's 32 KiB window."""
    words = ("netcourier", "fetches", "posts", "web", "resources", "for", "a", "host", "program", "with",
             "its", "own", "socket", "layer", "and", "proxy", "tunnels")
    lines, length, line = [], 0, 0
    while length < min(size, 1 << 20):
        text = b"%d %s\n" % (line, " ".join(words[(line + i * 7) % len(words)] for i in range(12)).encode())
        lines.append(text)
        length += len(text)
        line += 1
    block = b"".join(lines)[:1 << 20]
    with open(path, "wb") as f:
        for start in range(0, size, len(block)):
            f.write(block[:size - start])


def start(state_path, *options):
    prefix = tempfile.mkdtemp(prefix="netcourier-nginx-")
    os.chmod(prefix, 0o755)
    html = os.path.join(prefix, "html")
    os.makedirs(html)
    os.makedirs(os.path.join(prefix, "tmp"))
    write_documents(html, "--big-files" in options)
    port = fixture.free_port()
    user = "user root root;" if os.geteuid() == 0 else ""
    config = os.path.join(prefix, "nginx.conf")
    with open(config, "w") as f:
        f.write(CONFIG.format(user=user, prefix=prefix, port=port))
    subprocess.run([NGINX, "-p", prefix, "-c", config, "-e", os.path.join(prefix, "error.log")], check=True)
    fixture.write_state(state_path, {"port": port, "prefix": prefix, "html": html, "index_text": INDEX_TEXT})
    if not fixture.wait_for_port(port):
        sys.exit("nginx did not start listening; see " + os.path.join(prefix, "error.log"))


def stop(state_path):
    state = fixture.read_state(state_path)
    if state:
        fixture.stop_by_pid_file(os.path.join(state["prefix"], "nginx.pid"), signal.SIGQUIT)
        fixture.forget(state_path, state["prefix"])


if __name__ == "__main__":
    fixture.main(__doc__, start, stop)
