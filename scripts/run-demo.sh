#!/usr/bin/env bash
# Runs the sample game through the player: starts the loopback game server and content storage
# server on 127.0.0.1, boots build/bin/halvorn on demo/, and prints a summary. Exits 0 when the
# sample game reached its end.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
bin="$build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/halvorn-demo.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits for a server's "listening" line and prints the port from it.
port_of() {
  local log=$1 i
  for i in $(seq 1 100); do
    if grep -q 'listening' "$log" 2>/dev/null; then
      grep -o '127\.0\.0\.1:[0-9]*' "$log" | head -n 1 | cut -d: -f2
      return 0
    fi
    sleep 0.05
  done
  return 1
}

"$bin/gameserver" --port 0 >"$work/gameserver.log" 2>&1 &
pids+=($!)
game_port=$(port_of "$work/gameserver.log") || { echo "demo: the game server did not start"; cat "$work/gameserver.log"; exit 1; }

mkdir -p "$work/storage/root" "$work/storage/upload"
# The content storage server takes the demo's credential pair (see demo/config.json).
HALVORN_DEVSERVER_SECRET_KEY=demo-key "$bin/devserver" --root "$work/storage/root" --upload "$work/storage/upload" \
  --port 47113 --secret-id demo-id >"$work/devserver.log" 2>&1 &
pids+=($!)
port_of "$work/devserver.log" >/dev/null || echo "demo: the content storage server did not start (port 47113 busy?); going on without it"

# The last frame of the run, kept after the run (the work folder is not).
snapshot="$build/demo/snapshot.png"
rm -f "$snapshot"
echo "demo: game server on 127.0.0.1:$game_port, content storage server on 127.0.0.1:47113"
HALVORN_DEMO_GAME_PORT=$game_port HALVORN_DEMO_PROTO="$build/demo/packaged/demo.pb" \
  "$bin/halvorn" run --agreed --content "$top/demo" --packaged "$build/demo/packaged" --data "$work/data" \
  --frames 1800 --size 1280x720 --snapshot "$snapshot" --replay "$top/demo/input/press-play.rec" \
  >"$work/player.out" 2>"$work/player.err"
status=$?

cat "$work/player.out"
echo
echo "== summary"
for step in "InitGame Start" "Skip InitGame" "SDKInit Success" "Skip UpdateGame"; do
  if grep -q "$step" "$work/player.err"; then echo "  boot step reached: $step"; else echo "  boot step MISSING: $step"; fi
done
grep -q '^demo: Main' "$work/player.out" && echo "  script entry Main reached" || echo "  script entry Main MISSING"
sent=$(grep -c '^demo: sent' "$work/player.out")
received=$(grep -c '^demo: reply' "$work/player.out")
echo "  messages sent: $sent, replies decoded: $received"
if [ -s "$snapshot" ]; then echo "  screen snapshot: $snapshot"; else echo "  screen snapshot MISSING ($snapshot)"; fi
clicked=no
grep -q '^demo: button clicked' "$work/player.out" && clicked=yes
echo "  recorded input (demo/input/press-play.rec) clicked the Play button: $clicked"
if grep -q '^demo: end' "$work/player.out" && [ "$status" -eq 0 ] && [ "$clicked" = yes ]; then
  echo "  the sample game reached its end (exit $status)"
  exit 0
fi
if [ "$clicked" = no ]; then echo "  the recorded click did NOT reach the Play button"; fi
echo "  the sample game did NOT pass (exit $status); player log:"
tail -n 40 "$work/player.err"
exit 1
