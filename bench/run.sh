#!/usr/bin/env bash
# Runs the lock/unlock benchmarks on private Xvfb servers at depth 24 and 16
# (1920x1080), then prints each way's time against the raw Xlib calls.
#   bench/run.sh [BUILD_DIR] [benchmark options...]
# BUILD_DIR defaults to build/default (cmake --preset default && cmake --build --preset default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
shift || true
bin=$build/bench/scanpane_bench
[[ -x $bin ]] || { echo "run.sh: $bin is not built" >&2; exit 1; }

dir=$(mktemp -d)
cleanup() {
  for depth in 24 16; do bash "$root/tests/support/xvfb.sh" stop "$dir" "bench$depth" || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

for depth in 24 16; do
  bash "$root/tests/support/xvfb.sh" start "$dir" "bench$depth" -screen 0 "1920x1080x$depth" >/dev/null
  echo "== depth $depth, 1920x1080"
  DISPLAY=$(cat "$dir/bench$depth.display") "$bin" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@" | tee "$dir/bench$depth.txt"
  # Median real time of each way against the raw calls for the same rectangle.
  awk '$1 ~ /_median$/ {
         split($1, part, "/"); size = part[3]; sub(/_median$/, "", size)
         way = part[2]; time[way "/" size] = $2; sizes[size] = 1; ways[way] = 1
       }
       END {
         for (size in sizes) for (way in ways) if (way != "raw_xlib" && time["raw_xlib/" size] > 0)
           printf "%-22s %-12s %.2fx raw Xlib\n", way, size, time[way "/" size] / time["raw_xlib/" size]
       }' "$dir/bench$depth.txt" | sort
done
