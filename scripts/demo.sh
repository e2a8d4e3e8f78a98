#!/usr/bin/env bash
# Runs the sample game through the player against loopback servers.
set -euo pipefail
build=${1:-build}
if [ ! -x "$build/bin/halvorn" ] || [ ! -f scripts/run-demo.sh ]; then
  cat <<'MSG'
make demo: the player is not built yet. Once it is, this target will
  1. start the loopback game server and content storage server on 127.0.0.1,
  2. run build/bin/halvorn on the sample game in demo/ (plain scripts, enciphered start-up config),
  3. print a summary: boot steps reached, messages exchanged with the game server,
and exit 0 when the sample game reached its end.
MSG
  exit 0
fi
exec bash scripts/run-demo.sh "$build"
