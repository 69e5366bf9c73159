#!/usr/bin/env python3
"""The netcourier man page renders with man -l and names every subcommand and every option
that the command's --help lists (the command's and each subcommand's)."""
import argparse
import os
import re
import sys

from cli_help import names_option, run, subcommands_and_options


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--man", required=True)
    args = parser.parse_args()

    env = dict(os.environ, LC_ALL="C", MANWIDTH="200")
    rendered = run(["man", "--warnings", "-l", args.man], env=env)
    if rendered.returncode != 0 or rendered.stderr.strip():
        sys.exit(f"man -l failed:\n{rendered.stderr}")
    page = rendered.stdout
    for heading in ("NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"):
        if not re.search(rf"^{heading}$", page, re.M):
            sys.exit(f"the man page lacks the section {heading}")

    subcommands, wanted = subcommands_and_options(args.cli)
    for name in subcommands:
        if not re.search(rf"\bnetcourier {name}\b", page):
            sys.exit(f"the man page does not show the subcommand {name}")

    missing = sorted(f"{name or 'netcourier'} {option}" for name, option in wanted
                     if not names_option(page, option))
    if missing:
        sys.exit("options of --help the man page does not name: " + ", ".join(missing))
    print(f"{len(subcommands)} subcommands and {len(wanted)} options documented")


if __name__ == "__main__":
    main()
