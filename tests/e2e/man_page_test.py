#!/usr/bin/env python3
"""The netcourier man page renders with man -l and names every subcommand and every option
that the command's --help lists (the command's and each subcommand's)."""
import argparse
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=30, **kwargs)


def help_text(cli, *subcommand):
    result = run([cli, *subcommand, "--help"])
    if result.returncode != 0:
        sys.exit(f"{' '.join(subcommand) or 'netcourier'} --help failed: {result.stderr}")
    return result.stdout


def section(text, title):
    """The lines of a --help section ("Options:", "Subcommands:") up to the next one."""
    match = re.search(rf"^{title}:\n(.*?)(?=^\S|\Z)", text, re.M | re.S | re.I)
    return match.group(1) if match else ""


def options_of(text):
    """The option names in the first column of a section ("-p,--port INT ...")."""
    return {option for line in section(text, "Options").splitlines()
            for option in OPTION.findall(line.strip().split("  ")[0])}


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

    top = help_text(args.cli)
    subcommands = re.findall(r"^\s+(\w+)\s", section(top, "Subcommands"), re.M)
    if not subcommands:
        sys.exit("no subcommands found in --help")
    wanted = {(None, option) for option in options_of(top)}
    for name in subcommands:
        if not re.search(rf"\bnetcourier {name}\b", page):
            sys.exit(f"the man page does not show the subcommand {name}")
        wanted |= {(name, option) for option in options_of(help_text(args.cli, name))}

    missing = sorted(f"{name or 'netcourier'} {option}" for name, option in wanted
                     if not re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", page))
    if missing:
        sys.exit("options of --help the man page does not name: " + ", ".join(missing))
    print(f"{len(subcommands)} subcommands and {len(wanted)} options documented")


if __name__ == "__main__":
    main()
