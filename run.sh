#!/usr/bin/env bash
# Installs what is missing, builds into build/, then runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh >&2
scripts/build.sh build >&2
echo "Built in build/:" >&2
find build -maxdepth 3 -type f -perm -u+x \( -name 'lib*.so' -o -name 'netcourier' -o -name 'qartodeck' \) | sort >&2
