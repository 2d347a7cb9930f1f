#!/usr/bin/env bash
# Starts or stops a Wayland compositor without X for the tests, headless, on a socket and
# runtime directory of its own.
#   wayland.sh start DIR NAME weston WIDTHxHEIGHT
#   wayland.sh start DIR NAME sway WIDTHxHEIGHT SCALE [SECOND_SCALE]
#   wayland.sh stop DIR NAME
# Writes DIR/NAME.wayland (the socket's name), DIR/NAME.runtime (the path of its XDG_RUNTIME_DIR),
# DIR/NAME.compositor (weston or sway) and, for sway, DIR/NAME.swaysock (its IPC socket).
# With SECOND_SCALE sway has a second output, HEADLESS-2, of the same size at that scale,
# right of the first.
# WESTON_RENDERER=gl runs weston's GL renderer (llvmpipe here) instead of pixman.
# sway refuses to run as root: as root it runs as nobody, in a runtime directory that
# nobody owns; root's clients can still connect to it.
set -euo pipefail
action=$1 dir=$2 name=$3
shift 3
mkdir -p "$dir"
pidfile=$dir/$name.compositor.pid logfile=$dir/$name.compositor.log
runtimefile=$dir/$name.runtime

source "$(dirname "$0")/runtime_dir.sh"

stop() {
  if [[ -f $pidfile ]]; then
    # Each compositor runs in a session of its own, with the clients it started.
    pid=$(cat "$pidfile")
    kill -CONT -- "-$pid" 2>/dev/null || true
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || true
    rm -f "$pidfile"
  fi
  rm -f "$dir/$name.wayland" "$dir/$name.compositor" "$dir/$name.swaysock" "$dir/$name.sway.config"
  remove_runtime
}

fail() {
  echo "wayland.sh: $name: $1; its log:" >&2
  cat "$logfile" >&2 || true
  stop
  exit 1
}

need() {
  command -v "$1" >/dev/null || { echo "wayland.sh: $1 is not installed (bash scripts/deps.sh test)" >&2; exit 1; }
}

# Waits for a socket file in the runtime directory: its name, or nothing.
wait_socket() {
  local pattern=$1
  for _ in $(seq 200); do
    local found
    found=$(find "$runtime" -maxdepth 1 -type s -name "$pattern" -printf '%f\n' 2>/dev/null | head -1)
    [[ -n $found ]] && { echo "$found"; return 0; }
    kill -0 "$(cat "$pidfile")" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

start_weston() {
  local size=$1
  need weston
  local socket=scanpane-$name renderer=--use-pixman
  [[ ${WESTON_RENDERER:-pixman} == gl ]] && renderer=--use-gl
  make_runtime
  rm -f "$logfile"
  XDG_RUNTIME_DIR=$runtime setsid weston --backend=headless-backend.so --width="${size%x*}" --height="${size#*x}" \
    "$renderer" --debug --idle-time=0 --socket="$socket" --log="$logfile" </dev/null >/dev/null 2>&1 &
  echo $! >"$pidfile"
  wait_socket "$socket" >/dev/null || fail "weston did not open its socket"
  echo "$socket" >"$dir/$name.wayland"
  echo weston >"$dir/$name.compositor"
  echo "wayland.sh: $name is weston on $socket, $size"
}

start_sway() {
  local size=$1 scale=$2 second=${3:-}
  need sway
  need swaymsg
  make_runtime
  local config=$dir/$name.sway.config
  printf 'output HEADLESS-1 resolution %s position 0 0 scale %s\nxwayland disable\n' "$size" "$scale" >"$config"
  chmod 0644 "$config"
  local run=()
  if [[ $(id -u) -eq 0 ]]; then
    chown 65534:65534 "$runtime"
    run=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  XDG_RUNTIME_DIR=$runtime WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    setsid "${run[@]}" sway -c "$config" </dev/null >"$logfile" 2>&1 &
  echo $! >"$pidfile"
  local socket ipc
  socket=$(wait_socket 'wayland-*') || fail "sway did not open its socket"
  ipc=$(wait_socket 'sway-ipc.*.sock') || fail "sway did not open its IPC socket"
  for _ in $(seq 100); do
    SWAYSOCK=$runtime/$ipc swaymsg -t get_outputs >/dev/null 2>&1 && break
    sleep 0.05
  done
  if [[ -n $second ]]; then
    # The first output stays at 0 0; its logical width (an integer scale's) is where the
    # second one starts.
    local left=$((${size%x*} / scale))
    SWAYSOCK=$runtime/$ipc swaymsg create_output >/dev/null || fail "sway made no second output"
    SWAYSOCK=$runtime/$ipc swaymsg "output HEADLESS-2 resolution $size position $left 0 scale $second" >/dev/null ||
      fail "sway did not set up its second output"
  fi
  echo "$socket" >"$dir/$name.wayland"
  echo sway >"$dir/$name.compositor"
  echo "$runtime/$ipc" >"$dir/$name.swaysock"
  echo "wayland.sh: $name is sway on $socket, $size at scale $scale${second:+, and HEADLESS-2 at scale $second}"
}

case $action in
  start)
    stop
    kind=$1
    shift
    case $kind in
      weston) start_weston "$@" ;;
      sway) start_sway "$@" ;;
      *) echo "wayland.sh: unknown compositor '$kind'" >&2; exit 2 ;;
    esac
    ;;
  stop) stop ;;
  *) echo "wayland.sh: unknown action '$action'" >&2; exit 2 ;;
esac
