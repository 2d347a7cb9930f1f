#!/usr/bin/env bash
# The C++ sources follow .clang-format: clang-format changes nothing in any of them.
# Outside a git checkout (a source tarball) there is no list of sources: skipped (77).
# Usage: format_check.sh CLANG_FORMAT SOURCE_DIR
set -euo pipefail
clang_format=$1 source=$2
cd "$source"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
mapfile -t files < <(git ls-files '*.cpp' '*.h')
"$clang_format" --dry-run -Werror "${files[@]}"
