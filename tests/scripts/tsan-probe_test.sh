#!/usr/bin/env bash
# Runs the QString race probe (tests/sanitizer/QStringRaceProbe.cpp) five times in each of its
# modes under the thread sanitizer with the project's suppression file. Every run of a racing mode
# must report the probe's race (a data race that names the probe's reader), nothing else, and
# still reach its end: a suppression or a thread passed over that muted it would mute our own
# races on Qt's values too, and a report of Qt's own work would mean the build looks where it
# cannot see the order. Every run of a control, ordered, must report nothing.
# Usage: tsan-probe_test.sh PROBE SUPPRESSIONS
set -uo pipefail
probe="$1"
suppressions="$2"
run() {
    TSAN_OPTIONS="halt_on_error=0 exitcode=66 suppressions=$suppressions" "$probe" "$1" 2>&1
}

for mode in thread adopted pool global concurrent mapped mapped-then qthread posted handback; do
    for round in 1 2 3 4 5; do
        output="$(run "$mode")"
        status=$?
        reports="$(grep -c "WARNING: ThreadSanitizer:" <<<"$output")"
        # Each report ends at its summary line; the ones that name the reader.
        named="$(awk '/WARNING: ThreadSanitizer:/ { inside = 1; seen = 0 }
                      inside && /readLastCharacter/ { seen = 1 }
                      inside && /^SUMMARY: ThreadSanitizer/ { inside = 0; if (seen) count++ }
                      END { print count + 0 }' <<<"$output")"
        problem=""
        if [ "$status" -ne 66 ]; then
            problem="exit $status, not the sanitizer's 66 for a run with reports"
        elif ! grep -q "WARNING: ThreadSanitizer: data race" <<<"$output" || [ "$named" -eq 0 ]; then
            problem="the race was not reported"
        elif [ "$named" -ne "$reports" ]; then
            problem="$((reports - named)) of $reports reports do not name the reader"
        elif ! grep -q "^read " <<<"$output"; then
            problem="the probe did not reach its end"
        fi
        if [ -n "$problem" ]; then
            echo "$mode, run $round: $problem"
            echo "$output" | head -120
            exit 1
        fi
        echo "$mode, run $round: reported ($reports)"
    done
done

for mode in queued continued waited mapped-waited exit; do
    for round in 1 2 3 4 5; do
        output="$(run "$mode")"
        status=$?
        if [ "$status" -ne 0 ] || grep -q "WARNING: ThreadSanitizer:" <<<"$output" || ! grep -q "^read " <<<"$output"; then
            echo "$mode, run $round: exit $status; an ordered control must report nothing and reach its end"
            echo "$output" | head -120
            exit 1
        fi
        echo "$mode, run $round: silent"
    done
done
