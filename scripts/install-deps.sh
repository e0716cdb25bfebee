#!/usr/bin/env bash
# Installs every Debian package Corvane needs to build, run and test. Idempotent: it only
# installs what is missing, so a second run does nothing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config gettext
  # core libraries
  nlohmann-json3-dev libhowardhinnant-date-dev libpcre2-dev
  # secret store (libsecret; gnome-keyring and secret-tool for its tests)
  libsecret-1-dev
  gnome-keyring
  libsecret-tools
  # session bus (notifications, permissions)
  libsystemd-dev
  # audio server queries (permissions)
  libpulse-dev
  pulseaudio
  pulseaudio-utils
  # Unicode text (transcripts)
  libicu-dev
  # the stt tool: recogniser, its English models, audio files, resampling
  libpocketsphinx-dev
  pocketsphinx-en-us
  libsndfile1-dev
  libsoxr-dev
  # ui
  qt6-base-dev
  # tests
  libgtest-dev libgmock-dev googletest
  # synthetic speech for the stt tests
  flite
  sox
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
