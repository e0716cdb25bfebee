#!/usr/bin/env bash
# Finalization of a meeting (default 60 minutes, two tracks in the recorders' formats) through
# the pipeline, next to the same ffmpeg and zip commands run by hand, one after the other, on
# the same files. The peer is this script's own shell: it shares no code with the pipeline.
# Pairs alternate which side goes first; the ratios are of the medians, wall time and CPU time
# (user + system of the side and every tool it ran).
# Usage: benchmarks/finalization_vs_tools.sh [minutes, default 60] [pairs, default 5] [build folder, default build/default]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-60}"
pairs="${2:-5}"
build="${3:-build/default}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seconds=$((minutes * 60))

# Pink noise at a speech-like level costs the encoder about what a meeting does.
sox -n -r 48000 -c 2 -e floating-point -b 32 "$work/system.wav" synth "$seconds" pinknoise vol 0.1
sox -n -r 48000 -c 1 -e floating-point -b 32 "$work/mic.wav" synth "$seconds" pinknoise vol 0.1

# Prints "<wall seconds> <CPU seconds>".
by_hand() {
  local dir="$work/hand"
  rm -rf "$dir" && mkdir -p "$dir"
  printf '[00:00:00.000] Speaker 1: Hello.\n' > "$dir/transcript.txt"
  printf '[]' > "$dir/transcript_merged.json"
  printf -- '---\n---\n## Summary\n' > "$dir/summary.md"
  local TIMEFORMAT='%3R %3U %3S' t
  # Only the timing goes to the capture; the tools' own messages still reach the terminal.
  t=$( { time {
    ffmpeg -nostdin -loglevel error -y -i "$work/system.wav" -codec:a libmp3lame -qscale:a 4 "$dir/system_audio.mp3" 2>&3
    ffmpeg -nostdin -loglevel error -y -i "$work/mic.wav" -codec:a libmp3lame -qscale:a 4 "$dir/microphone_audio.mp3" 2>&3
    (cd "$dir" && zip -q bundle.zip.tmp system_audio.mp3 microphone_audio.mp3 transcript.txt transcript_merged.json summary.md) 2>&3
  } ; } 3>&2 2>&1 )
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<< "$t"
}
pipeline() {
  local home="$work/home"
  rm -rf "$home" && mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" "$build/benchmarks/finalization_benchmark" \
    "$work/system.wav" "$work/mic.wav" 2>/dev/null
}

hand_results=()
pipeline_results=()
for ((pair = 1; pair <= pairs; pair++)); do
  if ((pair % 2)); then
    h=$(by_hand); p=$(pipeline)
  else
    p=$(pipeline); h=$(by_hand)
  fi
  echo "pair $pair: by hand ${h% *}s wall ${h#* }s CPU; pipeline ${p% *}s wall ${p#* }s CPU"
  hand_results+=("$h")
  pipeline_results+=("$p")
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col_median() { printf '%s\n' "${@:2}" | awk -v c="$1" '{ print $c }' | median; }
hand_wall=$(col_median 1 "${hand_results[@]}")
hand_cpu=$(col_median 2 "${hand_results[@]}")
pipeline_wall=$(col_median 1 "${pipeline_results[@]}")
pipeline_cpu=$(col_median 2 "${pipeline_results[@]}")
echo "finalization of ${minutes} min, medians of ${pairs} pairs:"
awk -v p="$pipeline_wall" -v h="$hand_wall" \
  'BEGIN { printf "  wall: pipeline %.3fs, by hand %.3fs, ratio %.3f (goal: at most 0.60)\n", p, h, p / h }'
awk -v p="$pipeline_cpu" -v h="$hand_cpu" \
  'BEGIN { printf "  CPU:  pipeline %.3fs, by hand %.3fs, ratio %.3f (goal: at most 1.05)\n", p, h, p / h }'
