#!/usr/bin/env python3
"""netcourier get --http2-prior-knowledge speaks HTTP/2 in cleartext to the TLS nginx's h2c port:
bodies byte for byte, -v names the protocol, -Z shares one connection among the transfers (nginx's
stub_status counts one more, besides the one that reads it), and a port of HTTP/1.1 only fails;
https addresses are offered HTTP/2 by ALPN as with --http2.

Usage: cli_http2_cleartext_test.py --cli PATH --tls-state FILE
"""
import subprocess

from cli_checks import accepts, arguments, finish

ADDRESSES = 50


def run(cli, *args):
    return subprocess.run([cli, "get", *args], capture_output=True, timeout=60)


def main():
    cli, tls = arguments()
    h2c = "http://127.0.0.1:{}".format(tls["ports"]["h2c"])
    with open(tls["bytes_bin"], "rb") as f:
        every_byte = f.read()
    failures = []

    def check(name, result, code, out=None, err_part=b""):
        if result.returncode != code or (out is not None and result.stdout != out) or err_part not in result.stderr:
            failures.append("{}: exit {}, {} bytes out, stderr {!r}".format(name, result.returncode,
                                                                            len(result.stdout), result.stderr[:300]))

    check("text", run(cli, "--http2-prior-knowledge", h2c + "/index.txt"), 0, tls["index_text"].encode())
    check("every_byte_value", run(cli, "--http2-prior-knowledge", h2c + "/bytes.bin"), 0, every_byte)
    check("verbose_names_the_protocol", run(cli, "--http2-prior-knowledge", "-v", h2c + "/protocol"), 0,
          b"HTTP/2.0", b"* protocol: HTTP/2\n")
    sink = "http://127.0.0.1:{}/".format(tls["ports"]["sink"])
    check("a_server_of_http1_1_only", run(cli, "--http2-prior-knowledge", sink), 1, b"",
          b"netcourier: The server does not speak HTTP/2")
    # https is offered HTTP/2 by ALPN instead: the TLS port without HTTP/2 answers in HTTP/1.1, the one with in HTTP/2.
    for port, protocol in (("good", b"HTTP/1.1"), ("h2", b"HTTP/2")):
        https = "https://127.0.0.1:{}/index.txt".format(tls["ports"][port])
        check("https_offers_by_alpn_to_" + port,
              run(cli, "--http2-prior-knowledge", "-v", "--cacert", tls["files"]["ca"], https), 0,
              tls["index_text"].encode(), b"* protocol: " + protocol + b"\n")
    check("excludes_http1_1", run(cli, "--http2-prior-knowledge", "--http1.1", h2c + "/index.txt"), 2, b"",
          b"excludes")

    port, ca = tls["ports"]["h2"], tls["files"]["ca"]
    before = accepts(port, ca)
    urls = [h2c + ("/index.txt" if i % 2 == 0 else "/bytes.bin") for i in range(ADDRESSES)]
    expected = b"".join(tls["index_text"].encode() if i % 2 == 0 else every_byte for i in range(ADDRESSES))
    check("parallel", run(cli, "-Z", "--http2-prior-knowledge", *urls), 0, expected)
    opened = accepts(port, ca) - before - 1
    if opened != 1:
        failures.append("parallel: {} connections opened".format(opened))
    finish(failures)


if __name__ == "__main__":
    main()
