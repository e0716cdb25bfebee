#!/usr/bin/env bash
# Start-up time (process start to the "Corvane started" line) and resident memory a second
# after start, next to a minimal Qt tray application built with the same compiler and flags.
# Runs both in a private HOME under the offscreen platform, alternating, and prints the ratios
# of the medians (goal: ≤ 1.2× time, ≤ 1.5× memory; the dashboard is linked in but not opened).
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

app_ms=(); app_kb=(); peer_ms=(); peer_kb=()
for i in $(seq "$runs"); do
  export HOME="$work/home$i"; mkdir -p "$HOME"
  read -r ms kb < <(measure corvane "$app" "grep -q 'Corvane started' '$HOME/corvane/logs/app.log' 2>/dev/null")
  app_ms+=("$ms"); app_kb+=("$kb")
  read -r ms kb < <(measure minimal "$work/minimal" "grep -q started '$work/out' 2>/dev/null")
  peer_ms+=("$ms"); peer_kb+=("$kb")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
a=$(median "${app_ms[@]}"); ma=$(median "${app_kb[@]}")
p=$(median "${peer_ms[@]}"); mp=$(median "${peer_kb[@]}")
echo "corvane: $a ms to started, $ma KiB resident (medians of $runs)"
echo "minimal tray: $p ms to started, $mp KiB resident"
awk -v a="$a" -v p="$p" -v ma="$ma" -v mp="$mp" \
  'BEGIN { printf "start-up ratio %.2f× (goal ≤ 1.2×), memory ratio %.2f× (goal ≤ 1.5×)\n", a / p, ma / mp }'
