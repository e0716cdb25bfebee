#!/usr/bin/env bash
# Requests per second and p99 latency of the local API under wrk, on GET /health and on an
# authenticated GET that answers a JSON list, next to a server on the same socket layer that
# answers a fixed 200. Goal: at least 90% of the peer's requests per second, p99 under 2 ms.
# Usage: benchmarks/local_api_vs_fixed_server.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
DURATION="${1:-10}"
BUILD_DIR="${2:-build/default}"
BENCH="$BUILD_DIR/benchmarks/local_api_server_benchmark"
[ -x "$BENCH" ] || { echo "build first: $BENCH is missing" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (Debian package wrk)" >&2; exit 1; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
PIDS=()
FIFOS=()
WORK="$(mktemp -d)"
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

start_server() {  # mode port
  mkfifo "$WORK/$1.in"
  "$BENCH" "$1" "$2" <"$WORK/$1.in" >"$WORK/$1.out" &
  PIDS+=($!)
  exec {fd}>"$WORK/$1.in"
  FIFOS+=("$fd")
  for _ in $(seq 50); do grep -q listening "$WORK/$1.out" 2>/dev/null && return; sleep 0.1; done
  echo "server $1 did not start" >&2; exit 1
}

API_PORT="$(free_port)"; start_server api "$API_PORT"
FIXED_PORT="$(free_port)"; start_server fixed "$FIXED_PORT"

measure() {  # url [header]
  local out
  if [ $# -gt 1 ]; then out="$(wrk -t2 -c16 -d"${DURATION}s" --latency -H "$2" "$1")"
  else out="$(wrk -t2 -c16 -d"${DURATION}s" --latency "$1")"; fi
  local rps p99
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  p99="$(awk '$1=="99%" {print $2}' <<<"$out")"
  echo "$rps $p99"
}

to_ms() { awk -v v="$1" 'BEGIN { if (v ~ /us$/) printf "%.3f", v/1000; else if (v ~ /ms$/) printf "%.3f", v+0; else printf "%.3f", v*1000 }'; }

read -r FIXED_RPS FIXED_P99 < <(measure "http://127.0.0.1:$FIXED_PORT/health")
echo "fixed 200 server:      $FIXED_RPS req/s, p99 $(to_ms "$FIXED_P99") ms"
for case in health items; do
  if [ "$case" = health ]; then read -r RPS P99 < <(measure "http://127.0.0.1:$API_PORT/health")
  else read -r RPS P99 < <(measure "http://127.0.0.1:$API_PORT/bench/items" "X-API-Key: bench-key"); fi
  RATIO="$(awk -v a="$RPS" -v b="$FIXED_RPS" 'BEGIN { printf "%.2f", a / b }')"
  echo "local API $case: $RPS req/s, p99 $(to_ms "$P99") ms, ratio to the fixed server $RATIO (goal >= 0.90, p99 < 2 ms)"
done
