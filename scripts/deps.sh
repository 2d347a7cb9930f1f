#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "build", "demo", "test",
# "docs" (the API reference in HTML) or "bench" (bench/run.sh: the benchmarks, their SDL2
# peer, the servers and compositors of its paths, strace, the tables and the plot).
# As root it runs apt-get; as another user it prints the apt-get line to run as root, and fails.
set -euo pipefail

# X11, then the Wayland side: CMake builds it only where all of wayland (its scanner too),
# wayland-protocols, xkbcommon, libdecor, cairo and pangocairo are found.
wayland=(libwayland-dev wayland-protocols libxkbcommon-dev libdecor-0-dev libcairo2-dev libpango1.0-dev)
build=(cmake g++ make pkg-config libx11-dev libx11-xcb-dev libxcb-shm0-dev libxext-dev libxfixes-dev libxrandr-dev libxdamage-dev
  "${wayland[@]}")
# libdecor's plugin draws the title bars where the compositor does not (GNOME, weston).
demo=(xvfb xfonts-base x11-utils ffmpeg libdecor-0-plugin-1-cairo fonts-dejavu-core)
# The tests' desktops (GNOME Shell, KWin with its Breeze title bars) run on Mesa's software
# renderer, in sessions of their own (dbus-daemon), reached through GIO.
test=(libgtest-dev wayland-protocols libbenchmark-dev libxt-dev libpng-dev xvfb xfonts-base x11-utils ffmpeg util-linux openbox xdotool clang libclang-rt-14-dev valgrind weston xwayland picom xcompmgr
  sway grim wtype libdecor-0-plugin-1-cairo fonts-dejavu-core lintian dpkg-dev file python3 doxygen clang-format-14
  gnome-shell kwin-wayland kwin-style-breeze dbus-daemon libglib2.0-bin libglib2.0-dev libgl1-mesa-dri)
docs=(doxygen)
bench=(libbenchmark-dev libsdl2-dev xvfb python3 gnuplot-nox weston xwayland sway strace libdecor-0-plugin-1-cairo)

wanted=("${build[@]}")
for purpose in "$@"; do
  case $purpose in
    build) ;;
    demo) wanted+=("${demo[@]}") ;;
    test) wanted+=("${test[@]}") ;;
    docs) wanted+=("${docs[@]}") ;;
    bench) wanted+=("${bench[@]}") ;;
    *) echo "deps.sh: unknown purpose '$purpose'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$pkg")
done
# Keep each name once.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk 'NF && !seen[$0]++')
[[ ${#missing[@]} -eq 0 ]] && exit 0
# Said with the list: without these CMake leaves the Wayland side out, and a build
# directory configured so keeps it out (its cached SCANPANE_WAYLAND stays OFF).
unbuilt='' installed_late=''
for pkg in "${wayland[@]}"; do
  if printf '%s\n' "${missing[@]}" | grep -qxF "$pkg"; then
    unbuilt=" (without them the Wayland side is not built: the build is X11 alone)"
    installed_late=" (a build directory configured without them stays X11 alone: configure it with -DSCANPANE_WAYLAND=ON)"
    break
  fi
done

if [[ $(id -u) -ne 0 ]]; then
  # Debian has no sudo unless one installs it: the line is for a root shell (su -).
  echo "deps.sh: missing packages: ${missing[*]}$unbuilt" >&2
  echo "Install them as root (for instance after su -), then run this again:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "deps.sh: installing ${missing[*]}$installed_late"
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg (an unattended upgrade, another shell) may hold a lock: wait for it,
# up to SCANPANE_APT_LOCK_WAIT seconds, rather than fail at once. apt-get install waits
# itself (DPkg::Lock::Timeout); apt 2.6's update does not for the lists' lock, so it is
# tried again while that lock is what stops it.
wait=${SCANPANE_APT_LOCK_WAIT:-600}
lock=(-o "DPkg::Lock::Timeout=$wait")
gave_up() {
  echo "deps.sh: apt-get $1 could not get apt's lock within $wait seconds: another apt or dpkg" \
    "holds it (see above); let it finish, or set SCANPANE_APT_LOCK_WAIT, and run this again" >&2
  exit 1
}
deadline=$((SECONDS + wait))
told=
while ! errors=$(apt-get "${lock[@]}" update -qq 2>&1 >/dev/null); do
  grep -q 'Could not get lock' <<<"$errors" || { echo "$errors" >&2; exit 1; }
  ((SECONDS < deadline)) || { echo "$errors" >&2; gave_up update; }
  [[ -n $told ]] || echo "deps.sh: waiting for apt's lock: $(grep -m1 'Could not get lock' <<<"$errors")" >&2
  told=1
  sleep 2
done
if ! apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"; then
  # Other failures (a package that does not exist, the network) speak for themselves.
  fuser /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock >/dev/null 2>&1 && gave_up install
  exit 1
fi
