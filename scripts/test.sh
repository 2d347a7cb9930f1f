#!/usr/bin/env bash
# Installs what is missing, builds both presets and runs the whole test suite in each:
# the default build first, then the ASan+UBSan build; then fuzzes the stored-layout
# reader for 60 seconds (a clang build of its own). The tests start their own Xvfb
# servers; no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
# The tests start the servers and compositors they use; none of the session's is theirs.
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_RUNTIME_DIR
jobs=$(nproc)
for preset in default asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== fuzz"
SCANPANE_JOBS=$jobs bash scripts/fuzz.sh 60
