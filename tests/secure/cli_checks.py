"""What the command's https tests share: nginx's count of connections, and the verdict."""
import re
import ssl
import sys
import urllib.request


def accepts(port, ca):
    """The connections the TLS nginx's server on port has handled, by its stub_status."""
    context = ssl.create_default_context(cafile=ca)
    with urllib.request.urlopen("https://127.0.0.1:{}/status".format(port), context=context, timeout=10) as reply:
        return int(re.search(r"handled requests\s+(\d+)", reply.read().decode()).group(1))


def finish(failures):
    """Prints each failure and exits with 1 when there is one, else 0."""
    for failure in failures:
        print("FAIL: " + failure)
    sys.exit(1 if failures else 0)
