#!/usr/bin/env bash
# The dashboard's first opening in a process (the tray's first click after a start) next to a
# bare window's first opening, each in a fresh process on a private X server: the services and
# the view model are made first, as at start; the dashboard is opened once as the application
# now opens it (after its idle warm-up) and once without the warm-up (as earlier builds did).
# Runs alternate; prints the medians of the time from the request to the first paint, their
# ratio to the bare window's (goal: at most 1.5), and the longest GUI-thread turn (goal: at
# most 50 ms CPU, for the opening and for the warm-up's steps).
# Usage: benchmarks/dashboard_first_open_vs_bare.sh [RUNS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-7}"
BENCH="$(realpath -m "${2:-build/default}")/benchmarks/DashboardFirstPaint_bench"
[ -x "$BENCH" ] || { echo "build first: $BENCH is missing" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/packages.txt)" >&2; exit 1; }
OUT="$(mktemp)"
trap 'rm -f "$OUT"' EXIT

once() {  # label, arguments...
  local label="$1"; shift
  local line
  line="$(env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x800x24" "$BENCH" --first-open "$@" 2>/dev/null |
    grep '^first open:')" || { echo "no first open from: $*" >&2; exit 1; }
  local paint turn warm
  paint="$(sed -E 's/.*first paint ([0-9]+) ms.*/\1/' <<<"$line")"
  turn="$(sed -E 's/.*ms, longest turn ([0-9.]+) ms.*/\1/' <<<"$line")"
  warm="$(sed -E "s/.*warm-up's longest turn ([0-9.]+) ms.*/\1/" <<<"$line")"
  echo "$label $paint $turn $warm" >>"$OUT"
  printf '%-22s first paint %5s ms  longest turn %6s ms cpu  warm-up step %5s ms cpu\n' "$label" "$paint" "$turn" "$warm"
}

uptime
for run in $(seq "$RUNS"); do
  if (( run % 2 )); then
    once warmed dashboard --warm-up; once cold dashboard; once bare bare
  else
    once bare bare; once cold dashboard; once warmed dashboard --warm-up
  fi
done
uptime

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
col() { awk -v l="$1" -v c="$2" '$1 == l { print $c }' "$OUT" | median; }
bare="$(col bare 2)"
printf '\nmedians of %d runs each\n' "$RUNS"
for label in warmed cold bare; do
  printf '%-8s first paint %6s ms (%.2fx the bare window)  longest turn %6s ms cpu  warm-up step %s ms cpu\n' \
    "$label" "$(col "$label" 2)" "$(awk -v a="$(col "$label" 2)" -v b="$bare" 'BEGIN { print a / b }')" \
    "$(col "$label" 3)" "$(col "$label" 4)"
done
echo "goal: the warmed dashboard's first paint at most 1.5x the bare window's; no turn over 50 ms cpu"
