#!/usr/bin/env bash
# Measures the demo's frame (366 x 270 cleared, 32 dots, paced at 20 ms) on every path,
# the display library beside the programs a user could write instead, and what Lock +
# Unlock of larger rectangles cost on Xvfb. Each path gets a server or compositor of its
# own, started here; on it every way runs alone, in a process of its own (a way's
# presents would be damage to another's), in a new random order every round. The tables
# give medians over the rounds of client + server CPU a frame, with their range, and the
# ratios ours / each way, the median of the rounds' own ratios with their range; then
# system calls a frame (strace -c -f, a short run of its own: counts, not times), bytes
# the client writes a frame, and its memory.
#   bench/run.sh [BUILD_DIR]
#     BENCH_PATHS="x24 x16 xwayland weston weston-gl sway tcp lock" (the default: all)
#       x24, x16: Xvfb at depth 24 and 16;  tcp: Xvfb at depth 24 reached as 127.0.0.1:N,
#       without MIT-SHM;  xwayland: weston (pixman) with XWayland, the X ways in windows;
#       weston, weston-gl, sway: native Wayland on weston with pixman, weston with GL
#       (llvmpipe), sway 1.7 with pixman, all headless;
#       lock: the Lock + Unlock rectangles on 11520x4320 Xvfb screens (Google Benchmark),
#       with a plot of cost against area in BENCH_OUT/lock-cost.png.
#     BENCH_ROUNDS=N rounds of the frame ways a path (default 5), BENCH_FRAMES=N measured
#     frames a run (default 100), BENCH_PASSES=N passes of the lock part (default 3),
#     BENCH_LOCK_ROUNDS=N rounds a lock pass (default 15), BENCH_OUT=DIR (default docs).
# BUILD_DIR defaults to build/default (cmake --preset default && cmake --build --preset default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
paths=${BENCH_PATHS:-x24 x16 xwayland weston weston-gl sway tcp lock}
rounds=${BENCH_ROUNDS:-5}
frames=${BENCH_FRAMES:-100}
passes=${BENCH_PASSES:-3}
lock_rounds=${BENCH_LOCK_ROUNDS:-15}
out=${BENCH_OUT:-$root/docs}
support=$root/tests/support
frame_bin=$build/bench/scanpane_frame_bench
[[ -x $frame_bin ]] || { echo "run.sh: $frame_bin is not built" >&2; exit 1; }
for tool in python3 strace; do
  command -v $tool >/dev/null || { echo "run.sh: $tool is missing (bash scripts/deps.sh bench)" >&2; exit 1; }
done
for path in $paths; do
  case $path in
    x24 | x16 | tcp | lock) ;;
    xwayland) [[ -x $build/tests/x_selection_owner ]] || { echo "run.sh: xwayland needs the tests' $build/tests/x_selection_owner" >&2; exit 1; } ;;
    weston | weston-gl | sway) ;;
    *) echo "run.sh: unknown path '$path' (x24 x16 xwayland weston weston-gl sway tcp lock)" >&2; exit 2 ;;
  esac
done

dir=$(mktemp -d)
# sway runs as nobody where we are root: it reads its configuration from here.
chmod 0755 "$dir"
running=()   # kind:name of the servers to stop
cleanup() {
  for server in "${running[@]}"; do stop_server "$server"; done
  rm -rf "$dir"
}
stop_server() {
  local kind=${1%%:*} name=${1#*:}
  case $kind in
    xvfb) bash "$support/xvfb.sh" stop "$dir" "$name" || true ;;
    desktop) bash "$support/desktop.sh" stop "$dir" "$name" || true ;;
    wayland) bash "$support/wayland.sh" stop "$dir" "$name" || true ;;
  esac
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$dir/results" "$out"
start=$SECONDS
x_ways=(ours ours_whole ours_rects raw_changed raw_whole sdl_whole sdl_changed)
wayland_ways=(ours ours_whole ours_rects raw_changed raw_whole)

# Starts the path's server; sets env (the way's environment), pids (whose CPU counts as
# the server's) and ways.
start_path() {
  local path=$1 display
  env=(-u WAYLAND_DISPLAY -u SCANPANE_DISPLAY -u SCANPANE_PRESENT)
  ways=("${x_ways[@]}")
  case $path in
    x24 | x16)
      bash "$support/xvfb.sh" start "$dir" "$path" -screen 0 "1280x1024x${path#x}" >/dev/null
      running+=("xvfb:$path")
      env+=(DISPLAY="$(cat "$dir/$path.display")")
      pids=$(cat "$dir/$path.pid") ;;
    tcp)
      bash "$support/xvfb.sh" start "$dir" tcp -screen 0 1280x1024x24 -listen tcp -extension MIT-SHM >/dev/null
      running+=("xvfb:tcp")
      display=$(cat "$dir/tcp.display")
      env+=(DISPLAY="127.0.0.1$display")
      pids=$(cat "$dir/tcp.pid") ;;
    xwayland)
      bash "$support/desktop.sh" start "$dir" xwayland "$build/tests/x_selection_owner" weston >/dev/null
      running+=("desktop:xwayland")
      # weston runs in a session of its own, XWayland in it.
      pids="$(cat "$dir/xwayland.desktop.pid") $(pgrep -s "$(cat "$dir/xwayland.desktop.pid")" -x Xwayland)"
      env+=(DISPLAY="$(cat "$dir/xwayland.display")" SCANPANE_DISPLAY=x11 SCANPANE_BENCH_IN_WINDOW=1) ;;
    weston | weston-gl | sway)
      local kind=weston size=(1280x1024) renderer=pixman
      [[ $path == sway ]] && kind=sway size=(1280x1024 1)
      [[ $path == weston-gl ]] && renderer=gl
      WESTON_RENDERER=$renderer bash "$support/wayland.sh" start "$dir" "$path" "$kind" "${size[@]}" >/dev/null
      running+=("wayland:$path")
      env=(-u DISPLAY -u SCANPANE_DISPLAY XDG_RUNTIME_DIR="$(cat "$dir/$path.runtime")"
           WAYLAND_DISPLAY="$(cat "$dir/$path.wayland")" SCANPANE_BENCH_SYSTEM=wayland)
      pids=$(cat "$dir/$path.compositor.pid")
      ways=("${wayland_ways[@]}") ;;
  esac
}

# The calls a run of N frames makes, strace's total.
syscalls() {
  local way=$1 n=$2 trace=$dir/strace.txt
  env "${env[@]}" strace -f -c -o "$trace" "$frame_bin" "$way" "$n" >/dev/null 2>"$dir/strace.err" || return 1
  awk '$NF == "total" { print $4 }' "$trace"
}

frame_path() {
  local path=$1 results=$dir/results/frame-$path.tsv way round code
  start_path "$path"
  declare -A missing=()
  for round in $(seq "$rounds"); do
    printf '\r%-10s round %d of %d (%ds)   ' "$path" "$round" "$rounds" $((SECONDS - start)) >&2
    for way in $(printf '%s\n' "${ways[@]}" | shuf); do
      [[ -n ${missing[$way]:-} ]] && continue
      code=0
      line=$(env "${env[@]}" SCANPANE_BENCH_SERVER_PIDS="$pids" "$frame_bin" "$way" "$frames" 2>"$dir/way.err") || code=$?
      if ((code == 2)); then
        missing[$way]=1
        printf '%s\t%s\t-\t%s\n' "$path" "$way" "$(tr '\n' ' ' <"$dir/way.err")" >>"$dir/results/missing.tsv"
        continue
      fi
      ((code == 0)) || { echo "run.sh: $path: $way failed:" >&2; cat "$dir/way.err" >&2; exit 1; }
      printf '%s\t%s\t%s\n' "$path" "$round" "$line" >>"$results"
    done
  done
  # Counts, not times: the difference of two runs leaves out what starting costs.
  printf '\r%-10s system calls (%ds)   ' "$path" $((SECONDS - start)) >&2
  for way in "${ways[@]}"; do
    [[ -n ${missing[$way]:-} ]] && continue
    local short long
    short=$(syscalls "$way" 20) && long=$(syscalls "$way" 70) ||
      { echo "run.sh: $path: $way under strace failed:" >&2; cat "$dir/strace.err" >&2; exit 1; }
    printf '%s\t%s\t%s\n' "$path" "$way" "$(python3 -c "print(($long - $short) / 50)")" >>"$dir/results/syscalls.tsv"
  done
  stop_server "${running[-1]}"
  unset 'running[-1]'
}

lock_part() {
  local bin=$build/bench/scanpane_bench server pass sdl ways n
  [[ -x $bin ]] || { echo "run.sh: $bin is not built (Google Benchmark missing?)" >&2; exit 1; }
  command -v gnuplot >/dev/null || { echo "run.sh: gnuplot is missing (bash scripts/deps.sh bench)" >&2; exit 1; }
  declare -A screen=([lock24]=11520x4320x24 [lock16]=11520x4320x16)
  for server in lock24 lock16; do
    bash "$support/xvfb.sh" start "$dir" "$server" -screen 0 "${screen[$server]}" >/dev/null
    running+=("xvfb:$server")
  done
  mkdir -p "$dir/lock"
  for pass in $(seq "$passes"); do
    for server in $(printf '%s\n' lock24 lock16 | shuf); do
      printf '\rlock pass %d of %d: %-8s (%ds)   ' "$pass" "$passes" "$server" $((SECONDS - start)) >&2
      # SDL chooses its default way once per process, so it cannot run beside its software way.
      n=0
      for run in software:. default:'^(ours_pixmap|xshm_put|sdl_default)$'; do
        sdl=${run%%:*} ways=${run#*:} n=$((n + 1))
        DISPLAY=$(cat "$dir/$server.display") SCANPANE_BENCH_SERVER_PID=$(cat "$dir/$server.pid") \
          SCANPANE_BENCH_ROUNDS=$lock_rounds SCANPANE_BENCH_SAMPLES="$dir/lock/$pass$sdl-$server.tsv" \
          SCANPANE_BENCH_SDL=$sdl SCANPANE_BENCH_WAYS=$ways \
          "$bin" --benchmark_filter='^(lock|all)/' --benchmark_enable_random_interleaving=true \
          --benchmark_out="$dir/lock/$pass$sdl$n-$server.json" --benchmark_out_format=json \
          >"$dir/$server.console" 2>&1 || { cat "$dir/$server.console" >&2; exit 1; }
      done
    done
  done
  for server in lock24 lock16; do stop_server "xvfb:$server"; done
  running=()
  python3 "$root/bench/summarize.py" "$dir/lock" "$out/lock-cost.tsv" "$dir/plot.gp" "$out/lock-cost.png" \
    "$dir/lock-table.md" >"$dir/lock-console.txt"
  gnuplot "$dir/plot.gp"
}

for path in $paths; do
  if [[ $path == lock ]]; then lock_part; else frame_path "$path"; fi
done
printf '\r%-60s\r' '' >&2

echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//');" \
  "Xvfb $(dpkg-query -W -f='${Version}' xvfb 2>/dev/null || echo '?'), weston $(dpkg-query -W -f='${Version}' weston 2>/dev/null || echo '?')," \
  "sway $(dpkg-query -W -f='${Version}' sway 2>/dev/null || echo '?'); $((SECONDS - start)) s;" \
  "$rounds rounds of $frames frames a way and path"
if compgen -G "$dir/results/frame-*.tsv" >/dev/null; then
  python3 "$root/bench/summarize_frames.py" "$dir/results"
fi
if [[ -f $dir/lock-table.md ]]; then
  echo
  cat "$dir/lock-console.txt"
  echo "Plot: $out/lock-cost.png   data: $out/lock-cost.tsv"
  echo "The README's tables of the rectangles ($passes passes of $lock_rounds rounds):"
  cat "$dir/lock-table.md"
fi
