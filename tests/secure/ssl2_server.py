#!/usr/bin/env python3
"""An SSL 2.0 test server (RC4 with a 128-bit key and MD5), written from the protocol
description, with its own test CA and certificates.

  ssl2_server.py start STATE   makes the certificates, starts the server in the background
                               and records in STATE its ports (one per behaviour) and files
  ssl2_server.py stop STATE    stops it and removes its folder

Each port answers every connection with one behaviour:
  ok                the full handshake; the reply in records of 1000 data bytes
  bytes             the same, every byte of the server's side written on its own
  wrong_challenge   SERVER-VERIFY carries another challenge
  bad_verify_mac    SERVER-VERIFY with a wrong MAC
  bad_finished_mac  SERVER-FINISHED with a wrong MAC
  bad_record_mac    the second record of the reply with a wrong MAC
  close_in_handshake  closes after CLIENT-HELLO
  silent            reads CLIENT-HELLO and never answers
  untrusted         certificate of a CA the client does not trust
  big_key           a 2048-bit key, which CLIENT-MASTER-KEY cannot carry
  late_reader       reads the request only half a second after the handshake, so that a long
                    one fills the client's send buffer first
  damaged_certificate  the certificate with byte 60 flipped, where it ends the type of the
                    issuer's common name: an X.509 parser gives up on it part-way
The reply is "ECHO " and the client's request text, then REPLY_FILL bytes of a pattern;
the server closes after it.
"""
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import ARC4
from cryptography.hazmat.primitives.ciphers import Cipher

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import fixture  # noqa: E402
import test_pki  # noqa: E402

BEHAVIOURS = ("ok", "bytes", "wrong_challenge", "bad_verify_mac", "bad_finished_mac", "bad_record_mac",
              "close_in_handshake", "silent", "untrusted", "big_key", "late_reader", "damaged_certificate")
REPLY_FILL = 70000
RECORD_DATA = 1000
CIPHER_RC4_128_MD5 = b"\x01\x00\x80"


def pattern(length):
    return bytes((i * 7 + 3) % 251 for i in range(length))


class Closed(Exception):
    pass


class Connection:
    def __init__(self, conn, behaviour):
        self.conn = conn
        self.behaviour = behaviour
        self.buffer = b""
        self.send_seq = 0
        self.recv_seq = 0

    def recv_exact(self, n):
        while len(self.buffer) < n:
            chunk = self.conn.recv(65536)
            if not chunk:
                raise Closed()
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def read_record(self):
        header = self.recv_exact(2)
        if header[0] < 0x80:
            raise Closed()
        length = (header[0] & 0x7F) * 256 + header[1]
        self.recv_seq += 1
        return self.recv_exact(length)

    def write(self, data):
        if self.behaviour == "bytes":
            # Short pauses early on let single bytes arrive apart, headers split included.
            for i in range(len(data)):
                self.conn.sendall(data[i:i + 1])
                if i < 512 and i % 8 == 0:
                    time.sleep(0.001)
        else:
            self.conn.sendall(data)

    def send_record(self, body):
        self.send_seq += 1
        return bytes([0x80 | (len(body) >> 8), len(body) & 0xFF]) + body

    def protect(self, data, break_mac=False):
        mac = hashlib.md5(self.write_key + data + (self.send_seq & 0xFFFFFFFF).to_bytes(4, "big")).digest()
        if break_mac:
            mac = bytes([mac[0] ^ 1]) + mac[1:]
        return self.send_record(self.encryptor.update(mac + data))

    def unprotect(self, body):
        seq = (self.recv_seq - 1) & 0xFFFFFFFF
        plain = self.decryptor.update(body)
        mac, data = plain[:16], plain[16:]
        if hashlib.md5(self.read_key + data + seq.to_bytes(4, "big")).digest() != mac:
            raise Closed()
        return data


def handshake(c, cert_der, key):
    hello = c.read_record()
    if hello[0] != 1 or hello[1:3] != b"\x00\x02":
        raise Closed()
    kinds_len = int.from_bytes(hello[3:5], "big")
    session_len = int.from_bytes(hello[5:7], "big")
    challenge_len = int.from_bytes(hello[7:9], "big")
    kinds = hello[9:9 + kinds_len]
    challenge = hello[9 + kinds_len + session_len:9 + kinds_len + session_len + challenge_len]
    if CIPHER_RC4_128_MD5 not in [kinds[i:i + 3] for i in range(0, len(kinds), 3)]:
        raise Closed()
    if c.behaviour == "close_in_handshake":
        raise Closed()
    if c.behaviour == "silent":
        while c.conn.recv(4096):
            pass
        raise Closed()
    connection_id = os.urandom(16)
    server_hello = (b"\x04\x00\x01\x00\x02" + len(cert_der).to_bytes(2, "big") + b"\x00\x03" +
                    len(connection_id).to_bytes(2, "big") + cert_der + CIPHER_RC4_128_MD5 + connection_id)
    c.write(c.send_record(server_hello))

    master = c.read_record()
    if master[0] != 2 or master[1:4] != CIPHER_RC4_128_MD5:
        raise Closed()
    clear_len = int.from_bytes(master[4:6], "big")
    encrypted_len = int.from_bytes(master[6:8], "big")
    encrypted = master[10 + clear_len:10 + clear_len + encrypted_len]
    master_key = key.decrypt(encrypted, padding.PKCS1v15())
    client_read = hashlib.md5(master_key + b"0" + challenge + connection_id).digest()
    client_write = hashlib.md5(master_key + b"1" + challenge + connection_id).digest()
    c.write_key, c.read_key = client_read, client_write
    c.encryptor = Cipher(ARC4(client_read), mode=None).encryptor()
    c.decryptor = Cipher(ARC4(client_write), mode=None).decryptor()

    echoed = bytes(16) if c.behaviour == "wrong_challenge" else challenge
    c.write(c.protect(b"\x05" + echoed, break_mac=c.behaviour == "bad_verify_mac"))
    finished = c.unprotect(c.read_record())
    if finished != b"\x03" + connection_id:
        raise Closed()
    c.write(c.protect(b"\x06" + os.urandom(16), break_mac=c.behaviour == "bad_finished_mac"))


def serve_connection(conn, behaviour, cert_der, key):
    c = Connection(conn, behaviour)
    try:
        handshake(c, cert_der, key)
        if behaviour == "late_reader":
            time.sleep(0.5)
        # Pieces joined once, so a request or reply of megabytes costs linear time.
        pieces, tail = [], b""
        while b"\r\n\r\n" not in tail:
            pieces.append(c.unprotect(c.read_record()))
            tail = tail[-3:] + pieces[-1]
        reply = b"ECHO " + b"".join(pieces) + pattern(REPLY_FILL)
        records = [c.protect(reply[start:start + RECORD_DATA], break_mac=behaviour == "bad_record_mac" and n == 1)
                   for n, start in enumerate(range(0, len(reply), RECORD_DATA))]
        c.write(b"".join(records))
    except (Closed, OSError, ValueError):
        pass
    finally:
        conn.close()


def listen(behaviour, cert_path, key_path):
    cert_der = x509.load_pem_x509_certificate(open(cert_path, "rb").read()).public_bytes(
        serialization.Encoding.DER)
    if behaviour == "damaged_certificate":
        cert_der = cert_der[:60] + bytes([cert_der[60] ^ 0xFF]) + cert_der[61:]
    key = serialization.load_pem_private_key(open(key_path, "rb").read(), password=None)
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)

    def accept_loop():
        while True:
            conn, _ = server.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=serve_connection, args=(conn, behaviour, cert_der, key), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    return server.getsockname()[1]


def serve(state_path):
    folder = tempfile.mkdtemp(prefix="netcourier-ssl2-")
    files = test_pki.make_pki(folder)
    certs = {"untrusted": "ssl2_untrusted", "big_key": "ssl2_big"}
    ports = {b: listen(b, files[certs.get(b, "ssl2")], files[certs.get(b, "ssl2") + "_key"]) for b in BEHAVIOURS}
    fixture.write_state(state_path, {"pid": os.getpid(), "folder": folder, "ports": ports, "files": files})
    signal.sigwait({signal.SIGTERM})
    shutil.rmtree(folder, ignore_errors=True)


def start(state_path):
    if os.path.exists(state_path):
        os.remove(state_path)
    subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", state_path], start_new_session=True,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not os.path.exists(state_path):
        if time.monotonic() > deadline:
            sys.exit("the SSL 2.0 test server did not start")
        time.sleep(0.05)


def stop(state_path):
    state = fixture.read_state(state_path)
    if not state:
        return
    try:
        os.kill(state["pid"], signal.SIGTERM)
    except ProcessLookupError:
        shutil.rmtree(state["folder"], ignore_errors=True)
    os.remove(state_path)


if __name__ == "__main__":
    if sys.argv[1:2] == ["serve"]:
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        serve(sys.argv[2])
    else:
        fixture.main(__doc__, start, stop)
