#!/usr/bin/env bash
# CPU of the application while it records, with its dashboard open on the Status pane (meters
# read at 4 Hz, a refresh every 2 s) and with the dashboard closed, in percent of one core.
# The real application runs in a private desktop session (Xvfb with openbox, a session bus, an
# unlocked keyring, an audio server with two null sinks) and a private HOME; flite speech plays
# into both sinks so that the meters move, and the recording is started through the local HTTP
# API, switched on in the settings file with the key the application keeps in the keyring.
# A second launch opens the dashboard, the window manager's close request closes it. Each run
# measures both states for the same time, the order alternating; the audio and X servers' CPU
# is counted beside the application's. After every open window the dashboard is grabbed for three
# seconds to check that it is shown and its meters move. Medians are printed.
# Usage: benchmarks/dashboard_cpu_open_vs_closed.sh [SECONDS] [RUNS] [BUILD_DIR]
# PERF_DATA=FILE records the application with perf (call graphs) during the open windows, into
# FILE-<run>; the figures of such a run include perf's own cost.
# SETTLE=SECONDS (default 3) is the wait after each opening or closing before a window starts.
# FOLDERS=N (default 10000) meeting folders, four a day back from today, are in the library
# before the start; the newest 120 have a summary and every third of those a title, the newest
# 500 a job in the jobs file, and the logs hold 9 MB (the rotated copy and the live file).
set -euo pipefail
cd "$(dirname "$0")/.."
WINDOW_SECONDS="${1:-20}"
RUNS="${2:-5}"
BUILD_DIR="${3:-build/default}"
SETTLE="${SETTLE:-3}"
APP="$(realpath -m "$BUILD_DIR")/bin/corvane"
[ -x "$APP" ] || { echo "build first: $APP is missing" >&2; exit 1; }
for tool in wmctrl secret-tool flite sox paplay curl python3 Xvfb openbox pulseaudio gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/packages.txt)" >&2; exit 1; }
done

if [ -z "${CORVANE_BENCH_IN_SESSION:-}" ]; then
  # Everything the session and the application write goes under one private HOME.
  WORK="$(mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
  mkdir -p "$WORK/home"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS PULSE_SERVER \
    XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
  CORVANE_BENCH_IN_SESSION="$WORK" HOME="$WORK/home" LANGUAGE=en \
    bash scripts/headless-session.sh bash "$0" "$@"
  exit
fi

WORK="$CORVANE_BENCH_IN_SESSION"
TITLE="Corvane Dashboard"

c++ -O2 -std=c++20 -fPIC benchmarks/window_frames.cpp -o "$WORK/window_frames" $(pkg-config --cflags --libs Qt6Gui)
window_id() { wmctrl -l | awk -v t="$TITLE" '{ id = $1; $1 = $2 = $3 = ""; sub(/^ +/, ""); if ($0 == t) print id }'; }
window_shown() { [ -n "$(window_id)" ]; }
window_gone() { [ -z "$(window_id)" ]; }

source benchmarks/local_api_session.sh

# Speech in two voices, looped, so that both meters move the way they do in a meeting.
LENGTH=$(( RUNS * 2 * (WINDOW_SECONDS + SETTLE + 6) + 120 ))
flite -voice slt -t "Let us go through the numbers from finance before Friday. The second quarter closed \
above plan, but the travel budget is still open." -o "$WORK/system1.wav"
flite -voice rms -t "I can take that. Send me the spreadsheet and I will check the totals by Thursday \
morning." -o "$WORK/mic1.wav"
for name in system mic; do
  sox "$WORK/${name}1.wav" "$WORK/$name.wav" pad 0 1.5 repeat $(( LENGTH / 5 ))
done
paplay --device=speakers "$WORK/system.wav" & PIDS+=($!)
paplay --device=micsink "$WORK/mic.wav" & PIDS+=($!)

python3 - "$HOME/corvane/meetings" "${FOLDERS:-10000}" "$HOME/corvane" <<'PY'
import datetime, json, os, sys
root, count, home = sys.argv[1], int(sys.argv[2]), sys.argv[3]
# A user's library holds more than folders: the jobs of the last 500 meetings (the history's
# default length) and logs near their rotation size, which the dashboard reads too.
stamp = lambda at: at.strftime("%Y-%m-%dT%H:%M:%SZ")
now_utc = datetime.datetime.now(datetime.timezone.utc)
jobs = []
for i in range(min(count, 500)):
    at = now_utc - datetime.timedelta(hours=6 * (i + 1))
    job = {"createdAt": stamp(at), "id": f"m{i}", "meetingId": f"m{i}", "progressPercent": 100,
           "retryCount": 0, "source": "manual", "stage": "completed", "status": "completed",
           "updatedAt": stamp(at + datetime.timedelta(minutes=50)), "completedAt": stamp(at + datetime.timedelta(minutes=50)),
           "warnings": ["system_audio_degraded: system audio could not be written"] if i % 10 == 0 else []}
    jobs.append(job)
os.makedirs(os.path.join(home, "state"), exist_ok=True)
with open(os.path.join(home, "state", "jobs.json"), "w") as f:
    json.dump({"jobs": jobs, "updatedAt": stamp(now_utc), "version": 1}, f, indent=2, sort_keys=True)
os.makedirs(os.path.join(home, "logs"), exist_ok=True)
for name, size in (("app.log.1", 5_000_000), ("app.log", 4_000_000)):
    with open(os.path.join(home, "logs", name), "a") as f:
        written, i = 0, 0
        while written < size:
            level = "WARN" if i % 10 == 0 else "INFO"
            line = f"{stamp(now_utc)} [{level}] [Pipeline] Step {i} of a job went as planned, nothing to add\n"
            f.write(line)
            written += len(line)
            i += 1
body = "---\nstatus: completed\n---\n\n# Weekly sync\n" + "- A point that was discussed at some length.\n" * 30
now = datetime.datetime.now()
for i in range(count):
    at = now - datetime.timedelta(hours=6 * (i + 1))
    folder = os.path.join(root, at.strftime("%Y-%m-%d"), at.strftime("%Y-%m-%d_%H-%M") + f"_m{i}_Weekly sync_45m")
    os.makedirs(folder, exist_ok=True)
    if i < 120:
        with open(os.path.join(folder, "summary.md"), "w") as f:
            f.write(body)
        if i % 3 == 0:
            with open(os.path.join(folder, ".corvane-title"), "w") as f:
                f.write(f"Weekly sync {i}")
PY

"$APP" >"$WORK/corvane.out" 2>&1 &
APP_PID=$!
PIDS+=("$APP_PID")
wait_for 60 logged "Local API listening on http://127.0.0.1:$PORT" ||
  { echo "the local API did not start" >&2; cat "$LOG" >&2; exit 1; }
wait_for 30 window_shown || { echo "no dashboard: a desktop without a tray opens it at start" >&2; exit 1; }
JOB="$(api POST /recording/start '{"title":"Dashboard benchmark"}' |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["jobId"])')"
wait_for 10 bash -c "curl -s -H 'X-API-Key: $KEY' http://127.0.0.1:$PORT/status | grep -q '\"currentJobId\":\"$JOB\"'" ||
  { echo "the recording did not start" >&2; tail -20 "$LOG" >&2; exit 1; }

AUDIO_PID="$(cat "$XDG_RUNTIME_DIR/pulse/pid")"
X_PID="$(tr -d ' ' <"/tmp/.X${DISPLAY#:}-lock")"
HZ="$(getconf CLK_TCK)"
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
now_ns() { date +%s%N; }

open_dashboard() {
  window_shown && return 0
  "$APP" >>"$WORK/second.out" 2>&1 || { echo "a second launch failed" >&2; exit 1; }
  wait_for 20 window_shown || { echo "a second launch did not open the dashboard" >&2; exit 1; }
}
close_dashboard() {
  window_gone && return 0
  wmctrl -F -c "$TITLE"
  wait_for 20 window_gone || { echo "the dashboard did not close" >&2; exit 1; }
}

# Prints the application's, the audio server's and the X server's CPU in percent of one core.
measure() {  # state run
  local start end a0 s0 x0
  start=$(now_ns); a0=$(ticks "$APP_PID"); s0=$(ticks "$AUDIO_PID"); x0=$(ticks "$X_PID")
  if [ -n "${PERF_DATA:-}" ] && [ "$1" = open ]; then
    perf record -q -F 499 --call-graph dwarf,32768 -p "$APP_PID" -o "$PERF_DATA-$2" -- sleep "$WINDOW_SECONDS" 2>/dev/null
  else
    sleep "$WINDOW_SECONDS"
  fi
  end=$(now_ns)
  awk -v a=$(( $(ticks "$APP_PID") - a0 )) -v s=$(( $(ticks "$AUDIO_PID") - s0 )) \
    -v x=$(( $(ticks "$X_PID") - x0 )) -v hz="$HZ" -v ns=$(( end - start )) \
    'BEGIN { f = 100 * 1e9 / hz / ns; printf "%.2f %.2f %.2f\n", a * f, s * f, x * f }'
}

declare -A VALUES
run_state() {  # state run
  local app audio x check=""
  if [ "$1" = open ]; then open_dashboard; else close_dashboard; fi
  sleep "$SETTLE"
  read -r app audio x < <(measure "$1" "$2")
  kill -0 "$APP_PID" 2>/dev/null || { echo "the application ended" >&2; exit 1; }
  if [ "$1" = open ]; then
    # Ten grabs a second for three seconds: the meters, read four times a second, must move.
    check="$("$WORK/window_frames" "$(window_id)" 31 100)"
    local changes="${check#*changes=}"; changes="${changes%% *}"
    [ "$changes" -ge 3 ] || { echo "the dashboard's meters did not move: $check" >&2; exit 1; }
  else
    window_gone || { echo "the dashboard came back by itself" >&2; exit 1; }
  fi
  VALUES[$1.app]+="$app"$'\n'; VALUES[$1.audio]+="$audio"$'\n'; VALUES[$1.x]+="$x"$'\n'
  VALUES[$1.total]+="$(awk -v a="$app" -v s="$audio" -v x="$x" 'BEGIN { print a + s + x }')"$'\n'
  printf 'run %d %-6s app %5.2f%%  audio server %5.2f%%  X server %5.2f%%  %s\n' "$2" "$1" "$app" "$audio" "$x" "$check"
  LAST[$1]="$app $audio $x"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
declare -A LAST
DIFF_APP="" DIFF_TOTAL=""
for run in $(seq "$RUNS"); do
  if (( run % 2 )); then order=(closed open); else order=(open closed); fi
  for state in "${order[@]}"; do run_state "$state" "$run"; done
  read -r oa os ox <<<"${LAST[open]}"; read -r ca cs cx <<<"${LAST[closed]}"
  DIFF_APP+="$(awk -v o="$oa" -v c="$ca" 'BEGIN { print o - c }')"$'\n'
  DIFF_TOTAL+="$(awk -v o="$oa $os $ox" -v c="$ca $cs $cx" \
    'BEGIN { split(o, p); split(c, q); print p[1] + p[2] + p[3] - q[1] - q[2] - q[3] }')"$'\n'
done

# The recording ends as a user would end it; its pipeline job is cancelled, and everything it
# wrote goes with the private HOME.
api POST /recording/stop "{\"jobId\":\"$JOB\"}" >"$WORK/stop.json"
grep -q "\"$JOB\"" "$WORK/stop.json" || { echo "the recording did not stop: $(cat "$WORK/stop.json")" >&2; exit 1; }
api POST "/jobs/$JOB/cancel" >/dev/null || true

m() { printf '%s' "${VALUES[$1]}" | median; }
printf '\nmedians of %d runs of %d s, in %% of one core\n' "$RUNS" "$WINDOW_SECONDS"
printf '%-36s %8s %8s\n' "" closed open
printf '%-36s %8.2f %8.2f\n' "application" "$(m closed.app)" "$(m open.app)"
printf '%-36s %8.2f %8.2f\n' "audio server" "$(m closed.audio)" "$(m open.audio)"
printf '%-36s %8.2f %8.2f\n' "X server" "$(m closed.x)" "$(m open.x)"
printf '%-36s %8.2f %8.2f\n' "together" "$(m closed.total)" "$(m open.total)"
printf 'open dashboard costs the application %.2f%% of one core (median of the runs'"'"' differences), %.2f%% with both servers\n' \
  "$(printf '%s' "$DIFF_APP" | median)" "$(printf '%s' "$DIFF_TOTAL" | median)"
printf 'library: %d meeting folders, their jobs (500 at most), 9 MB of logs; goal: the open dashboard costs the application at most 1%% of one core over the closed one\n' \
  "${FOLDERS:-10000}"
