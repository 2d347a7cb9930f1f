#!/usr/bin/env bash
# Installs what is missing, builds ScanpaneDemo and runs it on your X display. With no
# display it runs the demo on a private Xvfb for a few seconds instead and records the
# form's client area as an animated GIF, whose path it prints.
#   SCANPANE_CAPTURE=path.gif   where the recording goes (default build/ScanpaneDemo.gif)
#   SCANPANE_CAPTURE_SECONDS=N  how long to record (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh demo
cmake --preset default >/dev/null
cmake --build --preset default --target ScanpaneDemo -j "$(nproc)"
demo=$root/build/default/demo/ScanpaneDemo

if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
  exec "$demo"
fi

echo "demo.sh: no X display; running ScanpaneDemo on a private Xvfb and recording it"
capture=${SCANPANE_CAPTURE:-$root/build/ScanpaneDemo.gif}
seconds=${SCANPANE_CAPTURE_SECONDS:-4}
work=$(mktemp -d)
demo_pid=""
cleanup() {
  [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null || true
  bash "$root/tests/support/xvfb.sh" stop "$work" capture >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
bash tests/support/xvfb.sh start "$work" capture -screen 0 1024x768x24 >/dev/null
export DISPLAY=$(cat "$work/capture.display")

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
  kill -0 "$demo_pid" 2>/dev/null || { wait "$demo_pid" || true; echo "demo.sh: ScanpaneDemo ended early" >&2; exit 1; }
  sleep 0.1
done
[[ -n $geometry ]] || { echo "demo.sh: the Form1 window did not appear" >&2; exit 1; }
read -r x y w h <<<"$geometry"

mkdir -p "$(dirname "$capture")"
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -framerate 25 -video_size "${w}x${h}" \
  -i "$DISPLAY+$x,$y" -t "$seconds" \
  -vf "split[a][b];[a]palettegen=max_colors=16[p];[b][p]paletteuse=dither=none" \
  -loop 0 "$capture"

kill "$demo_pid" 2>/dev/null || true
wait "$demo_pid" 2>/dev/null || true
demo_pid=""
echo "demo.sh: recorded $seconds s of ScanpaneDemo in $capture"
