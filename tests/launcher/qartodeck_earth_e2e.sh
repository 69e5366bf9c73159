#!/usr/bin/env bash
# The real qartodeck on a virtual X display shows the earth in its map control: centred on
# 0, 0 with 40 degrees from top to bottom, the Gulf of Guinea is sea and central Africa is
# land; a drag with the mouse brings other places under the same point of the screen.
# With `missing`, the control is pointed at a world image that does not exist: the window
# opens all the same and shows the graticule on the control's plain sea.
#
#   qartodeck_earth_e2e.sh PROGRAM CONTROL_LIBRARY [missing] [SCREENSHOT]
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
on_own_display "$@"

program=$1 control=$2 mode=${3:-earth} screenshot=${4:-$PWD/qartodeck_earth_e2e_$mode.png}
blue_marble=/usr/share/marble/data/maps/earth/bluemarble/bluemarble.jpg
if [[ "$mode" != missing && ! -e "$blue_marble" ]]; then
  echo "SKIP: $blue_marble is missing (scripts/deps.sh installs marble-data)"
  exit 77
fi
# The window, and with it the control, at 100,80 and 600 x 400 pixels: 10 pixels a degree
# around 0, 0 at the screen's 400,280.
left=100 top=80 width=600 height=400
screen_x() { echo $(( left + width / 2 + $1 * 10 )); }    # screen_x LONGITUDE
screen_y() { echo $(( top + height / 2 - $1 * 10 )); }    # screen_y LATITUDE

work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The mean colour of the 4 x 4 pixels from X,Y of the screen photographed in FILE, as "R G B".
colour_at() {
  convert "$1" -crop "4x4+$2+$3" +repage -scale 1x1\! -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
sea_coloured() { local r g b; read -r r g b <<<"$1"; (( b > r + 20 && b > g + 20 )); }
land_coloured() { ! sea_coloured "$1"; }

# Photographs the screen until the colour at X,Y passes TEST, for at most LIMIT_MS; fails
# with WHAT otherwise. Prints the colour.
await_colour() {
  local x=$1 y=$2 test=$3 what=$4 deadline=$(( $(now_ms) + $5 )) colour
  while true; do
    timeout 10 import -window root "$screenshot" 2>/dev/null && colour=$(colour_at "$screenshot" "$x" "$y") &&
      "$test" "$colour" && { echo "$colour"; return 0; }
    (( $(now_ms) < deadline )) || fail "$what: the screen shows rgb(${colour:-none}) at $x,$y"
    sleep 0.1
  done
}

mkdir "$work/Launcher"
cp "$program" "$control" "$(dirname "$program")/libncplatform.so" "$work/Launcher/"
placement_ini $left $top $width $height >"$work/Qartodeck.ini"
printf '[QvPanel]\nLatitude=0\nLongitude=0\nSpan=40\n' >"$work/Qartoview.ini"
[[ "$mode" == missing ]] && export QARTOVIEW_EARTH_IMAGE="$work/no-such-world.jpg"

export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$work/Launcher/$(basename "$program")" &
pid=$!
wait_for_window "$screenshot" 20000

# In the Gulf of Guinea, 2 S 3 E, and in central Africa, 7.5 N 22.5 E: clear of the grid
# lines every 5 degrees.
gulf_x=$(screen_x 3) gulf_y=$(screen_y -2)
africa_x=$(( $(screen_x 22) + 5 )) africa_y=$(( $(screen_y 7) + 5 ))
if [[ "$mode" == missing ]]; then
  is_plain_sea() { [[ "$1" == "230 240 250" ]]; }
  is_grid_line() { local r g b; read -r r g b <<<"$1"; (( r < 200 && b > r )); }
  await_colour "$gulf_x" "$gulf_y" is_plain_sea "the control's own sea without a world image" 10000 >/dev/null
  # The 2-pixel prime meridian, 10 degrees south.
  await_colour $(( $(screen_x 0) - 1 )) "$(screen_y -10)" is_grid_line "the graticule" 10000 >/dev/null
  summary="without its world image, the sea and the graticule"
else
  gulf=$(await_colour "$gulf_x" "$gulf_y" sea_coloured "the Gulf of Guinea is not sea-coloured" 10000)
  africa=$(await_colour "$africa_x" "$africa_y" land_coloured "central Africa is not land-coloured" 10000)
  # Dragged 180 pixels to the left: 18 degrees further east, the Congo basin lies where
  # the Gulf of Guinea was.
  xdotool mousemove "$gulf_x" "$gulf_y" mousedown 1 \
    mousemove $(( gulf_x - 60 )) "$gulf_y" mousemove $(( gulf_x - 120 )) "$gulf_y" \
    mousemove $(( gulf_x - 180 )) "$gulf_y" mouseup 1
  dragged=$(await_colour "$gulf_x" "$gulf_y" land_coloured "after the drag, the same point still shows sea" 10000)
  summary="sea rgb($gulf) at 2 S 3 E, land rgb($africa) at 7.5 N 22.5 E, land rgb($dragged) there after a drag"
fi

kill -TERM "$pid"
wait_for_exit 10000 "after SIGTERM"
[[ ! -e "$work/errors.txt" ]] || fail "errors were logged: $(cat "$work/errors.txt")"
echo "qartodeck: $summary"
