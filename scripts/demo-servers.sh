# The sample game's loopback servers, shared by scripts/run-demo.sh (`make demo`) and
# scripts/play-demo.sh (`make play`). Source it with $bin (the build's bin folder) and $work (a
# scratch folder) set, then call start_demo_servers: it starts the game server on a free port and
# the update and content storage server on 127.0.0.1:47113 (the host demo/config.json names),
# which serves the update tree the build published ($build/demo/site: version 2), takes the
# signed uploads of error logs into $work/storage/upload and the update pipeline's log uploads
# into $work/logs; sets $game_port, and adds both to $pids; stop_demo_servers stops them. Both
# servers listen on 127.0.0.1 only.

pids=()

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

start_demo_servers() {
  "$bin/gameserver" --port 0 >"$work/gameserver.log" 2>&1 &
  pids+=($!)
  game_port=$(port_of "$work/gameserver.log") || {
    echo "demo: the game server did not start"
    cat "$work/gameserver.log"
    return 1
  }
  mkdir -p "$work/storage/upload" "$work/logs"
  # Every read and upload is signed with the demo's credential pair (see demo/config.json).
  HALVORN_DEVSERVER_SECRET_KEY=demo-key "$bin/devserver" --root "$build/demo/site" --upload "$work/storage/upload" \
    --logs "$work/logs" --port 47113 --secret-id demo-id >"$work/devserver.log" 2>&1 &
  pids+=($!)
  port_of "$work/devserver.log" >/dev/null || {
    echo "demo: the update server did not start (port 47113 busy?)"
    cat "$work/devserver.log"
    return 1
  }
  echo "demo: game server on 127.0.0.1:$game_port, update server on 127.0.0.1:47113 serving $build/demo/site"
}

stop_demo_servers() {
  local p
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  pids=()
}

# Exports what the sample game reads ($build: the build folder): the game server's port, the
# message descriptors and the bundles a desktop run installs itself.
export_demo_env() {
  export HALVORN_DEMO_GAME_PORT=$game_port
  export HALVORN_DEMO_PROTO="$build/demo/packaged/demo.pb"
  export HALVORN_DEMO_BUNDLES="$build/demo/bundles"
}
