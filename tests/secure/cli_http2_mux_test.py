#!/usr/bin/env python3
"""netcourier get -Z --http2 multiplexes its transfers to one server on one connection: 200
addresses of the TLS nginx's HTTP/2 port, every body in address order, and nginx's stub_status
counts one connection more (besides the one that reads it).

Usage: cli_http2_mux_test.py --cli PATH --tls-state FILE
"""
import subprocess

from cli_checks import accepts, arguments, finish

ADDRESSES = 200


def main():
    cli, tls = arguments()
    port, ca = tls["ports"]["h2"], tls["files"]["ca"]
    urls = ["https://127.0.0.1:{}/index.txt".format(port)] * ADDRESSES
    before = accepts(port, ca)
    result = subprocess.run([cli, "get", "-Z", "--http2", "--cacert", ca, *urls], capture_output=True,
                            timeout=120)
    opened = accepts(port, ca) - before - 1
    failures = []
    if result.returncode != 0 or result.stdout.decode() != tls["index_text"] * ADDRESSES:
        failures.append("exit {}, {} bytes out, stderr {!r}".format(result.returncode, len(result.stdout),
                                                                    result.stderr[:300]))
    if opened != 1:
        failures.append("{} connections opened".format(opened))
    finish(failures)


if __name__ == "__main__":
    main()
