#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer with ASan+UBSan) and fuzzes the stored-layout
# reader for SECONDS (default 60), starting from the demo's real layout and the broken
# ones in tests/fuzz/seeds. Any crash, leak, undefined behaviour or rejection that
# names no line fails it; the input that did it is left in build/fuzz/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${SCANPANE_JOBS:-$(nproc)}"
corpus=build/fuzz/corpus
mkdir -p "$corpus"
cp demo/ScanpaneDemoU1.layout "$corpus/"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build/fuzz/tests/fuzz/layout_reader_fuzz "$corpus" tests/fuzz/seeds \
  -dict=tests/fuzz/layout.dict -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix=build/fuzz/ -print_final_stats=1
