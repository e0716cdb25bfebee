#!/usr/bin/env bash
# Configures and builds one preset (default: "default"); the result is in build/<preset>.
# Further arguments name the targets to build (for example: app); without them, everything.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
shift || true
# ccache (when installed) shares objects between clones: paths are hashed relative to the tree.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The default, fuzz and sanitizer builds together pass ccache's default 5 GB: what it evicts makes
# the next fresh clone's build cold again.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
# Precompiled headers are cacheable only when ccache may ignore their timestamps and defines.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
cmake --preset "$preset" >/dev/null
targets=()
if [ $# -gt 0 ]; then targets=(--target "$@"); fi
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
