#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice:
# a normal build (build/) and one with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh

jobs=$(nproc)
scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)

scripts/build.sh build-asan -DNETCOURIER_SANITIZE=ON -DNETCOURIER_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600)
