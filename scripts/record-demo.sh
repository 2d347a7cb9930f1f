#!/usr/bin/env bash
# Runs ScanpaneDemo on a private Xvfb and records the form's client area as an animated
# GIF with ffmpeg's x11grab.
#   record-demo.sh DEMO_BINARY OUTPUT.gif [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo=$1 capture=$2 seconds=${3:-${SCANPANE_CAPTURE_SECONDS:-4}}
for tool in Xvfb xwininfo ffmpeg; do
  command -v "$tool" >/dev/null || { echo "record-demo.sh: $tool is missing (bash scripts/deps.sh demo)" >&2; exit 1; }
done
work=$(mktemp -d)
demo_pid=""
cleanup() {
  [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null || true
  bash "$root/tests/support/xvfb.sh" stop "$work" capture >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM
bash "$root/tests/support/xvfb.sh" start "$work" capture -screen 0 1024x768x24 >/dev/null
export DISPLAY=$(cat "$work/capture.display")
# The private Xvfb, whatever compositor the session may have.
export SCANPANE_DISPLAY=x11
unset WAYLAND_DISPLAY WAYLAND_SOCKET

"$demo" &
demo_pid=$!

# Wait for the form's window, then read where its client area is on the screen.
geometry=""
for _ in $(seq 100); do
  if info=$(xwininfo -name Form1 2>/dev/null) && grep -q 'Map State: IsViewable' <<<"$info"; then
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    w=$(awk '/Width:/ {print $2}' <<<"$info")
    h=$(awk '/Height:/ {print $2}' <<<"$info")
    geometry="$x $y $w $h"
    break
  fi
  kill -0 "$demo_pid" 2>/dev/null || { wait "$demo_pid" || true; echo "record-demo.sh: ScanpaneDemo ended early" >&2; exit 1; }
  sleep 0.1
done
[[ -n $geometry ]] || { echo "record-demo.sh: the Form1 window did not appear" >&2; exit 1; }
read -r x y w h <<<"$geometry"

mkdir -p "$(dirname "$capture")"
# The duration limits the grab itself: palettegen passes nothing on before its input
# ends, so a limit on the output alone would never be reached.
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -framerate 25 -video_size "${w}x${h}" \
  -t "$seconds" -i "$DISPLAY+$x,$y" \
  -vf "split[a][b];[a]palettegen=max_colors=16[p];[b][p]paletteuse=dither=none" \
  -loop 0 "$capture"

kill "$demo_pid" 2>/dev/null || true
wait "$demo_pid" 2>/dev/null || true
demo_pid=""
echo "record-demo.sh: recorded $seconds s of ScanpaneDemo in $capture"
