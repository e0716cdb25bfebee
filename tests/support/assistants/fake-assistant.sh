#!/bin/sh
# Stands in for the claude, codex and opencode assistants (chosen by the name it is run
# under): reads its standard input to the end, records how it was started into
# $FAKE_ASSISTANT_RECORD, and answers in the shape of the real program.
# FAKE_ASSISTANT_MODE: ok (default), fail, error-json, error-line, ignore-term, grandchild,
# silent, flood (writes without end, its process id in $rec/pid). FAKE_ASSISTANT_ANSWER: one line of answer text (no quotes or backslashes).
name=$(basename "$0")
# A process id appears whole under its name or not at all: a reader never sees half a number.
record_pid() {
    [ -n "$rec" ] || return 0
    echo "$1" >"$rec/$2.part" && mv "$rec/$2.part" "$rec/$2"
}
input=$(cat)
rec="${FAKE_ASSISTANT_RECORD:-}"
if [ -n "$rec" ]; then
    mkdir -p "$rec"
    : >"$rec/argv"
    for arg in "$@"; do printf '%s\n' "$arg" >>"$rec/argv"; done
    pwd >"$rec/cwd"
    env >"$rec/env"
    printf '%s' "$input" >"$rec/stdin"
    echo "$name" >"$rec/name"
    if [ -n "$CORVANE_SUMMARY_PROMPT_FILE" ]; then
        stat -c %a "$CORVANE_SUMMARY_PROMPT_FILE" >"$rec/prompt-mode"
        stat -c %a "$(dirname "$CORVANE_SUMMARY_PROMPT_FILE")" >"$rec/prompt-folder-mode"
        cmp -s "$CORVANE_SUMMARY_PROMPT_FILE" "$rec/stdin" && echo same >"$rec/prompt-matches"
    fi
    if [ -n "$CORVANE_SUMMARY_OPENCODE_DIR" ]; then
        cp "$CORVANE_SUMMARY_OPENCODE_DIR/.opencode/agent/corvane-summary.md" "$rec/agent.md"
    fi
fi
answer="${FAKE_ASSISTANT_ANSWER:-All good.}"
case "${FAKE_ASSISTANT_MODE:-ok}" in
fail)
    echo boom >&2
    exit 2
    ;;
ignore-term)
    # Neither it nor what it leaves behind stops on SIGTERM, and the child holds the pipes.
    trap '' TERM
    sleep 60 &
    record_pid $! grandchild
    while :; do sleep 1; done
    ;;
grandchild)
    # Answers and exits, but leaves a process that keeps both pipes open.
    sleep 60 &
    record_pid $! grandchild
    ;;
silent)
    exit 0
    ;;
flood)
    record_pid $$ pid
    exec yes
    ;;
esac
case "$name" in
codex)
    printf '%s\n' '{"type":"thread.started","thread_id":"0199"}' \
        '{"type":"item.completed","item":{"id":"item_0","type":"reasoning","text":"Thinking it over"}}' \
        '{"type":"item.completed","item":{"id":"item_1","type":"agent_message","text":"Draft"}}' \
        "{\"type\":\"item.completed\",\"item\":{\"id\":\"item_2\",\"type\":\"agent_message\",\"text\":\"# Summary\\n\\n$answer\"}}" \
        '{"type":"turn.completed","usage":{"input_tokens":10,"output_tokens":5}}'
    ;;
opencode)
    case "${FAKE_ASSISTANT_MODE:-ok}" in
    error-json)
        printf '%s\n' '{"type":"error","error":{"name":"APIError","data":{"message":" Rate limit reached "}}}'
        exit 0
        ;;
    error-line)
        printf 'INFO  service=default starting\n\033[91m\033[1mError: \033[0mModel not found: opencode/mimo\n' >&2
        exit 0
        ;;
    esac
    printf 'INFO  service=default version=1 args=run\n' >&2
    printf '\033[0m\n> corvane-summary \033[90m\302\267 mimo-v2.5-free\033[0m\n\n\033[1m# Summary\033[0m\n\n%s\n\n' "$answer"
    ;;
*)
    printf '\n\n# Summary\n\n%s\n\n' "$answer"
    ;;
esac
