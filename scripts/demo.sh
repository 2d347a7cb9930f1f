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
# Its own build tree without tests or benchmarks, so it needs none of their packages.
cmake --preset demo >/dev/null
cmake --build --preset demo --target ScanpaneDemo -j "$(nproc)"
demo=$root/build/demo/demo/ScanpaneDemo

if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
  exec "$demo"
fi

echo "demo.sh: no X display; running ScanpaneDemo on a private Xvfb and recording it"
exec bash scripts/record-demo.sh "$demo" "${SCANPANE_CAPTURE:-$root/build/ScanpaneDemo.gif}"
