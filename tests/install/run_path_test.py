#!/usr/bin/env python3
"""The project's programs and shared libraries, as built, look for libraries only in folders
they name: no entry of a run path (DT_RUNPATH or DT_RPATH) is empty, which the loader would
read as the current folder of whoever runs them.

  run_path_test.py FILE...
"""
import re
import subprocess
import sys


def run_paths(path):
    """The run path entries of an ELF file, from readelf's dynamic section."""
    dynamic = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    entries = []
    for found in re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]", dynamic):
        entries += found.split(":")
    return entries


def main():
    failed = [(path, entries) for path in sys.argv[1:] for entries in [run_paths(path)] if "" in entries]
    for path, entries in failed:
        print("%s: run path %r has an empty entry, the current folder" % (path, ":".join(entries)))
    print("%d files checked, %d with an empty run path entry" % (len(sys.argv) - 1, len(failed)))
    return 1 if failed or len(sys.argv) < 2 else 0


if __name__ == "__main__":
    sys.exit(main())
