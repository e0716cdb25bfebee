#!/usr/bin/env bash
# Renders every dashboard pane and component gallery to PNG files, in English and Russian, from
# fixed data, into <build>/screenshots/ (printed at the end), for a person to look at.
#   scripts/screenshots.sh [build-folder]       (default: build/default)
# The rendering is the same on every machine: no display (offscreen, with a desktop's 1920x1080
# screen), a fixed time zone and locale, and only the DejaVu fonts (fonts-dejavu-core) and the
# colour emoji of the language picker (fonts-noto-color-emoji) through a private fontconfig file.
# It fails when a text is cut short where it had room, when a widget runs outside its parent
# (past the pane's edge, with no scroll bar to reach it), or when a Russian picture shows an English
# text the string tables translate: each is printed.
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
emoji=/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf
[[ -f "$emoji" ]] || { echo "screenshots: $emoji is missing (Debian package fonts-noto-color-emoji)" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out/.fontconfig/cache" "$out/.fontconfig/emoji"
# The emoji font alone, not the other fonts that may share its folder.
ln -s "$emoji" "$out/.fontconfig/emoji/"
cat > "$out/.fontconfig/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>$fonts</dir>
  <dir>$out/.fontconfig/emoji</dir>
  <cachedir>$out/.fontconfig/cache</cachedir>
  <alias><family>Sans Serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
</fontconfig>
CONF

# A desktop's screen: a question box sizes itself by the screen's width (offscreen's own is 800).
cat > "$out/.screen.json" <<SCREEN
{"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080,
              "logicalDpi": 96, "logicalBase": 96, "dpr": 1}]}
SCREEN

# A sanitizer build's options (its suppressions above all) go through the clean environment.
sanitizer_options=()
for name in TSAN_OPTIONS ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  [[ -n "${!name:-}" ]] && sanitizer_options+=("$name=${!name}")
done
status=0
for lang in en ru; do
  env -i PATH="$PATH" HOME="$out" QT_QPA_PLATFORM="offscreen:configfile=$out/.screen.json" QT_SCALE_FACTOR=1 TZ=UTC LANG=C.UTF-8 \
    LANGUAGE="$lang" FONTCONFIG_FILE="$out/.fontconfig/fonts.conf" "${sanitizer_options[@]}" \
    "$tool" --out "$out" --lang "$lang" --check-cut > /dev/null || status=1
done
count=$(find "$out" -maxdepth 1 -name '*.png' | wc -l)
[[ "$count" -gt 0 ]] || { echo "screenshots: nothing was rendered" >&2; exit 1; }
echo "$count screenshots in $out"
[[ "$status" -eq 0 ]] ||
  { echo "screenshots: texts cut short or left in English, widgets outside their parent, or pictures not written (above)" >&2; exit 1; }
