#!/usr/bin/env python3
"""End to end: a body on a piped or redirected stdout goes out as it arrives, decoded, and
no download file is made for it ($TMPDIR is an empty folder of the test's own); a consumer
that exits early ends the command with one clear error. A body for -o goes into a file
beside FILE as it arrives and becomes FILE only when the request succeeded. Against the private nginx of
nginx_fixture.py and scripted peers.

  stdout_stream_test.py --cli PATH --state STATE [unittest arguments]
"""
import hashlib
import os
import select
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import e2e_cli_test  # noqa: E402
import peer_process  # noqa: E402
from e2e_cli_test import url  # noqa: E402

BINARY_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
BROKEN_PIPE = "netcourier: writing to stdout failed: Broken pipe"


def served(path):
    return e2e_cli_test.html(os.path.basename(path))


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def chunk(data):
    return b"%x\r\n" % len(data) + data + b"\r\n"


def read_exactly(stream, count, seconds=10):
    """count bytes from a pipe, or fewer when they have not come within seconds."""
    data = b""
    deadline = time.monotonic() + seconds
    while len(data) < count:
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        piece = os.read(stream.fileno(), count - len(data))
        if not piece:
            break
        data += piece
    return data


class StreamTest(unittest.TestCase):
    def setUp(self):
        self.tmpdir = self.folder()
        self.env = dict(os.environ, TMPDIR=self.tmpdir)

    def folder(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        return folder.name

    def peer(self, connections):
        peer = peer_process.ScriptedPeer(connections)
        self.addCleanup(peer.stop)
        return peer

    def run_command(self, *args, stdout=subprocess.PIPE):
        done = subprocess.run([e2e_cli_test.CLI, *args], stdout=stdout, stderr=subprocess.PIPE, env=self.env,
                              timeout=60)
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")

    def assertNoDownloadFile(self):
        self.assertEqual(os.listdir(self.tmpdir), [])


class WholeBodies(StreamTest):
    def test_body_through_a_pipe_or_into_a_file_equals_the_served_one(self):
        for path in ("/blob.bin", "/chunked/blob.bin", "/index.txt", "/chunked/index.txt"):
            for into_file in (False, True):
                with self.subTest(path, into_file=into_file):
                    if into_file:
                        target = os.path.join(self.folder(), "body")
                        with open(target, "wb") as f:
                            code, _, err = self.run_command("get", url(path), stdout=f)
                        with open(target, "rb") as f:
                            out = f.read()
                    else:
                        code, out, err = self.run_command("get", url(path))
                    self.assertEqual(code, 0, err)
                    self.assertEqual(sha256(out), sha256(served(path)))
                    self.assertNoDownloadFile()

    def test_head_goes_before_the_streamed_body(self):
        code, out, err = self.run_command("get", url("/chunked/blob.bin"), "-i")
        self.assertEqual(code, 0, err)
        blob = served("/blob.bin")
        head = out[:len(out) - len(blob)]
        self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n") and head.endswith(b"\r\n\r\n"), head)
        self.assertIn(b"\r\nTransfer-Encoding: chunked\r\n", head)
        self.assertEqual(sha256(out[len(head):]), sha256(blob))

    def test_fetch_streams_each_body_in_turn(self):
        code, out, err = self.run_command("fetch", url("/blob.bin"), url("/chunked/blob.bin"), url("/index.txt"))
        self.assertEqual(code, 0, err)
        self.assertEqual(sha256(out), sha256(served("/blob.bin") * 2 + served("/index.txt")))
        self.assertNoDownloadFile()

    def test_save_dir_keeps_its_copy_of_a_streamed_body(self):
        folder = self.folder()
        code, out, err = self.run_command("get", url("/chunked/blob.bin"), "--save-dir", folder)
        self.assertEqual(code, 0, err)
        self.assertEqual(sha256(out), sha256(served("/blob.bin")))
        [saved] = os.listdir(folder)
        self.assertTrue(saved.startswith("akd") and saved.endswith(".TMP"), saved)
        with open(os.path.join(folder, saved), "rb") as f:
            self.assertEqual(sha256(f.read()), sha256(served("/blob.bin")))
        self.assertNoDownloadFile()

    def test_only_the_final_reply_of_redirects_reaches_stdout(self):
        moved = b"HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Type: application/octet-stream\r\n" \
                b"Content-Length: 13\r\n\r\nredirect body"
        final = BINARY_HEAD + b"Content-Length: 5\r\n\r\nfinal"
        peer = self.peer([peer_process.answer(moved), peer_process.answer(final)])
        code, out, err = self.run_command("get", "http://127.0.0.1:%d/" % peer.port, "-i")
        self.assertEqual(code, 0, err)
        self.assertTrue(out.startswith(b"HTTP/1.1 200 OK\r\n"), out)
        self.assertTrue(out.endswith(b"\r\n\r\nfinal"), out)
        self.assertNotIn(b"302", out)


class WhileTheDownloadRuns(StreamTest):
    # name, the reply's head, its first part on the wire, the rest on the wire, the body decoded
    CASES = [
        ("length", BINARY_HEAD + b"Content-Length: 19\r\n\r\n", b"first part", b"+the rest", b"first part+the rest"),
        ("chunked", BINARY_HEAD + b"Transfer-Encoding: chunked\r\n\r\n", chunk(b"first part"),
         chunk(b"+the rest") + b"0\r\n\r\n", b"first part+the rest"),
    ]

    def test_first_bytes_reach_the_consumer_before_the_rest_is_sent(self):
        for name, head, first, rest, body in self.CASES:
            with self.subTest(name):
                signal = os.path.join(self.folder(), "first-part-read")
                peer = self.peer([[["read_request"], ["send", (head + first).hex()], ["wait_for", signal],
                                   ["send", rest.hex()], ["close"]]])
                command = subprocess.Popen([e2e_cli_test.CLI, "get", "http://127.0.0.1:%d/" % peer.port],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
                self.addCleanup(command.kill)
                got = read_exactly(command.stdout, len(b"first part"))
                # The peer holds the rest back until told: the download is still running.
                self.assertEqual(got, b"first part")
                self.assertIsNone(command.poll())
                self.assertNoDownloadFile()
                open(signal, "w").close()
                out, err = command.communicate(timeout=30)
                self.assertEqual(command.returncode, 0, err)
                self.assertEqual(got + out, body)

    def test_reply_cut_short_leaves_what_arrived_and_fails(self):
        peer = self.peer([peer_process.answer(BINARY_HEAD + b"Content-Length: 100\r\n\r\n0123456789")])
        code, out, err = self.run_command("get", "http://127.0.0.1:%d/" % peer.port)
        self.assertEqual((code, out), (1, b"0123456789"))
        self.assertIn("netcourier: Transfer closed with 90 bytes remaining", err.splitlines())
        self.assertNoDownloadFile()


class IntoAnOutputFile(StreamTest):
    TEXT_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
    # name, the reply's head, its first part on the wire, the rest on the wire, the body decoded
    CASES = WhileTheDownloadRuns.CASES + [
        ("text", TEXT_HEAD + b"Content-Length: 19\r\n\r\n", b"first part", b"+the rest", b"first part+the rest"),
        ("chunked text", TEXT_HEAD + b"Transfer-Encoding: chunked\r\n\r\n", chunk(b"first part"),
         chunk(b"+the rest") + b"0\r\n\r\n", b"first part+the rest"),
    ]

    def files_in(self, folder):
        return {name: e2e_cli_test.read_bytes(os.path.join(folder, name)) for name in os.listdir(folder)}

    def test_the_body_is_written_as_it_arrives_and_takes_the_name_when_it_is_whole(self):
        for name, head, first, rest, body in self.CASES:
            with self.subTest(name):
                folder, signal = self.folder(), os.path.join(self.folder(), "first-part-written")
                output = os.path.join(folder, "out")
                peer = self.peer([[["read_request"], ["send", (head + first).hex()], ["wait_for", signal],
                                   ["send", rest.hex()], ["close"]]])
                command = subprocess.Popen([e2e_cli_test.CLI, "get", "http://127.0.0.1:%d/" % peer.port, "-o", output],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
                self.addCleanup(command.kill)
                deadline = time.monotonic() + 10
                while list(self.files_in(folder).values()) != [b"first part"] and time.monotonic() < deadline:
                    time.sleep(0.01)
                # The peer holds the rest back: the part that came is on disk, under another name.
                [(partial, content)] = self.files_in(folder).items()
                self.assertEqual(content, b"first part")
                self.assertNotEqual(partial, "out")
                self.assertIsNone(command.poll())
                open(signal, "w").close()
                _, err = command.communicate(timeout=30)
                self.assertEqual(command.returncode, 0, err)
                self.assertEqual(self.files_in(folder), {"out": body})
                self.assertNoDownloadFile()

    def test_a_reply_cut_short_leaves_no_part_of_it_and_the_file_it_was_to_replace(self):
        peer = self.peer([peer_process.answer(self.TEXT_HEAD + b"Content-Length: 100\r\n\r\n0123456789")])
        folder = self.folder()
        with open(os.path.join(folder, "out"), "wb") as f:
            f.write(b"mine")
        code, out, err = self.run_command("get", "http://127.0.0.1:%d/" % peer.port, "-o",
                                          os.path.join(folder, "out"), "--force")
        self.assertEqual((code, out), (1, b""))
        self.assertIn("netcourier: Transfer closed with 90 bytes remaining", err.splitlines())
        self.assertEqual(self.files_in(folder), {"out": b"mine"})

    def test_the_head_goes_into_the_file_before_the_body_as_curl_writes_it(self):
        folder = self.folder()
        code, out, err = self.run_command("get", url("/index.txt"), "-i", "-o", os.path.join(folder, "out"))
        self.assertEqual((code, out), (0, b""), err)
        written = e2e_cli_test.read_bytes(os.path.join(folder, "out"))
        self.assertTrue(written.startswith(b"HTTP/1.1 200 OK\r\n"), written)
        self.assertTrue(written.endswith(b"\r\n\r\n" + served("/index.txt")), written)


class EarlyExitingConsumer(StreamTest):
    def test_consumer_that_exits_early_gives_one_clear_error(self):
        # The body is larger than a pipe holds, so writing meets the closed pipe.
        for path in ("/blob.bin", "/chunked/blob.bin"):
            with self.subTest(path):
                command = subprocess.Popen([e2e_cli_test.CLI, "get", url(path)], stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, env=self.env)
                consumer = subprocess.Popen(["head", "-c", "10"], stdin=command.stdout, stdout=subprocess.PIPE)
                command.stdout.close()
                taken = consumer.communicate(timeout=30)[0]
                err = command.stderr.read().decode("utf-8", "replace")
                command.stderr.close()
                self.assertEqual(command.wait(timeout=30), 1, err)
                self.assertEqual(taken, served(path)[:10])
                self.assertEqual(err.splitlines(), [BROKEN_PIPE])
                self.assertNoDownloadFile()


if __name__ == "__main__":
    e2e_cli_test.main()
