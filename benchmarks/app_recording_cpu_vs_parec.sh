#!/usr/bin/env bash
# CPU of the application recording as a user runs it, next to two `parec --latency-msec=250` of
# the same sources and next to the recorder alone (`recorder_cpu_benchmark embedded`, as in
# recorder_cpu_vs_parec.sh), client and audio server together (every daemon of the server), per
# minute of audio. The real executable runs in a private desktop session (Xvfb with openbox and a
# tray host, so the dashboard stays closed; a session bus with an unlocked keyring; a private
# HOME) over a private PulseAudio or a private PipeWire with its pulse server, each with a tone
# in the output and one in the microphone. Its recordings are started and stopped through the
# local HTTP API, switched on in the settings file with the key the application keeps in the
# keyring; each is measured from just before its start request to just before its stop request,
# and its job is cancelled after the stop. The three kinds of run alternate ROUNDS times, each
# taking each place in the round in turn; each round's ratios are taken, and their median. The application runs
# throughout: its CPU while the others record is its idle cost, printed beside. Each run also
# counts the connections opened to the audio server.
# Goal: the application at most 1.10x the parecs (client + server).
# Usage: benchmarks/app_recording_cpu_vs_parec.sh [SECONDS] [ROUNDS] [BUILD_DIR] [SERVERS]
#   SERVERS: "pulseaudio", "pipewire" or both (the default), space separated.
# WARMUP=SECONDS (default 5): the application's first recording, not counted.
# SETTLE=SECONDS (default 3): the wait after each run, so that a stopped recording's finishing
# and the server's clean-up fall into no other run.
# THREADS=1 prints the application's CPU over each recording by thread name.
# PERF_DATA=FILE records perf call graphs of the application during its recordings, into
# FILE-<server>-<round>; those runs' figures include perf's own cost.
set -euo pipefail
SCRIPT="$(realpath "$0")"
cd "$(dirname "$SCRIPT")/.."
SECONDS_TO_RECORD="${1:-60}"
ROUNDS="${2:-3}"
BUILD_DIR="${3:-build/default}"
SERVERS="${4:-pulseaudio pipewire}"
SETTLE="${SETTLE:-3}"
APP="$(realpath -m "$BUILD_DIR")/bin/corvane"
BENCH="$(realpath -m "$BUILD_DIR")/benchmarks/recorder_cpu_benchmark"
for binary in "$APP" "$BENCH"; do
  [ -x "$binary" ] || { echo "build first: $binary is missing" >&2; exit 1; }
done
for tool in secret-tool sox paplay parec pactl curl python3 Xvfb openbox trayer xwininfo wmctrl gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/packages.txt)" >&2; exit 1; }
done
source benchmarks/private_audio_server.sh

if [ -z "${CORVANE_BENCH_IN_SESSION:-}" ]; then
  # Outside the session: one private audio server at a time, its tones playing, and the desktop
  # session started over it.
  WORK=""
  trap stop_audio_server EXIT
  for kind in $SERVERS; do
    case "$kind" in pulseaudio|pipewire) ;; *) echo "unknown server: $kind" >&2; exit 2 ;; esac
    WORK="$(mktemp -d)"
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM \
      XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
    export XDG_RUNTIME_DIR="$WORK/runtime" HOME="$WORK/home"
    mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
    start_audio_server "$kind"
    length=$(( (SECONDS_TO_RECORD + SETTLE + 8) * ROUNDS * 3 + 180 ))
    sox -n -r 48000 -c 2 "$WORK/system.wav" synth "$length" sine 440 vol 0.5
    sox -n -r 48000 -c 1 "$WORK/mic.wav" synth "$length" sine 1000 vol 0.5
    paplay --device=speakers "$WORK/system.wav" & PLAYERS+=($!)
    paplay --device=micsink "$WORK/mic.wav" & PLAYERS+=($!)
    pactl subscribe >"$WORK/events.log" 2>&1 & PLAYERS+=($!)
    CORVANE_BENCH_IN_SESSION="$WORK" BENCH_SERVER="$kind" BENCH_DAEMONS="${DAEMONS[*]}" LANGUAGE=en \
      bash scripts/headless-session.sh bash "$SCRIPT" "$@"
    stop_audio_server
  done
  exit
fi

WORK="$CORVANE_BENCH_IN_SESSION"
KIND="$BENCH_SERVER"
read -r -a DAEMONS <<<"$BENCH_DAEMONS"
source benchmarks/local_api_session.sh

# A tray host: without one the application opens its dashboard, which is not what is measured.
trayer --edge top --align right --widthtype pixel --width 200 --height 24 >"$WORK/trayer.log" 2>&1 &
PIDS+=($!)
wait_for 10 bash -c 'xwininfo -root -tree 2>/dev/null | grep -qi trayer' || { echo "no tray host" >&2; exit 1; }

"$APP" >"$WORK/corvane.out" 2>&1 &
APP_PID=$!
PIDS+=("$APP_PID")
wait_for 60 logged "Local API listening on http://127.0.0.1:$PORT" ||
  { echo "the local API did not start" >&2; cat "$LOG" >&2; exit 1; }
sleep 5
[ -z "$(wmctrl -l | grep -F 'Corvane Dashboard' || true)" ] ||
  { echo "the dashboard opened: the tray host was not taken" >&2; exit 1; }

HZ="$(getconf CLK_TCK)"
app_cpu() { awk -v hz="$HZ" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / hz }' "/proc/$APP_PID/stat"; }
# "name ticks" for every thread of the application (a thread's name may hold spaces).
thread_ticks() {
  local task
  for task in /proc/"$APP_PID"/task/*; do
    printf "%s " "${task##*/}"
    sed -E 's/^[0-9]+ \((.*)\) [A-Za-z] (([^ ]+ ){10})([0-9]+) ([0-9]+).*/\1\t\4 \5/' "$task/stat" 2>/dev/null || true
  done | awk -F'\t' '{ split($2, t, " "); sum[$1] += t[1] + t[2] } END { for (n in sum) printf "%s\t%d\n", n, sum[n] }'
}
new_clients() { grep -c "Event 'new' on client" "$WORK/events.log" || true; }
MIC_RATE="$(microphone_rate)"

record_app() {  # round seconds; prints the application's CPU over the recording
  local job before threads_before=""
  [ -z "${THREADS:-}" ] || threads_before="$(thread_ticks)"
  before=$(app_cpu)
  job="$(api POST /recording/start '{"title":"CPU benchmark"}' |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["jobId"])')" ||
    { echo "the recording did not start" >&2; tail -20 "$LOG" >&2; exit 1; }
  if [ -n "${PERF_DATA:-}" ] && [ "$1" -gt 0 ]; then
    perf record -q -F 499 --call-graph dwarf,32768 -p "$APP_PID" -o "$PERF_DATA-$KIND-$1" -- sleep "$2" 2>/dev/null
  else
    sleep "$2"
  fi
  awk -v a="$(app_cpu)" -v b="$before" 'BEGIN { printf "%.3f\n", a - b }'
  if [ -n "${THREADS:-}" ]; then
    # Threads that ended meanwhile are missing from the second look, new ones from the first.
    awk -F'\t' -v hz="$HZ" 'NR == FNR { b[$1] = $2; next } { d = $2 - b[$1]; if (d > 0) printf "  %6.2f s  thread %s\n", d / hz, $1 }' \
      <(printf '%s\n' "$threads_before") <(thread_ticks) | sort -rn >&2
  fi
  api POST /recording/stop "{\"jobId\":\"$job\"}" >"$WORK/stop.json"
  grep -q "\"$job\"" "$WORK/stop.json" || { echo "the recording did not stop: $(cat "$WORK/stop.json")" >&2; exit 1; }
  # The meeting's processing is no part of the recording.
  api POST "/jobs/$job/cancel" >/dev/null || true
}

echo "== $KIND (microphone at $MIC_RATE Hz)"
# A recording first, not counted: the first one also pays for what the process does once (the
# parts of libraries it first touches, its threads' stacks), as the recorder alone does before
# its timed start.
record_app 0 "${WARMUP:-5}" >/dev/null
sleep "$SETTLE"
declare -A TOTAL=() CLIENT=() SERVER=() CONNECTIONS=() ROUND=()
IDLE="" APP_RATIOS="" RECORDER_RATIOS=""
modes=(app recorder parec)
for round in $(seq "$ROUNDS"); do
  for first in 0 1 2; do
    mode=${modes[$(( (round + first) % 3 ))]}
    clients_before=$(new_clients)
    server_before=$(server_cpu)
    app_before=$(app_cpu)
    start_ns=$(date +%s%N)
    if [ "$mode" = app ]; then
      client=$(record_app "$round" "$SECONDS_TO_RECORD")
      server_after=$(server_cpu)
    else
      line=$("$BENCH" "$( [ "$mode" = recorder ] && echo embedded || echo parec)" "$SECONDS_TO_RECORD" \
        "$WORK/$mode-$round" "$MIC_RATE")
      server_after=$(server_cpu)
      client=$(sed -n 's/.* cpu=\([0-9.]*\).*/\1/p' <<<"$line")
      # The application idles meanwhile.
      IDLE+="$(awk -v a="$(app_cpu)" -v b="$app_before" -v ns=$(( $(date +%s%N) - start_ns )) \
        'BEGIN { printf "%.3f", 100 * (a - b) * 1e9 / ns }')"$'\n'
      rm -rf "${WORK:?}/$mode-$round"
    fi
    sleep "$SETTLE"  # also the server's word of the last connection
    connections=$(( $(new_clients) - clients_before ))
    server=$(awk -v a="$server_after" -v b="$server_before" 'BEGIN { printf "%.3f", a - b }')
    per_minute() { awk -v v="$1" -v s="$SECONDS_TO_RECORD" 'BEGIN { printf "%.4f", v * 60 / s }'; }
    CLIENT[$mode]+="$(per_minute "$client")"$'\n'
    SERVER[$mode]+="$(per_minute "$server")"$'\n'
    ROUND[$mode]="$(per_minute "$(awk -v c="$client" -v s="$server" 'BEGIN { print c + s }')")"
    TOTAL[$mode]+="${ROUND[$mode]}"$'\n'
    CONNECTIONS[$mode]+="$connections"$'\n'
    printf 'round %d %-8s client %.3f s  server %.3f s  per audio minute %.3f s  connections %d\n' \
      "$round" "$mode" "$client" "$server" "$(per_minute "$(awk -v c="$client" -v s="$server" 'BEGIN { print c + s }')")" \
      "$connections"
  done
  # Each round's own ratios: the machine's speed drifts between rounds more than within one.
  APP_RATIOS+="$(awk -v a="${ROUND[app]}" -v p="${ROUND[parec]}" 'BEGIN { printf "%.3f", a / p }')"$'\n'
  RECORDER_RATIOS+="$(awk -v r="${ROUND[recorder]}" -v p="${ROUND[parec]}" 'BEGIN { printf "%.3f", r / p }')"$'\n'
done
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f (rounds %.2f-%.2f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'; }

for mode in app recorder parec; do
  for table in CLIENT SERVER TOTAL CONNECTIONS; do
    declare -n values="$table"
    values[$mode]=$(printf '%s' "${values[$mode]}" | median)
    unset -n values
  done
done
awk -v at="${TOTAL[app]}" -v rt="${TOTAL[recorder]}" -v pt="${TOTAL[parec]}" \
    -v ac="${CLIENT[app]}" -v rc="${CLIENT[recorder]}" -v pc="${CLIENT[parec]}" \
    -v as="${SERVER[app]}" -v rs="${SERVER[recorder]}" -v ps="${SERVER[parec]}" \
    -v an="${CONNECTIONS[app]}" -v rn="${CONNECTIONS[recorder]}" -v pn="${CONNECTIONS[parec]}" \
    -v app_ratios="$(printf '%s' "$APP_RATIOS" | spread)" -v recorder_ratios="$(printf '%s' "$RECORDER_RATIOS" | spread)" \
    -v idle="$(printf '%s' "$IDLE" | median)" -v kind="$KIND" -v s="$SECONDS_TO_RECORD" -v n="$ROUNDS" 'BEGIN {
  printf "%s: medians of %d rounds of %d s, CPU seconds per audio minute: application %.3f (client %.3f, server %.3f), recorder %.3f (%.3f, %.3f), parecs %.3f (%.3f, %.3f)\n", kind, n, s, at, ac, as, rt, rc, rs, pt, pc, ps
  printf "%s: application / parec (client + server)  = %s, of the medians %.2f (goal: at most 1.10)\n", kind, app_ratios, (pt > 0 ? at / pt : 0)
  printf "%s: recorder / parec (client + server)     = %s, of the medians %.2f\n", kind, recorder_ratios, (pt > 0 ? rt / pt : 0)
  printf "%s: application / parec (client)           = %.2f; (server) = %.2f\n", kind, (pc > 0 ? ac / pc : 0), (ps > 0 ? as / ps : 0)
  printf "%s: application idle, not recording         = %.2f%% of one core\n", kind, idle
  printf "%s: connections per recording               = %g application, %g recorder, %g parecs\n", kind, an, rn, pn
}'
