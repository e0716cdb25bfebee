#!/usr/bin/env bash
# Requests per second, p99 latency, wrk timeouts and server CPU per request of the local API, as
# the application serves it (real settings, secret store, 5,000 jobs, permission checks), next
# to a minimal single-threaded poll() server that shares no code with it and sends the same
# bytes for each path. Runs GET /health, /status and /jobs at 1, 16 and 64 connections, the two
# servers taking turns, under the same wrk load, inside a private session (bus, keyring, audio
# server). Goals: /health and /status at least 0.5x the peer's requests per second at every
# connection count, p99 under 10 ms at 64 connections, no timeouts; /jobs at least 0.25x.
# Usage: benchmarks/local_api_vs_fixed_server.sh [SECONDS] [BUILD_DIR]
# SERVER_CPUS / CLIENT_CPUS (taskset lists) pin both servers and wrk.
set -euo pipefail
cd "$(dirname "$0")/.."
DURATION="${1:-5}"
BUILD_DIR="${2:-build/default}"
API="$BUILD_DIR/benchmarks/local_api_server_benchmark"
PEER="$BUILD_DIR/benchmarks/minimal_poll_server"
for tool in "$API" "$PEER"; do [ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }; done
command -v wrk >/dev/null || { echo "wrk is missing (Debian package wrk)" >&2; exit 1; }

if [ -z "${CORVANE_BENCH_IN_SESSION:-}" ]; then
  export CORVANE_BENCH_IN_SESSION=1
  exec bash scripts/headless-session.sh bash "$0" "$@"
fi

pin() {  # cpus command...
  local cpus="$1"; shift
  if [ -n "$cpus" ]; then exec taskset -c "$cpus" "$@"; else exec "$@"; fi
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
export HOME="$WORK/home"
mkdir -p "$HOME"

API_PORT="$(free_port)"
mkfifo "$WORK/api.in"
pin "${SERVER_CPUS:-}" "$API" "$API_PORT" 5000 <"$WORK/api.in" >"$WORK/api.out" 2>"$WORK/api.err" &
API_PID=$!
PIDS+=("$API_PID")
exec {API_IN}>"$WORK/api.in"
for _ in $(seq 100); do
  grep -q '^key ' "$WORK/api.out" 2>/dev/null && curl -s -o /dev/null "http://127.0.0.1:$API_PORT/health" && break
  sleep 0.1
done
KEY="$(awk '$1=="key" {print $2}' "$WORK/api.out")"
[ -n "$KEY" ] || { echo "the local API did not start:" >&2; cat "$WORK/api.err" >&2; exit 1; }

# The peer's answers are the API's own bytes, taken once from the socket.
capture() {  # path file
  python3 - "$API_PORT" "$1" "$KEY" "$2" <<'PY'
import socket, sys
port, path, key, out = sys.argv[1:5]
s = socket.create_connection(("127.0.0.1", int(port)))
s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-API-Key: {key}\r\n\r\n".encode())
data = b""
while chunk := s.recv(65536):
    data += chunk
open(out, "wb").write(data)
PY
}
PATHS=(/health /status /jobs)
PAIRS=()
for path in "${PATHS[@]}"; do
  file="$WORK/response${path//\//_}"
  capture "$path" "$file"
  head -c 12 "$file" | grep -q ' 200' || { echo "GET $path did not answer 200" >&2; head -c 300 "$file" >&2; exit 1; }
  PAIRS+=("$path=$file")
done
PEER_PORT="$(free_port)"
pin "${SERVER_CPUS:-}" "$PEER" "$PEER_PORT" "${PAIRS[@]}" >"$WORK/peer.out" &
PEER_PID=$!
PIDS+=("$PEER_PID")
for _ in $(seq 50); do grep -q listening "$WORK/peer.out" 2>/dev/null && break; sleep 0.1; done

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
TICK="$(getconf CLK_TCK)"

# Prints: requests/s, p99 in ms, timeouts, server CPU ms per request.
measure() {  # pid port path connections
  local before after out rps p99 timeouts requests threads=$(( $4 < 4 ? $4 : 4 ))
  before="$(cpu_ticks "$1")"
  out="$(pin "${CLIENT_CPUS:-}" wrk -t"$threads" -c"$4" -d"${DURATION}s" --timeout 2s --latency \
    -H "X-API-Key: $KEY" "http://127.0.0.1:$2$3")"
  after="$(cpu_ticks "$1")"
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  p99="$(awk '$1=="99%" {v=$2; if (v ~ /us$/) printf "%.3f", v/1000; else if (v ~ /ms$/) printf "%.3f", v+0; else printf "%.3f", v*1000}' <<<"$out")"
  timeouts="$(awk '/Socket errors/ {gsub(",", ""); for (i=1;i<=NF;i++) if ($i=="timeout") print $(i+1)}' <<<"$out")"
  requests="$(awk '/requests in/ {print $1}' <<<"$out")"
  echo "$rps $p99 ${timeouts:-0} $(awk -v t=$((after - before)) -v hz="$TICK" -v n="$requests" 'BEGIN { printf "%.3f", n ? t * 1000 / hz / n : 0 }')"
}

printf '%-8s %5s | %12s %8s | %12s %8s %5s %8s | %6s %s\n' path conns "peer req/s" "p99 ms" "API req/s" "p99 ms" tmo "ms CPU" ratio goal
status=0
for path in "${PATHS[@]}"; do
  goal=0.5; [ "$path" = /jobs ] && goal=0.25
  for conns in 1 16 64; do
    read -r PEER_RPS PEER_P99 _ _ < <(measure "$PEER_PID" "$PEER_PORT" "$path" "$conns")
    read -r RPS P99 TIMEOUTS CPU < <(measure "$API_PID" "$API_PORT" "$path" "$conns")
    RATIO="$(awk -v a="$RPS" -v b="$PEER_RPS" 'BEGIN { printf "%.2f", a / b }')"
    verdict=met
    if awk -v r="$RATIO" -v g="$goal" 'BEGIN { exit !(r < g) }' || [ "$TIMEOUTS" != 0 ] ||
      { [ "$conns" = 64 ] && [ "$path" != /jobs ] && awk -v p="$P99" 'BEGIN { exit !(p >= 10) }'; }; then
      verdict="NOT met"; status=1
    fi
    printf '%-8s %5s | %12s %8s | %12s %8s %5s %8s | %6s >= %s%s\n' "$path" "$conns" "$PEER_RPS" "$PEER_P99" \
      "$RPS" "$P99" "$TIMEOUTS" "$CPU" "$RATIO" "$goal" " $verdict"
  done
done
exit "$status"
