#!/usr/bin/env bash
# Runs the sample game through the player: starts the loopback game server and content storage
# server on 127.0.0.1 (scripts/demo-servers.sh), boots build/bin/halvorn on demo/ three times and
# prints a summary:
#   1. at 1280x720, playing demo/input/play-session.rec (scroll the leaderboard, switch to the
#      News tab, press Play), with snapshots of the main screen before and after that input;
#   2. at 720x1280 (a portrait phone), a snapshot of the main screen;
#   3. version 2 of the content (build/demo/content-v2: its scripts and bundles, as the update tree
#      build/demo/site publishes them) with the same input, a snapshot after it.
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
  rm -rf "$work"
}
trap cleanup EXIT
start_demo_servers || exit 1
export_demo_env

shots="$build/demo/snapshots"
rm -rf "$shots" "$build/demo/snapshot.png"
mkdir -p "$shots"
# Another recording can be played with HALVORN_DEMO_INPUT=FILE.
input=${HALVORN_DEMO_INPUT:-$top/demo/input/play-session.rec}

# player NAME CONTENT OPTIONS...: one run of the game; its output in $work/NAME.out and .err.
player() {
  local name=$1 content=$2
  shift 2
  "$bin/halvorn" run --agreed --content "$content" --packaged "$build/demo/packaged" --data "$work/data-$name" \
    --frames 1800 "$@" >"$work/$name.out" 2>"$work/$name.err"
}

HALVORN_DEMO_MODE=replay player main "$top/demo" --size 1280x720 --replay "$input" --snapshot "$shots/main-last.png" \
  --snapshot-on "demo: main screen ready=$shots/main-before.png" \
  --snapshot-on "demo: recorded input played=$shots/main-after.png"
status=$?
player portrait "$top/demo" --size 720x1280 --snapshot-on "demo: main screen ready=$shots/main-portrait.png"
portrait_status=$?
# Version 2 on the desktop: its plain scripts in a content folder of their own, its bundles.
mkdir -p "$work/v2/Content"
cp -r "$build/demo/content-v2/Lua" "$work/v2/Content/Lua"
HALVORN_DEMO_MODE=replay HALVORN_DEMO_BUNDLES="$build/demo/content-v2/Bundles" player v2 "$work/v2" --size 1280x720 \
  --replay "$input" --snapshot-on "demo: recorded input played=$shots/v2-after.png"
v2_status=$?

cat "$work/main.out"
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
for step in "InitGame Start" "Skip InitGame" "SDKInit Success" "Skip UpdateGame"; do
  check "boot step $step" main.err "$step"
done
check "script entry Main" main.out '^demo: Main'
sent=$(grep -c '^demo: sent' "$work/main.out")
received=$(grep -c '^demo: reply' "$work/main.out")
echo "  messages sent: $sent, replies decoded: $received"
[ "$sent" -gt 0 ] && [ "$sent" -eq "$received" ] || failed=1
check "main screen loaded through UIManager.LoadUI" main.out '^demo: screen shown'
check "bundle manifest loaded" main.out '^demo: bundle manifest loaded'
check "bundled picture Demo/Art/banner.png" main.out '^demo: bundled asset Demo/Art/banner.png loaded: true'
check "bundled text Demo/Text/news.txt" main.out '^demo: bundled asset Demo/Text/news.txt loaded: true'
echo "  recorded input ($input):"
check "  button clicked" main.out '^demo: button clicked'
row=$(grep -o '^demo: table scrolled to row [0-9]*' "$work/main.out" | tail -n 1 | grep -o '[0-9]*$')
check "  table scrolled${row:+ (to row $row)}" main.out '^demo: table scrolled to row '
tab=$(grep -o '^demo: tab switched to .*' "$work/main.out" | tail -n 1 | sed 's/^demo: tab switched to //')
check "  tab switched${tab:+ (to $tab)}" main.out '^demo: tab switched to '
check "the game reached its end" main.out '^demo: end'
echo "  exit status: $status (portrait run $portrait_status, version 2 run $v2_status)"
[ "$status" -eq 0 ] && [ "$portrait_status" -eq 0 ] && [ "$v2_status" -eq 0 ] || failed=1
# A script error or an engine error in any run fails the demo, even when the game went on.
errors=$(cat "$work/main.err" "$work/portrait.err" "$work/v2.err" | grep -c '^\[\(exception\|error\)\]')
echo "  script and engine errors logged: $errors"
if [ "$errors" -gt 0 ]; then
  grep -h -A3 '^\[\(exception\|error\)\]' "$work/main.err" "$work/portrait.err" "$work/v2.err" | head -n 20 | sed 's/^/    /'
  failed=1
fi
check "version 2 content: title" v2.out '^demo: screen shown.*content version 2: "Halvorn sample game · Version 2"'
check "version 2 content: bundled news" v2.out '^demo: news: Version 2 is here'
for shot in main-before main-after main-portrait v2-after; do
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
for name in main portrait v2; do
  echo "-- $name"
  tail -n 20 "$work/$name.err"
done
exit 1
