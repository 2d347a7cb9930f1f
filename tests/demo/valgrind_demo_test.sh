#!/usr/bin/env bash
# Runs ScanpaneDemo under valgrind's memcheck on the test's Xvfb: from the moment its
# form is on the screen it animates for 2 seconds, then SIGTERM ends it as a normal
# close. Any invalid access or memory definitely lost fails the test.
# Nothing is suppressed.
#   valgrind_demo_test.sh DEMO_BINARY
set -euo pipefail
demo=$1
fail() { echo "valgrind_demo_test: $*" >&2; exit 1; }
command -v valgrind >/dev/null || fail "valgrind is not installed (bash scripts/deps.sh test)"
command -v xwininfo >/dev/null || fail "xwininfo is not installed (bash scripts/deps.sh test)"
[[ -n ${SCANPANE_XVFB_DISPLAY_FILE:-} && -s $SCANPANE_XVFB_DISPLAY_FILE ]] ||
  fail "no test server: run through ctest (SCANPANE_XVFB_DISPLAY_FILE)"
export DISPLAY
DISPLAY=$(cat "$SCANPANE_XVFB_DISPLAY_FILE")

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
log=$work/memcheck.log
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --log-file="$log" \
  "$demo" </dev/null >"$work/stdout" 2>"$work/stderr" &
pid=$!

# Under memcheck the start takes many times longer than it does natively.
shown=
for _ in $(seq 600); do
  if xwininfo -root -children 2>/dev/null | grep -q '"Form1"'; then shown=1; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $shown ]]; then
  cat "$work/stderr" "$log" >&2 || true
  fail "Form1 did not appear within 60 s"
fi
sleep 2
kill -0 "$pid" 2>/dev/null || { cat "$work/stderr" "$log" >&2; fail "ScanpaneDemo ended by itself"; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
if ((status != 0)); then
  cat "$log" >&2
  echo "standard error of ScanpaneDemo:" >&2
  cat "$work/stderr" >&2
  ((status == 99)) && fail "memcheck found errors (above)"
  fail "ScanpaneDemo under valgrind exited with status $status"
fi
grep -E "ERROR SUMMARY|definitely lost" "$log" || true
