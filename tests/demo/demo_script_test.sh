#!/usr/bin/env bash
# Runs the recording script as from a terminal without a display and checks the GIF it
# leaves: not empty, animated, its frames differ, and they show what the demo draws
# (black, with a few lit pixels).
#   demo_script_test.sh RECORD_SCRIPT DEMO_BINARY
set -euo pipefail
script=$1 demo=$2
work=$(mktemp -d)
# The script's own temporary files (and its Xvfb's pid file) go under work, so that
# whatever it leaves when it fails or hangs can be found and ended here.
mkdir "$work/tmp"
cleanup() {
  for pidfile in "$work"/tmp/*/capture.pid; do
    [[ -f $pidfile ]] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
unset DISPLAY
fail() { echo "demo_script_test: $*" >&2; exit 1; }

gif=$work/out.gif
status=0
TMPDIR=$work/tmp timeout -k 5 60 bash "$script" "$demo" "$gif" 2 || status=$?
((status != 124)) || fail "record-demo.sh did not finish within 60 s"
((status == 0)) || fail "record-demo.sh failed with status $status"
[[ -s $gif ]] || fail "no GIF was written, or an empty one"

frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$gif")
[[ $frames =~ ^[0-9]+$ ]] || fail "ffprobe cannot count the frames: '$frames'"
((frames >= 10)) || fail "only $frames frames in 2 s"

distinct=$(ffmpeg -v error -i "$gif" -f framemd5 - | grep -v '^#' | awk -F, '{print $NF}' | sort -u | wc -l)
((distinct >= 5)) || fail "only $distinct different frames among $frames: no animation"

# Every frame in grey: black is 0, a dot is not.
ffmpeg -v error -i "$gif" -vf format=gray -f rawvideo "$work/frames.gray"
total=$(stat -c %s "$work/frames.gray")
lit=$(tr -d '\000' <"$work/frames.gray" | wc -c)
((lit > 0)) || fail "every frame is black"
((lit * 50 < total)) || fail "$lit of $total pixels lit: not black with dots"
echo "demo_script_test: $frames frames, $distinct different, $lit of $total pixels lit"
