#!/usr/bin/env bash
# Runs scripts/headless-session.sh with a command that relaunches itself as the app does after a
# language change (a new process in a session of its own, then the first one exits). The
# relaunched process must still have the session's bus and audio server, and once it has ended
# nothing of the session may be left.
set -euo pipefail
session="$(cd "$(dirname "$0")/../.." && pwd)/scripts/headless-session.sh"
for tool in dbus-daemon dbus-send pulseaudio pactl setsid; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat >"$work/app.sh" <<'APP'
#!/usr/bin/env bash
if [ "${1:-}" != relaunched ]; then
  setsid "$0" relaunched </dev/null >/dev/null 2>&1 &
  exit 0
fi
# Give the first instance time to be gone, as a relaunch waits for its lock.
sleep 2
echo "$XDG_RUNTIME_DIR" >"$OUT/runtime"
if pactl info >/dev/null 2>&1; then echo audio >>"$OUT/served"; fi
if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.ListNames >/dev/null 2>&1; then echo bus >>"$OUT/served"; fi
touch "$OUT/done"
APP
chmod +x "$work/app.sh"

env -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER -u WAYLAND_DISPLAY -u DISPLAY OUT="$work" \
  TMPDIR="$work" bash "$session" "$work/app.sh"

# Without the session holding on, the relaunched process is still running here.
for _ in $(seq 150); do [ -e "$work/done" ] && break; sleep 0.1; done
fail=0
[ -e "$work/done" ] || { echo "FAIL: the relaunched process did not run to its end"; exit 1; }
runtime="$(cat "$work/runtime")"
served="$( (cat "$work/served" 2>/dev/null || true) | tr '\n' ' ')"
[ "$served" = "audio bus " ] || { echo "FAIL: the relaunched process had only: '$served'"; fail=1; }
[ ! -e "$runtime" ] || { echo "FAIL: the session's runtime folder $runtime is left"; fail=1; }
for file in $(grep -lszF -- "$runtime" /proc/[0-9]*/environ || true); do
  pid="${file#/proc/}"
  pid="${pid%/environ}"
  echo "FAIL: process $pid of the session is left: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  kill "$pid" 2>/dev/null || true
  fail=1
done
exit "$fail"
