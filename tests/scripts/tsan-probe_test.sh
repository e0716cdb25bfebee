#!/usr/bin/env bash
# Runs the QString race probe (tests/sanitizer/QStringRaceProbe.cpp) five times in each of its
# modes under the thread sanitizer with the project's suppression file: every run must end in a
# data race report that names the probe's reader. A suppression, or a thread passed over, that
# mutes it would mute our own races on Qt's values too.
# Usage: tsan-probe_test.sh PROBE SUPPRESSIONS
set -uo pipefail
probe="$1"
suppressions="$2"
for mode in thread pool; do
    for run in 1 2 3 4 5; do
        output="$(TSAN_OPTIONS="halt_on_error=1 suppressions=$suppressions" "$probe" "$mode" 2>&1)"
        status=$?
        if [ "$status" -eq 0 ] || ! grep -q "WARNING: ThreadSanitizer: data race" <<<"$output" ||
            ! grep -q "readLastCharacter" <<<"$output"; then
            echo "$mode, run $run: no data race reported in the probe (exit $status)"
            echo "$output" | head -60
            exit 1
        fi
        echo "$mode, run $run: reported"
    done
done
