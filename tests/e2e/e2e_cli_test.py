#!/usr/bin/env python3
"""End to end: the netcourier command against the private nginx of nginx_fixture.py.

  e2e_cli_test.py --cli PATH --state STATE [unittest arguments]
"""
import argparse
import json
import os
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

CLI = None
STATE = None


def run(*args, timeout=30, stdin=None):
    """Runs the command (stdin: bytes it reads); its exit code, stdout (bytes) and its stderr split
    into events and other lines."""
    done = subprocess.run([CLI, *args], capture_output=True, timeout=timeout, input=stdin)
    events, notes = [], []
    for line in done.stderr.decode("utf-8").splitlines():
        if line.startswith("{"):
            events.append(json.loads(line))
        else:
            notes.append(line)
    return done.returncode, done.stdout, events, notes


def url(path):
    return "http://127.0.0.1:%d%s" % (STATE["port"], path)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def html(name):
    return read_bytes(os.path.join(STATE["html"], name))


def logged_within(seconds, log_name, line):
    """Whether nginx's log shows the line within the bound: it logs a request after answering it."""
    deadline = time.monotonic() + seconds
    while True:
        with open(os.path.join(STATE["prefix"], log_name)) as log:
            if line in log.read().splitlines():
                return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)


class NginxThroughTheCommand(unittest.TestCase):
    def completed(self, events):
        return [e for e in events if e["event"] == "OnCompleted"]

    def test_text_page_goes_to_stdout_and_is_reported_once(self):
        code, out, events, _ = run("get", url("/index.txt"), "--events")
        self.assertEqual(code, 0)
        self.assertEqual(out, html("index.txt"))
        # A progress report comes only when the body arrives apart from the head.
        events = [e for e in events if e["event"] != "OnPercentComplete"]
        self.assertEqual(events, [{"event": "OnCompleted", "URL": url("/index.txt"),
                                   "portIn": STATE["port"], "RetValue": STATE["index_text"],
                                   "isBinary": False, "success": True, "uniqueID": ""}])

    def test_binary_file_is_saved_where_asked_and_equals_the_served_one(self):
        with tempfile.TemporaryDirectory() as folder:
            copy = os.path.join(folder, "copy.bin")
            code, out, events, notes = run("get", url("/blob.bin"), "--save-dir", folder, "-o", copy, "--events")
            self.assertEqual(code, 0)
            self.assertEqual(out, b"")
            [report] = self.completed(events)
            self.assertTrue(report["isBinary"] and report["success"])
            self.assertEqual(report["RetValue"], "")
            saved = [n for n in os.listdir(folder) if n.startswith("akd") and n.endswith(".TMP")]
            self.assertEqual(len(saved), 1)
            self.assertEqual(read_bytes(os.path.join(folder, saved[0])), html("blob.bin"))
            self.assertEqual(read_bytes(copy), html("blob.bin"))
            self.assertTrue(any(saved[0] in note for note in notes), notes)
            self.assertEqual(events[-2], {"event": "OnPercentComplete", "val": 100, "uniqueID": ""})

    def test_output_file_holds_the_decoded_body_with_the_usual_mode(self):
        for path in ("/chunked/blob.bin", "/chunked/index.txt", "/blob.bin"):
            with self.subTest(path=path), tempfile.TemporaryDirectory() as folder:
                copy = os.path.join(folder, "copy")
                code, _, _, _ = run("get", url(path), "-o", copy, "-s")
                self.assertEqual(code, 0)
                self.assertEqual(read_bytes(copy), html(os.path.basename(path)))
                self.assertEqual(os.listdir(folder), ["copy"])  # the download was renamed into place
                umask = os.umask(0)
                os.umask(umask)
                self.assertEqual(os.stat(copy).st_mode & 0o777, 0o666 & ~umask)

    def test_existing_output_file_is_kept_and_nothing_is_fetched_for_it(self):
        with tempfile.TemporaryDirectory() as folder:
            mine = os.path.join(folder, "mine")
            with open(mine, "wb") as f:
                f.write(b"mine")
            code, _, events, notes = run("get", url("/blob.bin"), "-o", mine, "--events")
            self.assertEqual(code, 1)
            self.assertTrue(any("--force" in note for note in notes), notes)
            self.assertEqual(events, [], "no request was made")
            self.assertEqual(os.listdir(folder), ["mine"])
            self.assertEqual(read_bytes(mine), b"mine")

    def test_an_output_that_is_no_regular_file_is_written_through_and_stays_what_it_is(self):
        # A pipe, as /dev/null is a device: neither may be replaced by the download.
        for path in ("/blob.bin", "/index.txt"):
            with self.subTest(path=path, kind="pipe"), tempfile.TemporaryDirectory() as folder:
                pipe = os.path.join(folder, "pipe")
                os.mkfifo(pipe)
                received = []
                reader = threading.Thread(target=lambda: received.append(read_bytes(pipe)), daemon=True)
                reader.start()
                code, _, _, notes = run("get", url(path), "-o", pipe, "-s")
                reader.join(timeout=30)
                self.assertEqual(code, 0, notes)
                self.assertTrue(stat.S_ISFIFO(os.lstat(pipe).st_mode))
                self.assertEqual(received, [html(os.path.basename(path))])
            with self.subTest(path=path, kind="link"), tempfile.TemporaryDirectory() as folder:
                target, link = os.path.join(folder, "target"), os.path.join(folder, "link")
                with open(target, "wb") as f:
                    f.write(b"old")
                os.symlink(target, link)
                code, _, _, notes = run("get", url(path), "-o", link, "--force", "-s")
                self.assertEqual(code, 0, notes)
                self.assertTrue(os.path.islink(link))
                self.assertEqual(read_bytes(target), html(os.path.basename(path)))
                self.assertEqual(sorted(os.listdir(folder)), ["link", "target"])

    def test_form_is_posted_with_its_body(self):
        code, out, events, _ = run("get", url("/form"), "-d", "?a=1&b=x%20y", "--events")
        self.assertEqual(code, 0)
        self.assertEqual(out, b"received\n")
        self.assertTrue(logged_within(10, "form.log", "a=1&b=x%20y"), "the form log never showed the body")

    def test_upload_is_stored_byte_for_byte(self):
        """From a file (Content-Length) and from stdin (chunked), in many slices."""
        with tempfile.NamedTemporaryFile() as source:
            source.write(os.urandom((3 << 20) + 4321))
            source.flush()
            for name, stdin in ((source.name, None), ("-", read_bytes(source.name))):
                with self.subTest(source=name):
                    code, _, events, _ = run("get", url("/uploads/a/b.bin"), "-T", name, "--events", stdin=stdin)
                    self.assertEqual(code, 0)
                    self.assertTrue(self.completed(events)[0]["success"])
                    stored = os.path.join(STATE["prefix"], "uploads", "a", "b.bin")
                    self.assertEqual(read_bytes(stored), read_bytes(source.name))
                    os.remove(stored)

    def test_redirect_is_followed_and_only_the_target_reported(self):
        code, out, events, _ = run("get", url("/old"), "--events")
        self.assertEqual(code, 0)
        self.assertEqual(out, html("index.txt"))
        self.assertEqual(len(self.completed(events)), 1)

    def test_redirect_not_followed_is_reported_as_it_came(self):
        code, out, events, _ = run("get", url("/old"), "--no-redirect", "--events", "-i")
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith(b"HTTP/1.1 302 "), out)
        self.assertIn(b"\r\nLocation: /index.txt\r\n", out)

    def test_missing_page_is_reported_twice_and_fails(self):
        code, out, events, notes = run("get", url("/missing"), "--events")
        self.assertEqual(code, 1)
        self.assertIn(b"404 Not Found", out)
        first, second = self.completed(events)
        self.assertTrue(first["success"])
        self.assertEqual((second["success"], second["RetValue"]), (False, "404 - File not found"))
        self.assertIn("netcourier: 404 - File not found", notes)

    def test_fetch_runs_the_queue_in_order(self):
        code, out, events, _ = run("fetch", url("/index.txt"), url("/small.txt"), url("/index.txt"), "--events")
        self.assertEqual(code, 0)
        self.assertEqual([e["uniqueID"] for e in self.completed(events)], ["1", "2", "3"])
        self.assertEqual(out, html("index.txt") + html("small.txt") + html("index.txt"))

    def test_fetch_fails_when_one_request_fails(self):
        code, _, events, _ = run("fetch", url("/index.txt"), url("/missing"), "--events")
        self.assertEqual(code, 1)
        self.assertEqual([(e["uniqueID"], e["success"]) for e in self.completed(events)],
                         [("1", True), ("2", True), ("2", False)])

    def test_max_time_stops_a_server_that_never_answers(self):
        with socket.socket() as silent:
            silent.bind(("127.0.0.1", 0))
            silent.listen()
            address = "http://127.0.0.1:%d/" % silent.getsockname()[1]
            for command in ("get", "fetch"):
                started = time.monotonic()
                code, out, _, notes = run(command, address, "-m", "0.5", timeout=10)
                self.assertLess(time.monotonic() - started, 5, command)
                self.assertEqual((code, out), (1, b""), command)
                self.assertIn("netcourier: no complete reply within 0.5 s (-m/--max-time); the request was stopped",
                              notes, command)

    def test_max_time_leaves_a_quick_request_alone(self):
        code, out, _, _ = run("get", url("/index.txt"), "-m", "20")
        self.assertEqual((code, out), (0, html("index.txt")))

    def test_bad_usage_exits_with_2(self):
        for args in (["get"], ["get", url("/"), "--port", "0"], ["get", "http://127.0.0.1:70000/"], ["get", url("/"), "-m", "0"],
                     ["get", url("/"), "--no-such-option"], ["nothing"]):
            code, _, _, _ = run(*args)
            self.assertEqual(code, 2, args)


class SeveralAddresses(unittest.TestCase):
    """get with several addresses: one after another, each -o/-O taken by the address it pairs with."""

    def test_bodies_go_to_stdout_one_after_another_and_a_failure_does_not_stop_the_rest(self):
        code, out, events, _ = run("get", url("/index.txt"), url("/missing"), url("/chunked/index.txt"), "--events")
        self.assertEqual(code, 1)
        # The last report of each address says how it ended; a missing page is reported twice.
        outcomes = {e["URL"]: e["success"] for e in events if e["event"] == "OnCompleted"}
        self.assertEqual(outcomes, {url("/index.txt"): True, url("/missing"): False, url("/chunked/index.txt"): True})
        self.assertTrue(out.startswith(html("index.txt")), out[:80])
        self.assertTrue(out.endswith(html("index.txt")), out[-80:])

    def test_outputs_pair_with_addresses_in_order_under_the_output_dir(self):
        # (arguments after the folder options, files expected in the folder, what stdout holds)
        cases = [
            (["-o", "first", url("/index.txt"), url("/blob.bin"), "-O"],
             {"first": html("index.txt"), "blob.bin": html("blob.bin")}, b""),
            ([url("/index.txt"), "-O", "-o", "-", url("/blob.bin"), url("/chunked/index.txt"), "-o", "third"],
             {"index.txt": html("index.txt"), "third": html("index.txt")}, html("blob.bin")),
        ]
        for args, files, stdout in cases:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as folder:
                code, out, _, notes = run("get", "--output-dir", folder, *args)
                self.assertEqual(code, 0, notes)
                self.assertEqual({name: read_bytes(os.path.join(folder, name)) for name in os.listdir(folder)}, files)
                self.assertEqual(out, stdout)

    def test_dumped_heads_of_every_address_are_kept(self):
        with tempfile.TemporaryDirectory() as folder:
            heads = os.path.join(folder, "heads")
            code, _, _, _ = run("get", url("/index.txt"), url("/blob.bin"), "-D", heads, "-s")
            self.assertEqual(code, 0)
            self.assertEqual(read_bytes(heads).count(b"HTTP/1.1 200 OK"), 2)

    def test_standard_input_goes_to_one_address_only(self):
        for body in (["-T", "-"], ["-d", "@-"], ["--json", "@-"]):
            with self.subTest(body=body):
                code, _, events, notes = run("get", url("/uploads/a"), url("/uploads/b"), "--events", *body)
                self.assertEqual(code, 2)
                self.assertEqual(events, [], "no request was made")
                self.assertTrue(any("standard input" in note for note in notes), notes)


def main():
    global CLI, STATE
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--state", required=True)
    args, rest = parser.parse_known_args()
    CLI = args.cli
    with open(args.state) as f:
        STATE = json.load(f)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
