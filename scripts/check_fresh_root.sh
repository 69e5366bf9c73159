#!/usr/bin/env bash
# Proves that scripts/deps.sh gives a fresh Debian 12 machine everything ./test.sh, ./run.sh, the
# scripts and the tests run: on a clean Debian 12 root it runs scripts/deps.sh, then
# scripts/check_deps.sh, which names whatever is still missing.
#
#   scripts/check_fresh_root.sh BUILD_DIR
#
# Needs root. The clean root is the one scripts/check_debs.sh uses, kept in BUILD_DIR/deb-check/
# (scripts/clean_root.sh); each run unpacks a fresh copy.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/clean_root.sh"

build=$(realpath "$1")
begin_clean_root_check check_fresh_root
cache=$build/deb-check

enter_clean_root "$cache"
mkdir "$root/tmp/scripts"
cp "$here/deps.sh" "$here/deps.txt" "$here/check_deps.sh" "$root/tmp/scripts/"

say "installing the packages with scripts/deps.sh…"
in_root /tmp/scripts/deps.sh >"$cache/deps.log" 2>&1 ||
  { cat "$cache/deps.log" >&2; echo "check_fresh_root: FAIL: scripts/deps.sh failed" >&2; exit 1; }

say "looking for what the scripts and the tests run…"
in_root /tmp/scripts/check_deps.sh || { echo "check_fresh_root: FAIL: a fresh Debian 12 lacks the above" >&2; exit 1; }
say "scripts/deps.sh gives a clean Debian 12 everything the scripts and the tests run"
