#!/usr/bin/env python3
"""Starts and stops a private httpbin (Debian's python3-httpbin under gunicorn) for the
end-to-end tests.

  httpbin_fixture.py start STATE   gunicorn on a free 127.0.0.1 port, its pid and log in a
                                   new temporary folder; STATE records where
  httpbin_fixture.py stop STATE    stops it (by the pid it wrote) and removes its folder
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from nginx_fixture import free_port, wait_for_port

# Debian's gunicorn runs under the system's python3, where python3-httpbin lives.
GUNICORN = "/usr/bin/gunicorn"


def start(state_path):
    prefix = tempfile.mkdtemp(prefix="netcourier-httpbin-")
    port = free_port()
    pid_file = os.path.join(prefix, "gunicorn.pid")
    log = os.path.join(prefix, "gunicorn.log")
    # Threads let a slow reply (a drip, a delay) run beside the other requests.
    subprocess.run([GUNICORN, "--bind", "127.0.0.1:%d" % port, "--worker-class", "gthread", "--threads", "8",
                    "--pid", pid_file, "--error-logfile", log, "--daemon", "httpbin:app"], check=True)
    with open(state_path, "w") as f:
        json.dump({"port": port, "prefix": prefix, "pid_file": pid_file}, f)
    if not wait_for_port(port, seconds=20):
        sys.exit("httpbin did not start listening; see " + log)


def stop(state_path):
    if not os.path.exists(state_path):
        return
    with open(state_path) as f:
        state = json.load(f)
    if os.path.exists(state["pid_file"]):
        with open(state["pid_file"]) as f:
            pid = int(f.read().strip())
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and os.path.exists(state["pid_file"]):
            time.sleep(0.05)
    shutil.rmtree(state["prefix"], ignore_errors=True)
    os.remove(state_path)


def main():
    command, state_path = sys.argv[1], sys.argv[2]
    if command == "start":
        start(state_path)
    elif command == "stop":
        stop(state_path)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
