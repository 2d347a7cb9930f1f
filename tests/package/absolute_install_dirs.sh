#!/usr/bin/env bash
# Nix and Guix pass absolute install directories, the headers apart from the library:
# the library builds and installs there, scanpane.pc names those directories as they
# are, and a CMake project finds the package and builds the example against it.
# Usage: absolute_install_dirs.sh SOURCE_DIR WORK_DIR CXX
set -euo pipefail
source=$1 work=$2 cxx=$3
rm -rf "$work" && mkdir -p "$work"
# Outside the source tree (a build tree may lie inside it), as a store is.
store=$(mktemp -d /tmp/scanpane-store.XXXXXX)
trap 'rm -rf "$store"' EXIT
prefix=$store/scanpane include=$store/scanpane-dev/include
fail() { echo "absolute_install_dirs: $*" >&2; exit 1; }

cmake -S "$source" -B "$work/build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_INSTALL_INCLUDEDIR="$include" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" >"$work/build.log" ||
  { cat "$work/build.log"; fail "the build did not configure"; }
cmake --build "$work/build" -j "$(nproc)" >>"$work/build.log" || { cat "$work/build.log"; fail "the build failed"; }
cmake --install "$work/build" >>"$work/build.log"

[[ -f $include/scanpane/Scanpane.h && -f $include/scanpane/version.h ]] || fail "no headers in $include"
pc=$prefix/lib/pkgconfig/scanpane.pc
grep -qx "includedir=$include" "$pc" || fail "scanpane.pc names another include directory: $(grep includedir "$pc")"
grep -qx "libdir=$prefix/lib" "$pc" || fail "scanpane.pc names another library directory: $(grep libdir= "$pc")"

cmake -S "$source/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/examples.log" 2>&1 ||
  { cat "$work/examples.log"; fail "the CMake package cannot be used"; }
cmake --build "$work/examples" >>"$work/examples.log" 2>&1 || { cat "$work/examples.log"; fail "the example did not build"; }
echo "absolute_install_dirs: installed to $prefix and $include, and used"
