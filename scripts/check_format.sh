#!/usr/bin/env bash
# Checks that every C++ file in the tree is as clang-format (.clang-format) writes it; names
# each file that is not. `scripts/check_format.sh --fix` rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}" 2>/dev/null; then
  mapfile -t unformatted < <(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
  printf 'check_format: not formatted: %s\n' "${unformatted[@]}" >&2
  echo "check_format: FAIL: scripts/check_format.sh --fix formats them" >&2
  exit 1
fi
