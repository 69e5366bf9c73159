#!/usr/bin/env bash
# The real qartodeck on a virtual X display: it starts from a Launcher folder with a
# saved placement, shows the stand-in control, is photographed, and ends within a
# second of the control's close request, leaving its INI file as it was.
#
#   qartodeck_e2e.sh PROGRAM CONTROL_LIBRARY [SCREENSHOT]
#
# Without a window manager the window sits exactly where its placement puts it, on a
# black root window: the screen trimmed of its black border is the window.
set -euo pipefail

if [[ -z "${QARTODECK_E2E_DISPLAY:-}" ]]; then
  export QARTODECK_E2E_DISPLAY=1
  # The search for a free display starts at a random number: two runs at once, or one
  # right after another whose server is still going away, would both take :99.
  exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24 -br" "$0" "$@"
fi

program=$1 control=$2 screenshot=${3:-$PWD/qartodeck_e2e.png}
close_after_ms=6000  # room for a slow first paint under the sanitizers on a busy machine
twips_per_pixel=15  # 96 dpi, the X server's logical resolution without Xft.dpi
left=100 top=80 width=600 height=400

work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
now_ms() { date +%s%3N; }

mkdir "$work/Launcher"
cp "$program" "$control" "$work/Launcher/"
printf '[FormPosition]\r\nfrmMain_Position=%d,%d,%d,%d\r\nfrmMain_Maximized=0\r\n' \
  $((left * twips_per_pixel)) $((top * twips_per_pixel)) \
  $((width * twips_per_pixel)) $((height * twips_per_pixel)) >"$work/Qartodeck.ini"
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

# The screen is photographed until the window shows more than one colour: the control
# has drawn its map.
deadline=$(( $(now_ms) + close_after_ms ))
seen=""
while (( $(now_ms) < deadline )); do
  if timeout 10 import -window root -trim "$screenshot" 2>/dev/null &&
     [[ $(identify -format '%[fx:standard_deviation>0]' "$screenshot") == 1 ]]; then
    seen=$(now_ms)
    break
  fi
  kill -0 "$pid" 2>/dev/null || fail "qartodeck ended before its window showed"
  sleep 0.1
done
[[ -n "$seen" ]] || fail "no window showed the control"

placed="${width}x${height}+${left}+${top}"
window=$(identify -format '%wx%h%X%Y' "$screenshot")
[[ "$window" == "$placed" ]] || fail "the window covers $window of the screen, its saved placement is $placed"

# The control asks to close at most close_after_ms after the window was seen.
limit=$(( seen + close_after_ms + 1000 ))
while kill -0 "$pid" 2>/dev/null; do
  (( $(now_ms) < limit )) || fail "qartodeck still runs a second after the control's close request"
  sleep 0.05
done
status=0
wait "$pid" || status=$?
pid=""
(( status == 0 )) || fail "qartodeck ended with status $status"

cmp -s "$work/Qartodeck.ini" "$work/Qartodeck.ini.before" || fail "the INI file changed on the control's close"
[[ ! -e "$work/errors.txt" ]] || fail "errors were logged: $(cat "$work/errors.txt")"
[[ ! -e "$work/Launcher/errors.txt" ]] || fail "errors were logged beside the program, not in the base folder"
echo "qartodeck: window ${window} shown, closed on the control's request, INI unchanged"
