#!/usr/bin/env bash
# Starts or stops a composited desktop for the tests.
#   desktop.sh start DIR NAME SELECTION_TOOL picom|xcompmgr [compositor options...]
#       a private Xvfb (1280x1024x24) with that compositing manager on it
#   desktop.sh start DIR NAME SELECTION_TOOL weston
#       weston headless (WESTON_SIZE, default 1280x1024) with XWayland; also writes
#       DIR/NAME.wayland (its socket name) and DIR/NAME.runtime (the path of its XDG_RUNTIME_DIR)
#   desktop.sh stop DIR NAME
# Either way DIR/NAME.display holds the X display name (":N"), as xvfb.sh writes it.
# SELECTION_TOOL (x_selection_owner) tells when the compositor or window manager holds
# the screen.
set -euo pipefail
action=$1 dir=$2 name=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
pidfile=$dir/$name.desktop.pid logfile=$dir/$name.desktop.log
runtimefile=$dir/$name.runtime

source "$(dirname "$0")/runtime_dir.sh"

stop() {
  if [[ -f $pidfile ]]; then
    # Each desktop runs in its own session: its group holds the compositor and the
    # servers and clients it started (XWayland, weston's shell).
    pid=$(cat "$pidfile")
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || true
    rm -f "$pidfile"
  fi
  bash "$here/xvfb.sh" stop "$dir" "$name"
  rm -f "$dir/$name.display" "$dir/$name.wayland"
  remove_runtime
}

fail() {
  echo "desktop.sh: $name: $1; its log:" >&2
  cat "$logfile" >&2 || true
  stop
  exit 1
}

start_compositor() {
  local kind=$1
  shift
  command -v "$kind" >/dev/null || { echo "desktop.sh: $kind is not installed (scripts/deps.sh test)" >&2; exit 1; }
  bash "$here/xvfb.sh" start "$dir" "$name" -screen 0 1280x1024x24 >/dev/null
  local display
  display=$(cat "$dir/$name.display")
  DISPLAY=$display setsid "$kind" "$@" </dev/null >"$logfile" 2>&1 &
  echo $! >"$pidfile"
  DISPLAY=$display "$tool" _NET_WM_CM_S0 20 || fail "$kind did not take the screen"
  echo "desktop.sh: $name is $kind on $display"
}

start_weston() {
  command -v weston >/dev/null || { echo "desktop.sh: weston is not installed (scripts/deps.sh test)" >&2; exit 1; }
  command -v Xwayland >/dev/null || { echo "desktop.sh: Xwayland is not installed (scripts/deps.sh test)" >&2; exit 1; }
  make_runtime
  # weston appends to its log: a line of an earlier run must not be read for this one.
  rm -f "$logfile"
  local socket=scanpane-$name
  local size=${WESTON_SIZE:-1280x1024}
  local number="" attempt taken=""
  # weston 10 crashes where it cannot bind /tmp/.X11-unix/XN: a socket file that another
  # user left without its /tmp/.XN-lock, which only root may remove. Another user than
  # root runs it with a private, empty /tmp/.X11-unix (in a user and mount namespace of
  # its own); the X clients outside reach XWayland by its abstract socket, and the lock
  # files, still shared, keep the display numbers apart.
  local launcher=()
  if [[ $(id -u) -ne 0 ]] && command -v unshare >/dev/null &&
    unshare --map-root-user --mount sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix' 2>/dev/null; then
    launcher=(unshare --map-root-user --mount sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"' sh)
  fi
  # It also crashes when a display number it tries is taken meanwhile (another server
  # starting beside it): it starts again.
  for attempt in 1 2 3; do
    XDG_RUNTIME_DIR=$runtime setsid "${launcher[@]}" weston --backend=headless-backend.so --width="${size%x*}" \
      --height="${size#*x}" --xwayland --use-pixman --debug --idle-time=0 --socket="$socket" --log="$logfile" \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 200); do
      number=$(sed -n 's/.*xserver listening on display :\([0-9][0-9]*\).*/\1/p' "$logfile" 2>/dev/null | head -1 || true)
      [[ -n $number ]] && break
      kill -0 "$(cat "$pidfile")" 2>/dev/null || break
      sleep 0.1
    done
    [[ -n $number ]] && break
    kill -0 "$(cat "$pidfile")" 2>/dev/null && break
    echo "desktop.sh: weston ended before it offered an X display (attempt $attempt); its log:" >&2
    cat "$logfile" >&2
    taken=$(sed -n 's|.*failed to bind to \(/tmp/.X11-unix/X[0-9]*\).*|\1|p' "$logfile" | head -1 || true)
    rm -f "$logfile"
  done
  if [[ -z $number ]]; then
    [[ -n $taken ]] && fail "weston could not bind $taken (a socket file no server listens on, which this user cannot remove: remove it as root, or let this user make namespaces with unshare)"
    fail "weston did not offer an X display"
  fi
  # XWayland starts with the first X client (which may be turned away while it does);
  # the tests need it and weston's window manager up.
  DISPLAY=:$number "$tool" WM_S0 30 || fail "XWayland and its window manager did not start on :$number"
  echo "$socket" >"$dir/$name.wayland"
  echo ":$number" >"$dir/$name.display"
  echo "desktop.sh: $name is weston $socket with XWayland on :$number"
}

case $action in
start)
  stop
  tool=${1:?desktop.sh: start needs the selection tool}
  kind=${2:?desktop.sh: start needs picom, xcompmgr or weston}
  shift 2
  case $kind in
    picom | xcompmgr) start_compositor "$kind" "$@" ;;
    weston) start_weston ;;
    *) echo "desktop.sh: unknown desktop '$kind'" >&2; exit 2 ;;
  esac
  ;;
stop) stop ;;
*) echo "usage: desktop.sh start DIR NAME SELECTION_TOOL picom|xcompmgr|weston [options] | stop DIR NAME" >&2; exit 2 ;;
esac
