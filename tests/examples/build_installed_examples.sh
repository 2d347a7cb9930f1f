#!/usr/bin/env bash
# Installs this build of the package into a fresh prefix and builds examples/ against
# that prefix alone: once with CMake's find_package, once with pkg-config.
#   build_installed_examples.sh BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR CXX CXXFLAGS LDFLAGS
set -euo pipefail
build=$1 source=$2 work=$3 libdir=$4 cxx=$5 cxxflags=$6 ldflags=$7
rm -rf "$work"
mkdir -p "$work/pkgconfig"
prefix=$work/prefix

# The library and its development files, as a program's builder installs them; the
# demo is a component of its own.
for component in library development; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >>"$work/install.log"
done
# Nothing of the demo, the tests or the benchmarks goes into the prefix.
if (cd "$prefix" && find . -type f | grep -Ei 'demo|test|bench|gtest'); then
  echo "build_installed_examples.sh: the install holds files of the demo, tests or benchmarks" >&2
  exit 1
fi
# The demo's component holds the demo program, its manual page and its package's
# documents alone.
cmake --install "$build" --prefix "$work/demo" --component demo >>"$work/install.log"
if (cd "$work/demo" && find . -type f | grep -Ev '^\./(bin/ScanpaneDemo|share/man/man1/ScanpaneDemo\.1(\.gz)?|share/doc/scanpane-demo/.*)$'); then
  echo "build_installed_examples.sh: the demo's component holds more than the demo (above)" >&2
  exit 1
fi

cmake -S "$source/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >"$work/cmake.log"
found=$(sed -n 's/^Scanpane_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
if [[ $found != "$prefix/$libdir/cmake/Scanpane" ]]; then
  echo "build_installed_examples.sh: CMake found the package at '$found', not in $prefix" >&2
  exit 1
fi
cmake --build "$work/cmake" >>"$work/cmake.log"

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# A static library's users link the system's libraries too, which pkg-config gives
# them with --static; a shared one's link -lscanpane alone.
static=()
[[ -e $prefix/$libdir/libscanpane.a ]] && static=(--static)
# shellcheck disable=SC2046,SC2086  # the flags are word lists
"$cxx" -std=c++20 $cxxflags -o "$work/pkgconfig/invert_screen" "$source/examples/invert_screen.cpp" \
  $(pkg-config "${static[@]}" --cflags --libs scanpane) -Wl,-rpath,"$prefix/$libdir" $ldflags
# The complete program docs/api.md opens with, as a reader copies it, built the same way.
mkdir -p "$work/api"
awk '/^```cpp$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$source/docs/api.md" \
  >"$work/api/hello_scanpane.cpp"
grep -q 'int main' "$work/api/hello_scanpane.cpp" || {
  echo "build_installed_examples.sh: docs/api.md's first C++ block holds no main" >&2
  exit 1
}
# shellcheck disable=SC2046,SC2086  # the flags are word lists
"$cxx" -std=c++20 $cxxflags -o "$work/api/hello_scanpane" "$work/api/hello_scanpane.cpp" \
  $(pkg-config "${static[@]}" --cflags --libs scanpane) -Wl,-rpath,"$prefix/$libdir" $ldflags
echo "build_installed_examples.sh: built $work/cmake/invert_screen, $work/pkgconfig/invert_screen and $work/api/hello_scanpane"
