#!/usr/bin/env bash
# CPU time of the embedded recorder per minute of recorded audio (both tracks), next to two
# parec processes recording the same sources in the same formats. Runs against a private
# PulseAudio daemon with two null sinks while tones play into both. Goal: no more than
# parec's cost plus 20%.
# Usage: benchmarks/recorder_cpu_vs_parec.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
SECONDS_TO_RECORD="${1:-60}"
BUILD_DIR="${2:-build/default}"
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

LENGTH=$(( SECONDS_TO_RECORD * 2 + 30 ))
sox -n -r 48000 -c 2 "$WORK/system.wav" synth "$LENGTH" sine 440 vol 0.5
sox -n -r 44100 -c 1 "$WORK/mic.wav" synth "$LENGTH" sine 1000 vol 0.5
paplay --device=speakers "$WORK/system.wav" & PLAYERS+=($!)
paplay --device=micsink "$WORK/mic.wav" & PLAYERS+=($!)
sleep 1

EMBEDDED=$("$BENCH" embedded "$SECONDS_TO_RECORD" "$WORK/embedded")
PAREC=$("$BENCH" parec "$SECONDS_TO_RECORD" "$WORK/parec")
echo "$EMBEDDED"
echo "$PAREC"
e=$(sed -n 's/.*cpu_per_audio_minute=\([0-9.]*\).*/\1/p' <<<"$EMBEDDED")
p=$(sed -n 's/.*cpu_per_audio_minute=\([0-9.]*\).*/\1/p' <<<"$PAREC")
awk -v e="$e" -v p="$p" 'BEGIN { printf "embedded/parec = %.2f (goal: at most 1.20)\n", (p > 0 ? e / p : 0) }'
