#!/usr/bin/env bash
# Starts or stops a Wayland compositor without X for the tests, headless, on a socket and
# runtime directory of its own.
#   wayland.sh start DIR NAME weston WIDTHxHEIGHT
#   wayland.sh start DIR NAME sway WIDTHxHEIGHT SCALE [SECOND_SCALE]
#   wayland.sh start DIR NAME gnome WIDTHxHEIGHT SCALE
#   wayland.sh start DIR NAME kwin WIDTHxHEIGHT SCALE
#   wayland.sh stop DIR NAME
# Writes DIR/NAME.wayland (the socket's name), DIR/NAME.runtime (the path of its XDG_RUNTIME_DIR),
# DIR/NAME.compositor (weston, sway, gnome or kwin), for sway DIR/NAME.swaysock (its IPC
# socket) and for gnome and kwin DIR/NAME.bus (the address of their session bus) and
# DIR/NAME.scale (the output's scale).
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
  rm -f "$dir/$name.wayland" "$dir/$name.compositor" "$dir/$name.swaysock" "$dir/$name.sway.config" "$dir/$name.bus" \
    "$dir/$name.bus.new" "$dir/$name.scale"
  rm -rf "$home"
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

# A desktop's session: a session bus of its own (dbus-run-session), a system bus of its own
# (the host's may be missing or refuse root) in the short runtime directory, HOME and the
# XDG directories under DIR. The compositor's command follows; it runs in its own process
# group with every bus and helper.
# make_home first makes the (empty) HOME, for what the compositor is to find there.
home=$dir/$name.home
make_home() {
  rm -rf "$home"
  mkdir -p "$home/config" "$home/data" "$home/cache"
}

start_session() {
  cat >"$home/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -euo pipefail
echo "$DBUS_SESSION_BUS_ADDRESS" >"$SCANPANE_BUS_FILE.new"
dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/system_bus" &
for _ in $(seq 200); do [[ -S $XDG_RUNTIME_DIR/system_bus ]] && break; sleep 0.05; done
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/system_bus
exec "$@"
SESSION
  rm -f "$logfile" "$dir/$name.bus.new"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$runtime SCANPANE_BUS_FILE=$dir/$name.bus NO_AT_BRIDGE=1 GTK_A11Y=none \
    setsid dbus-run-session -- bash "$home/session.sh" "$@" </dev/null >"$logfile" 2>&1 &
  echo $! >"$pidfile"
}

# Waits until the desktop's own D-Bus call answers as wanted (gdbus call ARGS...).
wait_bus() {
  local wanted=$1
  shift
  for _ in $(seq 600); do
    [[ -f $dir/$name.bus.new ]] && bus=$(cat "$dir/$name.bus.new")
    if [[ -n ${bus:-} ]] && DBUS_SESSION_BUS_ADDRESS=$bus gdbus call --session "$@" 2>/dev/null | grep -qF "$wanted"; then
      [[ -f $dir/$name.bus.new ]] && mv "$dir/$name.bus.new" "$dir/$name.bus"
      return 0
    fi
    kill -0 "$(cat "$pidfile")" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# GNOME Shell, headless on a virtual monitor. An extension of the tests' own sets the shell's
# unsafe mode, which opens org.gnome.Shell.Eval (what moves, minimises and closes windows)
# and its screenshots to any caller, and leaves the overview it starts in.
start_gnome() {
  local size=$1 scale=$2
  need gnome-shell
  need gdbus
  make_runtime
  make_home
  local extension=$home/data/gnome-shell/extensions/scanpane-tests@scanpane
  mkdir -p "$extension" "$home/config/glib-2.0/settings"
  cat >"$extension/metadata.json" <<'JSON'
{"uuid": "scanpane-tests@scanpane", "name": "Scanpane tests", "description": "Opens the shell to the tests",
 "shell-version": ["43"]}
JSON
  cat >"$extension/extension.js" <<'JS'
const Main = imports.ui.main;
function init() {}
function enable() {
    global.context.unsafe_mode = true;
    Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
    if (!Main.layoutManager._startingUp) Main.overview.hide();
}
function disable() {}
JS
  # No welcome tour and no banners over the windows ("Logged in as a privileged user").
  cat >"$home/config/glib-2.0/settings/keyfile" <<'KEYS'
[org/gnome/shell]
enabled-extensions=['scanpane-tests@scanpane']
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/notifications]
show-banners=false
KEYS
  start_session env LIBGL_ALWAYS_SOFTWARE=1 GSETTINGS_BACKEND=keyfile gnome-shell --headless --wayland --no-x11 \
    --wayland-display="scanpane-$name" --virtual-monitor "$size"
  wait_socket "scanpane-$name" >/dev/null || fail "gnome-shell did not open its socket"
  wait_bus "(true, 'true')" -d org.gnome.Shell -o /org/gnome/Shell -m org.gnome.Shell.Eval \
    '!Main.layoutManager._startingUp && !Main.overview.visible && !Main.overview.animationInProgress' ||
    fail "gnome-shell did not finish starting"
  if [[ $scale != 1 ]]; then
    # A monitor's scale, as Settings sets it: DisplayConfig, for this run only (method 1).
    local state serial mode
    state=$(DBUS_SESSION_BUS_ADDRESS=$bus gdbus call --session -d org.gnome.Mutter.DisplayConfig \
      -o /org/gnome/Mutter/DisplayConfig -m org.gnome.Mutter.DisplayConfig.GetCurrentState)
    serial=$(sed -E 's/^\(uint32 ([0-9]+),.*/\1/' <<<"$state")
    mode=$(grep -oE "'${size}@[0-9.]+'" <<<"$state" | head -1)
    DBUS_SESSION_BUS_ADDRESS=$bus gdbus call --session -d org.gnome.Mutter.DisplayConfig \
      -o /org/gnome/Mutter/DisplayConfig -m org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig \
      "$serial" 1 "[(0, 0, $scale, uint32 0, true, [('Meta-0', $mode, @a{sv} {})])]" "@a{sv} {}" >/dev/null ||
      fail "gnome-shell did not take scale $scale"
    wait_bus "(true, '$scale')" -d org.gnome.Shell -o /org/gnome/Shell -m org.gnome.Shell.Eval \
      'global.display.get_monitor_scale(0)' || fail "gnome-shell did not take scale $scale"
  fi
  echo "scanpane-$name" >"$dir/$name.wayland"
  echo gnome >"$dir/$name.compositor"
  echo "$scale" >"$dir/$name.scale"
  echo "wayland.sh: $name is GNOME Shell on scanpane-$name, $size at scale $scale"
}

# KWin, on a virtual output. Debian's kwin_wayland carries a file capability
# (cap_sys_resource) that a root run in a container may not take: a copy has none.
start_kwin() {
  local size=$1 scale=$2
  need kwin_wayland
  need gdbus
  make_runtime
  make_home
  start_session env KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 bash -c 'cp "$(command -v kwin_wayland)" "$HOME/kwin_wayland" &&
    exec "$HOME/kwin_wayland" "$@"' kwin_wayland --virtual --width "${size%x*}" --height "${size#*x}" --scale "$scale" \
    --socket "scanpane-$name" --no-lockscreen --no-global-shortcuts --no-kactivities
  wait_socket "scanpane-$name" >/dev/null || fail "kwin_wayland did not open its socket"
  wait_bus "uint32 4" -d org.kde.KWin -o /org/kde/KWin/ScreenShot2 -m org.freedesktop.DBus.Properties.Get \
    org.kde.KWin.ScreenShot2 Version || fail "kwin_wayland offered no screenshots"
  echo "scanpane-$name" >"$dir/$name.wayland"
  echo kwin >"$dir/$name.compositor"
  echo "$scale" >"$dir/$name.scale"
  echo "wayland.sh: $name is KWin on scanpane-$name, $size at scale $scale"
}

case $action in
  start)
    stop
    kind=$1
    shift
    case $kind in
      weston) start_weston "$@" ;;
      sway) start_sway "$@" ;;
      gnome) start_gnome "$@" ;;
      kwin) start_kwin "$@" ;;
      *) echo "wayland.sh: unknown compositor '$kind'" >&2; exit 2 ;;
    esac
    ;;
  stop) stop ;;
  *) echo "wayland.sh: unknown action '$action'" >&2; exit 2 ;;
esac
