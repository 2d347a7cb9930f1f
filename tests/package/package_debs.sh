#!/usr/bin/env bash
# The Debian packages, built and tried as a distribution would ship them.
#   package_debs.sh build SOURCE_DIR WORK_DIR
#     Builds the package preset (the shared library, for /usr) in WORK_DIR, makes the
#     .deb files with CPack, runs lintian on them (no error allowed), unpacks them into
#     WORK_DIR/root and checks what they hold: one shared object with its SONAME and no
#     RUNPATH, exporting the public headers' interface only.
#   package_debs.sh use SOURCE_DIR WORK_DIR
#     Builds examples/ against the unpacked packages with CMake and with pkg-config,
#     neither finding any X or Wayland development file, with clang (which links every
#     library named, needed or not); checks that they need nothing of the system's
#     display libraries directly; runs them and the packaged demo on the display that
#     SCANPANE_XVFB_DISPLAY_FILE names, or on $DISPLAY.
set -euo pipefail
action=$1 source=$2 work=$3
jobs=$(nproc)
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "package_debs.sh: $*" >&2; exit 1; }

# The display libraries a program of the shared library must not link itself.
system_libraries='lib(X11|X11-xcb|xcb|xcb-shm|Xext|Xfixes|Xrandr|Xdamage|wayland-client|decor-0|xkbcommon|cairo|pango-1\.0|pangocairo-1\.0)\.so'

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

build() {
  rm -rf "$work"
  mkdir -p "$work"
  cmake --preset package -S "$source" -B "$work/build" -DSCANPANE_WERROR=ON >"$work/configure.log"
  cmake --build "$work/build" -j "$jobs" >"$work/build.log"
  (cd "$work/build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  mapfile -t debs < <(find "$work/build/packages" -maxdepth 1 -name '*.deb' | sort)
  local names
  names=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done | sort | tr '\n' ' ')
  [[ $names == "libscanpane-dev libscanpane0.2 scanpane-demo " ]] || fail "the packages are '$names'"

  # Errors only: the warnings left are about an upload to Debian's archive.
  local status=0
  lintian --fail-on error --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || status=$?
  case $status in
  0) ;;
  1) grep -E '^E: ' "$work/lintian.log" >&2; fail "lintian found the errors above (all it said is in $work/lintian.log)" ;;
  *) cat "$work/lintian.log" >&2; fail "lintian did not run (exit status $status)" ;;
  esac
  # ldconfig runs from the library's trigger, and from nothing else.
  if grep -E 'maintscript-calls-ldconfig|maintainer-script-empty' "$work/lintian.log" >&2; then
    fail "the maintainer scripts above call ldconfig beside the trigger, or do nothing"
  fi
  local library
  library=$(printf '%s\n' "${debs[@]}" | grep '/libscanpane0')
  [[ $(dpkg-deb --info "$library" triggers) == "activate-noawait ldconfig" ]] || fail "the library has no ldconfig trigger"

  for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/root"; done
  local libdir
  libdir=$(cd "$work/root" && dirname "$(find usr/lib -name 'libscanpane.so.*.*.*')")
  echo "$libdir" >"$work/libdir"
  mapfile -t objects < <(cd "$work/root" && find . -type f -name '*.so*' | sort)
  [[ ${objects[*]} == "./$libdir/libscanpane.so.0.2.0" ]] || fail "the shared objects are: ${objects[*]}"
  local library=$work/root/$libdir/libscanpane.so.0.2.0
  readelf -d "$library" | grep -q 'SONAME.*\[libscanpane\.so\.0\.2\]' || fail "the library's SONAME is not libscanpane.so.0.2"
  [[ -L $work/root/$libdir/libscanpane.so.0.2 && -L $work/root/$libdir/libscanpane.so ]] || fail "the library's links are missing"
  for binary in "$library" "$work/root/usr/bin/ScanpaneDemo"; do
    if readelf -d "$binary" | grep -E 'RUNPATH|RPATH'; then fail "$binary has a run path, in the system's directories"; fi
  done
  # Nothing of the tests or the benchmarks, and no static archive in a shared build.
  if (cd "$work/root" && find . -type f | grep -Ei 'test|bench|gtest|\.a$'); then fail "the packages hold the files above"; fi
  python3 "$here/exported_symbols.py" "$library" "$work/root/usr/include" >"$work/symbols.txt" \
    || fail "the library exports what no public header declares (above; the list is in $work/symbols.txt)"
  echo "package_debs.sh: $(head -1 "$work/symbols.txt"); lintian: $(grep -c '^W: ' "$work/lintian.log" || true) warnings, no error"
}

use() {
  # The display of the test's server, else the caller's.
  if [[ -n ${SCANPANE_XVFB_DISPLAY_FILE:-} ]]; then DISPLAY=$(cat "$SCANPANE_XVFB_DISPLAY_FILE"); export DISPLAY; fi
  [[ -n ${DISPLAY:-} ]] || fail "use needs DISPLAY"
  local root=$work/root libdir
  libdir=$(cat "$work/libdir")
  rm -rf "$work/consumer"
  mkdir -p "$work/consumer/pkgconfig"
  # CMake: the package must not look for pkg-config, let alone the X modules.
  cmake -S "$source/examples" -B "$work/consumer/cmake" -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON >"$work/consumer/cmake.log" 2>&1 \
    || { cat "$work/consumer/cmake.log" >&2; fail "the CMake package asked for more than itself"; }
  cmake --build "$work/consumer/cmake" >>"$work/consumer/cmake.log"
  # pkg-config, with no other .pc file to be found than scanpane.pc.
  local flags
  flags=$(PKG_CONFIG_LIBDIR=$root/$libdir/pkgconfig PKG_CONFIG_PATH='' pkg-config --cflags --libs scanpane) \
    || fail "scanpane.pc asks for more than itself"
  # shellcheck disable=SC2086  # a word list
  clang++ -std=c++20 -o "$work/consumer/pkgconfig/invert_screen" "$source/examples/invert_screen.cpp" $flags

  for program in "$work/consumer/cmake/invert_screen" "$work/consumer/pkgconfig/invert_screen" "$root/usr/bin/ScanpaneDemo"; do
    local libs
    libs=$(needed "$program")
    grep -qx 'libscanpane.so.0.2' <<<"$libs" || fail "$program does not need libscanpane.so.0.2: $libs"
    if grep -E "$system_libraries" <<<"$libs"; then fail "$program links the display libraries above itself"; fi
    # It runs on the unpacked library: up after a second, and a clean end on SIGTERM.
    LD_LIBRARY_PATH=$root/$libdir "$program" 2>"$work/consumer/stderr" &
    local pid=$!
    sleep 1
    kill -0 "$pid" 2>/dev/null || { cat "$work/consumer/stderr" >&2; fail "$program ended at once"; }
    kill -TERM "$pid"
    local status=0
    wait "$pid" || status=$?
    [[ $status -eq 0 && ! -s $work/consumer/stderr ]] \
      || { cat "$work/consumer/stderr" >&2; fail "$program ended with $status on SIGTERM"; }
  done
  echo "package_debs.sh: the examples (CMake, pkg-config) and the demo run on the packages alone"
}

case $action in
build) build ;;
use) use ;;
*) fail "unknown action '$action'" ;;
esac
