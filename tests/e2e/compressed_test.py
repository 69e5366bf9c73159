#!/usr/bin/env python3
"""End to end: --compressed asks for gzip, deflate, br and zstd and writes the body decoded,
against the private nginx (gzip on), the private httpbin (/gzip, /deflate, /brotli) and
scripted peers (zstd, a corrupt, a cut and a bomb of a body).

  compressed_test.py --cli PATH --nginx-state STATE --httpbin-state STATE [unittest arguments]
"""
import argparse
import gzip
import json
import os
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import peer_process  # noqa: E402

CLI = None
NGINX = None
HTTPBIN_PORT = None
ASKED = "gzip, deflate, br, zstd"
BINARY_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
TEXT = b"compressed replies shrink five to ten times\n" * 2000


def nginx_url(path):
    return "http://127.0.0.1:%d%s" % (NGINX["port"], path)


def served(name):
    with open(os.path.join(NGINX["html"], name), "rb") as f:
        return f.read()


def zstd(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data, capture_output=True, check=True).stdout


def coded_reply(coding, body, head=BINARY_HEAD):
    return head + b"Content-Encoding: %s\r\nContent-Length: %d\r\n\r\n" % (coding, len(body)) + body


def chunked(body, size=1000):
    pieces = [body[i:i + size] for i in range(0, len(body), size)]
    return b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in pieces) + b"0\r\n\r\n"


class CompressedTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.tmpdir = folder.name
        self.env = dict(os.environ, TMPDIR=self.tmpdir)

    def run_command(self, *args, stdout=subprocess.PIPE):
        done = subprocess.run([CLI, *args], stdout=stdout, stderr=subprocess.PIPE, env=self.env, timeout=120)
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")

    def peer(self, reply):
        peer = peer_process.ScriptedPeer([peer_process.answer(reply)])
        self.addCleanup(peer.stop)
        return peer

    def assertNoDownloadFile(self):
        self.assertEqual(os.listdir(self.tmpdir), [])


class AgainstNginx(CompressedTest):
    def test_gzip_body_arrives_decoded_on_stdout_and_in_a_file(self):
        for name in ("words.txt", "index.txt", "blob.bin"):
            for into_file in (False, True):
                with self.subTest(name, into_file=into_file):
                    args = ["get", nginx_url("/gzip/" + name), "--compressed", "-v"]
                    target = os.path.join(self.tmpdir, "out")
                    if into_file:
                        args += ["-o", target, "--force"]
                    code, out, err = self.run_command(*args)
                    self.assertEqual(code, 0, err)
                    if into_file:
                        with open(target, "rb") as f:
                            out = f.read()
                        os.remove(target)
                    self.assertEqual(out, served(name))
                    self.assertIn("* Accept-Encoding: " + ASKED, err)
                    self.assertIn("* < Content-Encoding: gzip", err)
                    self.assertIn("* content coding gzip, decoded", err)
                    self.assertNoDownloadFile()

    def test_the_body_is_compressed_on_the_wire_only_when_asked(self):
        # The head as the server sent it: Content-Encoding stays, nginx compressed on the fly.
        # -X makes it a request of any method, which asks the same way.
        for asked, compressed in ((["--compressed"], True), (["--compressed", "-X", "GET"], True), ([], False)):
            with self.subTest(asked=asked):
                code, out, err = self.run_command("get", nginx_url("/gzip/words.txt"), "-i", *asked)
                self.assertEqual(code, 0, err)
                head, body = out.split(b"\r\n\r\n", 1)
                self.assertEqual(b"\r\nContent-Encoding: gzip" in head, compressed, head)
                self.assertEqual(body, served("words.txt"))


class AgainstHttpbin(CompressedTest):
    def test_httpbin_codings_arrive_decoded(self):
        for path, flag in (("/gzip", "gzipped"), ("/deflate", "deflated"), ("/brotli", "brotli")):
            with self.subTest(path):
                code, out, err = self.run_command(
                    "get", "http://127.0.0.1:%d%s" % (HTTPBIN_PORT, path), "--compressed", "-v")
                self.assertEqual(code, 0, err)
                reply = json.loads(out)
                self.assertIs(reply[flag], True)
                self.assertEqual(reply["headers"]["Accept-Encoding"], ASKED)


class AgainstScriptedPeers(CompressedTest):
    def test_every_coding_and_coding_layers_decode(self):
        raw_deflate = zlib.compressobj(wbits=-15)
        cases = [
            ("zstd", coded_reply(b"zstd", zstd(TEXT))),
            ("zstd frames one after another", coded_reply(b"zstd", zstd(TEXT[:5000]) + zstd(TEXT[5000:]))),
            ("gzip members one after another", coded_reply(b"gzip", gzip.compress(TEXT[:7]) + gzip.compress(TEXT[7:]))),
            ("raw deflate", coded_reply(b"deflate", raw_deflate.compress(TEXT) + raw_deflate.flush())),
            ("gzip then zstd", coded_reply(b"gzip, zstd", zstd(gzip.compress(TEXT)))),
            ("chunked gzip", BINARY_HEAD + b"Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
             + chunked(gzip.compress(TEXT))),
        ]
        for name, reply in cases:
            with self.subTest(name):
                peer = self.peer(reply)
                code, out, err = self.run_command("get", "http://127.0.0.1:%d/" % peer.port, "--compressed")
                self.assertEqual(code, 0, err)
                self.assertEqual(out, TEXT)
                self.assertIn(b"\r\nAccept-Encoding: " + ASKED.encode() + b"\r\n", peer.received(0))

    def test_bodies_left_as_they_came(self):
        cases = [
            ("coding this build does not know", ["--compressed"], coded_reply(b"compress", b"LZW bytes")),
            ("not asked for", [], coded_reply(b"gzip", gzip.compress(b"plain"))),
            ("identity", ["--compressed"], coded_reply(b"identity", b"as sent")),
        ]
        for name, asked, reply in cases:
            with self.subTest(name):
                peer = self.peer(reply)
                code, out, err = self.run_command("get", "http://127.0.0.1:%d/" % peer.port, *asked)
                self.assertEqual(code, 0, err)
                self.assertEqual(out, reply.split(b"\r\n\r\n", 1)[1])

    def test_corrupt_or_cut_body_is_one_clear_error(self):
        whole = gzip.compress(TEXT)
        corrupt = whole[:20] + bytes(b ^ 0x5A for b in whole[20:40]) + whole[40:]
        bad_check = whole[:-8] + b"\0\0\0\0" + whole[-4:]
        cases = [
            ("corrupt gzip", coded_reply(b"gzip", corrupt), "Corrupt compressed reply (gzip): "),
            ("gzip with a wrong check", coded_reply(b"gzip", bad_check), "Corrupt compressed reply (gzip): "),
            ("not zstd at all", coded_reply(b"zstd", b"no zstd frame here"), "Corrupt compressed reply (zstd): "),
            ("brotli that is none", coded_reply(b"br", b"\xff" * 64), "Corrupt compressed reply (br): "),
            ("cut gzip", coded_reply(b"gzip", whole[:len(whole) // 2]), "Compressed reply cut short (gzip)"),
            ("cut zstd", coded_reply(b"zstd", zstd(TEXT)[:-3]), "Compressed reply cut short (zstd)"),
            ("cut chunked gzip", BINARY_HEAD + b"Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
             + chunked(whole[:-10]), "Compressed reply cut short (gzip)"),
        ]
        for name, reply, message in cases:
            with self.subTest(name):
                peer = self.peer(reply)
                code, _, err = self.run_command("get", "http://127.0.0.1:%d/" % peer.port, "--compressed")
                self.assertEqual(code, 1, err)
                [line] = [line for line in err.splitlines() if line.startswith("netcourier: ")]
                self.assertTrue(line.startswith("netcourier: " + message), err)
                self.assertNoDownloadFile()

    def test_decompression_bomb_stops_at_the_limit(self):
        # 1 GiB and 1 MiB of zeros from about 1 MiB of gzip: 1025 members of 1 MiB each.
        member = gzip.compress(bytes(1 << 20), 9)
        bomb = member * 1025
        self.assertLess(len(bomb), 2 << 20)
        peer = self.peer(coded_reply(b"gzip", bomb))
        code, _, err = self.run_command("get", "http://127.0.0.1:%d/" % peer.port, "--compressed",
                                        stdout=subprocess.DEVNULL)
        self.assertEqual(code, 1, err)
        self.assertIn("netcourier: Decoded reply larger than MaxDecodedSize (1073741824 bytes)", err)
        self.assertNoDownloadFile()


def main():
    global CLI, NGINX, HTTPBIN_PORT
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--nginx-state", required=True)
    parser.add_argument("--httpbin-state", required=True)
    args, rest = parser.parse_known_args()
    CLI = args.cli
    with open(args.nginx_state) as f:
        NGINX = json.load(f)
    with open(args.httpbin_state) as f:
        HTTPBIN_PORT = json.load(f)["port"]
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
