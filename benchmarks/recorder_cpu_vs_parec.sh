#!/usr/bin/env bash
# CPU time of the embedded recorder per minute of recorded audio (both tracks), next to two
# parec processes recording the same sources in the same formats at the same 250 ms fragment
# size, and next to itself with the meters read every 250 ms as the dashboard does. The audio
# server's own CPU during each run (every daemon of it) is counted with the client's. Runs on a
# private PulseAudio daemon and on a private PipeWire with its pulse server, each with two null
# sinks and a microphone of its own (a source fed by the second sink's monitor; the recorder
# never takes a monitor for the microphone) while a tone plays into each sink; the three kinds
# of run alternate RUNS times, each taking each place in the round in turn, and the medians are
# compared. Each run also counts the
# connections its client opens to the audio server.
# Peak resident memory of the recorder is compared with the two parecs' peaks added.
# Goals: recorder at most 1.10x the parecs (client + server) and at most 0.75x their memory;
# meters read at 4 Hz at most 1.05x the recorder alone; a handful of connections per recording.
# Usage: benchmarks/recorder_cpu_vs_parec.sh [SECONDS] [RUNS] [BUILD_DIR] [SERVERS]
#   SERVERS: "pulseaudio", "pipewire" or both (the default), space separated.
set -euo pipefail
SECONDS_TO_RECORD="${1:-30}"
RUNS="${2:-5}"
BUILD_DIR="${3:-build/default}"
SERVERS="${4:-pulseaudio pipewire}"
BENCH="$(realpath "$BUILD_DIR/benchmarks/recorder_cpu_benchmark" 2>/dev/null || true)"
[ -x "$BENCH" ] || { echo "build first: $BUILD_DIR/benchmarks/recorder_cpu_benchmark is missing" >&2; exit 1; }

source "$(dirname "$0")/private_audio_server.sh"
WORK=""
trap stop_audio_server EXIT

client_cpu() { sed -n 's/.*cpu_per_audio_minute=\([0-9.]*\).*/\1/p' <<<"$1"; }
peak_rss() { sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$1"; }
new_clients() { grep -c "Event 'new' on client" "$WORK/events.log" || true; }

bench_server() {
  local kind="$1"
  WORK="$(mktemp -d)"
  export XDG_RUNTIME_DIR="$WORK/runtime" HOME="$WORK/home"
  mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
  start_audio_server "$kind"
  local mic_rate
  mic_rate=$(microphone_rate)

  local length=$(( (SECONDS_TO_RECORD + 3) * RUNS * 3 + 30 ))
  sox -n -r 48000 -c 2 "$WORK/system.wav" synth "$length" sine 440 vol 0.5
  sox -n -r 48000 -c 1 "$WORK/mic.wav" synth "$length" sine 1000 vol 0.5
  paplay --device=speakers "$WORK/system.wav" & PLAYERS+=($!)
  paplay --device=micsink "$WORK/mic.wav" & PLAYERS+=($!)
  pactl subscribe >"$WORK/events.log" 2>&1 & PLAYERS+=($!)
  sleep 1

  echo "== $kind (microphone at $mic_rate Hz)"
  declare -A CLIENT=() TOTAL=() RSS=() CONNECTIONS=()
  local run mode before after clients_before clients line client total connections
  local modes=(embedded levels parec) first
  for run in $(seq "$RUNS"); do
    # Each kind takes each place in the round in turn: the first run after another kind's can
    # cost the server more.
    for first in 0 1 2; do
      mode=${modes[$(( (run + first) % 3 ))]}
      before=$(server_cpu)
      clients_before=$(new_clients)
      line=$("$BENCH" "$mode" "$SECONDS_TO_RECORD" "$WORK/$mode-$run" "$mic_rate")
      after=$(server_cpu)
      sleep 0.2  # the server's word of the last connection
      connections=$(( $(new_clients) - clients_before ))
      client=$(client_cpu "$line")
      total=$(awk -v c="$client" -v b="$before" -v a="$after" -v s="$SECONDS_TO_RECORD" 'BEGIN { printf "%.4f", c + (a - b) * 60 / s }')
      echo "run $run: $line server_cpu_per_audio_minute=$(awk -v b="$before" -v a="$after" -v s="$SECONDS_TO_RECORD" 'BEGIN { printf "%.3f", (a - b) * 60 / s }') connections=$connections"
      CLIENT[$mode]+="$client"$'\n'
      TOTAL[$mode]+="$total"$'\n'
      RSS[$mode]+="$(peak_rss "$line")"$'\n'
      CONNECTIONS[$mode]+="$connections"$'\n'
      rm -rf "${WORK:?}/$mode-$run"
    done
  done

  for mode in embedded levels parec; do
    CLIENT[$mode]=$(printf '%s' "${CLIENT[$mode]}" | median)
    TOTAL[$mode]=$(printf '%s' "${TOTAL[$mode]}" | median)
    RSS[$mode]=$(printf '%s' "${RSS[$mode]}" | median)
    CONNECTIONS[$mode]=$(printf '%s' "${CONNECTIONS[$mode]}" | median)
  done
  awk -v ec="${CLIENT[embedded]}" -v pc="${CLIENT[parec]}" -v et="${TOTAL[embedded]}" -v pt="${TOTAL[parec]}" \
      -v lc="${CLIENT[levels]}" -v lt="${TOTAL[levels]}" -v er="${RSS[embedded]}" -v pr="${RSS[parec]}" \
      -v en="${CONNECTIONS[embedded]}" -v ln="${CONNECTIONS[levels]}" -v pn="${CONNECTIONS[parec]}" \
      -v kind="$kind" -v s="$SECONDS_TO_RECORD" 'BEGIN {
    printf "%s: recorder / parec (client)           = %.2f\n", kind, (pc > 0 ? ec / pc : 0)
    printf "%s: recorder / parec (client + server)  = %.2f (goal: at most 1.10)\n", kind, (pt > 0 ? et / pt : 0)
    printf "%s: recorder / parec (peak memory)      = %.2f (%d KiB / %d KiB; goal: at most 0.75)\n", kind, (pr > 0 ? er / pr : 0), er, pr
    printf "%s: meters at 4 Hz / recorder (client)  = %.2f\n", kind, (ec > 0 ? lc / ec : 0)
    printf "%s: meters at 4 Hz / recorder (c + s)   = %.2f (goal: at most 1.05)\n", kind, (et > 0 ? lt / et : 0)
    printf "%s: connections per %d-s recording      = %g recorder, %g with meters, %g parecs\n", kind, s, en, ln, pn
  }'
  stop_audio_server
}

for kind in $SERVERS; do
  case "$kind" in
    pulseaudio|pipewire) bench_server "$kind" ;;
    *) echo "unknown server: $kind" >&2; exit 2 ;;
  esac
done
