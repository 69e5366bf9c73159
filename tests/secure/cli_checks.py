"""What the command's https tests share: their arguments, nginx's count of connections, and the verdict."""
import argparse
import json
import re
import ssl
import sys
import urllib.request


def arguments(*more_states):
    """The command's path (--cli), the TLS nginx's state (--tls-state) and the state file of each
    of more_states ("ssl2-state": --ssl2-state), each state loaded."""
    names = ("tls-state",) + more_states
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    for name in names:
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    states = []
    for name in names:
        with open(getattr(args, name.replace("-", "_"))) as f:
            states.append(json.load(f))
    return (args.cli, *states)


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
