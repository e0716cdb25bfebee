#!/usr/bin/env bash
# The folders under src/ are floors and includes run one way: a file includes its own folder
# and the floors below it, never a floor above, never another folder of its own floor. A new
# folder fails until it is given a floor here. Qt stays at the top: src/dashboard (the view
# model) uses Qt Core and QtConcurrent only, src/views and src/app the whole of Qt; the folders
# below never include Qt. src/main.cpp puts everything together and may include anything.
# src/views has floors of its own under the same rule: its files live in its folders only.
# Includes of src/ count in both forms, "views/..." and <views/...>.
# Prints each include that breaks this and fails; silent and successful otherwise.
# Usage: check-include-directions.sh [src folder]
set -euo pipefail

# Lowest first; the folders named on one line share a floor.
floors=(
    "core"
    "calendar"
    "transcription summary recording"
    "pipeline"
    "automation"
    "localapi"
    "lifecycle"
    "dashboard"
    "views"
    "app"
)
# The floors of src/views, lowest first: the look, generic widgets, the panes and the settings
# pages (neither includes the other), the window that holds them.
viewFloors=(
    "design"
    "components"
    "panes settings"
    "window"
)
# The Qt each top folder may include; the others may include none.
declare -A qtAllowed=([dashboard]=core [views]=all [app]=all)

src="${1:-$(dirname "$0")/../src}"
cd "$src"

declare -A floor  # folder -> its floor's number, 0 for core
for i in "${!floors[@]}"; do
    for folder in ${floors[$i]}; do floor[$folder]=$i; done
done
declare -A viewFloor  # folder of src/views -> its floor's number, 0 for design
for i in "${!viewFloors[@]}"; do
    for folder in ${viewFloors[$i]}; do viewFloor[$folder]=$i; done
done

status=0
fail() {
    echo "$1"
    status=1
}

for path in *; do
    if [[ -d "$path" ]]; then
        [[ -n "${floor[$path]:-}" ]] ||
            fail "src/$path is on no floor: give it one in scripts/check-include-directions.sh"
    elif [[ "$path" =~ \.(cpp|hpp|h)$ && "$path" != main.cpp ]]; then
        fail "src/$path is on no floor: only main.cpp lives at the top of src/"
    fi
done
for path in views/*; do
    if [[ -d "$path" ]]; then
        [[ -n "${viewFloor[${path#views/}]:-}" ]] ||
            fail "src/$path is on no floor of src/views: give it one in scripts/check-include-directions.sh"
    elif [[ "$path" =~ \.(cpp|hpp|h)$ ]]; then
        fail "src/$path is on no floor of src/views: it belongs in one of its folders"
    fi
done

# Reports `line`, an include of src/<to> from src/<from>, unless <to>'s floor is below <from>'s.
checkDirection() {
    local from="$1" to="$2" fromFloor="$3" toFloor="$4" line="$5"
    if ((toFloor > fromFloor)); then
        fail "src/$from includes src/$to, a floor above it: src/$line"
    elif ((toFloor == fromFloor)); then
        fail "src/$from includes src/$to, a folder of its own floor: src/$line"
    fi
}

# Qt's own headers, to tell a Qt Core class (<QObject>) from a Qt GUI one (<QWidget>).
qtIncludeDir="$(pkg-config --variable=includedir Qt6Core 2>/dev/null || true)"

# Whether `target`, included with <>, is a Qt header: <QObject>, <QtCore/qobject.h>, <qobject.h>.
isQt() {
    local target="$1"
    if [[ "$target" =~ ^(Q[A-Za-z0-9_]*|Qt[A-Za-z]*/.*)$ ]]; then
        return 0
    fi
    # Other libraries have q*.h headers too (qrencode.h): only Qt's own count.
    [[ "$target" =~ ^q[a-z0-9_]*\.h$ && -n "$qtIncludeDir" ]] &&
        compgen -G "$qtIncludeDir/Qt*/$target" >/dev/null
}

# Whether the Qt header `target` belongs to Qt Core or QtConcurrent.
isQtCore() {
    local target="$1"
    if [[ "$target" == */* ]]; then
        [[ "${target%%/*}" == QtCore || "${target%%/*}" == QtConcurrent ]]
    else
        [[ -n "$qtIncludeDir" && (-f "$qtIncludeDir/QtCore/$target" || -f "$qtIncludeDir/QtConcurrent/$target") ]]
    fi
}

includePattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]*)[>"]'
while IFS= read -r line; do
    file="${line%%:*}"
    rest="${line#*:}"
    directive="${rest#*:}"
    [[ "$directive" =~ $includePattern ]] || continue
    delimiter="${BASH_REMATCH[1]}"
    target="${BASH_REMATCH[2]}"
    [[ "$file" == */* ]] || continue  # main.cpp
    from="${file%%/*}"
    [[ -n "${floor[$from]:-}" ]] || continue  # reported above

    if [[ "$delimiter" == '<' ]] && isQt "$target"; then
        case "${qtAllowed[$from]:-none}" in
        all) ;;
        core) isQtCore "$target" ||
            fail "src/$from may include Qt Core only: src/$line" ;;
        *) fail "src/$from includes Qt, which only src/dashboard, src/views and src/app may: src/$line" ;;
        esac
        continue
    fi

    # Both forms reach src/ through the include path (<views/panes/LogsPane.hpp> compiles as
    # "views/panes/LogsPane.hpp" does); a relative path only means this file's folder in quotes.
    if [[ "$delimiter" == '"' && ("$target" == ./* || "$target" == ../*) ]]; then
        target="$(realpath -m --relative-to=. "$(dirname "$file")/$target")"
    fi
    [[ "$target" == */* ]] || continue
    to="${target%%/*}"
    if [[ "$from" == views && "$to" == views ]]; then
        fromRoom="${file#views/}"
        fromRoom="${fromRoom%%/*}"
        toRoom="${target#views/}"
        toRoom="${toRoom%%/*}"
        # A file at the top of src/views, or a folder on no floor, is reported above.
        [[ "$fromRoom" != "$toRoom" && -n "${viewFloor[$fromRoom]:-}" && -n "${viewFloor[$toRoom]:-}" ]] ||
            continue
        checkDirection "views/$fromRoom" "views/$toRoom" "${viewFloor[$fromRoom]}" "${viewFloor[$toRoom]}" "$line"
        continue
    fi
    [[ "$to" != "$from" && -d "$to" ]] || continue
    [[ -n "${floor[$to]:-}" ]] || continue  # reported above
    checkDirection "$from" "$to" "${floor[$from]}" "${floor[$to]}" "$line"
done < <(grep -rHnE '^[[:space:]]*#[[:space:]]*include' --include='*.cpp' --include='*.hpp' --include='*.h' . |
         sed -E 's|^\./||')
exit "$status"
