#!/usr/bin/env bash
# Start-up time (process start to the "Corvane started" line) and resident memory a second
# after start, next to a minimal Qt tray application built with the same compiler and flags.
# Runs both in a private HOME under the offscreen platform; prints the ratios (goal: ≤ 3× time).
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${RUNS:-5}"
app="${CORVANE_APP:-$PWD/build/default/bin/corvane}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 -fPIC benchmarks/minimal_tray_app.cpp -o "$work/minimal" $(pkg-config --cflags --libs Qt6Widgets)
export QT_QPA_PLATFORM=offscreen

now_ms() { date +%s%3N; }
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }

measure() {  # name, command, ready-test; prints "ms kb"
  local start pid ms kb
  start=$(now_ms)
  "$2" >"$work/out" 2>/dev/null &
  pid=$!
  until eval "$3"; do sleep 0.005; done
  ms=$(( $(now_ms) - start ))
  sleep 1
  kb=$(rss_kb "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$ms $kb"
}

total_app=0; total_peer=0; mem_app=0; mem_peer=0
for i in $(seq "$runs"); do
  export HOME="$work/home$i"; mkdir -p "$HOME"
  read -r ms kb < <(measure corvane "$app" "grep -q 'Corvane started' '$HOME/corvane/logs/app.log' 2>/dev/null")
  total_app=$((total_app + ms)); mem_app=$((mem_app + kb))
  read -r ms kb < <(measure minimal "$work/minimal" "grep -q started '$work/out' 2>/dev/null")
  total_peer=$((total_peer + ms)); mem_peer=$((mem_peer + kb))
done
echo "corvane: $((total_app / runs)) ms to started, $((mem_app / runs)) KiB resident"
echo "minimal tray: $((total_peer / runs)) ms to started, $((mem_peer / runs)) KiB resident"
awk -v a="$total_app" -v p="$total_peer" -v ma="$mem_app" -v mp="$mem_peer" \
  'BEGIN { printf "start-up ratio %.2f× (goal ≤ 3×), memory ratio %.2f×\n", a / p, ma / mp }'
