# What the launcher's end-to-end scripts share: a virtual X display of their own, and
# bounded waits on the program's window and on its end. Sourced; a script keeps the
# program's process id in `pid`.

fail() { echo "FAIL: $*" >&2; exit 1; }
now_ms() { date +%s%3N; }

# Runs the script again on a virtual X display of its own unless it already has one, and
# stops that server when the script ends; XVFB_OPTIONS adds options of the X server.
# -displayfd lets the server take a free display itself and name it once it accepts
# connections: picking a number first and starting the server after, two runs at once could
# both pick one, and the loser's program found no server.
on_own_display() {
  [[ -z "${QARTODECK_E2E_DISPLAY:-}" ]] || return 0
  export QARTODECK_E2E_DISPLAY=1
  local number status=0 server deadline
  number=$(mktemp)
  # shellcheck disable=SC2086 # options as words
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 -br ${XVFB_OPTIONS:-} 3>"$number" 2>/dev/null &
  server=$!
  deadline=$(( $(now_ms) + 20000 ))
  until [[ -s "$number" ]]; do
    kill -0 "$server" 2>/dev/null || fail "the virtual X server did not start"
    (( $(now_ms) < deadline )) || fail "the virtual X server named no display within 20 s"
    sleep 0.05
  done
  DISPLAY=":$(<"$number")" "$0" "$@" || status=$?
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null || true
  rm -f "$number"
  exit "$status"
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
