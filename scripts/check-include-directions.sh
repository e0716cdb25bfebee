#!/usr/bin/env bash
# The folders under src/ form layers: src/core includes no other folder, and no two folders
# include each other (the arrows between subsystems run one way). Prints each include that
# breaks this and fails; silent and successful otherwise.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
cd "$src"

declare -A edge   # "from to" -> first include line that makes the arrow
while IFS= read -r line; do
    file="${line%%:*}"
    from="${file%%/*}"
    [[ "$file" == */* ]] || continue   # files at the top (main.cpp) put everything together
    target="${line#*#include \"}"
    to="${target%%/*}"
    [[ "$target" == */* && -d "$to" && "$to" != "$from" ]] || continue
    [[ -n "${edge["$from $to"]:-}" ]] || edge["$from $to"]="$line"
done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' --include='*.cpp' --include='*.hpp' . |
         sed -E 's|^\./||; s|#[[:space:]]*include[[:space:]]+"|#include "|')

status=0
for key in "${!edge[@]}"; do
    read -r from to <<<"$key"
    if [[ "$from" == core ]]; then
        echo "src/core includes src/$to: ${edge[$key]}"
        status=1
    elif [[ -n "${edge["$to $from"]:-}" && "$from" < "$to" ]]; then
        echo "src/$from and src/$to include each other:"
        echo "  ${edge[$key]}"
        echo "  ${edge["$to $from"]}"
        status=1
    fi
done
exit "$status"
