#!/usr/bin/env python3
"""End to end: the netcourier command against the private httpbin of httpbin_fixture.py.

  e2e_httpbin_test.py --cli PATH --state STATE [unittest arguments]

Each row of the table runs the command with stdout on a pipe and states its exit code and
what stdout must hold: the bytes an independent client (urllib) gets for the same address,
exact bytes, or the JSON value of an echoing endpoint.
"""
import argparse
import json
import os
import pty
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

CLI = None
PORT = None


def url(path):
    return "http://127.0.0.1:%d%s" % (PORT, path)


def run(*args, cwd=None, timeout=30):
    done = subprocess.run([CLI, *args], capture_output=True, timeout=timeout, cwd=cwd)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def independently(path):
    """The body another client receives for the same address, decoded."""
    try:
        with urllib.request.urlopen(url(path), timeout=10) as reply:
            return reply.read()
    except urllib.error.HTTPError as failure:
        return failure.read()


class Same:
    """stdout equals what urllib gets for the path."""
    def __init__(self, path):
        self.path = path

    def check(self, test, out):
        test.assertEqual(out, independently(self.path))


class Exactly:
    def __init__(self, data):
        self.data = data

    def check(self, test, out):
        test.assertEqual(out, self.data)


class PrefixOf:
    """stdout holds what arrived of these bytes before the request was stopped."""
    def __init__(self, data):
        self.data = data

    def check(self, test, out):
        test.assertTrue(self.data.startswith(out), out)


class HeadOnly:
    """stdout is the reply head with this status line and the empty line after it, no body."""
    def __init__(self, status_line):
        self.status_line = status_line

    def check(self, test, out):
        test.assertTrue(out.startswith(self.status_line + b"\r\n"), out)
        test.assertTrue(out.endswith(b"\r\n\r\n"), out)
        test.assertEqual(out.count(b"\r\n\r\n"), 1, out)


class JsonWith:
    """stdout is JSON whose fields include these values."""
    def __init__(self, **fields):
        self.fields = fields

    def check(self, test, out):
        value = json.loads(out)
        for name, expected in self.fields.items():
            test.assertEqual(value[name], expected, name)


class JsonLines:
    """stdout holds this many JSON lines, numbered from 0 (httpbin's /stream)."""
    def __init__(self, count):
        self.count = count

    def check(self, test, out):
        lines = [json.loads(line) for line in out.decode("utf-8").splitlines()]
        test.assertEqual([line["id"] for line in lines], list(range(self.count)))


class EchoedHeaders:
    """stdout is httpbin's echo of the request's fields: these present with these values, those absent."""
    def __init__(self, absent=(), **present):
        self.absent = absent
        self.present = present

    def check(self, test, out):
        headers = json.loads(out)["headers"]
        for name, expected in self.present.items():
            test.assertEqual(headers.get(name.replace("_", "-")), expected, name)
        for name in self.absent:
            test.assertNotIn(name, headers)


class EndsWith:
    """stdout ends with these bytes (what -w wrote after the body)."""
    def __init__(self, data):
        self.data = data

    def check(self, test, out):
        test.assertTrue(out.endswith(self.data), out)


def table():
    """name, arguments after the address, path, exit code, stdout"""
    return [
        ("json", [], "/ip", 0, Same("/ip")),
        ("xml", [], "/xml", 0, Same("/xml")),
        ("html", [], "/html", 0, Same("/html")),
        ("png_image", [], "/image/png", 0, Same("/image/png")),
        ("svg_image", [], "/image/svg", 0, Same("/image/svg")),
        ("chunked_json_lines", [], "/stream/5", 0, JsonLines(5)),
        ("chunked_bytes", [], "/stream-bytes/70000?seed=7&chunk_size=999", 0, Same("/stream-bytes/70000?seed=7&chunk_size=999")),
        ("fixed_bytes", [], "/bytes/5000?seed=3", 0, Same("/bytes/5000?seed=3")),
        ("relative_redirects", [], "/relative-redirect/3", 0, JsonWith(url=url("/get"))),
        ("absolute_redirects_keep_the_port", [], "/absolute-redirect/3", 0, JsonWith(url=url("/get"))),
        ("redirect_to_an_address_with_a_port", [], "/redirect-to?url=" + url("/xml").replace(":", "%3A"), 0, Same("/xml")),
        ("redirect_not_followed", ["--no-redirect"], "/redirect-to?url=/xml", 0, Exactly(b"")),
        ("basic_auth_right", ["-u", "ann:secret"], "/basic-auth/ann/secret", 0,
         JsonWith(authenticated=True, user="ann")),
        ("basic_auth_wrong", ["-u", "ann:wrong"], "/basic-auth/ann/secret", 1, Exactly(b"")),
        ("cookies_sent", ["-b", "flavour=oat; size=2"], "/cookies", 0, JsonWith(cookies={"flavour": "oat", "size": "2"})),
        ("form_post", ["-d", "name=ann&city=Bern"], "/post", 0, JsonWith(form={"name": "ann", "city": "Bern"})),
        ("user_agent", ["-A", "curious/1.0"], "/user-agent", 0, JsonWith(**{"user-agent": "curious/1.0"})),
        ("status_in_the_table", [], "/status/404", 1, Exactly(b"")),
        ("status_outside_the_table_with_a_body", [], "/status/418", 0, Same("/status/418")),
        ("server_error_in_the_table", [], "/status/503", 1, Exactly(b"")),
        ("status_outside_the_table", [], "/status/429", 0, Exactly(b"")),
        ("status_outside_the_table_fails_with_f", ["-f"], "/status/429", 1, Exactly(b"")),
        ("teapot_fails_with_f_body_still_written", ["-f"], "/status/418", 1, Same("/status/418")),
        ("status_in_the_table_with_f", ["-f"], "/status/404", 1, Exactly(b"")),
        ("success_with_f", ["-f"], "/ip", 0, Same("/ip")),
        ("slow_drip", [], "/drip?duration=1&numbytes=5&delay=0", 0, Exactly(b"*****")),
        ("slow_drip_past_max_time", ["-m", "0.4"], "/drip?duration=3&numbytes=5&delay=0", 1, PrefixOf(b"*****")),
        ("delay_within_max_time", ["-m", "10"], "/delay/1", 0, JsonWith(url=url("/delay/1"))),
        ("head_included", ["-i"], "/status/204", 0, HeadOnly(b"HTTP/1.1 204 NO CONTENT")),
        ("any_method_with_its_body", ["-X", "DELETE", "--data-raw", "gone"], "/anything", 0,
         JsonWith(method="DELETE", form={"gone": ""})),
        ("json_body_and_types", ["-X", "PATCH", "--json", '{"a": [1, 2]}'], "/anything", 0,
         JsonWith(method="PATCH", json={"a": [1, 2]})),
        ("json_sets_both_types", ["--json", "{}"], "/anything", 0,
         EchoedHeaders(Content_Type="application/json", Accept="application/json")),
        ("fields_replaced_added_and_removed", ["-H", "Authorization: Bearer T", "-H", "X-Empty;", "-H", "User-Agent:",
                                               "-H", "Accept: text/plain"], "/headers", 0,
         EchoedHeaders(absent=["User-Agent"], Authorization="Bearer T", X_Empty="", Accept="text/plain")),
        ("head_only", ["-I"], "/get", 0, HeadOnly(b"HTTP/1.1 200 OK")),
        ("write_out_status", ["-w", "%{http_code}"], "/status/418", 0, EndsWith(b"418")),
        ("redirect_308_keeps_the_post_and_its_body", ["--data-raw", "keep=1"],
         "/redirect-to?url=/anything&status_code=308", 0, JsonWith(method="POST", form={"keep": "1"})),
        ("form_fields_percent_encoded", ["--data-urlencode", "q=a b&c", "--data-urlencode", "=x/y"], "/anything", 0,
         JsonWith(form={"q": "a b&c", "x/y": ""})),
        ("redirect_limit", ["--max-redirs", "1"], "/redirect/3", 1, Exactly(b"")),
        ("write_out_after_redirects", ["-w", "%{num_redirects} %{url_effective}", "-o", os.devnull, "--force"],
         "/redirect/2", 0, Exactly(("2 " + url("/get")).encode())),
        ("redirect_303_turns_the_post_into_a_get", ["--data-raw", "drop=1"],
         "/redirect-to?url=/anything&status_code=303", 0, JsonWith(method="GET", form={}, data="")),
    ]


class HttpbinTable(unittest.TestCase):
    def test_rows(self):
        for name, args, path, code, stdout in table():
            with self.subTest(name):
                started = time.monotonic()
                got_code, out, err = run("get", url(path), *args)
                self.assertEqual(got_code, code, err)
                stdout.check(self, out)
                self.assertLess(time.monotonic() - started, 15)


class Uploads(unittest.TestCase):
    def test_file_and_stdin_bodies_arrive_whole(self):
        with tempfile.NamedTemporaryFile() as body:
            body.write(b"line one\nline two\n")
            body.flush()
            for name, args, stdin in (("file", ["-T", body.name], None), ("stdin", ["-T", "-"], b"piped\n"),
                                      ("data_from_file", ["--data-binary", "@" + body.name, "-H", "Content-Type: text/plain"],
                                       None),
                                      ("data_d_from_file", ["-d", "@" + body.name, "-H", "Content-Type: text/plain"],
                                       None),
                                      ("data_from_stdin", ["--data-binary", "@-", "-H", "Content-Type: text/plain"],
                                       b"piped\n")):
                with self.subTest(name):
                    done = subprocess.run([CLI, "get", url("/anything"), *args], input=stdin, capture_output=True,
                                          timeout=30)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    echo = json.loads(done.stdout)
                    self.assertEqual(echo["method"], "POST" if name.startswith("data") else "PUT")
                    self.assertEqual(echo["data"].encode(), stdin or b"line one\nline two\n")

    def test_write_out_names_sizes_and_type(self):
        code, out, err = run("get", url("/anything"), "--data-raw", "12345", "-o", os.devnull, "--force",
                             "-w", "%{http_code} %{size_upload} %{content_type} %{size_download}\\n")
        self.assertEqual(code, 0, err)
        fields = out.decode().split(" ")
        self.assertEqual(fields[:3], ["200", "5", "application/json"])
        self.assertTrue(out.endswith(b"\n") and int(fields[3]) > 100, out)


class SavingFiles(unittest.TestCase):
    def test_remote_name_from_the_path_and_refusal_to_replace(self):
        with tempfile.TemporaryDirectory() as folder:
            code, out, err = run("get", url("/image/png"), "-O", cwd=folder)
            self.assertEqual((code, out), (0, b""), err)
            self.assertEqual(read(folder, "png"), independently("/image/png"))
            with open(os.path.join(folder, "png"), "wb") as f:
                f.write(b"mine")
            code, out, err = run("get", url("/image/png"), "-O", cwd=folder)
            self.assertEqual((code, out), (1, b""))
            self.assertIn("--force", err)
            self.assertEqual(read(folder, "png"), b"mine")
            self.assertEqual(os.listdir(folder), ["png"], "the download made for it is gone")
            code, _, err = run("get", url("/image/png"), "-O", "--force", cwd=folder)
            self.assertEqual(code, 0, err)
            self.assertEqual(read(folder, "png"), independently("/image/png"))

    def test_remote_name_from_content_disposition_stays_in_the_folder(self):
        disposition = "attachment%3B%20filename%3D%22..%2F..%2Fplanted.json%22"
        with tempfile.TemporaryDirectory() as top:
            folder = os.path.join(top, "a", "b")
            os.makedirs(folder)
            code, out, err = run("get", url("/response-headers?Content-Disposition=" + disposition), "-O", cwd=folder)
            self.assertEqual((code, out), (0, b""), err)
            self.assertEqual(os.listdir(folder), ["planted.json"])
            self.assertEqual(json.loads(read(folder, "planted.json"))["Content-Disposition"],
                             'attachment; filename="../../planted.json"')
            self.assertEqual(sorted(os.listdir(top)), ["a"])

    def test_remote_name_without_any_name_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            code, out, err = run("get", url("/"), "-O", "--no-redirect", cwd=folder)
            self.assertEqual((code, out), (1, b""))
            self.assertIn("-O", err)
            self.assertEqual(os.listdir(folder), [])

    def test_output_file_takes_the_body_and_stdout_stays_empty(self):
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "page.xml")
            code, out, err = run("get", url("/xml"), "-o", target)
            self.assertEqual((code, out), (0, b""), err)
            self.assertEqual(read(folder, "page.xml"), independently("/xml"))

    def test_failure_with_f_writes_no_file(self):
        with tempfile.TemporaryDirectory() as folder:
            code, _, _ = run("get", url("/status/429"), "-f", "-o", os.path.join(folder, "x"))
            self.assertEqual(code, 1)
            self.assertEqual(os.listdir(folder), [])

    def test_binary_written_to_a_pipe_leaves_no_temporary_file(self):
        with tempfile.TemporaryDirectory() as folder:
            env = dict(os.environ, TMPDIR=folder)
            done = subprocess.run([CLI, "get", url("/image/png")], capture_output=True, env=env, timeout=30)
            self.assertEqual(done.stdout, independently("/image/png"))
            self.assertEqual(os.listdir(folder), [])


class AtATerminal(unittest.TestCase):
    """stdout on a pseudo-terminal: JSON and XML printed, other binary bodies saved."""

    def at_terminal(self, *args, env=None):
        leader, follower = pty.openpty()
        child = subprocess.Popen([CLI, *args], stdout=follower, stderr=subprocess.PIPE, env=env)
        os.close(follower)
        shown = b""
        while True:
            try:
                piece = os.read(leader, 65536)
            except OSError:
                break
            if not piece:
                break
            shown += piece
        os.close(leader)
        err = child.communicate(timeout=30)[1].decode("utf-8", "replace")
        return child.returncode, shown, err

    def test_json_is_printed(self):
        code, shown, _ = self.at_terminal("get", url("/ip"))
        self.assertEqual(code, 0)
        self.assertEqual(json.loads(shown.replace(b"\r\n", b"\n")), {"origin": "127.0.0.1"})

    def test_image_is_saved_and_its_path_given(self):
        with tempfile.TemporaryDirectory() as folder:
            code, shown, err = self.at_terminal("get", url("/image/png"), "--save-dir", folder)
            self.assertEqual((code, shown), (0, b""))
            [saved] = os.listdir(folder)
            self.assertIn(os.path.join(folder, saved), err)
            self.assertEqual(read(folder, saved), independently("/image/png"))

    def test_head_of_an_image_saves_nothing_and_names_no_file(self):
        for where, fetch in (("terminal", self.at_terminal), ("pipe", run)):
            with self.subTest(where), tempfile.TemporaryDirectory() as folder:
                code, shown, err = fetch("get", "-I", url("/image/png"), "--save-dir", folder, "-v")
                self.assertEqual(code, 0, err)
                self.assertTrue(shown.startswith(b"HTTP/1.1 200 OK\r"), shown)
                self.assertEqual(os.listdir(folder), [])
                self.assertNotIn("saved", err)
                self.assertNotIn("binary body", err)


class Verbose(unittest.TestCase):
    def test_reply_head_and_events_in_words_on_stderr(self):
        address = url("/drip?duration=0.5&numbytes=4&delay=0")
        code, out, err = run("get", address, "-v")
        self.assertEqual((code, out), (0, b"****"))
        lines = err.splitlines()
        self.assertIn("* GET " + address + " (port %d)" % PORT, lines)
        self.assertIn("* < HTTP/1.1 200 OK", lines)
        self.assertIn("* < Content-Length: 4", lines)
        self.assertIn("* progress 100%", lines)
        self.assertTrue(any(line.startswith("* completed: binary body in ") for line in lines), lines)

    def test_failure_in_words(self):
        code, _, err = run("get", url("/status/404"), "-v")
        self.assertEqual(code, 1)
        self.assertIn("* failed: 404 - File not found", err.splitlines())


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def main():
    global CLI, PORT
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--state", required=True)
    args, rest = parser.parse_known_args()
    CLI = args.cli
    with open(args.state) as f:
        PORT = json.load(f)["port"]
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
