#!/usr/bin/env bash
# The desktops' fixtures (wayland.sh gnome, kwin) stop with their whole session: no
# compositor, bus or helper of theirs left running, no HOME or runtime directory left,
# whether the compositor is still running at the stop or was killed before it.
#   desktop_session_stop_test.sh WAYLAND_SH WORK_DIR
set -euo pipefail
script=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
failed=0

# The processes of a desktop: all that it started have its HOME, wherever they went (a
# daemon that forks away leaves the session, not its environment).
desktop_processes() {
  local home=$1 environ
  for environ in /proc/[0-9]*/environ; do
    # Processes come and go, and some are not ours to read.
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "HOME=$home" && basename "$(dirname "$environ")"
  done
  return 0
}

check() {
  local kind=$1 size=$2 scale=$3 kill_first=$4 name=stop$1$4
  bash "$script" start "$work" "$name" "$kind" "$size" "$scale" >/dev/null
  local leader runtime processes
  leader=$(cat "$work/$name.compositor.pid")
  runtime=$(cat "$work/$name.runtime")
  processes=$(desktop_processes "$work/$name.home")
  # The compositor, its session bus and its system bus at least.
  if (($(wc -w <<<"$processes") < 3)); then
    echo "FAIL: $kind's session has too few processes: $processes" >&2
    failed=1
  fi
  if [[ $kill_first == killed ]]; then
    local compositor
    compositor=$(ps -o pid=,comm= -s "$leader" | awk '$2 ~ /gnome-shell|kwin_wayland/ { print $1 }')
    [[ -n $compositor ]] || { echo "FAIL: no $kind compositor in its session" >&2; failed=1; }
    kill -KILL $compositor 2>/dev/null || true
  fi
  bash "$script" stop "$work" "$name"
  local left
  left=$(for pid in $(desktop_processes "$work/$name.home"); do ps -o pid=,args= -p "$pid" || true; done)
  if [[ -n $left ]]; then
    echo "FAIL: $kind ($kill_first) left running after its stop:" >&2
    echo "$left" >&2
    failed=1
  fi
  for path in "$work/$name.home" "$runtime" "$work/$name.bus" "$work/$name.wayland"; do
    [[ ! -e $path ]] || { echo "FAIL: $kind ($kill_first) left $path" >&2; failed=1; }
  done
}

for how in running killed; do
  check gnome 1280x1024 1 "$how"
  check kwin 1280x1024 1 "$how"
done
rm -rf "$work"
exit "$failed"
