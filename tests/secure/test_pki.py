"""Test certificates for the secure-channel tests, made fresh in a folder of the test's own.

make_pki(folder) writes PEM files and returns their paths:
  ca, other_ca                 two CAs; only ca is handed to the client as its CA file
  ssl2 / ssl2_key              1024-bit RSA server for 127.0.0.1 signed by ca (the SSL 2.0 key size)
  ssl2_untrusted / ..._key     the same, signed by other_ca
  ssl2_big / ssl2_big_key      a 2048-bit key, which the SSL 2.0 exchange cannot carry
  tls / tls_key                2048-bit server for 127.0.0.1, signed by ca
  tls_expired / ..._key        the same, expired yesterday
  tls_untrusted / ..._key      the same, signed by other_ca
"""
import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID

DAY = datetime.timedelta(days=1)


def _name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def _key(bits):
    return rsa.generate_private_key(public_exponent=65537, key_size=bits)


def _ca(common_name):
    key = _key(2048)
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(_name(common_name)).issuer_name(_name(common_name))
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - DAY).not_valid_after(now + 30 * DAY)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                         crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
            .sign(key, hashes.SHA256()))
    return cert, key


def _server(ca, bits, expired=False):
    ca_cert, ca_key = ca
    key = _key(bits)
    now = datetime.datetime.utcnow()
    start, end = (now - 10 * DAY, now - DAY) if expired else (now - DAY, now + 30 * DAY)
    # A serial number of 159 bits exactly gives every server certificate of a size the same
    # layout, so that a test can damage a known byte of it.
    serial = x509.random_serial_number() | 1 << 158
    cert = (x509.CertificateBuilder().subject_name(_name("127.0.0.1")).issuer_name(ca_cert.subject)
            .public_key(key.public_key()).serial_number(serial)
            .not_valid_before(start).not_valid_after(end)
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                                                        x509.IPAddress(ipaddress.ip_address("::1"))]),
                           critical=False)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .sign(ca_key, hashes.SHA256()))
    return cert, key


def _write(folder, name, cert, key=None):
    paths = {}
    path = os.path.join(folder, name + ".pem")
    with open(path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    paths[name] = path
    if key is not None:
        key_path = os.path.join(folder, name + "_key.pem")
        with open(key_path, "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))
        paths[name + "_key"] = key_path
    return paths


def make_pki(folder):
    ca, other_ca = _ca("Netcourier Test CA"), _ca("Netcourier Other CA")
    paths = {}
    paths.update(_write(folder, "ca", ca[0]))
    paths.update(_write(folder, "other_ca", other_ca[0]))
    for name, signer, bits, expired in (("ssl2", ca, 1024, False), ("ssl2_untrusted", other_ca, 1024, False),
                                        ("ssl2_big", ca, 2048, False), ("tls", ca, 2048, False),
                                        ("tls_expired", ca, 2048, True), ("tls_untrusted", other_ca, 2048, False)):
        paths.update(_write(folder, name, *_server(signer, bits, expired)))
    return paths
