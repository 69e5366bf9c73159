#!/usr/bin/env bash
# The real qartodeck closed by the system: started with QARTODECK_HOME naming its base
# folder, it receives SIGNAL once its window shows, closes as a user close does and
# leaves its placement in the INI file of that folder.
#
#   qartodeck_signal_e2e.sh PROGRAM CONTROL_LIBRARY SIGNAL
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
on_own_display "$@"

program=$1 control=$2 signal=$3
work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/bin" "$work/home"
cp "$program" "$control" "$(dirname "$program")/libncplatform.so" "$work/bin/"
export QARTODECK_HOME="$work/home"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export XDG_RUNTIME_DIR="$work/runtime"
# Settings copies in the user's own store would be read before the base folder's.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$work/bin/$(basename "$program")" &
pid=$!

wait_for_window "$work/screen.png" 10000
kill "-$signal" "$pid"
wait_for_exit 5000 "after $signal"
grep -q 'frmMain_Position=' "$work/home/Qartodeck.ini" 2>/dev/null ||
  fail "no placement saved in QARTODECK_HOME: $(cat "$work/home/Qartodeck.ini" 2>&1)"
[[ ! -e "$work/bin/Qartodeck.ini" ]] || fail "the INI file went beside the program"
echo "qartodeck: closed by $signal, placement saved in QARTODECK_HOME"
