#!/usr/bin/env bash
# Finalization of a meeting (default 60 minutes, two tracks in the recorders' formats) through
# the pipeline, next to the same ffmpeg and zip commands run by hand on the same files. The
# pipeline's own work should add at most 5% to the tools' time. Two interleaved rounds; the
# faster of each side counts.
# Usage: benchmarks/finalization_vs_tools.sh [minutes, default 60] [build folder, default build/default]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-60}"
build="${2:-build/default}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seconds=$((minutes * 60))

# Pink noise at a speech-like level costs the encoder about what a meeting does.
sox -n -r 48000 -c 2 -e floating-point -b 32 "$work/system.wav" synth "$seconds" pinknoise vol 0.1
sox -n -r 48000 -c 1 -e floating-point -b 32 "$work/mic.wav" synth "$seconds" pinknoise vol 0.1

now() { date +%s.%N; }
by_hand() {
  local dir="$work/hand"
  rm -rf "$dir" && mkdir -p "$dir"
  printf '[00:00:00.000] Speaker 1: Hello.\n' > "$dir/transcript.txt"
  printf '[]' > "$dir/transcript_merged.json"
  printf -- '---\n---\n## Summary\n' > "$dir/summary.md"
  local start end
  start=$(now)
  ffmpeg -nostdin -loglevel error -y -i "$work/system.wav" -codec:a libmp3lame -qscale:a 4 "$dir/system_audio.mp3"
  ffmpeg -nostdin -loglevel error -y -i "$work/mic.wav" -codec:a libmp3lame -qscale:a 4 "$dir/microphone_audio.mp3"
  (cd "$dir" && zip -q bundle.zip.tmp system_audio.mp3 microphone_audio.mp3 transcript.txt transcript_merged.json summary.md)
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
pipeline() {
  local home="$work/home"
  rm -rf "$home" && mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" "$build/benchmarks/finalization_benchmark" \
    "$work/system.wav" "$work/mic.wav" 2>/dev/null
}

best_hand=""
best_pipeline=""
for round in 1 2; do
  h=$(by_hand)
  p=$(pipeline)
  echo "round $round: tools by hand ${h}s, pipeline ${p}s"
  best_hand=$(awk -v a="$h" -v b="${best_hand:-$h}" 'BEGIN { print (a < b ? a : b) }')
  best_pipeline=$(awk -v a="$p" -v b="${best_pipeline:-$p}" 'BEGIN { print (a < b ? a : b) }')
done
ratio=$(awk -v p="$best_pipeline" -v h="$best_hand" 'BEGIN { printf "%.3f", p / h }')
echo "finalization of ${minutes} min: pipeline ${best_pipeline}s, tools by hand ${best_hand}s, ratio ${ratio} (goal: at most 1.05)"
