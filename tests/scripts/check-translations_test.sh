#!/usr/bin/env bash
# Runs scripts/check-translations.sh over a small tree built here: a tray whose every text has its
# Russian entry, which must pass, and copies of it with one untranslated tray text planted (a menu
# item's title, a state's description), which must fail and name the text.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-translations.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# tree <folder> <menu item title> <state description>
tree() {
    mkdir -p "$1/src/app" "$1/src/views" "$1/src/summary" "$1/po"
    # The check reads every floor it knows; these hold nothing to translate.
    : >"$1/src/views/Empty.cpp"
    : >"$1/src/summary/Empty.cpp"
    cat >"$1/src/app/Tray.cpp" <<CPP
QString describe() { return text("$3"); }
void build(QMenu& menu) { addItem(menu, "start", "$2", {"media-record", "record.circle"}, {}); }
CPP
    cat >"$1/po/ru.po" <<'PO'
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

msgid "Start Recording"
msgstr "Начать запись"

msgid "Corvane idle"
msgstr "Corvane: ожидание"
PO
}

failures=0
tree "$work/clean" "Start Recording" "Corvane idle"
if ! output="$(bash "$check" "$work/clean" 2>&1)"; then
    echo "FAIL: the translated tray was refused:"
    echo "$output"
    failures=1
fi

cases=("menu item|Snooze Recording|Corvane idle|Snooze Recording"
    "state description|Start Recording|Corvane sleeping|Corvane sleeping")
for entry in "${cases[@]}"; do
    IFS='|' read -r name item description missing <<<"$entry"
    folder="$work/$(echo "$name" | tr ' ' '-')"
    tree "$folder" "$item" "$description"
    if output="$(bash "$check" "$folder" 2>&1)"; then
        echo "FAIL: an untranslated $name passed"
        failures=1
    elif ! grep -qF "msgid \"$missing\"" <<<"$output"; then
        echo "FAIL: the report of an untranslated $name does not name it:"
        echo "$output"
        failures=1
    fi
done
exit "$failures"
