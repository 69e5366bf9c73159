#!/usr/bin/env python3
"""Installs the build tree into a temporary prefix, builds the blocking example there as a
host would (once with pkg-config, once with find_package), and fetches the private nginx's
page with each. The hosts see only the installed tree."""
import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=240, **kwargs)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


def check_fetch(host, url, port, expected):
    body = run([host, url, str(port)], env=dict(os.environ, NETCOURIER_DNS="files"))
    if body != expected:
        sys.exit(f"{host} fetched {body!r}, not the page {expected!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--state", required=True)
    args = parser.parse_args()
    with open(args.state) as f:
        state = json.load(f)
    url = "http://127.0.0.1/index.txt"  # the port goes separately, as getHTTP takes it

    with tempfile.TemporaryDirectory(prefix="netcourier-install-") as work:
        prefix = os.path.join(work, "prefix")
        for component in ("library", "development", "command"):
            run(["cmake", "--install", args.build, "--prefix", prefix, "--component", component])

        libraries = glob.glob(os.path.join(prefix, "lib*", "**", "libnetcourier.so.1"), recursive=True)
        if len(libraries) != 1:
            sys.exit(f"libnetcourier.so.1 not installed once: {libraries}")
        libdir = os.path.dirname(libraries[0])
        soname = run(["objdump", "-p", libraries[0]])
        if "SONAME               libnetcourier.so.1" not in soname or "libncplatform" in soname:
            sys.exit(f"libnetcourier.so.1 has a wrong SONAME or needs the platform library:\n{soname}")
        exported = run(["nm", "-D", "--defined-only", "-C", libraries[0]])
        strays = [line for line in exported.splitlines()
                  if re.search(r" [TWDBRVui] ", line) and "netcourier::" not in line]
        if strays:
            sys.exit("libnetcourier.so.1 exports more than the public API:\n" + "\n".join(strays[:20]))

        completion = os.path.join(prefix, "share", "bash-completion", "completions", "netcourier")
        if not os.path.isfile(completion):
            sys.exit(f"the bash completion is not installed as {completion}")

        version = run([os.path.join(prefix, "bin", "netcourier"), "--version"]).strip()
        if not version or not version[0].isdigit():
            sys.exit(f"netcourier --version printed {version!r}")

        # pkg-config
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "netcourier"], env=env).split()
        host = os.path.join(work, "host-pkg-config")
        run(["g++", "-std=c++20", os.path.join(args.examples, "blocking.cpp"), "-o", host, *flags,
             f"-Wl,-rpath,{libdir}"])
        check_fetch(host, url, state["port"], state["index_text"])

        # find_package
        out = os.path.join(work, "examples")
        run(["cmake", "-S", args.examples, "-B", out, "-G", "Ninja", f"-DCMAKE_PREFIX_PATH={prefix}",
             "-DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON"])
        run(["cmake", "--build", out, "--target", "netcourier_blocking"])
        check_fetch(os.path.join(out, "netcourier_blocking"), url, state["port"], state["index_text"])
    print("installed tree serves hosts built with pkg-config and find_package")


if __name__ == "__main__":
    main()
