#!/usr/bin/env bash
# Installs every Debian package Corvane needs to build, run and test. Idempotent: it only
# installs what is missing, so a second run does nothing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config gettext
  # core libraries
  nlohmann-json3-dev libhowardhinnant-date-dev libpcre2-dev
  # audio capture, WAV files, resampling
  libpulse-dev
  libsndfile1-dev
  libsoxr-dev
  libicu-dev
  # ui
  qt6-base-dev
  # tests
  libgtest-dev libgmock-dev googletest
  # a private audio server and known audio for the recording tests
  pulseaudio
  pulseaudio-utils
  sox
  flite
  # benchmarks
  libbenchmark-dev
  # headless desktop for the start command and the tests
  xvfb xauth dbus dbus-x11
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
