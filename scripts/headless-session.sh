#!/usr/bin/env bash
# Runs a command inside a private desktop session: Xvfb with the openbox window manager, a
# D-Bus session bus, an unlocked gnome-keyring and a PulseAudio server with two null sinks
# ("speakers", and "micsink" whose monitor feeds "microphone", the default source: a recording
# never takes a sink's monitor for the microphone). Everything it started
# stops when the command ends, and so do processes the command left carrying the session's mark
# (below) when the session itself is stopped by a signal.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

runtime="$(mktemp -d "${TMPDIR:-/tmp}/corvane-session-XXXXXX")"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
pids=()

# The command and everything it starts carry this mark in their environment. The app relaunches
# itself (a language change's "Restart Now") as a new process in a session of its own that
# outlives the first one, so the session lasts while any process with the mark runs.
mark="CORVANE_HEADLESS_SESSION=$runtime"
marked_pids() {
  local file
  for file in $(grep -lsxzF -- "$mark" /proc/[0-9]*/environ || true); do
    file="${file#/proc/}"
    echo "${file%/environ}"
  done
}

cleanup() {
  local pid
  # Stopped by a signal while the app runs: the app goes first, while it still has its bus and
  # audio server to end cleanly with.
  for pid in $(marked_pids); do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 100); do [ -z "$(marked_pids)" ] && break; sleep 0.1; done
  for pid in $(marked_pids); do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if command -v Xvfb >/dev/null; then
    for n in $(seq 90 130); do
      if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
    done
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$runtime/xvfb.log" 2>&1 &
    pids+=($!)
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    # Without a window manager nobody keeps the window list the window observer reads.
    if command -v openbox >/dev/null; then
      openbox --sm-disable >"$runtime/openbox.log" 2>&1 &
      pids+=($!)
    fi
  else
    export QT_QPA_PLATFORM=offscreen
  fi
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-daemon >/dev/null; then
  bus_address="$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=3 3>"$runtime/dbus.pid")"
  pids+=("$(cat "$runtime/dbus.pid")")
  export DBUS_SESSION_BUS_ADDRESS="$bus_address"
fi

if command -v gnome-keyring-daemon >/dev/null; then
  # An unlocked "login" collection needs --login with a password on standard input; in the
  # foreground it stays our child, so it can be stopped with the rest.
  printf 'corvane' | gnome-keyring-daemon --foreground --login --components=secrets >"$runtime/keyring.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -S "$runtime/keyring/control" ] && break; sleep 0.1; done
  gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
fi

if command -v pulseaudio >/dev/null && ! pactl info >/dev/null 2>&1; then
  pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    -L "module-null-sink sink_name=speakers" -L "module-null-sink sink_name=micsink" \
    -L "module-remap-source source_name=microphone master=micsink.monitor" \
    -L module-native-protocol-unix >"$runtime/pulse.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink speakers || true
  pactl set-default-source microphone || true
fi

env "$mark" "$@" &
app_pid=$!
status=0
wait "$app_pid" || status=$?
# A process's environment cannot be read for a moment while it execs, as a relaunch does through
# setsid: the session ends only when two looks a moment apart find none of its processes (one
# look could miss the relaunched app, which the clean-up would then find and stop).
while [ -n "$(marked_pids)" ] || { sleep 0.2; [ -n "$(marked_pids)" ]; }; do sleep 0.5; done
exit "$status"
