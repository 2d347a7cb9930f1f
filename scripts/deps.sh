#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "build", "demo", "test",
# "docs" (the API reference in HTML) or "bench" (bench/run.sh: the benchmarks, their SDL2
# peer, the table and the plot).
# As root it runs apt-get; as another user it prints the apt-get line to run as root, and fails.
set -euo pipefail

# X11, then the Wayland side (built where its libraries are found).
build=(cmake g++ make pkg-config libx11-dev libx11-xcb-dev libxcb-shm0-dev libxext-dev libxfixes-dev libxrandr-dev libxdamage-dev
  libwayland-dev libxkbcommon-dev libdecor-0-dev libcairo2-dev libpango1.0-dev)
# libdecor's plugin draws the title bars where the compositor does not (GNOME, weston).
demo=(xvfb xfonts-base x11-utils ffmpeg libdecor-0-plugin-1-cairo fonts-dejavu-core)
test=(libgtest-dev wayland-protocols libbenchmark-dev libxt-dev libpng-dev xvfb xfonts-base x11-utils ffmpeg util-linux openbox xdotool clang libclang-rt-14-dev valgrind weston xwayland picom xcompmgr
  sway grim wtype libdecor-0-plugin-1-cairo fonts-dejavu-core lintian dpkg-dev file python3 doxygen)
docs=(doxygen)
bench=(libbenchmark-dev libsdl2-dev xvfb python3 gnuplot-nox weston xwayland libdecor-0-plugin-1-cairo)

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

if [[ $(id -u) -ne 0 ]]; then
  # Debian has no sudo unless one installs it: the line is for a root shell (su -).
  echo "deps.sh: missing packages: ${missing[*]}" >&2
  echo "Install them as root (for instance after su -), then run this again:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
