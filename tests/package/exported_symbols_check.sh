#!/usr/bin/env bash
# exported_symbols.py against a library of known symbols (stray_symbols/): it passes
# what the header declares and names the one it does not.
#   exported_symbols_check.sh CXX WORK_DIR
set -euo pipefail
cxx=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
"$cxx" -std=c++20 -shared -fPIC -fvisibility=hidden -I"$here/stray_symbols/include" \
  -o "$work/libwidget.so" "$here/stray_symbols/widget.cpp"
status=0
python3 "$here/exported_symbols.py" "$work/libwidget.so" "$here/stray_symbols/include" >"$work/out" 2>"$work/err" || status=$?
strays=$(sed -n 's/^  STRAY //p' "$work/out")
if [[ $status -ne 1 || $strays != "vcl::TPrivateHelper::Help()" ]]; then
  echo "exported_symbols_check.sh: expected exit 1 naming vcl::TPrivateHelper::Help() alone; got $status and:" >&2
  cat "$work/out" "$work/err" >&2
  exit 1
fi
grep -q '^  vcl::TWidget::Paint()$' "$work/out" || { echo "exported_symbols_check.sh: TWidget::Paint not listed" >&2; exit 1; }
echo "exported_symbols_check.sh: the stray alone was named"
