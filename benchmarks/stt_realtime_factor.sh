#!/usr/bin/env bash
# Real-time factor of our stt on a ten-minute speech WAV (flite's rms voice with pauses, in
# the recorders' 48 kHz stereo float format), next to the time limit the provider allows
# for it: 30 s per started minute, at least 120 s. The tool should stay under half of real
# time. Usage: benchmarks/stt_realtime_factor.sh [build folder, default build/default]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
stt="$build/libexec/corvane/stt"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sentences=(
  "Good morning everyone, let us review the budget for the next quarter."
  "The marketing team needs two more weeks to finish the campaign."
  "We should move the release to Thursday and tell the customers today."
  "Please send me the numbers from finance before the end of the week."
  "I think the new hiring plan is reasonable, but we must watch the costs."
)
rate=$(flite -voice rms -t "x" -o "$work/probe.wav" && soxi -r "$work/probe.wav")
sox -n -r "$rate" -c 1 "$work/gap.wav" trim 0 1.2
parts=()
for i in "${!sentences[@]}"; do
  flite -voice rms -t "${sentences[$i]}" -o "$work/s$i.wav"
  parts+=("$work/s$i.wav" "$work/gap.wav")
done
sox "${parts[@]}" "$work/round.wav"
round=$(soxi -D "$work/round.wav")
repeats=$(python3 -c "import math; print(math.ceil(600 / $round))")
list=()
for _ in $(seq "$repeats"); do list+=("$work/round.wav"); done
sox "${list[@]}" "$work/long.wav" trim 0 600
sox "$work/long.wav" -r 48000 -c 2 -e floating-point -b 32 "$work/meeting.wav"
duration=$(soxi -D "$work/meeting.wav")

export XDG_DATA_HOME="$work/data"
start=$(date +%s.%N)
"$stt" "$work/meeting.wav" --output="$work/out" --speakers=-1 --threshold=0.35 >/dev/null
end=$(date +%s.%N)

python3 - "$duration" "$start" "$end" "$work/out/meeting_combined.txt" <<'PY'
import math, sys
duration, start, end, out = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
elapsed = end - start
limit = max(math.ceil(duration / 60) * 30, 120)
blocks = sum(1 for line in open(out) if line.startswith("["))
print(f"audio {duration:.1f} s, stt {elapsed:.1f} s, real-time factor {elapsed / duration:.3f} "
      f"(goal < 0.5), provider time limit {limit} s ({elapsed / limit:.0%} used), {blocks} blocks")
PY
