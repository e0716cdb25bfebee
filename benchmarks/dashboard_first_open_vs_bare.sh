#!/usr/bin/env bash
# The dashboard's first opening in a process (the tray's first click after a start) next to a
# bare window's first opening, each in a fresh process on a private X server: the services and
# the view model are made first, as at start; the dashboard is opened once as the application
# now opens it (after its idle warm-up) and once without the warm-up (as earlier builds did).
# Two peers: a bare window (no children: a bare window's first opening as such) and a bare window
# with as many plain children as the dashboard had at its first paint (its first warmed run).
# Runs alternate; prints the medians of the time from the request to the first paint, their
# ratios to both bare windows' (goal: at most 1.5 the bare window's), the longest GUI-thread
# turn (goal: at most 50 ms CPU, for the opening and for the warm-up's steps), and where the
# dashboard's opening spent the GUI thread's CPU.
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
  local paint turn warm widgets built shown
  paint="$(sed -E 's/.*first paint ([0-9]+) ms.*/\1/' <<<"$line")"
  turn="$(sed -E 's/.*ms, longest turn ([0-9.]+) ms.*/\1/' <<<"$line")"
  warm="$(sed -E "s/.*warm-up's longest turn ([0-9.]+) ms.*/\1/" <<<"$line")"
  widgets="$(sed -E 's/.*widgets ([0-9]+),.*/\1/' <<<"$line")"
  built="$(sed -E 's/.*, built ([0-9.]+) ms.*/\1/' <<<"$line")"
  shown="$(sed -E 's/.*shown to first paint ([0-9.]+) ms.*/\1/' <<<"$line")"
  echo "$label $paint $turn $warm $widgets $built $shown" >>"$OUT"
  printf '%-10s first paint %5s ms  longest turn %6s ms cpu  warm-up step %5s ms cpu  widgets %4s  cpu built %5s ms, shown to painted %5s ms\n' \
    "$label" "$paint" "$turn" "$warm" "$widgets" "$built" "$shown"
}

as_many=""
bare_as_many() {
  [ -n "$as_many" ] || as_many="$(awk '$1 == "warmed" { print $5; exit }' "$OUT")"
  once as-many bare "${as_many:-0}"
}

uptime
for run in $(seq "$RUNS"); do
  if (( run % 2 )); then
    once warmed dashboard --warm-up; once cold dashboard; once bare bare; bare_as_many
  else
    bare_as_many; once bare bare; once cold dashboard; once warmed dashboard --warm-up
  fi
done
uptime

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
col() { awk -v l="$1" -v c="$2" '$1 == l { print $c }' "$OUT" | median; }
bare="$(col bare 2)"
many="$(col as-many 2)"
printf '\nmedians of %d runs each; as-many: a bare window with %s children\n' "$RUNS" "$as_many"
for label in warmed cold bare as-many; do
  printf '%-8s first paint %6s ms (%.2fx the bare window, %.2fx as-many)  longest turn %6s ms cpu  warm-up step %s ms cpu  cpu built %s ms, shown to painted %s ms\n' \
    "$label" "$(col "$label" 2)" "$(awk -v a="$(col "$label" 2)" -v b="$bare" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$(awk -v a="$(col "$label" 2)" -v b="$many" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$(col "$label" 3)" "$(col "$label" 4)" "$(col "$label" 6)" "$(col "$label" 7)"
done
echo "goal: the warmed dashboard's first paint at most 1.5x the bare window's; no turn over 50 ms cpu"
