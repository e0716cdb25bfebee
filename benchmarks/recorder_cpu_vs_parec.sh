#!/usr/bin/env bash
# CPU time of the embedded recorder per minute of recorded audio (both tracks), next to two
# parec processes recording the same sources in the same formats at the same 250 ms fragment
# size, and next to itself with the meters read every 250 ms as the dashboard does. The audio
# server's own CPU during each run is counted with the client's. Runs against a private
# PulseAudio daemon with two null sinks while tones play into both; the three kinds of run
# alternate RUNS times and the medians are compared.
# Peak resident memory of the recorder is compared with the two parecs' peaks added.
# Goals: recorder at most 1.10x the parecs (client + server) and at most 0.75x their memory;
# meters read at 4 Hz at most 1.05x the recorder alone.
# Usage: benchmarks/recorder_cpu_vs_parec.sh [SECONDS] [RUNS] [BUILD_DIR]
set -euo pipefail
SECONDS_TO_RECORD="${1:-30}"
RUNS="${2:-5}"
BUILD_DIR="${3:-build/default}"
BENCH="$BUILD_DIR/benchmarks/recorder_cpu_benchmark"
[ -x "$BENCH" ] || { echo "build first: $BENCH is missing" >&2; exit 1; }

WORK="$(mktemp -d)"
export XDG_RUNTIME_DIR="$WORK/runtime" HOME="$WORK/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"

pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr \
  -L "module-null-sink sink_name=speakers" -L "module-null-sink sink_name=micsink" \
  -L module-native-protocol-unix 2>"$WORK/pulseaudio.log" &
DAEMON=$!
PLAYERS=()
cleanup() {
  for p in "${PLAYERS[@]}"; do kill "$p" 2>/dev/null || true; done
  kill "$DAEMON" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink speakers
pactl set-default-source micsink.monitor

LENGTH=$(( (SECONDS_TO_RECORD + 2) * RUNS * 3 + 30 ))
sox -n -r 48000 -c 2 "$WORK/system.wav" synth "$LENGTH" sine 440 vol 0.5
sox -n -r 44100 -c 1 "$WORK/mic.wav" synth "$LENGTH" sine 1000 vol 0.5
paplay --device=speakers "$WORK/system.wav" & PLAYERS+=($!)
paplay --device=micsink "$WORK/mic.wav" & PLAYERS+=($!)
sleep 1

# The daemon's user + system CPU in seconds.
server_cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$DAEMON/stat"; }
client_cpu() { sed -n 's/.*cpu_per_audio_minute=\([0-9.]*\).*/\1/p' <<<"$1"; }
peak_rss() { sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

declare -A CLIENT TOTAL RSS
for run in $(seq "$RUNS"); do
  for mode in embedded levels parec; do
    before=$(server_cpu)
    line=$("$BENCH" "$mode" "$SECONDS_TO_RECORD" "$WORK/$mode-$run")
    after=$(server_cpu)
    client=$(client_cpu "$line")
    total=$(awk -v c="$client" -v b="$before" -v a="$after" -v s="$SECONDS_TO_RECORD" 'BEGIN { printf "%.4f", c + (a - b) * 60 / s }')
    echo "run $run: $line server_cpu_per_audio_minute=$(awk -v b="$before" -v a="$after" -v s="$SECONDS_TO_RECORD" 'BEGIN { printf "%.3f", (a - b) * 60 / s }')"
    CLIENT[$mode]+="$client"$'\n'
    TOTAL[$mode]+="$total"$'\n'
    RSS[$mode]+="$(peak_rss "$line")"$'\n'
    rm -rf "$WORK/$mode-$run"
  done
done

for mode in embedded levels parec; do
  CLIENT[$mode]=$(printf '%s' "${CLIENT[$mode]}" | median)
  TOTAL[$mode]=$(printf '%s' "${TOTAL[$mode]}" | median)
  RSS[$mode]=$(printf '%s' "${RSS[$mode]}" | median)
done
awk -v ec="${CLIENT[embedded]}" -v pc="${CLIENT[parec]}" -v et="${TOTAL[embedded]}" -v pt="${TOTAL[parec]}" \
    -v lc="${CLIENT[levels]}" -v lt="${TOTAL[levels]}" -v er="${RSS[embedded]}" -v pr="${RSS[parec]}" 'BEGIN {
  printf "recorder / parec (client)           = %.2f\n", (pc > 0 ? ec / pc : 0)
  printf "recorder / parec (client + server)  = %.2f (goal: at most 1.10)\n", (pt > 0 ? et / pt : 0)
  printf "recorder / parec (peak memory)      = %.2f (%d KiB / %d KiB; goal: at most 0.75)\n", (pr > 0 ? er / pr : 0), er, pr
  printf "meters at 4 Hz / recorder (client)  = %.2f\n", (ec > 0 ? lc / ec : 0)
  printf "meters at 4 Hz / recorder (c + s)   = %.2f (goal: at most 1.05)\n", (et > 0 ? lt / et : 0)
}'
