#!/usr/bin/env bash
# Checks that every C++ file under src, tests, tools and benchmarks is formatted as the repo's
# .clang-format says and that type and function comments are plain `//` blocks directly above
# what they describe (no `///`). With --fix it formats the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -d '' files < <(find src tests tools benchmarks -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0 | sort -z)
[[ ${#files[@]} -gt 0 ]] || exit 0
command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/packages.txt)" >&2; exit 1; }

if [[ "${1:-}" == --fix ]]; then
    sed -i -E 's|^([[:space:]]*)///( \|$)|\1//\2|' "${files[@]}"
    clang-format -i "${files[@]}"
    exit 0
fi

status=0
if grep -nE '^[[:space:]]*///( |$)' "${files[@]}"; then
    echo "comments above use '///'; the repo writes '//' (scripts/check-format.sh --fix)" >&2
    status=1
fi
clang-format --dry-run --Werror "${files[@]}" || status=1
exit "$status"
