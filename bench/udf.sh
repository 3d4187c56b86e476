#!/usr/bin/env bash
# UDF image builder against the tools a user would pick instead, same data,
# one run: streaming a 1 GiB image whose files are on warm cache versus
# `cat` of the same files, and building the image of a 100,000-file tree
# versus `genisoimage -udf -o` (UDF 1.02 with an ISO bridge). Prints ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
bench=$build/bench/udf_bench
work=$(mktemp -d "${TMPDIR:-/tmp}/orvandel-udf-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() { python3 -c 'import sys,time; t=time.perf_counter(); import subprocess; subprocess.run(sys.argv[1:],check=True,stdout=subprocess.DEVNULL); print(time.perf_counter()-t)' "$@"; }
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$1" "$2"; }

# 1. Streaming: 16 files of 64 MiB, read once to warm the cache.
mkdir -p "$work/big"
for i in $(seq 1 16); do head -c 64M /dev/urandom >"$work/big/f$i"; done
cat "$work"/big/* >/dev/null
# Runs alternate between cat and ours so that load from elsewhere hits both.
best_cat=999 ours_bps=0
for _ in 1 2 3; do
  t=$(seconds sh -c "cat '$work'/big/* >/dev/null")
  best_cat=$(python3 -c "print(min($best_cat, $t))")
  bps=$(ORVANDEL_UDF_STREAM_DIR="$work/big" "$bench" --benchmark_filter=BM_StreamImage \
    --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["bytes_per_second"])')
  ours_bps=$(python3 -c "print(max($ours_bps, $bps))")
done
cat_bps=$(python3 -c "print(1024**3 / $best_cat)")
printf 'stream 1 GiB image: ours %.0f MB/s, cat %.0f MB/s, ratio ours/cat %s (>= 0.90 wanted)\n' \
  "$(python3 -c "print($ours_bps/1e6)")" "$(python3 -c "print($cat_bps/1e6)")" "$(ratio "$ours_bps" "$cat_bps")"
rm -rf "$work/big"

# 2. Tree of 100,000 small files (0-4 KiB) in 1,000 folders.
python3 - "$work/tree" <<'PY'
import os, random, sys
random.seed(3)
root = sys.argv[1]
for f in range(100_000):
    d = os.path.join(root, f"d{f // 100}")
    if f % 100 == 0: os.makedirs(d)
    with open(os.path.join(d, f"file{f}.dat"), "wb") as out: out.write(b"x" * random.randrange(4096))
PY
measure() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1; }
g_time=999 o_time=999
for _ in 1 2; do
  read -r t g_kb < <(measure genisoimage -quiet -udf -o "$work/peer.iso" "$work/tree")
  g_time=$(python3 -c "print(min($g_time, $t))")
  read -r t o_kb < <(measure env ORVANDEL_UDF_TREE_DIR="$work/tree" ORVANDEL_UDF_IMAGE_OUT="$work/ours.iso" \
    TMPDIR="$work" "$bench" --benchmark_filter=BM_BuildTreeImage)
  o_time=$(python3 -c "print(min($o_time, $t))")
done
echo "tree 100,000 files: ours ${o_time} s ${o_kb} KiB max RSS, image $(stat -c %s "$work/ours.iso") bytes;" \
  "genisoimage -udf ${g_time} s ${g_kb} KiB, image $(stat -c %s "$work/peer.iso") bytes"
echo "tree 100,000 files: ratio ours/genisoimage time $(ratio "$o_time" "$g_time"), memory $(ratio "$o_kb" "$g_kb")"
