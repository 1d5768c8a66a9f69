#!/usr/bin/env bash
# Makes the built-in raster font's glyph tables again
# (platform/gdi/system_font.inc) from DejaVu Sans, with the FreeType the
# set-up installs. Run it only to change that font on purpose, then look at
# the text card (tools/update-golden.sh TextCard) before committing.
# Usage: tools/mksysfont.sh [font file]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps.sh
font=${1:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
build=build/tools
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNEMBRA_TESTS=OFF >/dev/null
cmake --build "$build" --target mksysfont
"$build/tools/mksysfont/mksysfont" "$font" platform/gdi/system_font.inc
echo "wrote platform/gdi/system_font.inc"
