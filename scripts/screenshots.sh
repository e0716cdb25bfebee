#!/usr/bin/env bash
# Renders every dashboard pane and component gallery to PNG files, in English and Russian, from
# fixed data, into <build>/screenshots/ (printed at the end), for a person to look at.
#   scripts/screenshots.sh [build-folder]       (default: build/default)
# The rendering is the same on every machine: no display (offscreen), a fixed time zone and
# locale, and only the DejaVu fonts (fonts-dejavu-core) through a private fontconfig file.
# CORVANE_SCREENSHOTS_NO_BUILD=1 skips the build (the test suite runs it that way).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/default}"
out="$build/screenshots"

if [[ "${CORVANE_SCREENSHOTS_NO_BUILD:-0}" != 1 ]]; then
  cmake --build "$build" --target corvane_screenshots corvane_translations
fi
tool="$build/tools/screenshots/corvane_screenshots"
[[ -x "$tool" ]] || { echo "screenshots: $tool is missing; build the target corvane_screenshots" >&2; exit 1; }

fonts=/usr/share/fonts/truetype/dejavu
[[ -d "$fonts" ]] || { echo "screenshots: $fonts is missing (Debian package fonts-dejavu-core)" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out/.fontconfig/cache"
cat > "$out/.fontconfig/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>$fonts</dir>
  <cachedir>$out/.fontconfig/cache</cachedir>
  <alias><family>Sans Serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
</fontconfig>
CONF

for lang in en ru; do
  env -i PATH="$PATH" HOME="$out" QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 TZ=UTC LANG=C.UTF-8 \
    LANGUAGE="$lang" FONTCONFIG_FILE="$out/.fontconfig/fonts.conf" \
    "$tool" --out "$out" --lang "$lang" > /dev/null
done
count=$(find "$out" -maxdepth 1 -name '*.png' | wc -l)
[[ "$count" -gt 0 ]] || { echo "screenshots: nothing was rendered" >&2; exit 1; }
echo "$count screenshots in $out"
