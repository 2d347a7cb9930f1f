#!/usr/bin/env bash
# Starts or stops a private Xvfb with openbox managing it, for the tests.
#   openbox.sh start DIR NAME SELECTION_TOOL [Xvfb screen options...]   writes DIR/NAME.display
#   openbox.sh stop DIR NAME
# The server comes from xvfb.sh. Openbox counts as started once it owns WM_S0 and has
# run its startup command: it takes the selection before it is ready, and a window
# mapped in between can stay unmanaged.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=$1 dir=$2 name=$3
shift 3
mkdir -p "$dir"
pidfile=$dir/$name.wm.pid logfile=$dir/$name.wm.log home=$dir/$name.wm.home ready=$dir/$name.wm.ready

stop() {
  if [[ -f $pidfile ]]; then
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$pidfile"
  fi
  rm -f "$ready"
  bash "$here/xvfb.sh" stop "$dir" "$name"
}

case $action in
start)
  tool=$1
  shift
  stop
  command -v openbox >/dev/null || { echo "openbox.sh: openbox is not installed (apt-get install openbox)" >&2; exit 1; }
  bash "$here/xvfb.sh" start "$dir" "$name" "$@"
  display=$(cat "$dir/$name.display")
  # Its own configuration and cache directories: nothing of the user's, nothing left in HOME.
  rm -rf "$home" "$ready"
  mkdir -p "$home/config" "$home/cache" "$home/data"
  DISPLAY=$display XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data \
    setsid openbox --sm-disable --startup "touch $ready" </dev/null >"$logfile" 2>&1 &
  echo $! >"$pidfile"
  for _ in $(seq 200); do [[ -f $ready ]] && break; sleep 0.1; done
  if [[ ! -f $ready ]] || ! DISPLAY=$display "$tool" WM_S0 20; then
    echo "openbox.sh: openbox did not take $display; its log:" >&2
    cat "$logfile" >&2
    stop
    exit 1
  fi
  echo "openbox.sh: openbox manages $name ($display)"
  ;;
stop) stop ;;
*) echo "usage: openbox.sh start DIR NAME SELECTION_TOOL [options] | stop DIR NAME" >&2; exit 2 ;;
esac
