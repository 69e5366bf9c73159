#!/usr/bin/env python3
"""End to end: the netcourier command against peers that make a request fail. Each failure
reaches the user as one OnError and one line that names it, and a server that floods the
reply head costs no more memory than the head's cap allows for.

  command_failure_test.py --cli PATH --peak-rss PATH [--sanitized] [unittest arguments]

The command runs under peak_rss, which reports the command's own peak resident memory.
"""
import argparse
import json
import os
import socket
import subprocess
import sys
import threading
import unittest

CLI = None
PEAK_RSS = None
SANITIZED = False
NTLM_ERROR = "Unable to connect to Proxy - NTLM Error"
FLOOD_BYTES = 20 << 20
# The command's whole peak (program, libraries, heap) when a 20 MB head is refused.
PEAK_LIMIT_KIB = 16 << 10


class OnePeer:
    """A loopback server for one connection: it reads the request, then `serve(connection)`."""

    def __init__(self, serve):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.received = b""
        self.sent = 0
        self.thread = threading.Thread(target=self._run, args=(serve,), daemon=True)
        self.thread.start()

    def _run(self, serve):
        connection, _ = self.listener.accept()
        with connection:
            connection.settimeout(20)
            try:
                self.received = connection.recv(65536)
                serve(self, connection)
            except OSError:
                pass  # the command closed first, as it may once it has refused the reply

    def stop(self):
        self.thread.join(timeout=30)
        self.listener.close()


def run_command(args):
    """Runs the command with --events; its exit code, its event lines, its other stderr lines
    and its peak resident memory in KiB."""
    process = subprocess.run([PEAK_RSS, CLI, "get"] + args + ["--events"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=dict(os.environ, NETCOURIER_DNS="files"), timeout=60)
    lines = process.stderr.decode("utf-8", "replace").splitlines()
    peak = [int(line.split()[1]) for line in lines if line.startswith("peak_rss_kib ")]
    lines = [line for line in lines if not line.startswith("peak_rss_kib ")]
    events = [json.loads(line) for line in lines if line.startswith("{")]
    others = [line for line in lines if not line.startswith("{")]
    return process.returncode, events, others, peak[0] if peak else None


def errors_of(events):
    return [(event["Number"], event["Description"]) for event in events if event["event"] == "OnError"]


class CommandFailures(unittest.TestCase):
    def test_ntlm_challenge_without_an_answer_is_one_ntlm_error(self):
        for challenge in (b" " + b"A" * 8000, b""):
            with self.subTest(challenge_length=len(challenge)):
                reply = (b"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM" + challenge +
                         b"\r\nContent-Length: 0\r\n\r\n")
                proxy = OnePeer(lambda peer, connection: connection.sendall(reply))
                code, events, others, _ = run_command(
                    ["http://127.0.0.1:9/", "--proxy", "http://127.0.0.1:%d" % proxy.port, "--proxy-ntlm",
                     "-U", "user:secret"])
                proxy.stop()
                self.assertNotEqual(code, 0)
                self.assertEqual(errors_of(events), [(10051, NTLM_ERROR)])
                self.assertEqual(others, ["netcourier: " + NTLM_ERROR])
                self.assertEqual(proxy.received.count(b"CONNECT "), 1)

    def test_flooded_head_is_refused_within_bounded_memory(self):
        def flood(peer, connection):
            lines = b"X-Filler: " + b"f" * 1014 + b"\r\n"
            connection.sendall(b"HTTP/1.1 200 OK\r\n")
            block = lines * 64
            while peer.sent < FLOOD_BYTES:
                connection.sendall(block)
                peer.sent += len(block)

        server = OnePeer(flood)
        code, events, others, peak_kib = run_command(["http://127.0.0.1:%d/" % server.port])
        server.stop()
        self.assertNotEqual(code, 0)
        self.assertEqual(errors_of(events), [(99, "Reply head larger than 65536 bytes")])
        self.assertEqual(others, ["netcourier: Reply head larger than 65536 bytes"])
        if SANITIZED:
            return  # the sanitizers' shadow memory and quarantine say nothing of the program's own
        self.assertIsNotNone(peak_kib)
        self.assertLessEqual(peak_kib, PEAK_LIMIT_KIB, "peak %d KiB, the server sent %d bytes" % (peak_kib, server.sent))


def main():
    global CLI, PEAK_RSS, SANITIZED
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--peak-rss", required=True)
    parser.add_argument("--sanitized", action="store_true")
    args, rest = parser.parse_known_args()
    CLI, PEAK_RSS, SANITIZED = os.path.abspath(args.cli), os.path.abspath(args.peak_rss), args.sanitized
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
