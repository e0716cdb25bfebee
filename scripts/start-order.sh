#!/usr/bin/env bash
# Writes cmake/start-order.txt: the program's own functions that an ordinary start runs, up to a
# second after "Corvane started", as callgrind sees them (mangled names, sorted). The link puts
# them first in the program's code (lld's --symbol-ordering-file), so the start touches a few
# hundred kilobytes of it instead of faulting in pages spread over all 4.5 MB. Run it again after
# changing what the start does; a name that no longer exists is skipped by the linker, and code
# the list misses only lies where it would lie anyway.
# Usage: scripts/start-order.sh   (CORVANE_APP: the binary to profile; needs valgrind and trayer)
set -euo pipefail
cd "$(dirname "$0")/.."
app="${CORVANE_APP:-$PWD/build/default/bin/corvane}"
out="$PWD/cmake/start-order.txt"
[ -x "$app" ] || { echo "build first: $app is missing" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is missing (Debian package valgrind)" >&2; exit 1; }
command -v trayer >/dev/null || { echo "trayer is missing (Debian package trayer)" >&2; exit 1; }

if [ -z "${CORVANE_ORDER_IN_SESSION:-}" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home"
  CORVANE_ORDER_IN_SESSION="$work" HOME="$work/home" bash scripts/headless-session.sh bash "$0"
  exit
fi
work="$CORVANE_ORDER_IN_SESSION"
unset QT_QPA_PLATFORM
# With a tray host the start takes its ordinary path (without one it opens the dashboard).
trayer --edge top --align right --widthtype pixel --width 200 --height 24 >"$work/trayer.log" 2>&1 &
tray_pid=$!
trap 'kill "$tray_pid" 2>/dev/null || true' EXIT
sleep 1

log="$HOME/corvane/logs/app.log"
started() { [ -f "$log" ] && grep -c 'Corvane started' "$log" || echo 0; }
# The first start makes the home, the settings and the API key; the profiled one is a later start.
"$app" >/dev/null 2>&1 &
pid=$!
until [ "$(started)" -gt 0 ]; do sleep 0.05; done
kill "$pid"; wait "$pid" 2>/dev/null || true

valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/callgrind.out" "$app" \
  >/dev/null 2>"$work/valgrind.log" &
pid=$!
until [ "$(started)" -gt 1 ]; do sleep 0.1; done
sleep 1
kill "$pid"; wait "$pid" 2>/dev/null || true

# Callgrind names each object and function in full once and by number after that; "fn=" lines
# belong to the object of the "ob=" line before them.
name="$(basename "$app")"
awk -v bin="$name" '
  function id(line) { sub(/^[a-z]+=\(/, "", line); sub(/\).*/, "", line); return line }
  function rest(line) { return sub(/^[a-z]+=\([0-9]+\) /, "", line) ? line : "" }
  /^c?ob=\(/ { i = id($0); r = rest($0); if (r != "") ob[i] = r; if ($0 ~ /^ob=/) current = ob[i]; next }
  /^c?fn=\(/ {
    i = id($0); r = rest($0); if (r != "") fn[i] = r
    n = split(current, parts, "/")
    if ($0 ~ /^fn=/ && parts[n] == bin && fn[i] !~ /^(\(|0x)/) print fn[i]
  }' "$work/callgrind.out" | LC_ALL=C sort -u >"$out"
echo "$(wc -l <"$out") functions in $out"
