#!/usr/bin/env bash
# Installs what is missing, builds the netcourier command into build/, then runs it with ARGS,
# or, without ARGS, its demo on loopback. What it is doing goes to stderr; stdout is the
# command's own.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh >&2
echo "building… the netcourier command in build/" >&2
scripts/build.sh build --target netcourier_cli >&2
cli=build/tools/netcourier/netcourier
if [ $# -eq 0 ]; then
  exec "$cli" demo
fi
exec "$cli" "$@"
