#!/usr/bin/env bash
# Installs what is missing, builds both presets and runs the whole test suite in each:
# the default build first, then the ASan+UBSan build; then fuzzes the stored-layout
# reader for 60 seconds (a clang build of its own). The tests start their own Xvfb
# servers; no display is needed. A failing step does not stop the later ones: every
# step runs, the failed ones are listed at the end, and the exit status is 1 if any failed.
# SCANPANE_JOBS sets the parallel jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
# The tests start the servers and compositors they use; none of the session's is theirs.
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_RUNTIME_DIR
jobs=${SCANPANE_JOBS:-$(nproc)}
failed=()
for preset in default asan; do
  echo "== $preset"
  if ! cmake --preset "$preset" >/dev/null; then failed+=("$preset: configure"); continue; fi
  if ! cmake --build --preset "$preset" -j "$jobs"; then failed+=("$preset: build"); continue; fi
  ctest --preset "$preset" -j "$jobs" || failed+=("$preset: ctest (see build/$preset/Testing/Temporary/LastTestsFailed.log)")
done
echo "== fuzz"
SCANPANE_JOBS=$jobs bash scripts/fuzz.sh 60 || failed+=("fuzz (the input is left in build/fuzz/)")
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "test.sh: failed:" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "test.sh: all passed"
