#!/usr/bin/env bash
# Builds and runs every test. Extra arguments go to ctest (for example: -L unit).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh "${CORVANE_PRESET:-default}"
ctest --preset "${CORVANE_PRESET:-default}" "$@"
