#!/usr/bin/env bash
# Start-up time (process start to the icon docked in the tray host, and for the app also to the
# "Corvane started" line) and resident memory and threads a second after that line, next to a
# minimal Qt tray application (benchmarks/minimal_tray_app.cpp,
# sharing no code with the app) built with the same compiler. Both run inside one private
# desktop session (Xvfb, openbox and a tray host, a session bus with an unlocked keyring, an
# audio server), so the app takes its normal path: storage prepared, recovery, the listener,
# the autopilot, the permission check and the tray; the dashboard is linked in but not opened.
# The app's home is started once before the timed runs, so every timed run is an ordinary
# start, not a first one. Runs alternate; the ratios are of the medians (goal: ≤ 1.2× time to the
# docked icon, ≤ 1.5× memory). An ordinary start leaves settings.json as it is: the runs that replaced it are
# counted.
# FOLDERS=N puts N meeting folders (four a day back from today) in the library first.
# CORVANE_BEFORE=BINARY also times another build of the app (the tree before a change) in the
# same rounds, on the same home.
# Usage: benchmarks/startup_vs_minimal_tray.sh [RUNS]   (CORVANE_APP: the binary to measure)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-${RUNS:-7}}"
app="${CORVANE_APP:-$PWD/build/default/bin/corvane}"
[ -x "$app" ] || { echo "build first: $app is missing" >&2; exit 1; }
command -v trayer >/dev/null || { echo "trayer is missing (Debian package trayer)" >&2; exit 1; }
command -v xwininfo >/dev/null || { echo "xwininfo is missing (Debian package x11-utils)" >&2; exit 1; }

if [ -z "${CORVANE_BENCH_IN_SESSION:-}" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home"
  # The keyring keeps its collection under this home, so nothing of the user's is touched.
  CORVANE_BENCH_IN_SESSION="$work" HOME="$work/home" bash scripts/headless-session.sh bash "$0" "$runs"
  exit
fi
work="$CORVANE_BENCH_IN_SESSION"
unset QT_QPA_PLATFORM
c++ -O2 -std=c++20 -fPIC benchmarks/minimal_tray_app.cpp -o "$work/minimal" $(pkg-config --cflags --libs Qt6Widgets)

# A tray host: without one the app opens its dashboard (the only way in), which is not measured.
trayer --edge top --align right --widthtype pixel --width 200 --height 24 >"$work/trayer.log" 2>&1 &
tray_pid=$!
trap 'kill "$tray_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && \
  xwininfo -root -tree 2>/dev/null | grep -qi trayer && break; sleep 0.05; done
sleep 0.5

now_ms() { date +%s%3N; }
status_field() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

# The icon is docked once the tray host has taken its window in: a named client window nested
# below a top-level one, at the origin of the host's socket.
docked() { xwininfo -root -tree 2>/dev/null | grep -Eq '^ {10,}0x[0-9a-f]+ "[^"]*": \("[^"]*" "[^"]*"\)  [0-9]+x[0-9]+\+0\+0 '; }

measure() {  # command, ready-test; prints "ms-to-docked-icon ms-to-ready kb threads"
  local start pid docked_ms ms kb threads
  start=$(now_ms)
  "$1" >"$work/out" 2>/dev/null &
  pid=$!
  until docked; do sleep 0.002; done
  docked_ms=$(( $(now_ms) - start ))
  until eval "$2"; do sleep 0.005; done
  ms=$(( $(now_ms) - start ))
  sleep 1
  kb=$(status_field "$pid" VmRSS)
  threads=$(status_field "$pid" Threads)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  # The host drops the icon once its window is gone; the next run must not see it still docked.
  for _ in $(seq 200); do docked || break; sleep 0.01; done
  echo "$docked_ms $ms $kb $threads"
}

log="$HOME/corvane/logs/app.log"
app_ready() { [ -f "$log" ] && [ "$(grep -c 'Corvane started' "$log")" -gt "$seen" ]; }
seen=0
# The first start makes the folders, the settings and the API key; it is not timed.
measure "$app" app_ready >/dev/null
if ! grep -q "Loaded settings" "$log"; then
  echo "the app did not take its normal path:" >&2; cat "$log" >&2; exit 1
fi

if [ "${FOLDERS:-0}" -gt 0 ]; then
  now=$(date +%s)
  for i in $(seq 0 $(( FOLDERS - 1 ))); do
    at=$(( now - (i + 1) * 6 * 3600 ))
    printf '%s/corvane/meetings/%(%Y-%m-%d)T/%(%Y-%m-%d_%H-%M)T_m%d_Weekly sync_45m\0' "$HOME" "$at" "$at" "$i"
  done | xargs -0 mkdir -p
fi
settings="$HOME/corvane/config/settings.json"
rewrites=0
app_dock=(); app_ms=(); app_kb=(); app_th=(); peer_dock=(); peer_kb=(); peer_th=()
old_dock=(); old_ms=(); old_kb=()
for _ in $(seq "$runs"); do
  if [ -n "${CORVANE_BEFORE:-}" ]; then
    seen=$(grep -c 'Corvane started' "$log")
    read -r dock ms kb th < <(measure "$CORVANE_BEFORE" app_ready)
    old_dock+=("$dock"); old_ms+=("$ms"); old_kb+=("$kb")
  fi
  seen=$(grep -c 'Corvane started' "$log")
  before="$(stat -c '%i %Y' "$settings")"
  read -r dock ms kb th < <(measure "$app" app_ready)
  [ "$(stat -c '%i %Y' "$settings")" = "$before" ] || rewrites=$(( rewrites + 1 ))
  app_dock+=("$dock"); app_ms+=("$ms"); app_kb+=("$kb"); app_th+=("$th")
  read -r dock ms kb th < <(measure "$work/minimal" "grep -q started '$work/out' 2>/dev/null")
  peer_dock+=("$dock"); peer_kb+=("$kb"); peer_th+=("$th")
done
if grep -q "ERROR" "$log"; then echo "errors in the app's log:" >&2; grep ERROR "$log" >&2; fi
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
d=$(median "${app_dock[@]}"); a=$(median "${app_ms[@]}"); ma=$(median "${app_kb[@]}"); ta=$(median "${app_th[@]}")
p=$(median "${peer_dock[@]}"); mp=$(median "${peer_kb[@]}"); tp=$(median "${peer_th[@]}")
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) at the end, on $(nproc) cores; ${FOLDERS:-0} meeting folders"
echo "corvane: $d ms to the docked icon, $a ms to \"Corvane started\", $ma KiB resident, $ta threads (medians of $runs)"
echo "  docked: ${app_dock[*]}"
echo "  started: ${app_ms[*]}"
echo "settings.json rewritten by $rewrites of $runs ordinary starts (goal: 0)"
echo "minimal tray: $p ms to the docked icon, $mp KiB resident, $tp threads"
echo "  docked: ${peer_dock[*]}"
if [ -n "${CORVANE_BEFORE:-}" ]; then
  od=$(median "${old_dock[@]}"); oa=$(median "${old_ms[@]}"); om=$(median "${old_kb[@]}")
  echo "before ($CORVANE_BEFORE): $od ms to the docked icon, $oa ms to \"Corvane started\", $om KiB resident"
  echo "  docked: ${old_dock[*]}"
  awk -v d="$od" -v a="$oa" -v p="$p" -v ma="$om" -v mp="$mp" \
    'BEGIN { printf "before: start-up ratio %.2f× to the docked icon (%.2f× to \"Corvane started\"), memory ratio %.2f×\n", d / p, a / p, ma / mp }'
fi
awk -v d="$d" -v a="$a" -v p="$p" -v ma="$ma" -v mp="$mp" \
  'BEGIN { printf "start-up ratio %.2f× to the docked icon (goal ≤ 1.2×; %.2f× to \"Corvane started\"), memory ratio %.2f× (goal ≤ 1.5×)\n", d / p, a / p, ma / mp }'
