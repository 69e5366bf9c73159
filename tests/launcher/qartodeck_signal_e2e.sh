#!/usr/bin/env bash
# The real qartodeck closed by the system: started with QARTODECK_HOME naming its base
# folder, it receives SIGNAL once its window shows, closes as a user close does and
# leaves its placement in the INI file of that folder.
#
#   qartodeck_signal_e2e.sh PROGRAM CONTROL_LIBRARY SIGNAL
set -euo pipefail

if [[ -z "${QARTODECK_E2E_DISPLAY:-}" ]]; then
  export QARTODECK_E2E_DISPLAY=1
  # The search for a free display starts at a random number: two runs at once, or one
  # right after another whose server is still going away, would both take :99.
  exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24 -br" "$0" "$@"
fi

program=$1 control=$2 signal=$3
work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
now_ms() { date +%s%3N; }

mkdir "$work/bin" "$work/home"
cp "$program" "$control" "$work/bin/"
export QARTODECK_HOME="$work/home"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export XDG_RUNTIME_DIR="$work/runtime"
# Settings copies in the user's own store would be read before the base folder's.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$work/bin/$(basename "$program")" &
pid=$!

# Wait (at most 10 s) until the window shows on the screen.
deadline=$(( $(now_ms) + 10000 ))
until timeout 10 import -window root -trim "$work/screen.png" 2>/dev/null &&
      [[ $(identify -format '%[fx:standard_deviation>0]' "$work/screen.png") == 1 ]]; do
  (( $(now_ms) < deadline )) || fail "no window showed"
  kill -0 "$pid" 2>/dev/null || fail "qartodeck ended before its window showed"
  sleep 0.1
done

kill "-$signal" "$pid"
limit=$(( $(now_ms) + 5000 ))
while kill -0 "$pid" 2>/dev/null; do
  (( $(now_ms) < limit )) || fail "qartodeck still runs 5 s after $signal"
  sleep 0.05
done
status=0
wait "$pid" || status=$?
pid=""
(( status == 0 )) || fail "qartodeck ended with status $status after $signal"
grep -q 'frmMain_Position=' "$work/home/Qartodeck.ini" 2>/dev/null ||
  fail "no placement saved in QARTODECK_HOME: $(cat "$work/home/Qartodeck.ini" 2>&1)"
[[ ! -e "$work/bin/Qartodeck.ini" ]] || fail "the INI file went beside the program"
echo "qartodeck: closed by $signal, placement saved in QARTODECK_HOME"
