#!/usr/bin/env bash
# Starts or stops one private Xvfb for the tests.
#   xvfb.sh start DIR NAME [Xvfb screen options...]   writes DIR/NAME.display (":N")
#   xvfb.sh stop DIR NAME
# -displayfd lets the server pick a free display number. With XVFB_OWN_IPC_NAMESPACE=1
# the server runs in an IPC namespace of its own (its System V segments are not ours).
set -euo pipefail
action=$1 dir=$2 name=$3
shift 3
mkdir -p "$dir"
pidfile=$dir/$name.pid displayfile=$dir/$name.display logfile=$dir/$name.log

stop() {
  if [[ -f $pidfile ]]; then
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    # A server killed outright leaves its lock and socket: ours, so they go too.
    if [[ -f $displayfile ]]; then
      number=$(tr -d ': \n' <"$displayfile")
      lock=/tmp/.X$number-lock
      if [[ -n $number && -f $lock && $(tr -d ' \n' <"$lock") == "$pid" ]]; then
        rm -f "$lock" "/tmp/.X11-unix/X$number"
      fi
    fi
    rm -f "$pidfile"
  fi
  rm -f "$displayfile"
}

case $action in
start)
  stop
  command -v Xvfb >/dev/null || { echo "xvfb.sh: Xvfb is not installed (apt-get install xvfb)" >&2; exit 1; }
  fifo=$(mktemp -u "$dir/$name.fifo.XXXX")
  mkfifo "$fifo"
  launcher=()
  if [[ ${XVFB_OWN_IPC_NAMESPACE:-} == 1 ]]; then
    command -v unshare >/dev/null || { echo "xvfb.sh: unshare is not installed (util-linux)" >&2; exit 1; }
    # Another user than root makes it inside a user namespace of its own.
    if [[ $(id -u) -eq 0 ]]; then launcher=(unshare --ipc); else launcher=(unshare --map-root-user --ipc); fi
  fi
  # The server inherits fd 3 for -displayfd; it writes the display number there.
  setsid "${launcher[@]}" Xvfb -displayfd 3 -nolisten tcp -noreset "$@" 3>"$fifo" </dev/null >"$logfile" 2>&1 &
  echo $! >"$pidfile"
  number=""
  if read -r -t 20 number <"$fifo"; then :; fi
  rm -f "$fifo"
  if [[ -z $number ]]; then
    echo "xvfb.sh: Xvfb ($name: $*) did not start; its log:" >&2
    cat "$logfile" >&2
    stop
    exit 1
  fi
  echo ":$number" >"$displayfile"
  echo "xvfb.sh: $name is :$number"
  ;;
stop) stop ;;
*) echo "usage: xvfb.sh start|stop DIR NAME [options]" >&2; exit 2 ;;
esac
