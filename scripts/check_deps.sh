#!/usr/bin/env bash
# Checks that this machine has everything scripts/deps.txt names after each package: what
# ./test.sh, ./run.sh, the scripts and the tests run. Names each one missing, with its package,
# and fails if any is.
#   scripts/check_deps.sh
set -euo pipefail

found() {  # found WHAT: a command, an absolute path or PYTHON:MODULE
  case $1 in
    *:*) "${1%%:*}" -c "import ${1#*:}" 2>/dev/null ;;
    /*) [ -e "$1" ] ;;
    *) command -v "$1" >/dev/null ;;
  esac
}

missing=0 checked=0
while read -r package needed; do
  [[ -z "$package" || "$package" == \#* ]] && continue
  for what in $needed; do
    checked=$((checked + 1))
    if ! found "$what"; then
      echo "check_deps: MISSING: $what (from the Debian package $package)" >&2
      missing=$((missing + 1))
    fi
  done
done <"$(dirname "$0")/deps.txt"

if [ "$missing" -gt 0 ]; then
  echo "check_deps: FAIL: $missing of $checked programs and modules are missing; scripts/deps.sh installs them" >&2
  exit 1
fi
echo "check_deps: all $checked programs and modules that the scripts and the tests run are found" >&2
