#!/usr/bin/env bash
# Measures what Lock + Unlock and the demo's frame cost against the raw Xlib ways, the
# memory floor and SDL2, on private Xvfb servers at depth 24 and 16: an 11520x4320 screen
# (room for six 3840x2160 rectangles, one for each of the library's ways and one the
# references share) and a 1280x1024 one for the demo's frame. Within a case
# the ways take turns in rounds, in a new random order every round; each pass runs the
# program once on each server, in shuffled order. The table gives the medians over all
# rounds of client + server CPU per step, and a plot of cost against rectangle area goes
# to docs/lock-cost.png (its data to docs/lock-cost.tsv).
#   bench/run.sh [BUILD_DIR]     BENCH_PASSES=N (default 3)   BENCH_ROUNDS=N a pass (default 15)
#                                BENCH_OUT=DIR (default docs)
# BUILD_DIR defaults to build/default (cmake --preset default && cmake --build --preset default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
passes=${BENCH_PASSES:-3}
rounds=${BENCH_ROUNDS:-15}
out=${BENCH_OUT:-$root/docs}
bin=$build/bench/scanpane_bench
[[ -x $bin ]] || { echo "run.sh: $bin is not built" >&2; exit 1; }
for tool in python3 gnuplot Xvfb; do
  command -v $tool >/dev/null || { echo "run.sh: $tool is missing (bash scripts/deps.sh bench)" >&2; exit 1; }
done

dir=$(mktemp -d)
servers=(lock24 lock16 frame24 frame16)
cleanup() {
  for server in "${servers[@]}"; do
    if [[ $server == wayland ]]; then bash "$root/tests/support/desktop.sh" stop "$dir" wayland || true
    else bash "$root/tests/support/xvfb.sh" stop "$dir" "$server" || true; fi
  done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

declare -A screen=([lock24]=11520x4320x24 [lock16]=11520x4320x16 [frame24]=1280x1024x24 [frame16]=1280x1024x16)
declare -A filter=([lock24]='^(lock|all)/' [lock16]='^(lock|all)/' [frame24]='^frame/' [frame16]='^frame/')
# The demo's frame presents a part for each changed dot where a way can: every drawing
# on the root makes a DAMAGE notification for each of the library's ways alive in the
# process, which would weigh on the others. So on the frame servers each way runs alone,
# in a process of its own, the ways in a new random order every pass.
frame_ways=(ours_pixmap ours_image ours_plain ours_window ours_whole xshm_put xshm_put_changed pixmap_copy
            fetch_present xshm_put_pitch checked_put_pitch memory memory_pitch sdl_software sdl_changed)
for server in "${servers[@]}"; do
  bash "$root/tests/support/xvfb.sh" start "$dir" "$server" -screen 0 "${screen[$server]}" >/dev/null
done

mkdir -p "$dir/results" "$out"
start=$SECONDS
for pass in $(seq "$passes"); do
  for server in $(printf '%s\n' "${servers[@]}" | shuf); do
    printf '\rpass %d of %d: %-8s (%ds)' "$pass" "$passes" "$server" $((SECONDS - start)) >&2
    # SDL's default way once more, beside ours and the write-only present: SDL chooses
    # it once per process, so it cannot run beside its software way.
    runs=(software:. default:'^(ours_pixmap|xshm_put|sdl_default)$')
    if [[ $server == frame* ]]; then
      runs=(default:'^(ours_pixmap|xshm_put|sdl_default)$')
      for way in $(printf '%s\n' "${frame_ways[@]}" | shuf); do runs+=("software:^$way\$"); done
    fi
    n=0
    for run in "${runs[@]}"; do
      sdl=${run%%:*} ways=${run#*:} n=$((n + 1))
      DISPLAY=$(cat "$dir/$server.display") SCANPANE_BENCH_SERVER_PID=$(cat "$dir/$server.pid") \
        SCANPANE_BENCH_ROUNDS=$rounds SCANPANE_BENCH_SAMPLES="$dir/results/$pass$sdl-$server.tsv" \
        SCANPANE_BENCH_SDL=$sdl SCANPANE_BENCH_WAYS=$ways \
        "$bin" --benchmark_filter="${filter[$server]}" --benchmark_enable_random_interleaving=true \
        --benchmark_out="$dir/results/$pass$sdl$n-$server.json" --benchmark_out_format=json \
        >"$dir/$server.console" 2>&1 || { cat "$dir/$server.console" >&2; exit 1; }
    done
  done
done
printf '\r%-60s\r' '' >&2

python3 "$root/bench/summarize.py" "$dir/results" "$out/lock-cost.tsv" "$dir/plot.gp" "$out/lock-cost.png" \
  "$dir/table.md"
gnuplot "$dir/plot.gp"
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); Xvfb $(dpkg-query -W -f='${Version}' xvfb 2>/dev/null || echo "?"); $((SECONDS - start)) s"
echo "Plot: $out/lock-cost.png   data: $out/lock-cost.tsv"
echo "The README's table:"
cat "$dir/table.md"

# The Wayland part: weston headless with XWayland (a screen large enough for 1920 x 1080
# beside the decorations), the steps paced at the demo's 20 ms so that each one shows.
wbin=$build/bench/scanpane_wayland_bench
if [[ -x $wbin ]] && command -v weston >/dev/null && command -v Xwayland >/dev/null; then
  servers+=(wayland)
  WESTON_SIZE=2560x1600 bash "$root/tests/support/desktop.sh" start "$dir" wayland \
    "$build/tests/x_selection_owner" weston >/dev/null
  for pass in $(seq "$passes"); do
    printf '\rWayland pass %d of %d' "$pass" "$passes" >&2
    XDG_RUNTIME_DIR=$dir/wayland.runtime WAYLAND_DISPLAY=$(cat "$dir/wayland.wayland") \
      DISPLAY=$(cat "$dir/wayland.display") SCANPANE_BENCH_COMPOSITOR_PID=$(cat "$dir/wayland.desktop.pid") \
      SCANPANE_BENCH_XWAYLAND_PID=$(pgrep -n -x Xwayland) SCANPANE_BENCH_ROUNDS=$rounds \
      "$wbin" >"$dir/results/wayland-$pass.txt" 2>"$dir/wayland.console" || { cat "$dir/wayland.console" >&2; exit 1; }
  done
  printf '\r%-60s\r' '' >&2
  echo "Wayland (weston headless, pixman), client + compositor CPU per step in microseconds, medians of $passes passes:"
  python3 "$root/bench/summarize_wayland.py" "$dir"/results/wayland-*.txt
fi
