#!/usr/bin/env python3
"""HTTP benchmark: the netcourier command against curl, in one run, on the same private nginx.

  http_vs_curl.py --cli PATH [--floor PATH] [--rounds N] [--skip-1g] [--crowded-gib N]
                  [--compressed-only | --reuse-only | --http2-only]
  http_vs_curl.py --soak PATH     10,000 requests in a row in one process (request_soak_bench),
                                  on new connections and then on kept ones

Cases (each run --rounds times in pairs, netcourier then curl; medians count):
  - 100 MiB of text that nginx gzips on the fly, fetched with --compressed and written decoded
    to stdout redirected to a file, against `curl --compressed` (goals: at least curl's
    throughput, peak memory at most 64 MiB); --compressed-only runs this case alone
  - binary downloads of 100 MiB and 1 GiB, plain and chunked, written straight to a file
    (`netcourier get -o FILE` against `curl -o FILE`, the same folder): throughput, CPU time
    and peak memory (goals: at least curl's throughput, the median of the pairs' ratios;
    peak memory at most 64 MiB, whatever the size)
  - the same 1 GiB over TLS (a private nginx with a test CA), into an empty folder and into
    a folder of the same disk that already holds --crowded-gib files of 1 GiB, where writing
    falls behind (goals as above)
  - the 1 GiB download (100 MiB with --skip-1g), plain and chunked, written to stdout:
    redirected to a file (`netcourier get URL > FILE` against `curl URL > FILE`) and into a
    pipe that wc -c drains (goals: at least curl's throughput, peak memory at most 64 MiB,
    and no download file made in $TMPDIR)
  - 1,000 sequential small GETs on new connections in one process: `netcourier fetch`
    against curl with "Connection: close" (goal: at most 1.5 times curl's time)
  - an upload of 1 GiB (100 MiB with --skip-1g) with PUT to nginx's WebDAV (`netcourier get
    URL -T FILE` against `curl -T FILE URL`), the stored file checked byte for byte (goals:
    at least curl's throughput, peak memory at most 64 MiB)
  - kept connections (--reuse-only runs these alone): 1,000 small GETs over plain HTTP and
    200 over TLS with `netcourier get URL...` against curl with the same addresses (goals:
    at most 0.6 times curl's time for the 1,000 with both clients and nginx on one CPU, the
    figure as the scheduler places them beside it, with the least client's (--floor PATH) for
    scale; at most 1.0 for the 200; one TCP connection for the 1,000, counted by nginx's
    stub_status), and 100 binary and 100 text files of 1 MiB with -Z against `curl -Z`
    (goal: no slower)
  - HTTP/2 (--http2-only runs these alone) on the TLS nginx's h2 port, curl with --http2: 200 small
    GETs with -Z (goal: no slower), 1 GiB (100 MiB with --skip-1g) to a file (goals as for the
    downloads above) and 200 small GETs one after another (goal: no slower); the GETs print the
    TCP connections nginx accepted for each side (goal: 1 each, as curl's one connection
    carries all its streams)
"""
import statistics
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import ssl
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "tests", "e2e", "nginx_fixture.py")
TLS_FIXTURE = os.path.join(HERE, "..", "tests", "secure", "tls_nginx_fixture.py")
SMALL_GETS = 1000
TLS_GETS = 200
HTTP2_GETS = 200
PARALLEL_FILES = 100
GNU_TIME = "/usr/bin/time"


def spawn(argv, **options):
    """argv under GNU time, which notes the program's own peak resident memory in a file: the
    rusage of the child this process waits for would also count the memory it had at its exec,
    a copy of this Python's."""
    peak = tempfile.NamedTemporaryFile(prefix="netcourier-bench-peak-")
    process = subprocess.Popen([GNU_TIME, "-f", "%M", "-o", peak.name, *argv], stderr=subprocess.PIPE, **options)
    process.peak_file = peak
    return process


def reap(process, argv, start):
    """Wall seconds since start, peak resident memory (bytes) and CPU seconds (user and
    system) of a process of spawn once it ends; fails on a non-zero exit."""
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv[:4]), process.stderr.read().decode(errors="replace")))
    process.stderr.close()
    with process.peak_file as peak:
        peak_kib = int(peak.read().split()[-1])
    return elapsed, peak_kib * 1024, usage.ru_utime + usage.ru_stime


def measure(argv, cwd=None, cpu=None):
    """The figures of reap for one process whose stdout goes nowhere, on one CPU when given."""
    pin = (lambda: os.sched_setaffinity(0, {cpu})) if cpu is not None else None
    start = time.monotonic()
    with open(os.devnull, "wb") as sink:
        process = spawn(argv, stdout=sink, cwd=cwd, preexec_fn=pin)
    return reap(process, argv, start)


def median_pairs(rounds, ours, curls):
    """Pairs run one after the other: each side's median time and highest peak, and the
    median of the pairs' time ratios (curl's over ours), which a drift of load cannot bend."""
    pairs = [(ours(), curls()) for _ in range(rounds)]
    median = lambda side: statistics.median(p[side][0] for p in pairs)
    peak = lambda side: max(p[side][1] for p in pairs)
    ratio = statistics.median(p[1][0] / p[0][0] for p in pairs)
    return (median(0), peak(0)), (median(1), peak(1)), ratio


def cpu_ratio(our_runs, curl_runs):
    """The median of the pairs' CPU ratios, ours over curl's."""
    return statistics.median(ours[2] / max(curls[2], 1e-6) for ours, curls in zip(our_runs, curl_runs))


PEAK_GOAL = 64 << 20


def download_case(cli, label, url, size, rounds, folder=None, ca_file=None, curl_options=()):
    """One body to a file, netcourier against curl (with curl_options), in folder (a new empty
    one by default)."""
    own_folder = folder is None
    folder = folder or tempfile.mkdtemp(prefix="netcourier-bench-")
    target = os.path.join(folder, "out.bin")
    ca = ["--cacert", ca_file] if ca_file else []
    our_runs, curl_runs = [], []
    try:
        def ours():
            result = measure([cli, "get", url, "-o", target, "-s", *ca])
            if os.path.getsize(target) != size:
                sys.exit("netcourier wrote %d bytes of %s, not %d" % (os.path.getsize(target), label, size))
            os.remove(target)
            our_runs.append(result)
            return result

        def curls():
            result = measure(["curl", "-s", "-o", target, *ca, *curl_options, url])
            os.remove(target)
            curl_runs.append(result)
            return result

        (our_time, our_memory), (curl_time, curl_memory), ratio = median_pairs(rounds, ours, curls)
    finally:
        if own_folder:
            shutil.rmtree(folder, ignore_errors=True)
        elif os.path.exists(target):
            os.remove(target)
    mib = size / (1 << 20)
    print("%-32s netcourier %6.2f s %8.1f MiB/s peak %7.1f MiB | curl %6.2f s %8.1f MiB/s peak %6.1f MiB"
          % (label, our_time, mib / our_time, our_memory / (1 << 20), curl_time, mib / curl_time,
             curl_memory / (1 << 20)))
    met = ratio >= 1.0 and our_memory <= PEAK_GOAL
    print("%-32s throughput %.2f of curl's (goal >= 1.0), wall %.2f and CPU %.2f of curl's; peak %.1f MiB "
          "(goal <= 64): %s" % ("", ratio, 1 / ratio, cpu_ratio(our_runs, curl_runs), our_memory / (1 << 20),
                                "met" if met else "MISSED"))
    return met


def crowded_folder(gib):
    """A new folder holding gib files of 1 GiB, written out, so the disk has them to keep up with."""
    folder = tempfile.mkdtemp(prefix="netcourier-bench-crowded-")
    block = bytes(1 << 20)
    for n in range(gib):
        with open(os.path.join(folder, "filler%d.bin" % n), "wb") as f:
            for _ in range(1024):
                f.write(block)
    return folder


def tls_cases(cli, rounds, crowded_gib):
    """1 GiB over TLS into an empty folder and into a crowded one."""
    state_path = os.path.join(tempfile.mkdtemp(prefix="netcourier-bench-state-"), "tls.json")
    subprocess.run([sys.executable, TLS_FIXTURE, "start", state_path], check=True)
    crowded = None
    try:
        with open(state_path) as f:
            state = json.load(f)
        with open(os.path.join(state["prefix"], "html", "1G.bin"), "wb") as f:
            f.truncate(1 << 30)
        url = "https://127.0.0.1:%d/1G.bin" % state["ports"]["good"]
        ca_file = state["files"]["ca"]
        met = download_case(cli, "tls 1G.bin", url, 1 << 30, rounds, ca_file=ca_file)
        crowded = crowded_folder(crowded_gib)
        met &= download_case(cli, "tls 1G.bin, crowded folder", url, 1 << 30, rounds, crowded, ca_file)
    finally:
        if crowded:
            shutil.rmtree(crowded, ignore_errors=True)
        subprocess.run([sys.executable, TLS_FIXTURE, "stop", state_path], check=False)
        shutil.rmtree(os.path.dirname(state_path), ignore_errors=True)
    return met


def measure_stdout(argv, target, env=None):
    """Wall seconds, peak memory, CPU seconds and bytes written of one process whose stdout goes
    to the file target or, when target is None, into a pipe that wc -c drains; fails on a
    non-zero exit."""
    counter = None if target else subprocess.Popen(["wc", "-c"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    start = time.monotonic()
    with open(target, "wb") if target else counter.stdin as into:
        process = spawn(argv, stdout=into, env=env)
    figures = reap(process, argv, start)
    written = os.path.getsize(target) if target else int(counter.stdout.read())
    if counter:
        counter.stdout.close()
        counter.wait()
    return (*figures, written)


def stdout_case(cli, port, name, size, into_pipe, rounds, compressed=False):
    """With compressed, both ask for a compressed body (--compressed) and write it decoded."""
    url = "http://127.0.0.1:%d/%s" % (port, name)
    asked = ["--compressed"] if compressed else []
    folder = tempfile.mkdtemp(prefix="netcourier-bench-")
    spare = os.path.join(folder, "tmp")  # netcourier's $TMPDIR, which must stay empty
    os.mkdir(spare)
    target = None if into_pipe else os.path.join(folder, "out.bin")

    our_runs, curl_runs = [], []

    def run(argv, runs, env=None):
        *figures, written = measure_stdout(argv, target, env)
        if written != size:
            sys.exit("%s wrote %d bytes of %s to stdout, not %d" % (argv[0], written, name, size))
        if target:
            os.remove(target)
        runs.append(tuple(figures))
        return tuple(figures)

    try:
        def ours():
            result = run([cli, "get", url, "-s", *asked], our_runs, dict(os.environ, TMPDIR=spare))
            if os.listdir(spare):
                sys.exit("netcourier left %s in its $TMPDIR" % os.listdir(spare))
            return result

        (our_time, our_memory), (curl_time, curl_memory), ratio = median_pairs(
            rounds, ours, lambda: run(["curl", "-s", *asked, url], curl_runs))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    mib = size / (1 << 20)
    label = "stdout %s %s%s" % ("| pipe" if into_pipe else "> file", name, " --compressed" if compressed else "")
    print("%-24s netcourier %6.2f s %8.1f MiB/s peak %7.1f MiB | curl %6.2f s %8.1f MiB/s peak %6.1f MiB"
          % (label, our_time, mib / our_time, our_memory / (1 << 20), curl_time, mib / curl_time,
             curl_memory / (1 << 20)))
    met = ratio >= 1.0 and our_memory <= PEAK_GOAL
    print("%-24s throughput %.2f of curl's (goal >= 1.0), wall %.2f and CPU %.2f of curl's; peak %.1f MiB "
          "(goal <= 64); $TMPDIR empty after each run; goals %s"
          % ("", ratio, 1 / ratio, cpu_ratio(our_runs, curl_runs), our_memory / (1 << 20), "met" if met else "MISSED"))
    return met


def small_gets_case(cli, port, rounds):
    url = "http://127.0.0.1:%d/small.txt" % port
    ours = [cli, "fetch", "-s", *([url] * SMALL_GETS)]
    curls = ["curl", "-s", "-H", "Connection: close", *([url] * SMALL_GETS)]
    (our_time, _), (curl_time, _), speed = median_pairs(rounds, lambda: measure(ours), lambda: measure(curls))
    ratio = 1 / speed
    print("%-24s netcourier %6.2f s (%.2f ms each) | curl %6.2f s (%.2f ms each)"
          % ("%d small GETs" % SMALL_GETS, our_time, our_time, curl_time, curl_time))
    print("%-24s time %.2f x curl's (goal <= 1.5): %s" % ("", ratio, "met" if ratio <= 1.5 else "MISSED"))
    return ratio <= 1.5


def upload_case(cli, state, size, rounds):
    """One file sent with PUT and stored by nginx, netcourier against curl."""
    folder = tempfile.mkdtemp(prefix="netcourier-bench-upload-")
    source = os.path.join(folder, "source.bin")
    with open(source, "wb") as f:  # a repeated random block: no sparse file, no compressible run
        block = os.urandom(1 << 20)
        for _ in range(size >> 20):
            f.write(block)
    stored = os.path.join(state["prefix"], "uploads", "put.bin")
    url = "http://127.0.0.1:%d/uploads/put.bin" % state["port"]
    our_runs, curl_runs = [], []

    def checked(runs, argv):
        result = measure(argv)
        if subprocess.run(["cmp", "-s", source, stored]).returncode != 0:
            sys.exit("the stored upload differs from the file sent: %s" % argv[0])
        os.remove(stored)
        runs.append(result)
        return result

    try:
        (our_time, our_memory), (curl_time, curl_memory), ratio = median_pairs(
            rounds, lambda: checked(our_runs, [cli, "get", url, "-T", source, "-s"]),
            lambda: checked(curl_runs, ["curl", "-s", "-T", source, url]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    mib = size / (1 << 20)
    print("%-32s netcourier %6.2f s %8.1f MiB/s peak %7.1f MiB | curl %6.2f s %8.1f MiB/s peak %6.1f MiB"
          % ("upload -T %d MiB" % mib, our_time, mib / our_time, our_memory / (1 << 20), curl_time,
             mib / curl_time, curl_memory / (1 << 20)))
    met = ratio >= 1.0 and our_memory <= PEAK_GOAL
    print("%-32s throughput %.2f of curl's (goal >= 1.0), wall %.2f and CPU %.2f of curl's; peak %.1f MiB "
          "(goal <= 64): %s" % ("", ratio, 1 / ratio, cpu_ratio(our_runs, curl_runs), our_memory / (1 << 20),
                                "met" if met else "MISSED"))
    return met


def time_ratio_case(label, ours, curls, rounds, goal, cpu=None, side="netcourier"):
    """Our time (or side's) over curl's, the median of pairs, against a goal of at most `goal`
    (none: the figure alone); each program on that one CPU when given. The CPU time ratio, which
    no waiting enters, is printed beside it."""
    our_runs, curl_runs = [], []

    def run(argv, runs):
        runs.append(measure(argv, cpu=cpu))
        return runs[-1]

    (our_time, _), (curl_time, _), speed = median_pairs(
        rounds, lambda: run(ours, our_runs), lambda: run(curls, curl_runs))
    ratio = 1 / speed
    print("%-32s %s %6.3f s | curl %6.3f s" % (label, side, our_time, curl_time))
    verdict = " (goal <= %.1f): %s" % (goal, "met" if ratio <= goal else "MISSED") if goal is not None else ""
    print("%-32s time %.2f x curl's%s; CPU %.2f x curl's" % ("", ratio, verdict, cpu_ratio(our_runs, curl_runs)))
    return goal is None or ratio <= goal


def accepted_connections(port, ca_file=None):
    """nginx's count of the TCP connections it has accepted (stub_status), over https when a CA
    file is given."""
    scheme, context = ("https", ssl.create_default_context(cafile=ca_file)) if ca_file else ("http", None)
    with urllib.request.urlopen("%s://127.0.0.1:%d/status" % (scheme, port), context=context) as reply:
        return int(reply.read().decode().splitlines()[2].split()[0])


def one_connection_case(cli, port):
    url = "http://127.0.0.1:%d/small.txt" % port
    before = accepted_connections(port)
    measure([cli, "get", "-s", *([url] * SMALL_GETS)])
    opened = accepted_connections(port) - before - 1  # the status request's own
    print("%-32s %d TCP connection(s) for %d requests (goal 1): %s"
          % ("kept connection", opened, SMALL_GETS, "met" if opened == 1 else "MISSED"))
    return opened == 1


def parallel_case(cli, state, rounds):
    """PARALLEL_FILES files of 1 MiB, each to its own file, with -Z on both sides: binary ones
    (stored by the component as downloads) and text ones (kept as text)."""
    words = b"".join(b"line %d of a text body\n" % n for n in range(60000))[:1 << 20]
    bodies = {"1M.bin": os.urandom(1 << 20), "1M.txt": words}
    met = True
    for name, body in bodies.items():
        with open(os.path.join(state["html"], name), "wb") as f:
            f.write(body)
        folder = tempfile.mkdtemp(prefix="netcourier-bench-parallel-")
        url = "http://127.0.0.1:%d/%s" % (state["port"], name)
        outputs = lambda side: [item for n in range(PARALLEL_FILES)
                                for item in ("-o", os.path.join(folder, "%s%d" % (side, n)), url)]
        try:
            met &= time_ratio_case("%d x 1 MiB %s, -Z" % (PARALLEL_FILES, name),
                                   [cli, "get", "-s", "-Z", "--force", *outputs("n")],
                                   ["curl", "-s", "-Z", *outputs("c")], rounds, 1.0)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    return met


def tls_gets_case(cli, rounds):
    state_path = os.path.join(tempfile.mkdtemp(prefix="netcourier-bench-state-"), "tls.json")
    subprocess.run([sys.executable, TLS_FIXTURE, "start", state_path], check=True)
    try:
        with open(state_path) as f:
            state = json.load(f)
        url = "https://127.0.0.1:%d/index.txt" % state["ports"]["good"]
        ca_file = state["files"]["ca"]
        return time_ratio_case("%d small GETs over TLS, kept" % TLS_GETS,
                               [cli, "get", "-s", "--cacert", ca_file, *([url] * TLS_GETS)],
                               ["curl", "-s", "--cacert", ca_file, *([url] * TLS_GETS)], rounds, 1.0)
    finally:
        subprocess.run([sys.executable, TLS_FIXTURE, "stop", state_path], check=False)
        shutil.rmtree(os.path.dirname(state_path), ignore_errors=True)


def counted_case(label, ours, curls, rounds, goal, port, ca_file):
    """time_ratio_case, then one more run of each side between two looks at nginx's count of
    accepted connections."""
    met = time_ratio_case(label, ours, curls, rounds, goal)
    for side, argv in (("netcourier", ours), ("curl", curls)):
        before = accepted_connections(port, ca_file)
        measure(argv)
        after = accepted_connections(port, ca_file)
        opened = after - before - 1  # the second look's own
        print("%-32s %s: nginx accepted %d connections before, %d after: %d for its run (goal 1): %s"
              % ("", side, before, after, opened, "met" if opened == 1 else "MISSED"))
        met &= opened == 1
    return met


def http2_cases(args):
    """Small GETs at once and one after another, and one large body, over HTTP/2."""
    state_path = os.path.join(tempfile.mkdtemp(prefix="netcourier-bench-state-"), "tls.json")
    subprocess.run([sys.executable, TLS_FIXTURE, "start", state_path], check=True)
    name, size = ("100M.bin", 100 << 20) if args.skip_1g else ("1G.bin", 1 << 30)
    try:
        with open(state_path) as f:
            state = json.load(f)
        with open(os.path.join(state["prefix"], "html", name), "wb") as f:
            f.truncate(size)
        port, ca_file = state["ports"]["h2"], state["files"]["ca"]
        ca = ["--cacert", ca_file]
        small = ["https://127.0.0.1:%d/index.txt" % port] * HTTP2_GETS
        met = counted_case("%d GETs over HTTP/2, -Z" % HTTP2_GETS, [args.cli, "get", "-s", "-Z", *ca, *small],
                           ["curl", "-s", "-Z", "--http2", *ca, *small], args.rounds, 1.0, port, ca_file)
        met &= download_case(args.cli, "http2 " + name, "https://127.0.0.1:%d/%s" % (port, name), size,
                             args.rounds, ca_file=ca_file, curl_options=["--http2"])
        met &= counted_case("%d GETs over HTTP/2, in turn" % HTTP2_GETS, [args.cli, "get", "-s", *ca, *small],
                            ["curl", "-s", "--http2", *ca, *small], args.rounds, 1.0, port, ca_file)
    finally:
        subprocess.run([sys.executable, TLS_FIXTURE, "stop", state_path], check=False)
        shutil.rmtree(os.path.dirname(state_path), ignore_errors=True)
    return met


def nginx_workers(state):
    """The process ids of the fixture nginx's workers: the children of its master."""
    with open(os.path.join(state["prefix"], "nginx.pid")) as f:
        master = f.read().strip()
    workers = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = f.read().rsplit(")", 1)[1].split()[1]
        except OSError:
            continue
        if parent == master:
            workers.append(int(entry))
    return workers


def kept_small_gets_case(args, state):
    """SMALL_GETS small GETs one after another on a kept connection, against curl's, as the
    scheduler places the programs and then with the client and nginx's worker on one CPU.
    Where an idle CPU halts (a virtual machine that does not poll before halting), waking the
    CPU that waits for the other side's bytes costs each client the same tens of microseconds
    per request, more than its own work: the goal (at most 0.6 times curl's time) is judged
    on one CPU, where no CPU waits idle. The least client (--floor), paired with curl as
    placed too, shows how near those waits let any client come."""
    url = "http://127.0.0.1:%d/small.txt" % state["port"]
    ours = [args.cli, "get", "-s", *([url] * SMALL_GETS)]
    curls = ["curl", "-s", *([url] * SMALL_GETS)]
    label = "%d small GETs, kept" % SMALL_GETS
    time_ratio_case(label + ", as placed", ours, curls, args.rounds, None)
    if args.floor:
        time_ratio_case("", [args.floor, str(state["port"]), "/small.txt", str(SMALL_GETS)], curls, args.rounds,
                        None, side="least client")
    cpu = min(os.sched_getaffinity(0))
    workers = nginx_workers(state)
    masks = {pid: os.sched_getaffinity(pid) for pid in workers}
    try:
        for pid in workers:
            os.sched_setaffinity(pid, {cpu})
        return time_ratio_case(label + ", one CPU", ours, curls, args.rounds, 0.6, cpu=cpu)
    finally:
        for pid, mask in masks.items():
            os.sched_setaffinity(pid, mask)


def reuse_cases(args, state):
    """Many requests to one server on kept connections, one after another and at once."""
    port = state["port"]
    met = kept_small_gets_case(args, state)
    met &= one_connection_case(args.cli, port)
    met &= tls_gets_case(args.cli, args.rounds)
    met &= parallel_case(args.cli, state, args.rounds)
    return met


def uncompressed_cases(args, state):
    """Downloads to files and to stdout, the small GETs, the upload and TLS."""
    port = state["port"]
    met = True
    for prefix in ("", "chunked/"):
        sizes = (("100M.bin", 100 << 20),) + ((("1G.bin", 1 << 30),) if not args.skip_1g else ())
        for name, size in sizes:
            url = "http://127.0.0.1:%d/%s%s" % (port, prefix, name)
            met &= download_case(args.cli, "download " + prefix + name, url, size, args.rounds)
    big, big_size = ("100M.bin", 100 << 20) if args.skip_1g else ("1G.bin", 1 << 30)
    for prefix in ("", "chunked/"):
        for into_pipe in (False, True):
            met &= stdout_case(args.cli, port, prefix + big, big_size, into_pipe, args.rounds)
    met &= small_gets_case(args.cli, port, args.rounds)
    met &= upload_case(args.cli, state, big_size, args.rounds)
    met &= reuse_cases(args, state)
    if not args.skip_1g:
        met &= tls_cases(args.cli, args.rounds, args.crowded_gib)
    met &= http2_cases(args)
    return met


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli")
    parser.add_argument("--soak")
    parser.add_argument("--floor", help="sequential_floor_client, the yardstick of the kept small GETs")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--skip-1g", action="store_true")
    parser.add_argument("--crowded-gib", type=int, default=3, help="1 GiB files in the crowded folder (default 3)")
    parser.add_argument("--compressed-only", action="store_true", help="only the case of --compressed")
    parser.add_argument("--reuse-only", action="store_true", help="only the cases of kept connections")
    parser.add_argument("--http2-only", action="store_true", help="only the cases over HTTP/2")
    args = parser.parse_args()

    if args.http2_only:  # the TLS nginx alone
        print("all goals met" if http2_cases(args) else "some goals missed")
        return
    state_path = os.path.join(tempfile.mkdtemp(prefix="netcourier-bench-state-"), "nginx.json")
    subprocess.run([sys.executable, FIXTURE, "start", state_path, "--big-files"], check=True)
    try:
        with open(state_path) as f:
            state = json.load(f)
        port = state["port"]
        if args.soak:
            codes = [subprocess.run([args.soak, *kept, "http://127.0.0.1/small.txt", str(port)]).returncode
                     for kept in ([], ["--keep-alive"])]
            sys.exit(max(codes))
        if args.reuse_only:
            met = reuse_cases(args, state)
        else:
            # 100 MiB of text that nginx gzips on the fly, decoded to a file.
            met = stdout_case(args.cli, port, "gzip/100M.txt", 100 << 20, False, args.rounds, compressed=True)
            if not args.compressed_only:
                met &= uncompressed_cases(args, state)
    finally:
        subprocess.run([sys.executable, FIXTURE, "stop", state_path], check=False)
        shutil.rmtree(os.path.dirname(state_path), ignore_errors=True)
    print("all goals met" if met else "some goals missed")


if __name__ == "__main__":
    main()
