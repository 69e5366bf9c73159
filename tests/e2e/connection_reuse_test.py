#!/usr/bin/env python3
"""End to end: the command keeps its connections. The addresses of one get to one server go over
one connection (nginx's stub_status counts the connections it accepted), -v says which request
reused one, and --no-keepalive opens one per address. With -Z the addresses run at once: bodies
for stdout still come in address order, each -o file is whole, and a failed address fails the
command without stopping the others.

  connection_reuse_test.py --cli PATH [unittest arguments]

Starts a private nginx of its own (nginx_fixture.py), so that no other test's connections are
counted.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import e2e_cli_test  # noqa: E402
import fixture  # noqa: E402
import nginx_fixture  # noqa: E402
import peer_process  # noqa: E402
from e2e_cli_test import html, read_bytes, run, url  # noqa: E402

REUSED = "* Re-used existing connection, kept from an earlier request"
SLOW_BODY = b"the first address, answered last\n"
PATHS = ["/index.txt", "/chunked/index.txt", "/small.txt"]


def accepted():
    """nginx's count of accepted connections, this reading's own included."""
    with urllib.request.urlopen(url("/status"), timeout=10) as reply:
        return int(re.search(rb"\n\s*(\d+) \d+ \d+", reply.read()).group(1))


def answered_within(seconds, path):
    """Whether nginx's access log shows a GET of path answered within the bound."""
    deadline = time.monotonic() + seconds
    while True:
        with open(os.path.join(e2e_cli_test.STATE["prefix"], "access.log")) as log:
            if ('"GET %s HTTP/1.1" 200' % path) in log.read():
                return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)


def closed_port():
    port = fixture.free_port()  # nothing listens there once the probe has closed
    return "http://127.0.0.1:%d/gone" % port


class KeptConnections(unittest.TestCase):
    def connections_of(self, *args):
        """The command's exit code, stderr lines and the connections nginx accepted for it."""
        before = accepted()
        code, out, _, notes = run("get", *[url(p) for p in PATHS], *args)
        self.assertEqual(out, b"".join(html(os.path.basename(p)) for p in PATHS))
        return code, notes, accepted() - before - 1

    def test_addresses_of_one_get_share_a_connection_unless_no_keepalive(self):
        for args, connections in (([], 1), (["--no-keepalive"], len(PATHS))):
            with self.subTest(args=args):
                code, notes, made = self.connections_of(*args)
                self.assertEqual(code, 0, notes)
                self.assertEqual(made, connections)

    def test_verbose_says_reuse_before_the_head_of_each_later_request(self):
        for args, reused in (([], True), (["--no-keepalive"], False)):
            with self.subTest(args=args):
                code, notes, _ = self.connections_of("-v", *args)
                self.assertEqual(code, 0, notes)
                heads = [n for n in notes if n == REUSED or n.startswith("* < HTTP/")]
                head = "* < HTTP/1.1 200 OK"
                expected = [head, REUSED, head, REUSED, head] if reused else [head] * len(PATHS)
                self.assertEqual(heads, expected)


class Parallel(unittest.TestCase):
    def test_bodies_go_to_stdout_in_address_order_when_the_first_ends_last(self):
        with tempfile.TemporaryDirectory() as folder:
            signal = os.path.join(folder, "others-done")
            reply = (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % len(SLOW_BODY) +
                     SLOW_BODY)
            slow = peer_process.ScriptedPeer([[["read_request"], ["wait_for", signal], ["send", reply.hex()],
                                               ["close"]]])
            self.addCleanup(slow.stop)
            first = "http://127.0.0.1:%d/slow" % slow.port
            others = ["/words.txt", "/blob.bin", "/small.txt"]
            addresses = [first] + [url(p) for p in others]
            command = subprocess.Popen([e2e_cli_test.CLI, "get", "-Z", *addresses], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            # The first reply goes only once nginx has logged the others: they have been answered.
            for path in others:
                self.assertTrue(answered_within(10, path), path)
            open(signal, "w").close()
            out, err = command.communicate(timeout=30)
            self.assertEqual(command.returncode, 0, err)
            self.assertEqual(out, SLOW_BODY + b"".join(html(p[1:]) for p in others))

    def test_each_output_file_is_whole(self):
        paths = ["/blob.bin", "/chunked/words.txt", "/index.txt", "/gzip/words.txt"]
        with tempfile.TemporaryDirectory() as folder:
            outputs = [arg for i in range(len(paths)) for arg in ("-o", "file%d" % i)]
            code, out, _, notes = run("get", "-Z", "--parallel-max", "2", "--compressed", "--output-dir", folder,
                                      *[url(p) for p in paths], *outputs)
            self.assertEqual(code, 0, notes)
            self.assertEqual(out, b"")
            self.assertEqual({name: read_bytes(os.path.join(folder, name)) for name in os.listdir(folder)},
                             {"file%d" % i: html(os.path.basename(p)) for i, p in enumerate(paths)})

    def test_dumped_heads_of_every_address_are_kept_in_a_file_emptied_first(self):
        with tempfile.TemporaryDirectory() as folder:
            heads = os.path.join(folder, "heads")
            with open(heads, "wb") as f:
                f.write(b"an earlier run's heads\n")
            code, _, _, notes = run("get", "-Z", *[url(p) for p in PATHS], "-D", heads, "-s")
            self.assertEqual(code, 0, notes)
            dumped = read_bytes(heads)
            self.assertEqual(dumped.count(b"HTTP/1.1 200 OK\r\n"), len(PATHS))
            self.assertTrue(dumped.startswith(b"HTTP/1.1 200 OK\r\n"), dumped[:80])

    def test_a_failed_address_fails_the_command_and_the_others_arrive(self):
        code, out, _, notes = run("get", "-Z", url("/index.txt"), closed_port(), url("/small.txt"))
        self.assertEqual(code, 1)
        self.assertEqual(out, html("index.txt") + html("small.txt"))
        self.assertEqual(len([n for n in notes if n.startswith("netcourier: ")]), 1, notes)

    def test_a_terminal_gets_one_progress_line_for_all_the_transfers(self):
        paths = ["/words.txt", "/blob.bin", "/index.txt"]
        terminal, stderr = os.openpty()
        # stdout goes to a file: a pipe nobody reads while the terminal is read would fill up.
        out_file = tempfile.TemporaryFile()
        self.addCleanup(out_file.close)
        command = subprocess.Popen([e2e_cli_test.CLI, "get", "-Z", *[url(p) for p in paths]], stdout=out_file,
                                   stderr=stderr)
        os.close(stderr)
        shown = b""
        while True:
            try:
                piece = os.read(terminal, 65536)
            except OSError:  # the terminal's other end closed with the command
                break
            if not piece:
                break
            shown += piece
        os.close(terminal)
        self.assertEqual(command.wait(timeout=30), 0, shown)
        out_file.seek(0)
        self.assertEqual(out_file.read(), b"".join(html(p[1:]) for p in paths))
        drawn = [line.strip() for line in shown.replace(b"\r\n", b"\r").split(b"\r") if line.strip()]
        self.assertTrue(drawn, shown)
        for line in drawn:
            self.assertRegex(line, rb"^[#.]{40} \d+% \(\d of 3 done\)$")
        self.assertEqual(drawn[-1], b"#" * 40 + b" 100% (3 of 3 done)")
        self.assertTrue(shown.endswith(b"\r\n"), shown[-80:])

    def test_parallel_max_outside_1_to_300_is_a_usage_error(self):
        for value in ("0", "301", "-1", "x"):
            with self.subTest(value=value):
                code, out, _, notes = run("get", "-Z", "--parallel-max", value, url("/index.txt"))
                self.assertEqual((code, out), (2, b""), notes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    args, rest = parser.parse_known_args()
    e2e_cli_test.CLI = os.path.abspath(args.cli)
    folder = tempfile.mkdtemp(prefix="netcourier-reuse-")
    state = os.path.join(folder, "nginx-state.json")
    nginx_fixture.start(state)
    try:
        e2e_cli_test.STATE = fixture.read_state(state)
        result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    finally:
        nginx_fixture.stop(state)
        os.rmdir(folder)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
