#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, builds Orvandel with warnings
# as errors and runs the whole test suite. Extra arguments go to ctest
# (for example: scripts/test.sh -L unit).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
build=${ORVANDEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DORVANDEL_WERROR=ON >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$(nproc)" "$@"
