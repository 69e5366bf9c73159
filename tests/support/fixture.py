"""What the server fixtures of the tests share: a free loopback port, waiting until a
server listens, stopping a server by its recorded pid, the state file that tells the tests
where everything is, and the "start STATE" / "stop STATE" command line."""
import json
import os
import shutil
import signal
import socket
import sys
import time


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_until_gone(pids, seconds=10):
    deadline = time.monotonic() + seconds
    for pid in pids:
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)


def stop_by_pid_file(pid_file, sig=signal.SIGTERM):
    """Signals the server whose pid the file holds and waits (bounded) until it has gone."""
    if not os.path.exists(pid_file):
        return
    with open(pid_file) as f:
        pid = int(f.read().strip())
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        return
    wait_until_gone([pid])


def write_state(state_path, state):
    with open(state_path + ".tmp", "w") as f:
        json.dump(state, f)
    os.replace(state_path + ".tmp", state_path)


def read_state(state_path):
    """The recorded state, or None when the fixture never started."""
    if not os.path.exists(state_path):
        return None
    with open(state_path) as f:
        return json.load(f)


def forget(state_path, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.remove(state_path)


def main(doc, start, stop):
    """Runs "start STATE [ARGS...]" or "stop STATE"."""
    if len(sys.argv) < 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(doc)
    if sys.argv[1] == "start":
        start(sys.argv[2], *sys.argv[3:])
    else:
        stop(sys.argv[2])
