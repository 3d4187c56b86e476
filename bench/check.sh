#!/usr/bin/env bash
# `orvandel-cli check --data` of a 1 GiB mirror against `diff -r` of the
# same two trees, the tool a user would otherwise compare a mirror with.
# Both read every byte of the sources and of the mirror (warm cache); best
# of N wall-clock times each, alternating, the CPU seconds of that run
# beside it. Prints ours, peer and the throughput ratio (target >= 0.8).
#
#   ORVANDEL_BENCH_BUILD_DIR   Release build holding `orvandel` and `orvandel-cli` (default build-bench)
#   ORVANDEL_BENCH_RUNS        runs per side (default 3)
#   ORVANDEL_BENCH_DIR         parent of the temporary folder (default /var/tmp)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
case $build in /*) ;; *) build=$PWD/$build ;; esac
if [ ! -x "$build/orvandel" ] || [ ! -x "$build/orvandel-cli" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target orvandel orvandel-cli
fi
runs=${ORVANDEL_BENCH_RUNS:-3}
work=$(mktemp -d "${ORVANDEL_BENCH_DIR:-/var/tmp}/orvandel-check-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export ORVANDEL_HOME=$work/home XDG_DATA_HOME=$work/xdg-data
mkdir -p "$ORVANDEL_HOME/Task" "$work/src/large" "$work/dst"

# 1 GiB: eight files of 96 MiB and 2,048 of 128 KiB.
echo "making the corpus in $work/src" >&2
for part in 1 2 3 4 5 6 7 8; do
  head -c $((96 << 20)) /dev/urandom >"$work/src/large/part-$part.bin"
done
python3 - "$work/src/small" <<'PY'
import os, sys
for folder in range(16):
    path = os.path.join(sys.argv[1], "d%02d" % folder)
    os.makedirs(path)
    for i in range(128):
        with open(os.path.join(path, "f%03d.dat" % i), "wb") as f:
            f.write(os.urandom(128 << 10))
PY
printf '[Task]\nName=Check\nSource=%s\nDestination=%s\nType=1\nEncryption=0\n[Include]\nFileAttributes=ffffffff\n[Options]\n' \
  "$work/src" "$work/dst" >"$ORVANDEL_HOME/Task/Check.task"
"$build/orvandel" /r task=Check >/dev/null 2>&1
find "$work/src" "$work/dst" -type f -exec cat {} + >/dev/null

ours=$(python3 bench/timing.py "$runs" "'$build/orvandel-cli' check Check --data")
peer=$(python3 bench/timing.py "$runs" "diff -r '$work/src' '$work/dst/Check/src'")
read -r ours_s ours_cpu <<<"$ours"
read -r peer_s peer_cpu <<<"$peer"
python3 - "$ours_s" "$ours_cpu" "$peer_s" "$peer_cpu" <<'PY'
import sys
ours, ours_cpu, peer, peer_cpu = map(float, sys.argv[1:])
mib = 1024
print(f"check --data of a 1 GiB mirror: ours {mib / ours:.0f} MiB/s ({ours:.2f} s, CPU {ours_cpu:.2f} s), "
      f"diff -r {mib / peer:.0f} MiB/s ({peer:.2f} s, CPU {peer_cpu:.2f} s), "
      f"ratio (ours / diff -r) {peer / ours:.2f} (target >= 0.8)")
PY
