#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UBSan, the whole tree
# instrumented) and runs each for a while on a copy of its corpus.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
# With 0 seconds each target only runs its corpus once, under the sanitizers (CI does that).
# New inputs stay in build/fuzz/corpus/<target>/; a crash leaves its input in
# build/fuzz/crashes/<target>/. Copy such an input into fuzz/corpus/<target>/ with the fix,
# so the replay test keeps it from coming back.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache (when installed) shares objects between clones: paths are hashed relative to the tree.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The default, fuzz and sanitizer builds together pass ccache's default 5 GB: what it evicts makes
# the next fresh clone's build cold again.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
seconds="${1:-60}"
shift || true
targets=("$@")

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_BUILD_FUZZERS=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_UI=OFF >/dev/null
if [ ${#targets[@]} -eq 0 ]; then
  # Every target fuzz/CMakeLists.txt names; each has its corpus folder.
  cmake --build build/fuzz -j "${CORVANE_JOBS:-$(nproc)}" --target fuzzers
  for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
else
  cmake --build build/fuzz -j "${CORVANE_JOBS:-$(nproc)}" --target "${targets[@]}"
fi

for target in "${targets[@]}"; do
  if [ "$seconds" -eq 0 ]; then
    echo "== $target: corpus only"
    "build/fuzz/fuzz/$target" -runs=0 "fuzz/corpus/$target"
    continue
  fi
  mkdir -p "build/fuzz/corpus/$target" "build/fuzz/crashes/$target"
  echo "== $target: ${seconds}s"
  "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/crashes/$target/" "build/fuzz/corpus/$target" "fuzz/corpus/$target"
done
