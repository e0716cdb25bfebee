#!/usr/bin/env bash
# The dashboard's first opening in the running application, as a user makes it: the application
# starts in a private desktop session with a tray host (so it does not open the dashboard itself),
# runs for SETTLE seconds after "Corvane started", and a second launch asks it for the dashboard;
# the time from that launch to the window being shown (wmctrl) is taken. Runs alternate between
# this build and another one (OTHER=path of its corvane, e.g. an earlier build's) and medians of
# both are printed with their ratio.
# Usage: OTHER=/path/to/corvane benchmarks/dashboard_first_open_in_app.sh [RUNS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-5}"
APP="$(realpath -m "${2:-build/default}")/bin/corvane"
OTHER="${OTHER:?OTHER names the corvane binary to compare with}"
SETTLE="${SETTLE:-4}"
for tool in trayer wmctrl xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/packages.txt)" >&2; exit 1; }
done

if [ -z "${CORVANE_BENCH_IN_SESSION:-}" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS PULSE_SERVER QT_QPA_PLATFORM
  CORVANE_BENCH_IN_SESSION="$work" HOME="$work/home" LANGUAGE=en OTHER="$OTHER" \
    bash scripts/headless-session.sh bash "$0" "$@"
  exit
fi
work="$CORVANE_BENCH_IN_SESSION"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"
trayer --edge top --align right --widthtype pixel --width 200 --height 24 >"$work/trayer.log" 2>&1 &
tray=$!
trap 'kill "$tray" 2>/dev/null || true' EXIT
for _ in $(seq 100); do xwininfo -root -tree 2>/dev/null | grep -qi trayer && break; sleep 0.05; done
sleep 0.5

log="$HOME/corvane/logs/app.log"
now_ms() { date +%s%3N; }
shown() { wmctrl -l | grep -q "Corvane Dashboard"; }
starts() { local n; n="$(grep -c 'Corvane started' "$log" 2>/dev/null || true)"; echo "${n:-0}"; }
started() { [ "$(starts)" -gt "$1" ]; }

once() {  # binary; prints the milliseconds from the second launch to the window shown
  local seen pid start
  seen="$(starts)"
  "$1" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 600); do started "$seen" && break; sleep 0.05; done
  sleep "$SETTLE"
  shown && { echo "the dashboard opened at start: no tray host" >&2; exit 1; }
  start=$(now_ms)
  "$1" >/dev/null 2>&1 || true
  for _ in $(seq 2000); do shown && break; sleep 0.005; done
  echo $(( $(now_ms) - start ))
  kill "$pid"; wait "$pid" 2>/dev/null || true
  for _ in $(seq 100); do shown || break; sleep 0.05; done
}

once "$APP" >/dev/null  # the first start makes the home; not counted
ours=(); theirs=()
uptime
for run in $(seq "$RUNS"); do
  if (( run % 2 )); then ours+=("$(once "$APP")"); theirs+=("$(once "$OTHER")")
  else theirs+=("$(once "$OTHER")"); ours+=("$(once "$APP")"); fi
  echo "run $run: this build ${ours[-1]} ms, the other ${theirs[-1]} ms"
done
uptime
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
a=$(median "${ours[@]}"); b=$(median "${theirs[@]}")
echo "second launch to the dashboard shown, medians of $RUNS: this build $a ms, the other $b ms, ratio $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
