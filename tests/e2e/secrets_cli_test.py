#!/usr/bin/env python3
"""The netcourier command with credentials (-u, -U, a proxy address holding them) against
peers that fail: nothing it writes (stdout, stderr with --events and -v, the error log)
holds the password or a Base64 form of it.

  secrets_cli_test.py --cli PATH [unittest arguments]
"""
import argparse
import base64
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

CLI = None
USER = "alice"
PASSWORD = "s3cret-Pa55word!"


def secret_forms():
    """The password, the Basic token, and the password's Base64 at each of the three
    alignments it can take inside a longer encoded text (shared groups left out)."""
    forms = [PASSWORD, base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()]
    for lead in range(3):
        encoded = base64.b64encode(b"\0" * lead + PASSWORD.encode()).decode()
        start = 4 if lead else 0
        forms.append(encoded[start:len(encoded) - 4])
    return forms


def recv_head(conn):
    data = b""
    conn.settimeout(5)
    try:
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data


def reset(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


class Peer:
    """A loopback peer that runs `behaviour(conn)` for each connection until stopped."""

    def __init__(self, behaviour):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.behaviour = behaviour
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            try:
                self.behaviour(conn)
            except OSError:
                pass

    def stop(self):
        self.sock.close()


def reset_at_once(conn):
    reset(conn)


def reset_after_head(conn):
    recv_head(conn)
    reset(conn)


def refuse_proxy_login(conn):
    recv_head(conn)
    conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                 b"Content-Length: 0\r\nConnection: close\r\n\r\n")
    conn.close()


def ntlm_without_challenge(conn):
    recv_head(conn)
    conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n"
                 b"Content-Length: 0\r\nConnection: close\r\n\r\n")
    conn.close()


def socks5_refuse_password(conn):
    conn.settimeout(5)
    conn.recv(16)
    conn.sendall(b"\x05\x02")
    conn.recv(600)
    conn.sendall(b"\x01\x01")
    conn.close()


CREDENTIALS = "%s:%s" % (USER, PASSWORD)

# name, peer behaviour, the command's arguments after "get" (PORT stands for the peer's port).
CASES = [
    ("basic_login_to_a_server_that_resets_at_once", reset_at_once,
     ["http://127.0.0.1:PORT/", "-u", CREDENTIALS]),
    ("basic_login_to_a_server_that_resets_after_the_request", reset_after_head,
     ["http://127.0.0.1:PORT/a?b=1", "-u", CREDENTIALS, "-b", "sid=1"]),
    ("basic_login_over_tls_to_a_server_that_resets", reset_after_head,
     ["https://127.0.0.1:PORT/", "-u", CREDENTIALS]),
    ("proxy_basic_login_to_a_proxy_that_resets", reset_after_head,
     ["http://127.0.0.1:1/", "-x", "http://127.0.0.1:PORT", "-U", CREDENTIALS]),
    ("proxy_basic_login_refused", refuse_proxy_login,
     ["http://127.0.0.1:1/", "-x", "http://127.0.0.1:PORT", "-U", CREDENTIALS]),
    ("proxy_credentials_in_the_proxy_address", reset_after_head,
     ["https://127.0.0.1:1/", "-x", "http://%s@127.0.0.1:PORT" % CREDENTIALS]),
    ("proxy_address_of_an_unknown_scheme", reset_at_once,
     ["http://127.0.0.1:1/", "-x", "gopher://%s@127.0.0.1:PORT" % CREDENTIALS]),
    ("ntlm_proxy_without_a_challenge", ntlm_without_challenge,
     ["http://127.0.0.1:1/", "-x", "ntlm://127.0.0.1:PORT", "-U", CREDENTIALS, "--proxy-domain", "D"]),
    ("socks5_password_refused", socks5_refuse_password,
     ["http://127.0.0.1:1/", "-x", "socks5://127.0.0.1:PORT", "-U", CREDENTIALS]),
]


class CredentialsNeverLeave(unittest.TestCase):
    def test_no_output_of_a_failed_request_holds_the_password(self):
        forms = secret_forms()
        for name, behaviour, arguments in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                peer = Peer(behaviour)
                try:
                    log = os.path.join(folder, "Errors.txt")
                    env = dict(os.environ, NETCOURIER_ERROR_LOG=log, NETCOURIER_DNS="files",
                               XDG_STATE_HOME=folder, HOME=folder)
                    args = [a.replace("PORT", str(peer.port)) for a in arguments]
                    done = subprocess.run([CLI, "get", *args, "-v", "--events", "-m", "10"],
                                          capture_output=True, timeout=30, env=env, cwd=folder)
                finally:
                    peer.stop()
                self.assertNotEqual(done.returncode, 0, done.stderr)
                outputs = {"stdout": done.stdout, "stderr": done.stderr}
                for root, _, files in os.walk(folder):
                    for file in files:
                        with open(os.path.join(root, file), "rb") as f:
                            outputs[os.path.relpath(os.path.join(root, file), folder)] = f.read()
                for output, data in outputs.items():
                    for form in forms:
                        self.assertNotIn(form.encode(), data, "%s in %s:\n%s" % (form, output, data[-3000:]))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    known, rest = parser.parse_known_args()
    CLI = known.cli
    unittest.main(argv=[sys.argv[0], *rest])
