#!/usr/bin/env bash
# The real qartodeck on a virtual X display: it starts from a Launcher folder with a
# saved placement, shows the stand-in control, is photographed, and ends within a
# second of the control's close request, leaving its INI file as it was.
#
#   qartodeck_e2e.sh PROGRAM CONTROL_LIBRARY [SCREENSHOT]
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
on_own_display "$@"

program=$1 control=$2 screenshot=${3:-$PWD/qartodeck_e2e.png}
close_after_ms=6000  # room for a slow first paint under the sanitizers on a busy machine
left=100 top=80 width=600 height=400

work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/Launcher"
cp "$program" "$control" "$(dirname "$program")/libncplatform.so" "$work/Launcher/"
placement_ini $left $top $width $height >"$work/Qartodeck.ini"
cp "$work/Qartodeck.ini" "$work/Qartodeck.ini.before"
printf '[QvPanel]\nLatitude=51.48\nLongitude=-0.49\nSpan=6\nCloseAfterMs=%d\n' "$close_after_ms" >"$work/Qartoview.ini"

# Under LeakSanitizer: the session-bus library's own leaks are not the program's.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export XDG_RUNTIME_DIR="$work/runtime"
# Settings copies in the user's own store would be read before the base folder's.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$work/Launcher/$(basename "$program")" &
pid=$!

# The control has drawn its map once the window shows more than one colour.
wait_for_window "$screenshot" "$close_after_ms"
seen=$(now_ms)

placed="${width}x${height}+${left}+${top}"
window=$(window_geometry "$screenshot")
[[ "$window" == "$placed" ]] || fail "the window covers $window of the screen, its saved placement is $placed"

# The control asks to close at most close_after_ms after the window was seen.
wait_for_exit $(( seen + close_after_ms + 1000 - $(now_ms) )) "a second after the control's close request"

cmp -s "$work/Qartodeck.ini" "$work/Qartodeck.ini.before" || fail "the INI file changed on the control's close"
[[ ! -e "$work/errors.txt" ]] || fail "errors were logged: $(cat "$work/errors.txt")"
[[ ! -e "$work/Launcher/errors.txt" ]] || fail "errors were logged beside the program, not in the base folder"
echo "qartodeck: window ${window} shown, closed on the control's request, INI unchanged"
