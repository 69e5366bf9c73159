#!/usr/bin/env python3
"""End to end: the netcourier command installed in a folder the user cannot write (root's when
the suite runs as root), run by an ordinary user ("nobody" then), meets a proxy whose
NTLM challenge is longer than any token: the component's report of the failed step goes at
once to the user's store for logs.

  installed_command_test.py --cli PATH [unittest arguments]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import peer_process  # noqa: E402

CLI = None
NOBODY = 65534
# The log's retry for a held file lasts more than a second: a report written sooner
# after the start took no retry.
RETRY_TIME = 1.0
# A broken chunk fails the request without a log entry; a challenge beyond the token size
# is a failure the component logs.
TOO_LONG_CHALLENGE = (b"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM " + b"A" * 8000 +
                      b"\r\nContent-Length: 0\r\n\r\n")


def shared_libraries_of(program):
    """The project's own shared libraries that the program loads (those outside /lib and /usr)."""
    lines = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout.splitlines()
    paths = [line.split("=>")[1].split("(")[0].strip() for line in lines if "=>" in line]
    return [path for path in paths if path and not path.startswith(("/lib", "/usr"))]


def install_read_only(program, folder):
    """Copies the program, and the project's libraries it loads, into a folder nobody but root may write."""
    os.mkdir(folder)
    for path in [program] + shared_libraries_of(program):
        shutil.copy(path, folder)
    os.chmod(folder, 0o555)
    return os.path.join(folder, os.path.basename(program))


class InstalledCommand(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="netcourier-installed-")
        self.addCleanup(shutil.rmtree, self.root)
        os.chmod(self.root, 0o755)  # the ordinary user reaches the folders below
        self.state = os.path.join(self.root, "state")
        os.mkdir(self.state)
        if os.geteuid() == 0:
            os.chown(self.state, NOBODY, NOBODY)
        self.installed = os.path.join(self.root, "bin")
        self.program = install_read_only(CLI, self.installed)
        self.addCleanup(os.chmod, self.installed, 0o755)
        if os.geteuid() != 0 and os.access(self.installed, os.W_OK):
            self.skipTest("not root, and a folder made read-only can still be written by this user")
        self.peer = peer_process.ScriptedPeer([peer_process.answer(TOO_LONG_CHALLENGE)], repeat_last=True)
        self.addCleanup(self.peer.stop)

    def stored_log(self):
        return os.path.join(self.state, "netcourier", "Errors.txt")

    def stored_log_size(self):
        return os.path.getsize(self.stored_log()) if os.path.exists(self.stored_log()) else 0

    def run_as_user(self):
        """Runs one request as the ordinary user; its exit code, its stderr, and the seconds from
        its start until its report was in the user's store (None when none came)."""
        environment = {name: value for name, value in os.environ.items() if name != "NETCOURIER_ERROR_LOG"}
        environment.update(XDG_STATE_HOME=self.state, HOME=self.state, LD_LIBRARY_PATH=self.installed)
        as_nobody = dict(user=NOBODY, group=NOBODY, extra_groups=[]) if os.geteuid() == 0 else {}
        proxy = "http://127.0.0.1:%d" % self.peer.port
        before = self.stored_log_size()
        start = time.monotonic()
        process = subprocess.Popen([self.program, "get", "http://127.0.0.1:9/", "--proxy", proxy, "--proxy-ntlm",
                                    "-U", "user:secret", "--events"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment,
                                   cwd=self.state, **as_nobody)
        # Timed to the report rather than to the exit, which a leak check may take long over.
        logged_after = None
        while logged_after is None and time.monotonic() - start < 30:
            ended = process.poll() is not None
            if self.stored_log_size() > before:
                logged_after = time.monotonic() - start
            elif ended:
                break
            time.sleep(0.005)
        stderr = process.communicate(timeout=30)[1].decode("utf-8", "replace")
        return process.returncode, stderr, logged_after

    def test_failure_is_logged_in_the_user_store_without_the_retry(self):
        # A retry holds every report back for more than a second; a run that stalls for
        # another reason is given two more chances, so a busy machine does not fail the test.
        logged_after = []
        for _ in range(3):
            code, stderr, seconds = self.run_as_user()
            self.assertNotEqual(code, 0, stderr)
            self.assertIsNotNone(seconds, "no report in the user's store: " + stderr)
            logged_after.append(seconds)
            if seconds < RETRY_TIME:
                break
        self.assertLess(min(logged_after), RETRY_TIME, "every report took the log's retry time: %s" % logged_after)
        self.assertFalse(os.path.exists(os.path.join(self.installed, "Errors.txt")))
        with open(self.stored_log(), encoding="utf-8", errors="replace") as f:
            log = f.read()
        self.assertEqual(log.count("BUFFER_TOO_SMALL"), len(logged_after), log)


def main():
    global CLI
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    args, rest = parser.parse_known_args()
    CLI = os.path.abspath(args.cli)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
