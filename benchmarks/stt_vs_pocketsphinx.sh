#!/usr/bin/env bash
# Our stt next to pocketsphinx_continuous (its defaults) on several recordings of about three
# minutes each, in the recorders' 48 kHz stereo float format for stt and as 16 kHz mono for
# pocketsphinx_continuous. The sets differ in voice, speaking rate, pause length and the bed
# under the speech; "held-out" uses sentences and a voice that tuning never looked at. On each
# set the tools alternate RUNS times; the script prints, per set, both word error rates
# against the spoken text and the ratios of the medians of wall time, CPU time and peak memory.
# Peak memory is the largest sum, sampled every 20 ms, of what the tool's processes hold (their
# proportional set sizes): stt's recognisers are processes sharing one copy of the models, and
# each one's own peak would count that copy as its alone.
# pocketsphinx_continuous also decodes the 48 kHz recording converted by sox ("ps rec"): the two
# tools then start from the same recording. Goals on every set: word error rate no higher than
# pocketsphinx_continuous' on that recording (a higher one on the original is marked), peak
# memory at most 2x, CPU time at most 1.1x, wall time at most 0.5x (on 4 or more cores).
# Run it pinned as the tools would be, e.g. taskset -c 2-7 benchmarks/stt_vs_pocketsphinx.sh
# Usage: benchmarks/stt_vs_pocketsphinx.sh [RUNS] [BUILD_DIR] [SET...]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-3}"
build="${2:-build/default}"
shift $(( $# < 2 ? $# : 2 ))
stt="$build/libexec/corvane/stt"
[ -x "$stt" ] || { echo "build first: $stt is missing" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The same files on every run: sox otherwise draws new dither and a new noise bed each time, and
# a few changed samples change a few words of either tool.
sox() { command sox -R "$@"; }

tuning=(
  "Good morning everyone, let us review the budget for the next quarter."
  "The marketing team needs two more weeks to finish the campaign."
  "We should move the release to Thursday and tell the customers today."
  "Please send me the numbers from finance before the end of the week."
  "I think the new hiring plan is reasonable, but we must watch the costs."
  "Our largest client asked for a discount on the annual contract."
  "The server migration went well, although the database was slow on Monday."
  "Can you share the slides with the board after lunch?"
)
held_out=(
  "The design review found three problems in the payment screen."
  "Sarah will call the supplier about the late shipment of parts."
  "We agreed to hire a contractor for the security audit in March."
  "The office in Denver closes early on Friday because of the holiday."
  "Let us keep the meeting short and decide on the training budget."
  "Nobody has tested the mobile version on older phones yet."
)

# make NAME VOICE STRETCH PAUSE BED SENTENCES...: about 180 s of speech in $work/NAME*.wav
# and the spoken words in $work/NAME.txt. BED is none, noise or hum.
make_set() {
  local name=$1 voice=$2 stretch=$3 pause=$4 bed=$5
  shift 5
  local sentences=("$@") parts=() reference="" i
  sox -n -r 16000 -c 1 "$work/$name-gap.wav" trim 0 "$pause"
  for i in "${!sentences[@]}"; do
    flite -voice "$voice" --setf duration_stretch="$stretch" -t "${sentences[$i]}" -o "$work/$name-s$i.raw.wav"
    sox "$work/$name-s$i.raw.wav" -r 16000 "$work/$name-s$i.wav"
    parts+=("$work/$name-s$i.wav" "$work/$name-gap.wav")
  done
  sox "${parts[@]}" "$work/$name-round.wav"
  local round repeats list=()
  round=$(soxi -D "$work/$name-round.wav")
  repeats=$(python3 -c "import math; print(math.ceil(180 / $round))")
  for _ in $(seq "$repeats"); do list+=("$work/$name-round.wav"); reference+="${sentences[*]} "; done
  sox "${list[@]}" "$work/$name-speech.wav"
  local seconds
  seconds=$(soxi -D "$work/$name-speech.wav")
  case "$bed" in
    none) cp "$work/$name-speech.wav" "$work/$name-mixed.wav" ;;
    noise) sox -n -r 16000 -c 1 "$work/$name-bed.wav" synth "$seconds" pinknoise vol 0.02
           sox -m "$work/$name-speech.wav" "$work/$name-bed.wav" "$work/$name-mixed.wav" ;;
    hum) sox -n -r 16000 -c 1 "$work/$name-bed.wav" synth "$seconds" sine 120 vol 0.03
         sox -m "$work/$name-speech.wav" "$work/$name-bed.wav" "$work/$name-mixed.wav" ;;
  esac
  sox "$work/$name-mixed.wav" -r 48000 -c 2 -e floating-point -b 32 "$work/$name.wav"
  sox "$work/$name-mixed.wav" -r 16000 -c 1 -b 16 "$work/${name}16k.wav"
  # The recording stt reads, as pocketsphinx_continuous must have it: the 48 kHz file lacks the
  # top of the 16 kHz original's band, and that alone moves a few words of either tool.
  sox -D "$work/$name.wav" -r 16000 -c 1 -b 16 "$work/${name}rec16k.wav"
  printf '%s' "$reference" >"$work/$name.txt"
}

all_sets=(rms-steady slt-fast kal16-slow-noise held-out)
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=("${all_sets[@]}")
for set in "${sets[@]}"; do
  case "$set" in
    rms-steady) make_set "$set" rms 1.0 1.2 none "${tuning[@]}" ;;
    slt-fast) make_set "$set" slt 0.8 0.5 none "${tuning[@]}" ;;
    kal16-slow-noise) make_set "$set" kal16 1.25 2.5 noise "${tuning[@]}" ;;
    held-out) make_set "$set" awb 1.1 0.8 hum "${held_out[@]}" ;;
    *) echo "unknown set $set (known: ${all_sets[*]})" >&2; exit 2 ;;
  esac
done

export XDG_DATA_HOME="$work/data"
python3 - "$RUNS" "$stt" "$work" "${sets[@]}" <<'PY'
import os, re, statistics, sys, time
runs, stt, work, sets = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]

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

def process_tree(root):
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/children") as f:
                    todo += [int(child) for child in f.read().split()]
        except OSError:
            pass
    return tree

def proportional_mib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except (OSError, StopIteration):
            pass
    return total / 1024

def run(argv, stdout):
    before = time.monotonic()
    pid = os.fork()
    if pid == 0:
        with open(stdout, "w") as out, open(os.devnull, "w") as null:
            os.dup2(out.fileno(), 1)
            os.dup2(null.fileno(), 2)
            os.execvp(argv[0], argv)
    peak = 0
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done == pid:
            break
        peak = max(peak, proportional_mib(process_tree(pid)))
        time.sleep(0.02)
    if status != 0:
        sys.exit(f"{argv[0]} failed")
    return time.monotonic() - before, usage.ru_utime + usage.ru_stime, peak

print(f"cores usable {len(os.sched_getaffinity(0))}, runs {runs} per tool and set, medians")
print("WER ps: on the 16 kHz original; WER ps rec: on the 48 kHz recording stt reads, converted by sox")
print(f"{'set':18s} {'words':>5s} {'WER stt':>8s} {'WER ps':>7s} {'ps rec':>7s} {'wall':>6s} {'CPU':>6s} {'mem':>6s}"
      f"   stt wall/CPU/MiB      ps wall/CPU/MiB")
met = True
for name in sets:
    tools = {
        "stt": lambda: run([stt, f"{work}/{name}.wav", f"--output={work}/out-{name}", "--speakers=-1",
                            "--threshold=0.35"], os.devnull),
        "ps": lambda: run(["pocketsphinx_continuous", "-infile", f"{work}/{name}16k.wav"], f"{work}/ps-{name}.txt"),
        "psrec": lambda: run(["pocketsphinx_continuous", "-infile", f"{work}/{name}rec16k.wav"],
                             f"{work}/psrec-{name}.txt"),
    }
    figures = {tool: [] for tool in tools}
    errors = {tool: [] for tool in tools}
    reference = words(open(f"{work}/{name}.txt").read())
    for _ in range(runs):
        for tool, go in tools.items():
            figures[tool].append(go())
            if tool == "stt":
                text = " ".join(line for line in open(f"{work}/out-{name}/{name}_combined.txt")
                                if not line.startswith("["))
            else:
                text = open(f"{work}/{tool}-{name}.txt").read()
            errors[tool].append(wer(reference, words(text)))
    med = {tool: [statistics.median(f[k] for f in figures[tool]) for k in range(3)] for tool in tools}
    werm = {tool: statistics.median(errors[tool]) for tool in tools}
    ratio = [med["stt"][k] / med["ps"][k] for k in range(3)]
    ok = werm["stt"] <= werm["psrec"] and ratio[0] <= 0.5 and ratio[1] <= 1.1 and ratio[2] <= 2.0
    met = met and ok
    print(f"{name:18s} {len(reference):5d} {werm['stt']:8.1%} {werm['ps']:7.1%} {werm['psrec']:7.1%} {ratio[0]:6.2f} {ratio[1]:6.2f} "
          f"{ratio[2]:6.2f}   {med['stt'][0]:5.1f}/{med['stt'][1]:5.1f}/{med['stt'][2]:4.0f}"
          f"   {med['ps'][0]:5.1f}/{med['ps'][1]:5.1f}/{med['ps'][2]:4.0f}"
          f"   {'' if ok else 'MISSED'}{'' if werm['stt'] <= werm['ps'] else ' (WER above ps on the original)'}"
          f"  WER runs stt {[round(e * 100, 1) for e in errors['stt']]}")
print("goals (every set): WER stt <= ps rec, wall <= 0.5, CPU <= 1.1, mem <= 2.0:", "met" if met else "not met")
PY
