#!/usr/bin/env bash
# Makes the Debian packages of a built tree and installs them on a clean Debian 12 root, as a
# user would: apt-get fetches their dependencies from this machine's configured apt sources.
# Then the installed programs run there: `netcourier --version`, and qartodeck on Qt's
# offscreen platform until its control asks it to close.
#
#   scripts/check_debs.sh BUILD_DIR
#
# Needs root. The clean root is made once and kept in BUILD_DIR/deb-check/ (scripts/clean_root.sh);
# each run unpacks a fresh copy.
set -euo pipefail
source "$(dirname "$0")/clean_root.sh"

build=$(realpath "$1")
begin_clean_root_check check_debs
cache=$build/deb-check
mkdir -p "$cache"

say "making the packages…"
rm -rf "$build/debs"
(cd "$build" && cpack -G DEB -B "$build/debs" >"$cache/cpack.log" 2>&1) ||
  { cat "$cache/cpack.log" >&2; echo "check_debs: cpack failed" >&2; exit 1; }
debs=("$build"/debs/*.deb)
[ -f "${debs[0]}" ] || { echo "check_debs: cpack made no package" >&2; exit 1; }

enter_clean_root "$cache"
mkdir "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
debs_in_root=()
packages=()
for deb in "${debs[@]}"; do
  debs_in_root+=("/tmp/debs/${deb##*/}")
  packages+=("$(dpkg-deb -f "$deb" Package)")
done
has_launcher() { [[ " ${packages[*]} " == *" qartodeck "* ]]; }

say "installing ${debs[*]##*/} with their dependencies…"
in_root apt-get update -qq
# Only what the packages depend on, and Qt's platform plugins, which Qt's GUI library recommends
# rather than requires (a user's apt installs recommends): the launcher needs one to start.
extra=()
has_launcher && extra+=(qt6-qpa-plugins)
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${debs_in_root[@]}" "${extra[@]}" >"$cache/apt.log" 2>&1 ||
  { cat "$cache/apt.log" >&2; echo "check_debs: apt-get install failed" >&2; exit 1; }

fail() { echo "check_debs: FAIL: $*" >&2; exit 1; }

say "running the installed programs…"
version=$(in_root netcourier --version) || fail "netcourier --version failed"
[ "$version" = "$(in_root dpkg-query -W -f '${Version}' netcourier)" ] ||
  fail "netcourier --version printed '$version', not the package's version"

checked=0
for file in $(in_root dpkg -L "${packages[@]}"); do
  if [ -f "$root$file" ] && [ ! -L "$root$file" ] && file -b "$root$file" | grep -q '^ELF'; then
    missing=$(in_root ldd "$file" | grep 'not found' || true)
    [ -z "$missing" ] || fail "$file: $missing"
    checked=$((checked + 1))
  fi
done
in_root bash -c 'source /usr/share/bash-completion/completions/netcourier && complete -p netcourier' >/dev/null ||
  fail "the installed bash completion does not register for netcourier"

launcher=""
if has_launcher; then
  # The map control's picture of the earth comes with marble-data, which a user's apt brings in.
  recommends=$(dpkg-deb -f "$build"/debs/qartodeck_*.deb Recommends)
  [[ "$recommends" == *marble-data* ]] || fail "qartodeck recommends '$recommends', not marble-data"
  # qartodeck without a display: its control, which reads its settings in the base folder
  # QARTODECK_HOME names, asks it to close after half a second.
  in_root mkdir -m 700 /tmp/qartodeck
  printf '[QvPanel]\nCloseAfterMs=500\n' >"$root/tmp/qartodeck/Qartoview.ini"
  in_root env QT_QPA_PLATFORM=offscreen QARTODECK_HOME=/tmp/qartodeck XDG_RUNTIME_DIR=/tmp/qartodeck \
    timeout 60 qartodeck || fail "qartodeck did not run and close by itself (status $?)"
  [ ! -e "$root/tmp/qartodeck/errors.txt" ] || fail "qartodeck logged errors: $(cat "$root/tmp/qartodeck/errors.txt")"
  launcher=", qartodeck ran and closed"
fi

say "${packages[*]} installed on a clean Debian 12: netcourier $version ran, the libraries of" \
    "$checked programs and libraries resolved$launcher"
