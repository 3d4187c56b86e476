#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, builds Orvandel with warnings
# as errors and runs the whole test suite. Extra arguments go to ctest
# (for example: scripts/test.sh -L unit).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
build=${ORVANDEL_BUILD_DIR:-build}
# ccache, where installed, makes a build in a fresh clone reuse what an
# earlier build on this machine compiled.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DORVANDEL_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$(nproc)" "$@"
