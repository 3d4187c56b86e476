#!/usr/bin/env bash
# Builds the programs and the Debian package of them: build/orvandel_VERSION_ARCH.deb.
#   scripts/package.sh [BUILD_DIR]     default build (the "dev" preset's folder)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
build=${1:-build}
cmake --preset dev -B "$build" >/dev/null
cmake --build "$build" --target orvandel orvandel-desktop orvandel-cli orvandel_packaging_files
(cd "$build" && cpack -G DEB)
