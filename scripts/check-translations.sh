#!/usr/bin/env bash
# Every text the code marks for translation has an entry in each po/<lang>.po: the texts handed to
# the look-ups (localized, localizedCount, Wording's phrase, the views' text and format) and to the
# helpers that pass their arguments on to them, and the texts of a table each marked with a
# translatable() of the table's own. A text that lives in a variable or an unmarked table is not
# seen here.
# Prints each missing text with where it is used and fails; silent and successful otherwise.
# Usage: check-translations.sh [repository root]
set -euo pipefail
export LC_ALL=C.UTF-8
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# xgettext reads no \u escapes: a copy of the sources holds those characters as UTF-8. One perl
# for all files: one process per file made this the suite's slowest test on a busy machine.
find src \( -name '*.cpp' -o -name '*.hpp' \) -print0 |
    WORK="$work" perl -0 -MFile::Path=make_path -MFile::Basename=dirname -ne '
        chomp(my $file = $_);
        open(my $in, "<:encoding(UTF-8)", $file) or die "$file: $!";
        my $text = do { local $/; <$in> };
        close $in;
        $text =~ s/\\u([0-9A-Fa-f]{4})/chr(hex $1)/ge;
        my $copy = "$ENV{WORK}/$file";
        make_path(dirname($copy));
        open(my $out, ">:encoding(UTF-8)", $copy) or die "$copy: $!";
        print $out $text;
        close $out or die "$copy: $!";'

pass=0
extract() {  # <folder under the copy> <keyword>...: one pass over the folder's files
    local folder="$1"
    shift
    local keywords=()
    for keyword in "$@"; do keywords+=("--keyword=$keyword"); done
    pass=$((pass + 1))
    (cd "$work" && find "$folder" -name '*.cpp' -o -name '*.hpp' | sort > "list$pass" &&
        xgettext --language=C++ --from-code=UTF-8 --keyword "${keywords[@]}" \
            --force-po --files-from="list$pass" --output="pass$pass.pot" 2> /dev/null)
}

# The look-ups every floor shares.
extract src localized:1 localizedCount:1,2 reportAbout:2 phrase:1 translatable:1
# The views' own look-up and the helpers that hand a title or help text on to it (a second
# argument is a pass of its own: two on one keyword read as a plural).
extract src/views text:1 format:1 toggleRow:1 labeled:1 configButton:1 scaleLabel:1
extract src/views toggleRow:2 labeled:2
# The tray's: its look-up, and the menu's items, whose title addItem hands on to it.
extract src/app text:1 addItem:3
# The summary checks' formats.
extract src/summary format:1 invalid:1
msgcat --use-first "$work"/pass*.pot -o "$work/used.pot"

status=0
for po in po/*.po; do
    # msgcmp names each text used but missing; texts the tables hold beyond the code are fine.
    if ! msgcmp --use-untranslated "$po" "$work/used.pot" 2> "$work/report"; then
        echo "$po: texts marked for translation without an entry:" >&2
        grep -o 'used.pot:[0-9]*: this message is used but not defined' "$work/report" | cut -d: -f2 |
            while read -r line; do
                awk -v at="$line" '/^#:/ { where = $0 } /^msgid / { text = "" } /^(msgid |")/ { text = text $0 }
                    NR == at { print "  " where; print "    " text }' \
                    "$work/used.pot" >&2
            done
        status=1
    fi
done
exit "$status"
