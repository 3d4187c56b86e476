#!/usr/bin/env bash
# Builds the window screenshot program and runs it under a virtual X server,
# writing one PNG per window into the folder given (default: screenshots/
# in the source tree). Run scripts/bootstrap.sh once before.
#
#   scripts/screenshots.sh [OUTPUT_FOLDER]
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$source_dir/build}
out_dir=$(realpath -m "${1:-$source_dir/screenshots}")

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DORVANDEL_BENCH=OFF >/dev/null
fi
cmake --build "$build_dir" --target window_screenshots >/dev/null

mkdir -p "$out_dir"
# A real X server shows what a user sees; the fonts come from the system
# (fonts-noto-cjk for the Japanese texts).
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build_dir/tests/window_screenshots" "$out_dir"
echo "screenshots written to $out_dir"
