#!/usr/bin/env python3
"""End to end: the netcourier command's -4 and -6 with a name that has both addresses, where
one server listens on ::1 only and another on 127.0.0.1 only. -4 reaches the IPv4 server, -6
the IPv6 one, neither reaches a server of the other family, and a name or literal of the
family ruled out is one clear error.

  ip_family_test.py --cli PATH [unittest arguments]

Names come from a scripted name server (NETCOURIER_DNS names it).
"""
import argparse
import json
import os
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import peer_process  # noqa: E402

CLI = None
NAMES = {"dual.example.test": ["127.0.0.1", "::1"], "four.example.test": ["127.0.0.1"],
         "six.example.test": ["::1"]}
REFUSED = (10061, "Connection refused.")
NO_ADDRESS = (11004, "Valid name, no data record of requested type.")
OTHER_FAMILY = (10047, "Address family not supported by protocol family.")


def page(body):
    return peer_process.answer(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))


class OneFamilyServer:
    """A peer that answers every connection with body, listening on one address; the same port
    of the other family is bound without listening, so a connection there is refused."""

    def __init__(self, host, other, body):
        self.peer = peer_process.ScriptedPeer([page(body)], repeat_last=True, host=host)
        self.port = self.peer.port
        self.blocker = socket.socket(socket.AF_INET6 if ":" in other else socket.AF_INET)
        self.blocker.bind((other, self.port))

    def stop(self):
        self.blocker.close()
        self.peer.stop()


class FamiliesAskedFor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dns = peer_process.ScriptedPeer.name_server(NAMES)
        cls.six = OneFamilyServer("::1", "127.0.0.1", b"six")
        cls.four = OneFamilyServer("127.0.0.1", "::1", b"four")

    @classmethod
    def tearDownClass(cls):
        for peer in (cls.six, cls.four, cls.dns):
            peer.stop()

    def fetch(self, option, host, server):
        """The command's exit code, stdout and OnError events for http://host:port/ of server."""
        args = [CLI, "get"] + ([option] if option else []) + ["http://%s:%d/" % (host, server.port), "--events"]
        process = subprocess.run(args, capture_output=True, timeout=60,
                                 env=dict(os.environ, NETCOURIER_DNS="127.0.0.1:%d" % self.dns.port))
        lines = process.stderr.decode("utf-8", "replace").splitlines()
        events = [json.loads(line) for line in lines if line.startswith("{")]
        errors = [(event["Number"], event["Description"]) for event in events if event["event"] == "OnError"]
        return process.returncode, process.stdout, errors

    def test_each_option_reaches_only_the_server_of_its_family(self):
        cases = [
            (None, "dual.example.test", "six", b"six"),
            (None, "dual.example.test", "four", b"four"),
            ("-4", "dual.example.test", "four", b"four"),
            ("-6", "dual.example.test", "six", b"six"),
            ("-4", "dual.example.test", "six", REFUSED),
            ("-6", "dual.example.test", "four", REFUSED),
        ]
        for option, host, server, outcome in cases:
            with self.subTest(option=option, host=host, server=server):
                self.check(option, host, getattr(self, server), outcome)

    def test_a_name_or_literal_of_the_family_ruled_out_is_one_clear_error(self):
        cases = [
            ("-6", "four.example.test", "four", NO_ADDRESS),
            ("-4", "six.example.test", "six", NO_ADDRESS),
            ("-4", "[::1]", "six", OTHER_FAMILY),
            ("-6", "127.0.0.1", "four", OTHER_FAMILY),
        ]
        for option, host, server, outcome in cases:
            with self.subTest(option=option, host=host):
                self.check(option, host, getattr(self, server), outcome)

    def check(self, option, host, server, outcome):
        code, body, errors = self.fetch(option, host, server)
        if isinstance(outcome, bytes):
            self.assertEqual((code, body, errors), (0, outcome, []))
        else:
            self.assertNotEqual(code, 0)
            self.assertEqual((body, errors), (b"", [outcome]))


def main():
    global CLI
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    args, rest = parser.parse_known_args()
    CLI = os.path.abspath(args.cli)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
