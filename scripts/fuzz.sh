#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (ASan + UBSan on the whole
# program) and runs each for a short time; a finding fails the script.
# Usage: scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${ORVANDEL_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DORVANDEL_FUZZ=ON -DORVANDEL_BENCH=OFF \
  -DORVANDEL_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(find fuzz -name '*_fuzz.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build "$build" --target $targets
for target in $targets; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  seeds=fuzz/seeds/$target
  [ -d "$seeds" ] || seeds=
  echo "== fuzzing $target for ${seconds}s"
  (cd "$build" && "./fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
     -print_final_stats=0 "$OLDPWD/$corpus" ${seeds:+"$OLDPWD/$seeds"} 2>&1 | tail -n 3)
done
