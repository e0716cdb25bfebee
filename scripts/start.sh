#!/usr/bin/env bash
# Builds and starts Corvane. On a machine without a desktop it first provides what the
# application needs: a virtual display, a session bus with an unlocked keyring, and an
# audio server with null devices for the speakers and the microphone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only the program, its tools and string tables: the tests build with scripts/test.sh.
scripts/build.sh default app
app="$PWD/build/default/bin/corvane"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec "$app"
fi
exec scripts/headless-session.sh "$app"
