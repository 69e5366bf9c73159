#!/usr/bin/env python3
"""The netcourier command with https addresses, against the TLS nginx and the SSL 2.0 test
server the fixtures started.

Usage: cli_secure_test.py --cli PATH --tls-state FILE --ssl2-state FILE
"""
import subprocess

from cli_checks import arguments, finish


def run(cli, *args, stdin=None):
    # Bytes as they came: the SSL 2.0 reply carries a binary pattern after its text.
    result = subprocess.run([cli, "get", *args], capture_output=True, timeout=30, input=stdin)
    result.stdout, result.stderr = result.stdout.decode("latin-1"), result.stderr.decode("latin-1")
    return result


def main():
    cli, tls, ssl2 = arguments("ssl2-state")
    good = "https://127.0.0.1:{}/index.txt".format(tls["ports"]["good"])
    failures = []

    def check(name, result, code, out_start="", err_part=""):
        if result.returncode != code or not result.stdout.startswith(out_start) or err_part not in result.stderr:
            failures.append("{}: exit {} stdout {!r} stderr {!r}".format(name, result.returncode, result.stdout[:200],
                                                                         result.stderr[:300]))

    check("tls_with_the_test_ca", run(cli, good, "--cacert", tls["files"]["ca"]), 0, tls["index_text"])
    check("tls_without_the_test_ca", run(cli, good, "-s"), 1)
    check("tls_untrusted_message", run(cli, good), 1, "",
          "netcourier: The server's certificate is not trusted: unable to get local issuer certificate")
    check("tls_insecure", run(cli, good, "-k"), 0, tls["index_text"])
    expired = "https://127.0.0.1:{}/index.txt".format(tls["ports"]["expired"])
    check("tls_expired", run(cli, expired, "--cacert", tls["files"]["ca"]), 1, "", "certificate has expired")
    ssl2_url = "https://127.0.0.1:{}/x".format(ssl2["ports"]["ok"])
    check("ssl2", run(cli, ssl2_url, "--ssl2", "--cacert", ssl2["files"]["ca"]), 0, "ECHO GET /x\r\n")
    check("ssl2_without_the_test_ca", run(cli, ssl2_url, "--ssl2"), 1, "", "not trusted")
    check("missing_ca_file", run(cli, good, "--cacert", "/nonexistent/ca.pem"), 2)
    # HTTP/2 by default for https, HTTP/1.1 when asked or from a server without it; -v names the protocol of the reply.
    h2 = "https://127.0.0.1:{}/protocol".format(tls["ports"]["h2"])
    ca = ["--cacert", tls["files"]["ca"]]
    check("http2_asked", run(cli, h2, "--http2", "-v", *ca), 0, "HTTP/2.0", "* protocol: HTTP/2\n")
    check("http2_by_default", run(cli, h2, "-v", *ca), 0, "HTTP/2.0", "* protocol: HTTP/2\n")
    check("http1_1_asked", run(cli, h2, "--http1.1", *ca), 0, "HTTP/1.1")
    check("http2_asked_of_a_server_without", run(cli, good, "--http2", "-v", *ca), 0, tls["index_text"],
          "* protocol: HTTP/1.1\n")
    # A body from a pipe has no length: chunked in HTTP/1.1, DATA frames up to the stream's end in HTTP/2.
    piped = "".join("{}\n".format(n) for n in range(200000))
    stored = "https://127.0.0.1:{}/upload/piped.txt".format(tls["ports"]["h2"])
    check("http2_piped_upload", run(cli, stored, "--http2", "-T", "/dev/stdin", "-v", *ca,
                                    stdin=piped.encode()), 0, "", "* < HTTP/2 20")
    read_back = run(cli, stored, "--http2", *ca)
    if read_back.returncode != 0 or read_back.stdout != piped:
        failures.append("http2_piped_upload: the body read back differs: exit {}".format(read_back.returncode))
    check("http2_and_http1_1_exclude_each_other", run(cli, h2, "--http2", "--http1.1", *ca), 2, "",
          "--http2 excludes --http1.1")

    finish(failures)


if __name__ == "__main__":
    main()
