#!/usr/bin/env bash
# Installs what is missing, checks that a clean Debian 12 root gets from scripts/deps.sh everything
# the scripts and the tests run, then builds and runs every test twice:
# a normal build (build/) and one with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/);
# the tests of the code that runs inside OpenSSL and GSSAPI run a third time, under valgrind.
# The normal build's Debian packages are installed on a clean Debian 12 root and run there.
# Two more builds of the library and the command, without tests, catch what only they
# break: Release as packagers build it (build-release/), and Clang (build-clang/).
# Then the tests that use threads under ThreadSanitizer (build-tsan/) and each fuzzer for a few
# seconds (build-fuzz/). Warnings are errors in all of them.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/check_deps.sh
# No folder of the component includes one above it (the order: netcourier/CMakeLists.txt).
scripts/check_layers.sh
# Every C++ file as clang-format writes it (.clang-format).
scripts/check_format.sh

# The clean root gets scripts/deps.sh's packages while build/ compiles; its verdict comes before
# the tests run.
mkdir -p build
timeout 1200 scripts/check_fresh_root.sh build >build/fresh-root.log 2>&1 &
fresh_root=$!
trap 'kill "$fresh_root" 2>/dev/null || true' EXIT

jobs=$(nproc)
# Prefix /usr, as packagers configure: the Debian packages get Debian's library folders.
scripts/build.sh build -DNETCOURIER_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr
wait "$fresh_root" || { cat build/fresh-root.log >&2; exit 1; }
trap - EXIT
tail -n 1 build/fresh-root.log >&2
# Every test carries one of the labels that choose subsets (tests/CMakeLists.txt), so none is
# left out of the subset it belongs to.
unlabelled=$(cd build && ctest -N -LE '^(unit|threads|peers|e2e|memcheck|fixture)$' | grep -c '^ *Test *#' || true)
[ "$unlabelled" -eq 0 ] || { (cd build && ctest -N -LE '^(unit|threads|peers|e2e|memcheck|fixture)$') >&2; exit 1; }
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)
# valgrind's memcheck for the code that runs inside libraries the sanitizers do not instrument
# (OpenSSL, GSSAPI): the secure-channel, TLS and NTLM tests and the replay of every fuzz target's
# seed corpus, the programs of build/ run through scripts/memcheck.sh.
(cd build && NETCOURIER_MEMCHECK=1 ctest --output-on-failure -j "$jobs" --timeout 900 -L memcheck)
timeout 900 scripts/check_debs.sh build

scripts/build.sh build-asan -DNETCOURIER_SANITIZE=ON -DNETCOURIER_BENCH=OFF -DNETCOURIER_WERROR=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600)

only_component=(-DNETCOURIER_TESTS=OFF -DNETCOURIER_BENCH=OFF -DNETCOURIER_LAUNCHER=OFF -DNETCOURIER_WERROR=ON)
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release "${only_component[@]}"
scripts/build.sh build-clang -DCMAKE_CXX_COMPILER=clang++ "${only_component[@]}"

# --- ThreadSanitizer: the programs labelled threads (messages posted to a loop from another
# thread; loops, windows, timers and resolvers that belong to their thread). Only they are built.
scripts/build.sh build-tsan --target threaded_tests -DNETCOURIER_TSAN=ON -DNETCOURIER_BENCH=OFF \
      -DNETCOURIER_LAUNCHER=OFF -DNETCOURIER_WERROR=ON
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j "$jobs" \
   --timeout 300 -L '^threads$')

# --- libFuzzer: each target a few seconds over its seed corpus. Only the targets and what
# they link are built (clang); fuzz/run_fuzzers.sh stops at the first finding.
scripts/build.sh build-fuzz --target fuzzers -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -gline-tables-only" -DNETCOURIER_FUZZ=ON -DNETCOURIER_TESTS=OFF \
      -DNETCOURIER_BENCH=OFF -DNETCOURIER_WERROR=ON
fuzz/run_fuzzers.sh build-fuzz 5
