#!/usr/bin/env python3
"""Each example host given fetches the private nginx's page (URL and port as arguments) and
prints exactly its body."""
import argparse
import json
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("hosts", nargs="+")
    args = parser.parse_args()
    with open(args.state) as f:
        state = json.load(f)
    port = str(state["port"])
    for host in args.hosts:
        result = subprocess.run([host, "http://127.0.0.1/index.txt", port],
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0 or result.stdout != state["index_text"]:
            sys.exit(f"{host} ended {result.returncode} with {result.stdout!r}\n{result.stderr}")
    print(f"{len(args.hosts)} example hosts fetched the page")


if __name__ == "__main__":
    main()
