#!/usr/bin/env python3
"""End to end: what the netcourier command's values may do to the request head. The
credentials of -u and the cookie of -b go to a redirect only on the scheme, host and port of
the address given, unless --location-trusted; a value holding CR, LF or NUL fails the command
with one error before anything is sent; blanks in the path go as %20.

  head_values_test.py --cli PATH [unittest arguments]
"""
import argparse
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import e2e_cli_test  # noqa: E402
import peer_process  # noqa: E402

AGENT = b"Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)"
TEXT_REPLY = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\ndone"
SECRETS = b"Cookie: sid=42\r\nAuthorization: Basic YWxpY2U6czNjcmV0\r\n"


def run(*args):
    """The command with --events, a connection of its own for every request (the bytes compared
    say "Connection: close"): exit code, stdout, events and the other lines of stderr."""
    return e2e_cli_test.run(*args, "--events", "--no-keepalive")


def get_text(target, host, with_secrets):
    return (b"GET " + target + b" HTTP/1.1\r\nUser-Agent: " + AGENT + b"\r\nHost: " + host +
            b"\r\nConnection: close\r\nAccept: */*\r\n" + (SECRETS if with_secrets else b"") + b"\r\n")


def redirect(location):
    return b"HTTP/1.1 302 Found\r\nLocation: " + location.encode() + b"\r\nContent-Length: 0\r\n\r\n"


class Peers(unittest.TestCase):
    def peer(self, connections):
        peer = peer_process.ScriptedPeer(connections)
        self.addCleanup(peer.stop)
        return peer


class CredentialsAcrossRedirects(Peers):
    # The address given is http://127.0.0.1:ORIGIN/start; a location without a port goes to
    # ORIGIN too. {other} is the port of a second peer.
    CASES = [
        # name, location, to the other peer, Host line, same origin
        ("path", "/x", False, "127.0.0.1:{origin}", True),
        ("absolute_same_origin", "http://127.0.0.1/x", False, "127.0.0.1", True),
        ("other_port", "http://127.0.0.1:{other}/x", True, "127.0.0.1:{other}", False),
        ("other_host_same_port", "http://localhost/x", False, "localhost", False),
        ("other_host_and_port", "http://localhost:{other}/x", True, "localhost:{other}", False),
    ]

    def test_credentials_and_cookie_go_only_to_the_origin_unless_location_trusted(self):
        for name, location, to_other, host_line, same_origin in self.CASES:
            for trusted in (False, True):
                with self.subTest(name, trusted=trusted):
                    other = self.peer([peer_process.answer(TEXT_REPLY)])
                    location_now = location.format(other=other.port)
                    origin = self.peer([peer_process.answer(redirect(location_now))] +
                                       ([] if to_other else [peer_process.answer(TEXT_REPLY)]))
                    address = "http://127.0.0.1:%d/start" % origin.port
                    extra = ["--location-trusted"] if trusted else []
                    code, out, events, notes = run("get", address, "-u", "alice:s3cret", "-b", "sid=42", *extra)
                    self.assertEqual((code, out), (0, b"done"), notes)
                    self.assertEqual(origin.received(0), get_text(b"/start", b"127.0.0.1:%d" % origin.port, True))
                    target, index = (other, 0) if to_other else (origin, 1)
                    host = host_line.format(origin=origin.port, other=other.port).encode()
                    self.assertEqual(target.received(index), get_text(b"/x", host, same_origin or trusted))


class UnsafeValues(Peers):
    CASES = [
        # name, the command's arguments after the address (None: the address holds the value), message
        ("crlf_in_the_address", None, "URL"),
        ("cookie", ["-b", "sid=42\r\nX-Injected: 1"], "SetCookie"),
        ("user_agent", ["-A", "probe\nX-Injected: 1"], "Agent"),
        ("referer", ["-e", "http://r/\rX-Injected: 1"], "Referrer"),
        ("user", ["-u", "alice\r\nX-Injected: 1:s3cret"], "UserName"),
        ("proxy_user", ["-x", "http://127.0.0.1:{port}", "-U", "u\r\nX-Injected: 1:p"], "the proxy's UserName"),
    ]

    def test_a_value_with_cr_or_lf_fails_with_one_error_and_nothing_is_sent(self):
        for name, args, message in self.CASES:
            with self.subTest(name):
                peer = self.peer([peer_process.answer(TEXT_REPLY)])
                address = "http://127.0.0.1:%d/a" % peer.port
                if args is None:
                    address += "\r\nX-Injected: 1"
                extra = [arg.format(port=peer.port) for arg in args or []]
                code, out, events, notes = run("get", address, *extra)
                description = "CR, LF or NUL in " + message
                self.assertEqual(code, 1)
                self.assertEqual(out, b"")
                self.assertEqual([(e["event"], e.get("Number"), e.get("Description")) for e in events],
                                 [("OnError", 99, description)])
                self.assertEqual(notes, ["netcourier: " + description])
                # The peer's first connection is the next, sound request: the refused one made none.
                self.assertEqual(run("get", "http://127.0.0.1:%d/next" % peer.port)[0], 0)
                self.assertEqual(peer.received(0), get_text(b"/next", b"127.0.0.1:%d" % peer.port, False))

    def test_blanks_in_the_path_and_query_go_as_percent_20(self):
        peer = self.peer([peer_process.answer(TEXT_REPLY)])
        code, out, _, notes = run("get", "http://127.0.0.1:%d/a b?q=x y" % peer.port)
        self.assertEqual((code, out), (0, b"done"), notes)
        self.assertEqual(peer.received(0), get_text(b"/a%20b?q=x%20y", b"127.0.0.1:%d" % peer.port, False))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    args, rest = parser.parse_known_args()
    e2e_cli_test.CLI = os.path.abspath(args.cli)  # the command its run starts
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
