#!/usr/bin/env python3
"""Starts and stops a private httpbin (Debian's python3-httpbin under gunicorn) for the
end-to-end tests.

  httpbin_fixture.py start STATE   gunicorn on a free 127.0.0.1 port, its pid and log in a
                                   new temporary folder; STATE records where
  httpbin_fixture.py stop STATE    stops it (by the pid it wrote) and removes its folder
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import fixture  # noqa: E402

# Debian's gunicorn runs under the system's python3, where python3-httpbin lives.
GUNICORN = "/usr/bin/gunicorn"


def start(state_path):
    prefix = tempfile.mkdtemp(prefix="netcourier-httpbin-")
    port = fixture.free_port()
    pid_file = os.path.join(prefix, "gunicorn.pid")
    log = os.path.join(prefix, "gunicorn.log")
    # Threads let a slow reply (a drip, a delay) run beside the other requests.
    subprocess.run([GUNICORN, "--bind", "127.0.0.1:%d" % port, "--worker-class", "gthread", "--threads", "8",
                    "--pid", pid_file, "--error-logfile", log, "--daemon", "httpbin:app"], check=True)
    fixture.write_state(state_path, {"port": port, "prefix": prefix, "pid_file": pid_file})
    if not fixture.wait_for_port(port, seconds=20):
        sys.exit("httpbin did not start listening; see " + log)


def stop(state_path):
    state = fixture.read_state(state_path)
    if state:
        fixture.stop_by_pid_file(state["pid_file"])
        fixture.forget(state_path, state["prefix"])


if __name__ == "__main__":
    fixture.main(__doc__, start, stop)
