#!/usr/bin/env python3
"""A scripted peer on 127.0.0.1 for the loopback tests.

Usage: scripted_peer.py SCRIPT.json RESULT.json

SCRIPT holds {"connections": [[action, ...], ...], "repeat_last": bool}, or {"silent_udp": true}
for a UDP peer that takes every datagram and never answers. Each accepted
connection runs the next list of actions (the last one again when repeat_last is set):
  ["read_request"]       read the request head, and the announced body and its 3 CRLF pairs
  ["read_head"]          read the request head alone, up to its empty line
  ["read", n]            read n bytes (fewer when the client closes or 5 s pass)
  ["send", hex]          send the bytes written in hexadecimal
  ["pause", ms]          wait
  ["expect_eof", ms]     wait up to ms for the client to shut down its sending side
  ["expect_no_eof", ms]  the same check, for a case where the client must not have
  ["drip", hex, ms]      send the bytes one at a time, ms apart
  ["wait_for", path]     wait until a file exists at path (at most 10 s): the test's signal to go on
  ["hold"]               keep the connection open without reading until the test ends
  ["close"]              close the connection
  ["reset"]              abort the connection: the client sees a reset, not an orderly close

Before each connection is closed RESULT is rewritten with, per connection, the bytes received (in
hexadecimal) and whether each eof check saw the shutdown, so the test reads it once the client has seen the close.
The port is written to stdout as "PORT <n>".
"""
import json
import os
import select
import socket
import struct
import sys
import time

HEAD_END = b"\r\n\r\n"
POST_TAIL = 6


def content_length(head):
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            return int(value.strip())
    return 0


def read_request(conn, log):
    data = b""
    deadline = time.monotonic() + 5
    while HEAD_END not in data and time.monotonic() < deadline:
        chunk = recv_some(conn, deadline)
        if not chunk:
            break
        data += chunk
    head, found, rest = data.partition(HEAD_END)
    wanted = content_length(head) + POST_TAIL if found and content_length(head) else 0
    while len(rest) < wanted and time.monotonic() < deadline:
        chunk = recv_some(conn, deadline)
        if not chunk:
            break
        rest += chunk
        data += chunk
    log["received"] += data.hex()


def read_head(conn, log):
    data = bytearray()
    deadline = time.monotonic() + 5
    while HEAD_END not in data and time.monotonic() < deadline:
        chunk = conn.recv(1) if select.select([conn], [], [], max(0.0, deadline - time.monotonic()))[0] else b""
        if not chunk:
            break
        data += chunk
    log["received"] += data.hex()


def read_bytes(conn, count, log):
    data = bytearray()  # grows in place: appending to bytes copies all of it each time
    deadline = time.monotonic() + 5
    while len(data) < count and time.monotonic() < deadline:
        chunk = recv_some(conn, deadline)
        if not chunk:
            break
        data += chunk
    log["received"] += data.hex()


def recv_some(conn, deadline):
    ready, _, _ = select.select([conn], [], [], max(0.0, deadline - time.monotonic()))
    if not ready:
        return b""
    try:
        return conn.recv(65536)
    except ConnectionResetError:
        return b""


def eof_within(conn, ms, log):
    deadline = time.monotonic() + ms / 1000
    while time.monotonic() < deadline:
        ready, _, _ = select.select([conn], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return False
        try:
            chunk = conn.recv(65536)
        except ConnectionResetError:
            return True
        if not chunk:
            return True
        log["received"] += chunk.hex()
    return False


def wait_for_file(path):
    deadline = time.monotonic() + 10
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.01)


def run_connection(conn, actions, log, held, save):
    for action in actions:
        kind = action[0]
        if kind == "read_request":
            read_request(conn, log)
        elif kind == "read_head":
            read_head(conn, log)
        elif kind == "read":
            read_bytes(conn, action[1], log)
        elif kind == "send":
            conn.sendall(bytes.fromhex(action[1]))
        elif kind == "drip":
            for byte in bytes.fromhex(action[1]):
                conn.sendall(bytes([byte]))
                time.sleep(action[2] / 1000)
        elif kind == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            break
        elif kind == "pause":
            time.sleep(action[1] / 1000)
        elif kind == "wait_for":
            wait_for_file(action[1])
        elif kind in ("expect_eof", "expect_no_eof"):
            log["eof"].append(eof_within(conn, action[1], log))
        elif kind == "hold":
            held.append(conn)
            save()
            return
        elif kind == "close":
            break
    save()
    conn.close()


def swallow_datagrams():
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    print("PORT", server.getsockname()[1], flush=True)
    while True:
        server.recvfrom(65536)


def main():
    script_path, result_path = sys.argv[1], sys.argv[2]
    with open(script_path) as f:
        script = json.load(f)
    if script.get("silent_udp"):
        swallow_datagrams()
    connections = script["connections"]
    repeat_last = script.get("repeat_last", False)

    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(128)
    print("PORT", server.getsockname()[1], flush=True)

    logs, held = [], []
    index = 0
    while index < len(connections) or repeat_last:
        conn, _ = server.accept()
        actions = connections[min(index, len(connections) - 1)]
        log = {"received": "", "eof": []}
        logs.append(log)

        def save():
            tmp = result_path + ".tmp"
            with open(tmp, "w") as f:
                json.dump({"connections": logs}, f)
            os.replace(tmp, result_path)

        try:
            run_connection(conn, actions, log, held, save)
        except OSError as error:
            log["error"] = str(error)
            save()
            conn.close()
        index += 1
    while True:
        time.sleep(1)


if __name__ == "__main__":
    main()
