"""scripted_peer.py as a process for the Python tests: its port, and the bytes each
connection brought once the connection has ended."""
import json
import os
import subprocess
import sys
import tempfile
import time

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scripted_peer.py")


def answer(reply):
    """A connection that reads the request, sends reply (bytes) and closes."""
    return [["read_request"], ["send", reply.hex()], ["close"]]


class ScriptedPeer:
    """Answers each connection with its list of actions in turn, listening on host ("::1" for
    IPv6); with repeat_last the last list answers every further connection."""

    def __init__(self, connections, repeat_last=False, host="127.0.0.1"):
        self._start({"connections": connections, "repeat_last": repeat_last, "host": host})

    @classmethod
    def name_server(cls, names):
        """A name server on 127.0.0.1 (UDP) that answers A and AAAA questions for names,
        {name: [address, ...]}, and "no such name" for others."""
        peer = cls.__new__(cls)
        peer._start({"dns": names})
        return peer

    def _start(self, script):
        self.folder = tempfile.mkdtemp(prefix="netcourier-peer-")
        path = os.path.join(self.folder, "script.json")
        with open(path, "w") as f:
            json.dump(script, f)
        self.result = os.path.join(self.folder, "result.json")
        self.process = subprocess.Popen([sys.executable, PEER, path, self.result], stdout=subprocess.PIPE,
                                        text=True)
        self.port = int(self.process.stdout.readline().split()[1])

    def connections(self):
        if not os.path.exists(self.result):
            return []
        with open(self.result) as f:
            return json.load(f)["connections"]

    def received(self, index, seconds=10):
        """The bytes of connection index, waited for at most seconds; None when it never ended."""
        deadline = time.monotonic() + seconds
        while len(self.connections()) <= index and time.monotonic() < deadline:
            time.sleep(0.02)
        connections = self.connections()
        return bytes.fromhex(connections[index]["received"]) if len(connections) > index else None

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        os.rmdir(self.folder)
