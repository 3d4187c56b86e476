#!/usr/bin/env bash
# Builds the benchmarks and runs every peer comparison in bench/*.sh, side by
# side with the tools a user would pick instead. Prints ratios; see
# docs/performance.md for the latest figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANDEL_BENCH=ON >/dev/null
cmake --build "$build"
export ORVANDEL_BENCH_BUILD_DIR=$build
for script in bench/*.sh; do
  [ -e "$script" ] || continue
  echo "== $script"
  bash "$script" "$@"
done
