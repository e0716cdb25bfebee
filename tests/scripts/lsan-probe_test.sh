#!/usr/bin/env bash
# Runs the forgotten-decoder probe (tests/sanitizer/ForgottenDecoderProbe.cpp) under the leak
# sanitizer with the project's suppression file. A recogniser never destroyed must be reported,
# its decoder's blocks by a stack that names ps_init; one destroyed must report nothing, with
# the library's own leak under ps_get_search muted by its entry.
# Usage: lsan-probe_test.sh PROBE SUPPRESSIONS
set -uo pipefail
probe="$1"
suppressions="$2"
run() {
    LSAN_OPTIONS="suppressions=$suppressions print_suppressions=1 exitcode=23" "$probe" "$1" 2>&1
}

output="$(run forgotten)"
status=$?
problem=""
if [ "$status" -ne 23 ]; then
    problem="exit $status, not the leak sanitizer's 23"
elif ! grep -q "^made" <<<"$output"; then
    problem="the probe did not reach its end"
elif ! grep -q "ps_init" <<<"$output"; then
    problem="no leak report names ps_init, where the decoder is made"
fi
if [ -n "$problem" ]; then
    echo "forgotten: $problem"
    echo "$output" | head -80
    exit 1
fi
echo "forgotten: reported ($(grep -m1 "^SUMMARY: AddressSanitizer" <<<"$output"))"

output="$(run freed)"
status=$?
if [ "$status" -ne 0 ] || grep -q "ERROR: LeakSanitizer" <<<"$output"; then
    echo "freed: exit $status, reported what the suppressions should mute"
    echo "$output" | head -80
    exit 1
fi
if ! grep -Eq "^ +[0-9]+ +[0-9]+ ps_get_search$" <<<"$output"; then
    echo "freed: the library's leak under ps_get_search was not met: its entry may be stale"
    echo "$output" | head -40
    exit 1
fi
echo "freed: silent ($(grep -E "ps_get_search$" <<<"$output" | tr -s ' '))"
