#!/usr/bin/env bash
# Runs every benchmark binary in BUILD/bench. Each prints its own comparison (ours against the
# reference measured in the same run).
set -euo pipefail
build=${1:-build-bench}
shopt -s nullglob
status=0
for b in "$build"/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
