#!/usr/bin/env python3
"""The netcourier command through the real proxies of proxy_fixture.py to the private nginx:
every -x scheme, the credentials options, the environment and --noproxy, and the usage error.

  proxy_cli_test.py --cli PROGRAM --proxies STATE --nginx STATE
"""
import argparse
import json
import os
import subprocess
import sys


def run(cli, args, env_extra=None):
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env.update(env_extra or {})
    return subprocess.run([cli, "get", *args, "-s", "--connect-timeout", "5"], capture_output=True, text=True,
                          env=env, timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--proxies", required=True)
    parser.add_argument("--nginx", required=True)
    options = parser.parse_args()
    with open(options.proxies) as f:
        proxies = json.load(f)
    with open(options.nginx) as f:
        nginx = json.load(f)
    url = f"http://127.0.0.1:{nginx['port']}/index.txt"
    named = f"http://localhost:{nginx['port']}/index.txt"
    page = nginx["index_text"]
    basic = f"{proxies['basic_user']}:{proxies['basic_password']}"
    socks = f"{proxies['socks_user']}:{proxies['socks_password']}"

    # (name, arguments, environment, expected exit status, expected stdout or None)
    cases = [
        ("http", [url, "-x", f"http://127.0.0.1:{proxies['squid_plain']}"], {}, 0, page),
        ("http without scheme", [url, "-x", f"127.0.0.1:{proxies['tinyproxy']}"], {}, 0, page),
        ("basic in the address", [url, "-x", f"http://{basic}@127.0.0.1:{proxies['squid_auth']}"], {}, 0, page),
        ("basic wrong", [url, "-x", f"http://127.0.0.1:{proxies['squid_auth']}", "-U", "webuser:wrong"], {}, 1, ""),
        ("ntlm", [url, "-x", f"ntlm://127.0.0.1:{proxies['squid_auth']}", "-U", "tester:secret",
                  "--proxy-domain", "TESTDOM"], {}, 0, page),
        ("proxy-ntlm", [url, "-x", f"http://127.0.0.1:{proxies['squid_auth']}", "--proxy-ntlm", "-U", "t:s"],
         {}, 0, page),
        ("socks4", [url, "-x", f"socks4://127.0.0.1:{proxies['dante']}"], {}, 0, page),
        ("socks5", [url, "-x", f"socks5://127.0.0.1:{proxies['dante']}"], {}, 0, page),
        ("socks5 password", [url, "-x", f"socks5h://{socks}@127.0.0.1:{proxies['microsocks']}"], {}, 0, page),
        ("socks5 without password", [url, "-x", f"socks5h://127.0.0.1:{proxies['microsocks']}"], {}, 1, ""),
        ("socks4a", [named, "-x", f"socks4a://127.0.0.1:{proxies['ssh_socks']}"], {}, 0, page),
        ("socks5h", [named, "-x", f"socks5h://127.0.0.1:{proxies['ssh_socks']}"], {}, 0, page),
        ("unknown scheme", [url, "-x", "gopher://127.0.0.1:1"], {}, 2, ""),
        ("http_proxy", [url], {"http_proxy": f"socks5h://{socks}@127.0.0.1:{proxies['microsocks']}"}, 0, page),
        ("all_proxy refused", [url], {"ALL_PROXY": f"socks5h://127.0.0.1:{proxies['microsocks']}"}, 1, ""),
        ("no_proxy", [url], {"all_proxy": "socks5h://127.0.0.1:1", "no_proxy": "localhost,127.0.0.1"}, 0, page),
        ("noproxy overrides", [url, "--noproxy", "other"],
         {"all_proxy": f"socks5h://127.0.0.1:{proxies['microsocks']}", "no_proxy": "*"}, 1, ""),
    ]
    failures = 0
    for name, args, env, status, stdout in cases:
        result = run(options.cli, args, env)
        ok = result.returncode == status and (stdout is None or result.stdout == stdout)
        if not ok:
            failures += 1
            print(f"FAIL {name}: exit {result.returncode} (wanted {status}); stdout {result.stdout!r}; "
                  f"stderr {result.stderr!r}")
        else:
            print(f"ok   {name}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
