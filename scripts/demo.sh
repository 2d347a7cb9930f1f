#!/usr/bin/env bash
# Installs what is missing, builds ScanpaneDemo and runs it on your Wayland compositor or
# X display (as SCANPANE_DISPLAY chooses, by default the compositor). With neither it
# runs the demo on a private Xvfb for a few seconds instead and records the form's client
# area as an animated GIF, whose path it prints.
#   SCANPANE_CAPTURE=path.gif   where the recording goes (default build/ScanpaneDemo.gif)
#   SCANPANE_CAPTURE_SECONDS=N  how long to record (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh demo
# Its own build tree without tests or benchmarks, so it needs none of their packages.
cmake --preset demo >/dev/null
cmake --build --preset demo --target ScanpaneDemo -j "$(nproc)"
demo=$root/build/demo/demo/ScanpaneDemo

# A compositor's socket (WAYLAND_DISPLAY, or wayland-0, in XDG_RUNTIME_DIR), or an X display.
socket=${WAYLAND_DISPLAY:-wayland-0}
[[ $socket == /* ]] || socket=${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/$socket}
if [[ ${SCANPANE_DISPLAY:-auto} != x11 && -n $socket && -S $socket ]]; then
  exec "$demo"
fi
if [[ ${SCANPANE_DISPLAY:-auto} != wayland && -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
  exec "$demo"
fi

echo "demo.sh: no Wayland compositor and no X display; running ScanpaneDemo on a private Xvfb and recording it"
exec bash scripts/record-demo.sh "$demo" "${SCANPANE_CAPTURE:-$root/build/ScanpaneDemo.gif}"
