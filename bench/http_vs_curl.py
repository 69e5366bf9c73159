#!/usr/bin/env python3
"""HTTP benchmark: the netcourier command against curl, in one run, on the same private nginx.

  http_vs_curl.py --cli PATH [--rounds N] [--skip-1g]

Cases (each run --rounds times, alternating with curl; the best time counts):
  - binary downloads of 100 MiB and 1 GiB written to a file: throughput and peak memory
    (goals: at least 0.8 of curl's throughput; peak memory at most 2.5 times the body)
  - 1,000 sequential small GETs on new connections in one process: `netcourier fetch`
    against curl with "Connection: close" (goal: at most 1.5 times curl's time)
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "tests", "e2e", "nginx_fixture.py")
SMALL_GETS = 1000


def measure(argv, cwd=None):
    """Wall seconds and peak resident memory (bytes) of one process; fails on a non-zero exit."""
    start = time.monotonic()
    with open(os.devnull, "wb") as sink:
        process = subprocess.Popen(argv, stdout=sink, stderr=subprocess.PIPE, cwd=cwd)
        _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv[:4]), process.stderr.read().decode(errors="replace")))
    process.stderr.close()
    return elapsed, usage.ru_maxrss * 1024


def best_of_both(rounds, ours, curls):
    """Rounds alternate between the two, so a change of load on the machine hits both alike.
    Each side: its best time and its highest peak memory."""
    our_results, curl_results = [], []
    for _ in range(rounds):
        our_results.append(ours())
        curl_results.append(curls())
    summary = lambda results: (min(r[0] for r in results), max(r[1] for r in results))
    return summary(our_results), summary(curl_results)


def download_case(cli, port, name, size, rounds):
    url = "http://127.0.0.1:%d/%s" % (port, name)
    folder = tempfile.mkdtemp(prefix="netcourier-bench-")
    try:
        def ours():
            result = measure([cli, "get", url, "--save-dir", folder, "-s"])
            for entry in os.listdir(folder):
                os.remove(os.path.join(folder, entry))
            return result

        def curls():
            result = measure(["curl", "-s", "-o", os.path.join(folder, "out.bin"), url])
            os.remove(os.path.join(folder, "out.bin"))
            return result

        (our_time, our_memory), (curl_time, curl_memory) = best_of_both(rounds, ours, curls)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    mib = size / (1 << 20)
    ratio = curl_time / our_time
    memory_ratio = our_memory / size
    print("%-24s netcourier %6.2f s %8.1f MiB/s peak %7.1f MiB | curl %6.2f s %8.1f MiB/s peak %6.1f MiB"
          % ("download " + name, our_time, mib / our_time, our_memory / (1 << 20), curl_time, mib / curl_time,
             curl_memory / (1 << 20)))
    print("%-24s throughput %.2f of curl's (goal >= 0.8): %s; peak memory %.2f x body (goal <= 2.5): %s"
          % ("", ratio, "met" if ratio >= 0.8 else "MISSED", memory_ratio, "met" if memory_ratio <= 2.5 else "MISSED"))
    return ratio >= 0.8 and memory_ratio <= 2.5


def small_gets_case(cli, port, rounds):
    url = "http://127.0.0.1:%d/small.txt" % port
    ours = [cli, "fetch", "-s", *([url] * SMALL_GETS)]
    curls = ["curl", "-s", "-H", "Connection: close", *([url] * SMALL_GETS)]
    (our_time, _), (curl_time, _) = best_of_both(rounds, lambda: measure(ours), lambda: measure(curls))
    ratio = our_time / curl_time
    print("%-24s netcourier %6.2f s (%.2f ms each) | curl %6.2f s (%.2f ms each)"
          % ("%d small GETs" % SMALL_GETS, our_time, our_time, curl_time, curl_time))
    print("%-24s time %.2f x curl's (goal <= 1.5): %s" % ("", ratio, "met" if ratio <= 1.5 else "MISSED"))
    return ratio <= 1.5


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--skip-1g", action="store_true")
    args = parser.parse_args()

    state_path = os.path.join(tempfile.mkdtemp(prefix="netcourier-bench-state-"), "nginx.json")
    subprocess.run([sys.executable, FIXTURE, "start", state_path, "--big-files"], check=True)
    try:
        with open(state_path) as f:
            port = json.load(f)["port"]
        met = download_case(args.cli, port, "100M.bin", 100 << 20, args.rounds)
        if not args.skip_1g:
            met &= download_case(args.cli, port, "1G.bin", 1 << 30, args.rounds)
        met &= small_gets_case(args.cli, port, args.rounds)
    finally:
        subprocess.run([sys.executable, FIXTURE, "stop", state_path], check=False)
        shutil.rmtree(os.path.dirname(state_path), ignore_errors=True)
    print("all goals met" if met else "some goals missed")


if __name__ == "__main__":
    main()
