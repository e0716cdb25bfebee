# Sourced by the benchmarks that record: a private PulseAudio daemon or a private PipeWire with its
# pulse server (every daemon's pid in DAEMONS, its output under $WORK), two null sinks ("speakers",
# the default output, and "micsink") and a microphone of its own ("microphone", the default
# input: a source fed by the second sink's monitor; a recording never takes a monitor for the
# microphone). The caller sets WORK, XDG_RUNTIME_DIR and HOME first; what plays into the
# devices goes in PLAYERS, to be stopped with the server.

DAEMONS=()
PLAYERS=()

# Stops the players and every daemon of the server, and removes WORK.
stop_audio_server() {
  local p
  for p in "${PLAYERS[@]}" "${DAEMONS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PLAYERS[@]}" "${DAEMONS[@]}"; do wait "$p" 2>/dev/null || true; done
  PLAYERS=() DAEMONS=()
  [ -n "${WORK:-}" ] && rm -rf "$WORK"
  WORK=""
}

daemon() {  # NAME ARGS...: starts a daemon of the server, its output in NAME.log
  local name="$1"; shift
  "$@" >"$WORK/$name.log" 2>&1 &
  DAEMONS+=($!)
}

start_pulseaudio() {
  daemon pulseaudio pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr --log-level=error \
    -L module-native-protocol-unix
}

start_pipewire() {
  # As the tests run it: without real-time threads (no rtkit here) short periods drop audio.
  mkdir -p "$HOME/.config/pipewire/pipewire.conf.d"
  printf 'context.properties = {\n  default.clock.quantum = 2048\n  default.clock.min-quantum = 1024\n  default.clock.max-quantum = 8192\n}\n' \
    >"$HOME/.config/pipewire/pipewire.conf.d/benchmark.conf"
  dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-address=1 >"$WORK/bus.address" 2>"$WORK/bus.log" &
  DAEMONS+=($!)
  for _ in $(seq 50); do [ -s "$WORK/bus.address" ] && break; sleep 0.1; done
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
  export PIPEWIRE_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_CONFIG_HOME="$HOME/.config" PIPEWIRE_DEBUG=1 WIREPLUMBER_DEBUG=1
  daemon pipewire pipewire
  for _ in $(seq 150); do [ -e "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
  daemon wireplumber wireplumber
  daemon pipewire-pulse pipewire-pulse
}

# Retried until the server reports it: a session manager may still put its own choice back.
set_default() {  # set-default-sink|set-default-source LABEL NAME
  for _ in $(seq 100); do
    pactl "$1" "$3" >/dev/null 2>&1 && pactl info | grep -qx "$2: $3" && return 0
    sleep 0.2
  done
  echo "the server did not take $3 as its default" >&2; exit 1
}
wait_for_device() {
  for _ in $(seq 150); do
    { pactl list short sinks; pactl list short sources; } 2>/dev/null | cut -f2 | grep -qx "$1" && return 0
    sleep 0.1
  done
  echo "the server did not list $1" >&2; exit 1
}

# Starts the server of KIND (pulseaudio or pipewire) with the devices above.
start_audio_server() {  # KIND
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  "start_$1"
  for _ in $(seq 150); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl load-module module-null-sink sink_name=speakers >/dev/null
  pactl load-module module-null-sink sink_name=micsink >/dev/null
  wait_for_device speakers
  wait_for_device micsink.monitor
  pactl load-module module-remap-source source_name=microphone master=micsink.monitor >/dev/null
  wait_for_device microphone
  set_default set-default-sink "Default Sink" speakers
  set_default set-default-source "Default Source" microphone
}

# The microphone's own rate, at which a recording takes it.
microphone_rate() {
  pactl list short sources | awk -F'\t' '$2 == "microphone" { split($4, f, " "); sub(/Hz/, "", f[3]); print f[3] }'
}

# Every daemon's user + system CPU in seconds.
server_cpu() {
  local hz total=0 p
  hz=$(getconf CLK_TCK)
  for p in "${DAEMONS[@]}"; do
    [ -r "/proc/$p/stat" ] || continue
    total=$(awk -v t="$total" -v hz="$hz" '{ sub(/^.*\) /, ""); printf "%.3f", t + ($12 + $13) / hz }' "/proc/$p/stat")
  done
  echo "$total"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
