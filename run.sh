#!/usr/bin/env bash
# Installs what is missing, builds into build/, then runs the netcourier command with ARGS,
# or, without ARGS, its demo on loopback.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh >&2
scripts/build.sh build >/dev/null
cli=build/tools/netcourier/netcourier
if [ $# -eq 0 ]; then
  exec "$cli" demo
fi
exec "$cli" "$@"
