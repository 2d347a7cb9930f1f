#!/usr/bin/env bash
# The API reference builds from the public headers with no Doxygen warning (every public
# class, member and call documented) and a page for every header; then the same check
# on a copy with one call's comment taken away must fail, naming that call.
# Usage: api_docs.sh DOXYFILE SOURCE_DIR GENERATED_INCLUDE_DIR WORK_DIR
set -euo pipefail
doxyfile=$1 source=$2 generated=$3 work=$4
rm -rf "$work" && mkdir -p "$work"

# Runs Doxygen on INCLUDE_ROOT's scanpane headers into OUT; prints the warnings and
# fails when there are any, or when a header has no page of its own.
check() {
  local root=$1 out=$2
  mkdir -p "$out"
  {
    cat "$doxyfile"
    echo "INPUT = $source/docs/api.md $root/scanpane $generated/scanpane/version.h"
    echo "STRIP_FROM_PATH = $root $generated"
    echo "OUTPUT_DIRECTORY = $out"
    echo "WARN_LOGFILE = $out/warnings.log"
  } | doxygen - >"$out/doxygen.out" 2>&1 || { cat "$out/doxygen.out"; return 1; }
  local failed=0
  if [[ -s $out/warnings.log ]]; then
    sed "s|$root/||" "$out/warnings.log"
    failed=1
  fi
  local header
  while IFS= read -r header; do
    grep -q ">$(basename "$header")<" "$out/html/files.html" ||
      { echo "$header: no page (its \\file comment is missing)"; failed=1; }
  done < <(cd "$root" && find scanpane -name '*.h' | sort)
  return $failed
}

if ! check "$source/include" "$work/docs"; then
  echo "api_docs: the public headers leave the warnings above" >&2
  exit 1
fi
[[ -s $work/docs/html/classTScanpane.html ]] || { echo "api_docs: no page for TScanpane" >&2; exit 1; }

# The check must notice an undocumented call.
cp -r "$source/include" "$work/planted"
python3 - "$work/planted/scanpane/Scanpane.h" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path).read()
# Drop the comment block just above "BYTE* Lock();".
planted = re.sub(r"(?:\n[ \t]*///[^\n]*)+(\n[ \t]*BYTE\* Lock\(\);)", r"\1", text, count=1)
assert planted != text, "Lock's comment was not found"
open(path, "w").write(planted)
PY
if check "$work/planted" "$work/planted-docs" >"$work/planted.out"; then
  echo "api_docs: an undocumented TScanpane::Lock went unnoticed" >&2
  exit 1
fi
grep -q "Lock" "$work/planted.out" || {
  echo "api_docs: the planted fault was reported without naming Lock:" >&2
  cat "$work/planted.out" >&2
  exit 1
}
echo "api_docs: no warnings; every header has its page; an undocumented Lock is caught"
