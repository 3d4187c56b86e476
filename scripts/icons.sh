#!/usr/bin/env bash
# Renders the program's icon, resources/orvandel.svg, into the fixed sizes of
# the hicolor icon theme (resources/icons/SIZExSIZE/orvandel.png), which the
# package installs beside the scalable icon. Run it after changing the SVG and
# commit the PNGs: building needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh librsvg2-bin
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "resources/icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" resources/orvandel.svg -o "resources/icons/${size}x${size}/orvandel.png"
done
