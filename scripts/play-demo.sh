#!/usr/bin/env bash
# `make play`: the sample game in a window (halvorn run --window), against the same loopback
# servers as `make demo` (scripts/demo-servers.sh), as an Android device would: the first-run
# install and the update to version 2 show their windows first. The game runs until the window is
# closed.
# Usage: play-demo.sh [BUILD] [WxH] [halvorn run options...]   (default build and 1280x720;
# 720x1280 for a portrait phone; e.g. --record FILE to record a session)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
size=${2:-1280x720}
shift $(($# < 2 ? $# : 2))
case "$build" in /*) ;; *) build="$top/$build" ;; esac
bin="$build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/halvorn-play.XXXXXX")
. "$top/scripts/demo-servers.sh"
cleanup() {
  stop_demo_servers
  rm -rf "$work"
}
trap cleanup EXIT
start_demo_servers || exit 1
export_demo_env
echo "demo: close the window to end the game"
HALVORN_DEMO_MODE=play "$bin/halvorn" run --window --size "$size" --agreed --platform android \
  --packaged "$build/demo/packaged" --data "$work/data" "$@"
