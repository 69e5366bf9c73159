#!/usr/bin/env bash
# The real qartodeck installed the usual way: its folder, with the INI files shipped in
# it, cannot be written, and an ordinary user starts it ("nobody" when the tests run as
# root). The first run shows the shipped placement and, closed by the system, saves to
# the user's store while keeping the shipped file's other keys; the second run restores
# the placement found in the user's copy. The installed folder stays as it was shipped.
#
#   qartodeck_installed_e2e.sh PROGRAM CONTROL_LIBRARY
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
XVFB_OPTIONS="-ac"  # the ordinary user's program reaches a display that root started
on_own_display "$@"

program=$1 control=$2
work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
  chmod -R u+w "$work"
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

# The installed tree: the program with the project's own libraries beside it (the build
# tree may lie where the ordinary user cannot look), the shipped INI files above.
installed=$work/opt/qartodeck
mkdir -p "$installed/Launcher"
cp "$program" "$control" "$installed/Launcher/"
ldd "$program" | awk '$3 ~ /^\// && $3 !~ /^\/(usr|lib)/ { print $3 }' | xargs -r cp -t "$installed/Launcher/"
{ placement_ini 100 80 600 400; printf '[Shipped]\r\nKept=yes\r\n'; } >"$installed/Qartodeck.ini"
printf '[QvPanel]\nLatitude=51.48\nLongitude=-0.49\nSpan=6\n' >"$installed/Qartoview.ini"
cp "$(dirname "$0")/lsan.supp" "$work/"
chmod -R a-w,a+rX "$work/opt"
shipped=$(cd "$work/opt" && find . -type f -exec md5sum {} + | sort)

run_as_user=()
mkdir -m 700 "$work/runtime" "$work/config" "$work/state"
if (( EUID == 0 )); then
  run_as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chown 65534:65534 "$work/runtime" "$work/config" "$work/state"
elif [[ -w "$installed" ]]; then
  echo "SKIP: a folder made read-only can still be written by this user"
  exit 77
fi
unset QARTODECK_HOME
export LD_LIBRARY_PATH="$installed/Launcher"
export LSAN_OPTIONS="suppressions=$work/lsan.supp:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
user_ini=$XDG_CONFIG_HOME/qartodeck/Qartodeck.ini

# Starts the program, checks where its window shows, and closes it as the system does.
run_expecting_window_at() {
  "${run_as_user[@]}" "$installed/Launcher/$(basename "$program")" &
  pid=$!
  wait_for_window "$work/screen.png" 10000
  local window
  window=$(window_geometry "$work/screen.png")
  [[ "$window" == "$1" ]] || fail "the window covers $window of the screen, not $1 ($2)"
  kill -TERM "$pid"
  wait_for_exit 5000 "after SIGTERM"
}

run_expecting_window_at 600x400+100+80 "the shipped placement"
grep -q 'frmMain_Position=' "$user_ini" 2>/dev/null || fail "no placement saved in the user's store"
grep -q '^Kept=yes' "$user_ini" || fail "the shipped file's own key is missing from the user's copy"

# A placement of the user's own, written into the copy the program made.
{ placement_ini 200 150 500 300; printf '[Shipped]\r\nKept=yes\r\n'; } >"$user_ini"
run_expecting_window_at 500x300+200+150 "the placement in the user's copy"

[[ "$(cd "$work/opt" && find . -type f -exec md5sum {} + | sort)" == "$shipped" ]] ||
  fail "the installed folder changed"
[[ ! -e "$XDG_STATE_HOME/qartodeck/errors.txt" ]] || fail "errors were logged: $(cat "$XDG_STATE_HOME/qartodeck/errors.txt")"
echo "qartodeck: installed read-only, placement saved to and restored from the user's store"
