#!/usr/bin/env bash
# Fails, listing each offending #include, when a folder of the component includes a header of a
# folder above it. The order, lowest first (netcourier/CMakeLists.txt gives the same):
#   platform < errors < include < util < auth < net < secure < request < api
# `include` is the public headers (include/netcourier, included as "netcourier/Name.h"): they
# declare what the component offers and depend on nothing of it, so every folder of it may use
# their types. A folder may include its own headers and those of any folder below it; a folder
# under netcourier/ that the order does not name is an offence too, until it is given its place.
# Usage: scripts/check_layers.sh [ROOT]   (the tree to check; the repository by default)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

order="platform errors include/netcourier netcourier/util netcourier/auth netcourier/net netcourier/secure
       netcourier/request netcourier/api"
sources=$(find platform errors netcourier include -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort || true)
[ -n "$sources" ] || exit 0

# shellcheck disable=SC2086 # one file name a word
{ grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' $sources || true; } | awk -v order="$order" '
  BEGIN { count = split(order, names, /[[:space:]]+/); for (i = 1; i <= count; i++) rank[names[i]] = i }
  # The folder of a path inside the tree: its first two parts under netcourier/, else its first.
  function folder(path,   parts, n) {
    n = split(path, parts, "/")
    if (parts[1] == "netcourier" || parts[1] == "include") return n > 2 ? parts[1] "/" parts[2] : parts[1]
    return parts[1]
  }
  {
    file = $0; sub(/:.*/, "", file)
    line = $0; sub(/^[^:]*:/, "", line); number = line; sub(/:.*/, "", number)
    header = line; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
    if (header !~ /\//) next  # a header beside the file
    # The public headers are included by their name under include/.
    target = header ~ /^netcourier\/[^\/]+$/ ? "include/netcourier" : folder(header)
    if (target !~ /^(platform|errors|netcourier|include)/) next  # generated or outside the component
    own = folder(file)
    if (!(own in rank)) { printf "%s:%s: %s is in no layer\n", file, number, own; bad = 1; next }
    if (!(target in rank)) { printf "%s:%s: includes %s of %s, which is in no layer\n", file, number, header, target; bad = 1; next }
    if (rank[target] > rank[own]) {
      printf "%s:%s: %s includes %s of %s, a layer above it\n", file, number, own, header, target
      bad = 1
    }
  }
  END { exit bad }
'
