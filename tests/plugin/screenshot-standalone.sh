#!/usr/bin/env bash
# Starts the built standalone app on a virtual display and saves a picture of its window, to look
# at the parameter list as a user first sees it. Needs the Debian packages xvfb, x11-utils and
# imagemagick; exits 77 (a skipped test) when they are missing. Fails when the app opens no
# window, or a window too small for the list or without drawn text.
#
#   tests/plugin/screenshot-standalone.sh [BUILD_DIR] [OUTPUT_PNG]    # build, out/standalone.png
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
output="${2:-out/standalone.png}"
app="$build/Veltmoor_artefacts/Release/Standalone/Veltmoor"

[ -x "$app" ] || { echo "no standalone app at $app: build the target Veltmoor_Standalone first" >&2; exit 1; }
for tool in Xvfb import identify xwininfo; do
    command -v "$tool" > /dev/null || { echo "skipped: $tool is missing (apt-get install xvfb x11-utils imagemagick)" >&2; exit 77; }
done

scratch="$(mktemp -d)"
xvfb=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2> /dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# A screen taller than the window, so it opens showing every row; Xvfb picks a free display.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3> "$scratch/display" 2> "$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$scratch/display")"

# A home of its own, so the app's saved settings neither come from nor go to the user's.
HOME="$scratch" "$app" > "$scratch/app.log" 2>&1 &
app_pid=$!

# The window on show: the app may replace its first window while it starts.
shown_window() {
    for id in $(xwininfo -root -children 2> /dev/null | awk '/"Veltmoor"/ { print $1 }'); do
        if xwininfo -id "$id" 2> /dev/null | grep -q "IsViewable"; then
            echo "$id"
            return
        fi
    done
}
window=""
for _ in $(seq 100); do
    window="$(shown_window)"
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the app opened no window:" >&2; cat "$scratch/app.log" >&2; exit 1; }
sleep 2 # let it lay out and paint
window="$(shown_window)"

# import waits for a click when the window has gone, hence the time-out.
mkdir -p "$(dirname "$output")"
timeout 30 import -window "$window" "$output"
geometry="$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')"
echo "$output: the standalone window, $geometry"

# Every row on show and drawn: the default window is about 720 by 910 pixels, and text drawn
# with anti-aliasing has many shades where an empty or unpainted window has a handful.
width="${geometry%x*}"
height="${geometry#*x}"
colours="$(identify -format '%k' "$output")"
echo "$colours colours"
if [ "$width" -lt 600 ] || [ "$height" -lt 800 ] || [ "$colours" -lt 64 ]; then
    echo "the window does not show the parameter list: $geometry, $colours colours" >&2
    cat "$scratch/app.log" >&2
    exit 1
fi
