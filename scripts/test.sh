#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, builds Orvandel with warnings
# as errors and runs the whole test suite. Extra arguments go to ctest
# (for example: scripts/test.sh -L unit).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
build=${ORVANDEL_BUILD_DIR:-build}
# The "dev" preset (CMakePresets.json): warnings as errors, and compiled
# through ccache (bootstrap installs it), so that a build in a fresh clone
# reuses what an earlier build on this machine compiled.
cmake --preset dev -B "$build" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$(nproc)" "$@"
