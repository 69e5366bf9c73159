# What the launcher's end-to-end scripts share: a virtual X display of their own, and
# bounded waits on the program's window and on its end. Sourced; a script keeps the
# program's process id in `pid`.

fail() { echo "FAIL: $*" >&2; exit 1; }
now_ms() { date +%s%3N; }

# Runs the script again under xvfb-run unless it already has its display; XVFB_OPTIONS
# adds options of the X server.
on_own_display() {
  if [[ -z "${QARTODECK_E2E_DISPLAY:-}" ]]; then
    export QARTODECK_E2E_DISPLAY=1
    # The search for a free display starts at a random number: two runs at once, or one
    # right after another whose server is still going away, would both take :99.
    exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24 -br ${XVFB_OPTIONS:-}" "$0" "$@"
  fi
}

# Photographs the screen into FILE until it shows more than one colour, at most LIMIT_MS.
# Without a window manager the window sits exactly where its placement puts it, on a
# black root window: the screen trimmed of its black border is the window.
wait_for_window() {
  local file=$1 deadline=$(( $(now_ms) + $2 ))
  until timeout 10 import -window root -trim "$file" 2>/dev/null &&
        [[ $(identify -format '%[fx:standard_deviation>0]' "$file") == 1 ]]; do
    (( $(now_ms) < deadline )) || fail "no window showed the control"
    kill -0 "$pid" 2>/dev/null || fail "qartodeck ended before its window showed"
    sleep 0.1
  done
}

# The window's size and place on the screen photographed into FILE, as WxH+X+Y.
window_geometry() { identify -format '%wx%h%X%Y' "$1"; }

# Waits at most LIMIT_MS for the program to end, and fails unless it ended with status 0;
# CAUSE ends the messages ("after SIGTERM").
wait_for_exit() {
  local limit=$(( $(now_ms) + $1 )) cause=$2 status=0
  while kill -0 "$pid" 2>/dev/null; do
    (( $(now_ms) < limit )) || fail "qartodeck still runs $(( $1 / 1000 )) s $cause"
    sleep 0.05
  done
  wait "$pid" || status=$?
  pid=""
  (( status == 0 )) || fail "qartodeck ended with status $status $cause"
}

# The placement of the main window as the INI file keeps it, from pixels (96 dpi, the X
# server's logical resolution without Xft.dpi, 15 twips a pixel).
placement_ini() {
  printf '[FormPosition]\r\nfrmMain_Position=%d,%d,%d,%d\r\nfrmMain_Maximized=0\r\n' \
    $(($1 * 15)) $(($2 * 15)) $(($3 * 15)) $(($4 * 15))
}
