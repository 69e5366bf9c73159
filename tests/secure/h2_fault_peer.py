#!/usr/bin/python3
"""An HTTP/2 server on 127.0.0.1 that misbehaves as the request's path asks, for the tests of
how the client bears faults a real server seldom makes.

Usage: h2_fault_peer.py CERT KEY LOG [silent | one-stream]

TLS with ALPN "h2" only, on a free port written to stdout as "PORT <n>"; each connection in a
thread of its own. LOG gets one line per request as it arrives, "<method> <path>", and stays
until the test removes it. With "silent" the server completes the handshake and then sends
nothing, not even its SETTINGS, until the client goes; with "one-stream" its SETTINGS allow one
concurrent stream. SIGUSR1 releases the held replies. Otherwise the paths:
  /reset/CODE/before      RST_STREAM with the error code CODE instead of a reply
  /reset/CODE/after       a head announcing 100000 bytes, 4000 of them, then RST_STREAM CODE
  /goaway                 the whole body read, a head and part of the reply, then GOAWAY with
                          INTERNAL_ERROR (the stream counted as processed) and the connection closed
  /stall                  reads what the client sends but never opens a flow-control window
                          nor answers
  /held                   200 with the body "held\\n" once the server is released (SIGUSR1)
  /cut/close, /cut/reset  a head announcing 100000 bytes and 4000 of them; once three such
                          streams are open on the connection, it is closed (FIN), or reset
                          (RST: SO_LINGER 0)
  /huge-head              a head of 100 fields of 1 KiB each (over 100 KiB), then "late\\n"
  /continuation-flood     HEADERS without END_HEADERS, then CONTINUATION frames of one small
                          field each, never the last, until the client goes
  /push-reset-flood       20000 PUSH_PROMISE frames, each promised stream reset at once, then
                          the reply "survived\\n"
  /ping-flood             200000 PINGs, then the reply "survived\\n"
  anything else           200 with the body "fine\\n"
"""
import signal
import socket
import ssl
import struct
import sys
import threading

import h2.config
import h2.connection
import h2.errors
import h2.events
import h2.exceptions
import h2.settings
import hpack

# Frame types and flags of RFC 9113, for the frames the library would refuse to send.
HEADERS, RST_STREAM, PUSH_PROMISE, PING, CONTINUATION = 0x1, 0x3, 0x5, 0x6, 0x9
END_HEADERS = 0x4
FLOOD_PUSHES = 20000
FLOOD_PINGS = 200000
HUGE_FIELDS = 100
CUT_STREAMS = 3
LOG_LOCK = threading.Lock()
RELEASED = threading.Event()


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + struct.pack(">BBI", kind, flags, stream) + payload


class Conversation:
    def __init__(self, sock, log_path, max_streams):
        self.sock = sock
        self.log_path = log_path
        self.conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
        if max_streams:
            self.conn.local_settings = h2.settings.Settings(
                client=False, initial_values={h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: max_streams})
        self.awaiting_body = {}  # stream id: path, of requests answered once their body has come
        self.cut = []  # the streams of /cut/... with part of their reply sent
        self.lock = threading.Lock()  # the connection, shared with the threads of held replies

    def run(self):
        with self.lock:
            self.conn.initiate_connection()
            self.flush()
        while True:
            data = self.sock.recv(65536)
            if not data:
                return
            with self.lock:
                for event in self.conn.receive_data(data):
                    if self.handle(event) is False:
                        return
                self.flush()

    def flush(self):
        self.sock.sendall(self.conn.data_to_send())

    def handle(self, event):
        if isinstance(event, h2.events.RequestReceived):
            fields = dict(event.headers)
            path = fields[":path"]
            with LOG_LOCK, open(self.log_path, "a") as log:
                log.write(f"{fields[':method']} {path}\n")
            if event.stream_ended or not path.startswith(("/goaway", "/stall")):
                return self.answer(event.stream_id, path)
            self.awaiting_body[event.stream_id] = path
        elif isinstance(event, h2.events.StreamEnded) and event.stream_id in self.awaiting_body:
            return self.answer(event.stream_id, self.awaiting_body.pop(event.stream_id))
        return True

    def answer(self, stream, path):
        """Whether the conversation goes on."""
        parts = path.split("/")
        if path.startswith("/reset/"):
            return self.reset(stream, int(parts[2]), parts[3] == "after")
        if path.startswith("/cut/"):
            return self.cut_off(stream, parts[2] == "reset")
        handlers = {"/goaway": self.goaway, "/stall": lambda s: True, "/huge-head": self.huge_head,
                    "/held": self.hold, "/continuation-flood": self.continuation_flood,
                    "/push-reset-flood": self.push_reset_flood, "/ping-flood": self.ping_flood}
        return handlers.get(path, lambda s: self.reply(s, b"fine\n"))(stream)

    def reply(self, stream, body):
        self.conn.send_headers(stream, [(":status", "200"), ("content-type", "text/plain"),
                                        ("content-length", str(len(body)))])
        self.conn.send_data(stream, body, end_stream=True)
        return True

    def part_of_a_reply(self, stream):
        self.conn.send_headers(stream, [(":status", "200"), ("content-type", "text/plain"),
                                        ("content-length", "100000")])
        self.conn.send_data(stream, b"x" * 4000)

    def reset(self, stream, code, after_part):
        if after_part:
            self.part_of_a_reply(stream)
        self.conn.reset_stream(stream, code)
        return True

    def goaway(self, stream):
        self.part_of_a_reply(stream)
        self.conn.close_connection(h2.errors.ErrorCodes.INTERNAL_ERROR, last_stream_id=stream)
        self.flush()
        return self.close_after_reading()

    def close_after_reading(self):
        """The client's last frames are read before the close, which would otherwise be a reset."""
        self.sock.shutdown(socket.SHUT_WR)
        self.sock.settimeout(10)
        while self.sock.recv(65536):
            pass
        return False

    def cut_off(self, stream, reset):
        self.part_of_a_reply(stream)
        self.cut.append(stream)
        if len(self.cut) < CUT_STREAMS:
            return True
        self.flush()
        if reset:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.sock.close()
            return False
        return self.close_after_reading()

    def hold(self, stream):
        def release():
            RELEASED.wait()
            with self.lock:
                try:
                    self.reply(stream, b"held\n")
                    self.flush()
                except (OSError, h2.exceptions.ProtocolError):
                    pass  # the client has gone

        threading.Thread(target=release, daemon=True).start()
        return True

    def huge_head(self, stream):
        fields = [(":status", "200"), ("content-type", "text/plain")]
        self.conn.send_headers(stream, fields + [(f"x-filler-{n}", "v" * 1024) for n in range(HUGE_FIELDS)])
        self.conn.send_data(stream, b"late\n", end_stream=True)
        return True

    def continuation_flood(self, stream):
        self.flush()
        self.sock.sendall(frame(HEADERS, 0, stream, hpack.Encoder().encode([(":status", "200")])))
        field = hpack.Encoder().encode([("x-more", "y")], huffman=False)
        batch = frame(CONTINUATION, 0, stream, field) * 1000
        try:
            while True:
                self.sock.sendall(batch)
        except OSError:
            return False

    def push_reset_flood(self, stream):
        self.flush()
        request = hpack.Encoder().encode([(":method", "GET"), (":scheme", "https"), (":authority", "127.0.0.1"),
                                          (":path", "/pushed")])
        frames = bytearray()
        for n in range(FLOOD_PUSHES):
            promised = 2 * (n + 1)
            frames += frame(PUSH_PROMISE, END_HEADERS, stream, struct.pack(">I", promised) + request)
            frames += frame(RST_STREAM, 0, promised, struct.pack(">I", h2.errors.ErrorCodes.CANCEL))
        return self.flood_then_reply(stream, frames)

    def ping_flood(self, stream):
        self.flush()
        frames = b"".join(frame(PING, 0, 0, struct.pack(">Q", n)) for n in range(FLOOD_PINGS))
        return self.flood_then_reply(stream, frames)

    def flood_then_reply(self, stream, frames):
        try:
            self.sock.sendall(frames)
            self.reply(stream, b"survived\n")
            self.flush()
        except OSError:
            return False
        return True


def stay_silent(tls):
    while tls.recv(65536):
        pass


def serve(conn, context, log_path, mode):
    try:
        with context.wrap_socket(conn, server_side=True) as tls:
            if mode == "silent":
                stay_silent(tls)
            else:
                Conversation(tls, log_path, 1 if mode == "one-stream" else None).run()
    except (OSError, ssl.SSLError, h2.exceptions.ProtocolError):
        pass


def main():
    cert, key, log_path = sys.argv[1:4]
    mode = sys.argv[4] if len(sys.argv) > 4 else None
    signal.signal(signal.SIGUSR1, lambda *_: RELEASED.set())
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["h2"])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT", listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, context, log_path, mode), daemon=True).start()


if __name__ == "__main__":
    main()
