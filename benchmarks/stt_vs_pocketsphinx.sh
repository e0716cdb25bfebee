#!/usr/bin/env bash
# Our stt next to pocketsphinx_continuous (its defaults) on the same ten-minute speech file:
# flite's rms voice with pauses, in the recorders' 48 kHz stereo float format for stt and as
# 16 kHz mono for pocketsphinx_continuous. Runs alternate RUNS times; prints the ratio of the
# median wall times, both word error rates against the spoken text, the peak memory, and stt's
# real-time factor next to the time limit the provider allows (30 s per started minute, at
# least 120 s).
# Goals: at most 0.35x pocketsphinx_continuous's wall time with no higher word error rate;
# stt under half of real time.
# Usage: benchmarks/stt_vs_pocketsphinx.sh [RUNS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-3}"
build="${2:-build/default}"
stt="$build/libexec/corvane/stt"
[ -x "$stt" ] || { echo "build first: $stt is missing" >&2; exit 1; }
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
reference=""
for _ in $(seq "$repeats"); do list+=("$work/round.wav"); reference+="${sentences[*]} "; done
sox "${list[@]}" "$work/long.wav"
sox "$work/long.wav" -r 48000 -c 2 -e floating-point -b 32 "$work/meeting.wav"
sox "$work/long.wav" -r 16000 -c 1 -b 16 "$work/meeting16k.wav"
printf '%s' "$reference" >"$work/reference.txt"

export XDG_DATA_HOME="$work/data"
duration=$(soxi -D "$work/meeting.wav")
python3 - "$RUNS" "$stt" "$work" "$duration" <<'PY'
import math, os, re, statistics, sys, time
runs, stt, work, duration = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])

def words(text):
    return re.sub(r"[^a-z' ]", " ", text.lower()).split()

def wer(reference, hypothesis):
    previous = list(range(len(hypothesis) + 1))
    for i, r in enumerate(reference, 1):
        current = [i] + [0] * len(hypothesis)
        for j, h in enumerate(hypothesis, 1):
            current[j] = min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (r != h))
        previous = current
    return previous[-1] / len(reference)

def run(argv, stdout):
    before = time.monotonic()
    pid = os.fork()
    if pid == 0:
        with open(stdout, "w") as out, open(os.devnull, "w") as null:
            os.dup2(out.fileno(), 1)
            os.dup2(null.fileno(), 2)
            os.execvp(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit(f"{argv[0]} failed")
    return time.monotonic() - before, usage.ru_maxrss / 1024

tools = {
    "stt": lambda: run([stt, f"{work}/meeting.wav", f"--output={work}/out", "--speakers=-1", "--threshold=0.35"], os.devnull),
    "pocketsphinx_continuous": lambda: run(["pocketsphinx_continuous", "-infile", f"{work}/meeting16k.wav"], f"{work}/ps.txt"),
}
times, memory = {name: [] for name in tools}, {}
for _ in range(runs):
    for name, go in tools.items():
        elapsed, peak = go()
        times[name].append(elapsed)
        memory[name] = peak

reference = words(open(f"{work}/reference.txt").read())
ours = " ".join(line for line in open(f"{work}/out/meeting_combined.txt") if not line.startswith("["))
theirs = open(f"{work}/ps.txt").read()
ours_wer, theirs_wer = wer(reference, words(ours)), wer(reference, words(theirs))
median = {name: statistics.median(values) for name, values in times.items()}
print(f"cores {os.cpu_count()}, audio {len(reference)} words")
for name in tools:
    print(f"{name:24s} median wall {median[name]:7.2f} s  peak memory {memory[name]:7.1f} MiB  runs {[round(t, 2) for t in times[name]]}")
print(f"stt / pocketsphinx_continuous wall time = {median['stt'] / median['pocketsphinx_continuous']:.2f} (goal: at most 0.35)")
print(f"word error rate: stt {ours_wer:.1%}, pocketsphinx_continuous {theirs_wer:.1%} (goal: stt no higher)")
limit = max(math.ceil(duration / 60) * 30, 120)
print(f"stt real-time factor {median['stt'] / duration:.3f} on {duration:.0f} s of audio (goal < 0.5), "
      f"provider time limit {limit} s ({median['stt'] / limit:.0%} used)")
PY
