#!/usr/bin/env bash
# Runs the sample game through the player as an Android device would, against the loopback game
# server and update server on 127.0.0.1 (scripts/demo-servers.sh), and prints a summary:
#   1. first start on an empty data folder (the recorded input counted from the main screen): the restart scene (agreement taken from --agreed), the
#      first-run install of the packaged version 1 with its window, the update to version 2 (the
#      tree the build published) with its window, then the game: its main screen through
#      UIManager.LoadUI, the recorded input demo/input/play-session.rec (scroll the leaderboard,
#      switch to the News tab, press Play), the timer and the session with the game server;
#   2. second start on the same data folder: no install, nothing to update, the first run's battle
#      log uploaded by the update pass;
#   3. the desktop build of the same game at 720x1280 (a portrait phone), from the plain scripts.
# Snapshots are kept in build/demo/snapshots. Exits 0 when every run reached its end and every
# step below was seen; 1 otherwise.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
bin="$build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/halvorn-demo.XXXXXX")
. "$top/scripts/demo-servers.sh"
cleanup() {
  stop_demo_servers
  [ -n "${HALVORN_DEMO_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
start_demo_servers || exit 1
export_demo_env

shots="$build/demo/snapshots"
rm -rf "$shots" "$build/demo/snapshot.png"
mkdir -p "$shots"
# Another recording can be played with HALVORN_DEMO_INPUT=FILE.
input=${HALVORN_DEMO_INPUT:-$top/demo/input/play-session.rec}

# player NAME DATA OPTIONS...: one run of the game; its output in $work/NAME.out and .err.
player() {
  local name=$1 data=$2
  shift 2
  "$bin/halvorn" run --agreed --packaged "$build/demo/packaged" --data "$data" --frames 3000 "$@" \
    >"$work/$name.out" 2>"$work/$name.err"
}

HALVORN_DEMO_MODE=replay player first "$work/device" --platform android --size 1280x720 --replay "$input" \
  --replay-from "demo: main screen ready" \
  --snapshot-on "Start Decompress File=$shots/install-window.png" \
  --snapshot-on "Start Down=$shots/update-window.png" \
  --snapshot-on "demo: main screen ready=$shots/main-before.png" \
  --snapshot-on "demo: recorded input played=$shots/main-after.png"
first_status=$?
player second "$work/device" --platform android --size 1280x720 --snapshot "$shots/second-start.png"
second_status=$?
player portrait "$work/desktop" --content "$top/demo" --size 720x1280 \
  --snapshot-on "demo: main screen ready=$shots/main-portrait.png"
portrait_status=$?

cat "$work/first.out"
echo
echo "== summary"
failed=0
# check WHAT FILE PATTERN: reports a step, and counts it as failed when PATTERN is not in FILE.
check() {
  if grep -q -- "$3" "$work/$2"; then
    echo "  $1: yes"
  else
    echo "  $1: MISSING"
    failed=1
  fi
}
# absent WHAT FILE PATTERN: the step must not be there.
absent() {
  if grep -q -- "$3" "$work/$2"; then
    echo "  $1: NOT EXPECTED (found '$3')"
    failed=1
  else
    echo "  $1: yes"
  fi
}
count() { grep -c -- "$2" "$work/$1"; }

echo "first start (Android, empty data folder):"
for step in "InitGame Start" "InitGame File:ScriptPack_Android.7z" "Start Decompress File" "InitGame Finish" \
  "SDKInit Success" "UpdateGame Start" "Ping .* Success" "GetVersion ResponseCode 200" "Start CheckLocalFile" \
  "DownFileList .* Decompress Success" "Need Down File" "ReadyFinish" "Update Finish"; do
  check "  boot step $step" first.err "$step"
done
installed=$(cat "$build"/demo/packaged/Check_*_Android.txt 2>/dev/null | grep -c '"name"')
echo "  files installed from the package: $installed (packs: $(count first.err 'Start Decompress File'))"
echo "  files updated to version 2: $(count first.err 'DownFile .* Success') downloaded and checked, $(count first.err '^\[info\] Copy ') copied into place"
[ "$(count first.err 'DownFile .* Success')" -gt 0 ] || failed=1
check "  script entry Main" first.out '^demo: Main'
check "  version 2 on screen" first.out '^demo: screen shown.*content version 2'
sent=$(count first.out '^demo: sent')
received=$(count first.out '^demo: reply')
echo "  messages sent: $sent, replies decoded: $received"
[ "$sent" -gt 0 ] && [ "$sent" -eq "$received" ] || failed=1
check "  main screen loaded through UIManager.LoadUI" first.out '^demo: screen shown'
check "  bundle manifest loaded" first.err "Manifest loadOver"
check "  bundled picture Demo/Art/banner.png" first.out '^demo: bundled asset Demo/Art/banner.png loaded: true'
check "  bundled text (version 2's news)" first.out '^demo: news: Version 2 is here'
echo "  recorded input ($input):"
check "    button clicked" first.out '^demo: button clicked'
row=$(grep -o '^demo: table scrolled to row [0-9]*' "$work/first.out" | tail -n 1 | grep -o '[0-9]*$')
check "    table scrolled${row:+ (to row $row)}" first.out '^demo: table scrolled to row '
tab=$(grep -o '^demo: tab switched to .*' "$work/first.out" | tail -n 1 | sed 's/^demo: tab switched to //')
check "    tab switched${tab:+ (to $tab)}" first.out '^demo: tab switched to '
check "  battle log left for the next start" first.out '^demo: battle log written'
check "  the game reached its end" first.out '^demo: end'

echo "second start (same data folder):"
check "  install skipped" second.err "Skip InitGame"
absent "  nothing to update" second.err "Start CheckLocalFile"
check "  version checked" second.err "GetVersion ResponseCode 200"
check "  battle log upload asked for" second.err "BUpLoadLog True\|BUpLoadLog true\|BUpLoadLog 1"
uploaded=$(ls "$work/logs" 2>/dev/null | wc -l)
echo "  logs the update server received: $uploaded ($(ls "$work/logs" 2>/dev/null | tr '\n' ' '))"
[ "$uploaded" -gt 0 ] || failed=1
check "  script entry Main" second.out '^demo: Main'
check "  the game reached its end" second.out '^demo: end'

echo "desktop, portrait:"
check "  main screen shown at 720x1280" portrait.out '^demo: screen shown'

echo "  exit status: first $first_status, second $second_status, portrait $portrait_status"
[ "$first_status" -eq 0 ] && [ "$second_status" -eq 0 ] && [ "$portrait_status" -eq 0 ] || failed=1
# A script error or an engine error in any run fails the demo, even when the game went on.
errors=$(cat "$work/first.err" "$work/second.err" "$work/portrait.err" | grep -c '^\[\(exception\|error\)\]')
echo "  script and engine errors logged: $errors"
if [ "$errors" -gt 0 ]; then
  grep -h -A3 '^\[\(exception\|error\)\]' "$work/first.err" "$work/second.err" "$work/portrait.err" | head -n 20 | sed 's/^/    /'
  failed=1
fi
for shot in install-window update-window main-before main-after second-start main-portrait; do
  if [ -s "$shots/$shot.png" ]; then
    echo "  snapshot $shot: $shots/$shot.png"
  else
    echo "  snapshot $shot MISSING ($shots/$shot.png)"
    failed=1
  fi
done
if [ "$failed" -eq 0 ]; then
  echo "  the sample game passed"
  exit 0
fi
echo "  the sample game did NOT pass; player logs:"
for name in first second portrait; do
  echo "-- $name"
  tail -n 25 "$work/$name.err"
done
exit 1
